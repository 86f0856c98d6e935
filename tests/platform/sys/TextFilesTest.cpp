#include "platform/sys/TextFiles.h"

#include <gtest/gtest.h>

// Text from outside stays on its one line: what could end it, begin another
// or drive a terminal becomes an escape; every other character stays.
TEST(TextFiles, EscapeLogTextKeepsOutsideTextOnItsLine) {
  struct Case {
    std::string text, escaped;
  } cases[] = {
      {"MANAGER", "MANAGER"},
      {"成本主管 A0001", "成本主管 A0001"},
      {"A\n2026-01-01 00:00:00 connected", "A\\n2026-01-01 00:00:00 connected"},
      {"A\r\nB", "A\\r\\nB"},
      {"A\tB", "A\\tB"},
      {"C:\\n", "C:\\\\n"},  // a backslash cannot pass for an escape
      {std::string("A\0B", 3), "A\\x00B"},
      {"\x1b[2J\x07", "\\x1b[2J\\x07"},
      {"A\x7f", "A\\x7f"},
      {"A\xC2\x85" "B", "A\\u0085B"},          // NEL
      {"A\xC2\xA0" "B", "A\xC2\xA0" "B"},      // a no-break space is text
      {"A\xE2\x80\xA8" "B\xE2\x80\xA9", "A\\u2028B\\u2029"},
      {"A\xFF", "A\\xff"},                      // not UTF-8
      {"\xE4\xB8", "\\xe4\\xb8"},              // cut short
      {"\xC0\x8A", "\\xc0\\x8a"},              // an overlong line feed
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},     // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeLogText(c.text), c.escaped) << ::testing::PrintToString(c.text);
}
