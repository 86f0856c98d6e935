/*
 * Checks the code-page converters against fixed tables. They encode UTF-8 text to a code page and
 * back, refuse text or bytes that cannot be converted, measure and cut text by its encoded length,
 * convert between simplified and traditional characters, and choose the process ANSI code page.
 * Each table-driven test loops over a case array under SCOPED_TRACE, so a failing expectation
 * names its code page and text. One test runs the converters on two threads at once. The last test
 * sets environment variables and a registry file for each case, then reads
 * DecideSystemAnsiCodePage.
 */
#include "platform/sys/CodePages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/core/Exceptions.h"
#include "support/TempFolder.h"

namespace {

// One lossless case: the code page, the UTF-8 text and the exact bytes it must encode to. The same
// case also checks decoding back, CanEncode and an empty FirstUnmappable.
struct RoundTripCase {
  int codePage;
  std::string text;
  std::string bytes;  // expected encoding
};

TEST(CodePages, RoundTripKeepsText) {
  // The empty-string case shows that empty input encodes to empty bytes and counts as fully
  // mappable.
  const RoundTripCase cases[] = {
      {936, "ab中文", "ab\xD6\xD0\xCE\xC4"},
      {936, "简体中文 123", "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4 123"},
      {950, "繁體中文", "\xC1\x63\xC5\xE9\xA4\xA4\xA4\xE5"},
      {950, "ab", "ab"},
      {437, "caf\xC3\xA9", "caf\x82"},
      {1252, "\xE2\x82\xAC 5", "\x80 5"},
      {65001, "中文", "中文"},
      {936, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    SCOPED_TRACE(c.text);
    // Decoding is run on the bytes the encoder actually produced, so a wrong encoding fails both
    // expectations.
    const std::string bytes = EncodeCodePage(c.text, c.codePage);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(DecodeCodePage(bytes, c.codePage), c.text);
    EXPECT_TRUE(CanEncode(c.text, c.codePage));
    // An empty result means every character maps; for failing text FirstUnmappable returns the
    // offending character itself.
    EXPECT_EQ(FirstUnmappable(c.text, c.codePage), "");
  }
}

// bad is the first character of text, as UTF-8, that the code page cannot represent;
// FirstUnmappable must return exactly these bytes.
struct UnmappableCase {
  int codePage;
  std::string text;
  std::string bad;
};

TEST(CodePages, UnmappableCharacterIsRefusedAndNamed) {
  const UnmappableCase cases[] = {
      {936, "ab\xF0\xA0\x80\x80" "cd", "\xF0\xA0\x80\x80"},  // U+20000, outside GBK
      {936, "ok \xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},        // emoji
      {950, "中文简体", "简"},                                 // simplified only
      {437, "x中", "中"},
      {1252, "a\xC4\x80" "b", "\xC4\x80"},                     // U+0100
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(CanEncode(c.text, c.codePage));
    EXPECT_EQ(FirstUnmappable(c.text, c.codePage), c.bad);
    // The strict encoder must throw EConvertError. Its message must name both the bad character
    // and the code page, and must contain no '?', which the lossy output uses.
    try {
      EncodeCodePage(c.text, c.codePage);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      const std::string message = e.Message();
      EXPECT_NE(message.find(c.bad), std::string::npos) << message;
      EXPECT_NE(message.find(std::to_string(c.codePage)), std::string::npos) << message;
      EXPECT_EQ(message.find('?'), std::string::npos) << message;
    }
    // The lossy form writes one '?' per character.
    const std::string lossy = EncodeCodePageLossy(c.text, c.codePage);
    EXPECT_NE(lossy.find('?'), std::string::npos);
    // CodePageLength counts the same bytes the lossy encoder writes, one '?' per unmappable
    // character, so the two must agree.
    EXPECT_EQ(static_cast<int>(lossy.size()), CodePageLength(c.text, c.codePage));
  }
}

// Decoding refuses malformed sequences with EConvertError instead of substituting anything. The
// cases cover a cut-short multi-byte character, an out-of-range trail byte and invalid UTF-8.
TEST(CodePages, InvalidBytesAreRefused) {
  const std::pair<int, std::string> cases[] = {
      {936, "ab\xD6"},          // lead byte without its trail byte
      {936, "\x81\x30"},        // lead byte with a trail byte out of range
      {950, "\xA4"},            // truncated
      {950, "a\x81\x20"},       // lead byte followed by a blank
      {65001, "a\xC3\x28"},     // broken UTF-8
      {65001, "\xED\xA0\x80"},  // encoded surrogate
  };
  for (const auto& [codePage, bytes] : cases) {
    SCOPED_TRACE(codePage);
    EXPECT_THROW(DecodeCodePage(bytes, codePage), EConvertError);
  }
}

// Bad text and an unsupported page are refused in different ways: CanEncode returns false for
// broken UTF-8 but throws for code page 1251.
TEST(CodePages, InvalidUtf8AndUnknownCodePagesAreRefused) {
  EXPECT_THROW(EncodeCodePage("a\xC3", 936), EConvertError);
  EXPECT_FALSE(CanEncode("a\xC3", 936));
  EXPECT_THROW(EncodeCodePage("a", 1251), EConvertError);
  EXPECT_THROW(CanEncode("a", 1251), EConvertError);
  EXPECT_FALSE(IsSupportedCodePage(1251));
  EXPECT_TRUE(IsSupportedCodePage(950));
  // Logging never fails on bad text.
  EXPECT_EQ(EncodeCodePageLossy("a\xC3", 936), "a?");
}

struct LengthCase {
  std::string text;
  int codePage;
  int length;
};

// Lengths are in encoded bytes. "ab中文" is 2 + 2×2 = 6 in 936 and 950, and 2 + 2×3 = 8 in 65001. In
// 437 it is 4, because each Chinese character becomes one '?'.
TEST(CodePages, CodePageLength) {
  const LengthCase cases[] = {
      {"", 936, 0},
      {"ab中文", 936, 6},
      {"ab中文", 950, 6},
      {"ab中文", 65001, 8},
      {"ab中文", 437, 4},                 // each unmappable counts as its '?'
      {"a\xF0\xA0\x80\x80" "b", 936, 3},  // one '?' for a supplementary character
      {"\xE2\x82\xAC", 936, 1},           // the euro sign is one byte in 936
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SCOPED_TRACE(c.codePage);
    EXPECT_EQ(CodePageLength(c.text, c.codePage), c.length);
  }
}

struct CutCase {
  std::string text;
  int codePage;
  int maxBytes;
  std::string expected;
};

// CutToCodePageLength keeps the longest prefix whose encoding fits in maxBytes without splitting a
// character. With 936, "ab中文" and 5 bytes gives "ab中" (4 bytes), since adding 文 would need 6. In
// 936 the supplementary character counts as one '?', so "a" plus it fits in 2. In 65001 it takes 4
// bytes, and 1 + 4 > 4 leaves only "a". Zero and negative limits give an empty string.
TEST(CodePages, CutNeverSplitsACharacter) {
  const CutCase cases[] = {
      {"ab中文", 936, 5, "ab中"},
      {"ab中文", 936, 4, "ab中"},
      {"ab中文", 936, 3, "ab"},
      {"ab中文", 936, 6, "ab中文"},
      {"ab中文", 936, 100, "ab中文"},
      {"ab中文", 936, 0, ""},
      {"ab中文", 936, -1, ""},
      {"中文", 936, 1, ""},
      {"ab中文", 65001, 7, "ab中"},
      {"a\xF0\xA0\x80\x80" "b", 936, 2, "a\xF0\xA0\x80\x80"},
      {"a\xF0\xA0\x80\x80" "b", 65001, 4, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.codePage) + " " + std::to_string(c.maxBytes));
    EXPECT_EQ(CutToCodePageLength(c.text, c.codePage, c.maxBytes), c.expected);
  }
}

// Each pair is checked in both directions. Text that is the same in both forms, such as 中文, ASCII
// and digits, passes through unchanged, and invalid UTF-8 throws.
TEST(CodePages, SimplifiedAndTraditional) {
  const std::pair<std::string, std::string> cases[] = {
      {"简体中文", "簡體中文"},
      {"发展 ABC 123", "發展 ABC 123"},
      {"", ""},
  };
  for (const auto& [simplified, traditional] : cases) {
    EXPECT_EQ(SimplifiedToTraditional(simplified), traditional);
    EXPECT_EQ(TraditionalToSimplified(traditional), simplified);
  }
  EXPECT_THROW(SimplifiedToTraditional("\xFF"), EConvertError);
}

// Two threads run the same conversions at the same time. Any mismatch aborts the whole test
// program instead of using gtest macros inside the workers.
TEST(CodePages, ConvertersWorkOnSeveralThreads) {
  auto work = [] {
    for (int i = 0; i < 200; ++i) {
      if (DecodeCodePage(EncodeCodePage("中文abc", 950), 950) != "中文abc") std::abort();
      if (SimplifiedToTraditional("简体") != "簡體") std::abort();
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
}

// Each ScopedAnsiCodePage sets the page for its lifetime and restores the value in force when it
// was made. That is why leaving the inner scope returns to 950, not to the original page.
TEST(CodePages, ScopedAnsiCodePageRestores) {
  const int before = SystemAnsiCodePage();
  {
    ScopedAnsiCodePage scope(950);
    EXPECT_EQ(SystemAnsiCodePage(), 950);
    {
      ScopedAnsiCodePage inner(936);
      EXPECT_EQ(SystemAnsiCodePage(), 936);
    }
    EXPECT_EQ(SystemAnsiCodePage(), 950);
  }
  EXPECT_EQ(SystemAnsiCodePage(), before);
}

}  // namespace

namespace {

using test_support::ScopedEnv;
using test_support::TempFolderTest;

class AnsiCodePageTest : public TempFolderTest {};

// The precedence is checked case by case. A numeric PMV21_ANSI_CODEPAGE wins first. Next comes the
// ACP value in the registry file, with surrounding blanks tolerated. Then the first set variable
// of LC_ALL, LC_CTYPE and LANG decides. A value that is not a number, or that names an unsupported
// page, is skipped. zh_CN, zh_SG or a GB18030 charset give 936; zh_TW, zh_HK and zh_MO give 950;
// anything else, or nothing set, gives 1252.
TEST_F(AnsiCodePageTest, DecidedByEnvironmentRegistryThenLocale) {
  struct Case {
    const char* env;       // PMV21_ANSI_CODEPAGE
    const char* registry;  // value ACP, nullptr: no registry file
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    int expected;
  };
  const Case cases[] = {
      {"950", "936", "zh_CN.UTF-8", nullptr, nullptr, 950},
      {"abc", "936", "zh_TW.UTF-8", nullptr, nullptr, 936},  // bad override ignored
      {nullptr, " 950 ", "zh_CN.UTF-8", nullptr, nullptr, 950},
      {nullptr, "1251", "zh_CN.UTF-8", nullptr, nullptr, 936},  // unsupported value ignored
      {nullptr, nullptr, "zh_CN.UTF-8", nullptr, nullptr, 936},
      {nullptr, nullptr, nullptr, nullptr, "zh_SG", 936},
      {nullptr, nullptr, nullptr, nullptr, "en_US.GB18030", 936},
      {nullptr, nullptr, nullptr, nullptr, "zh_HK.UTF-8", 950},
      {nullptr, nullptr, nullptr, nullptr, "zh_MO", 950},
      {nullptr, nullptr, nullptr, nullptr, "zh_TW.Big5@stroke", 950},
      {nullptr, nullptr, nullptr, "zh_TW.UTF-8", "zh_CN.UTF-8", 950},  // LC_CTYPE before LANG
      {nullptr, nullptr, "C.UTF-8", "zh_TW.UTF-8", "zh_CN.UTF-8", 1252},  // LC_ALL first
      {nullptr, nullptr, nullptr, nullptr, "de_DE.UTF-8", 1252},
      {nullptr, nullptr, nullptr, nullptr, nullptr, 1252},
  };
  const std::string file = Path("registry.ini");
  // The registry path is set once. Each case deletes the file and rewrites it only when the case
  // has a registry value, so no earlier case leaks into the next.
  ScopedEnv registry("PMV21_REGISTRY", file.c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.env ? c.env : "-") << " " << (c.registry ? c.registry : "-")
                                      << " " << (c.lcAll ? c.lcAll : "-") << " "
                                      << (c.lcCtype ? c.lcCtype : "-") << " " << (c.lang ? c.lang : "-"));
    std::remove(file.c_str());
    if (c.registry != nullptr)
      WriteFile(file, std::string("[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Nls\\CodePage]\n"
                                  "ACP=") + c.registry + "\n");
    // These are declared inside the loop, so each case's variables go out of scope at the end of
    // its iteration.
    ScopedEnv env("PMV21_ANSI_CODEPAGE", c.env);
    ScopedEnv lcAll("LC_ALL", c.lcAll);
    ScopedEnv lcCtype("LC_CTYPE", c.lcCtype);
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(DecideSystemAnsiCodePage(), c.expected);
  }
}

}  // namespace
