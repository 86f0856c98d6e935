/*
 * Tests the string list's name=value access, its comma-text parsing and writing, and the integers
 * that can be attached to lines. Names match case-insensitively, a value is everything after the
 * first '=', and setting an empty value removes the line. Each comma-text case round-trips:
 * parsing the written text gives back the same items.
 */
#include "platform/core/StringList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Items(const TStringList& list) { return list.Items(); }

TEST(StringList, NameValueLines) {
  TStringList list;
  // Mixed \r\n and \n endings; the fourth line has two '=' signs, so its value keeps the second
  // one.
  list.SetText("USER_GROUP=G1\r\nPOWER_DATA=,Y,n,xYY\nnoequals\nmax_record=100=x\n");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Values("power_data"), ",Y,n,xYY");
  EXPECT_EQ(list.Values("MAX_RECORD"), "100=x");
  EXPECT_EQ(list.Values("noequals"), "");
  // A line without '=' has an empty name.
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.IndexOfName("User_Group"), 0);

  list.SetValue("user_group", "G2");  // replaced in place
  list.SetValue("NEW", "v");          // appended
  list.SetValue("noequals", "");      // nothing to remove
  list.SetValue("MAX_RECORD", "");    // removed
  EXPECT_EQ(Items(list), (std::vector<std::string>{"user_group=G2", "POWER_DATA=,Y,n,xYY", "noequals", "NEW=v"}));
  // Text ends each line with a bare \n, whatever endings came in.
  EXPECT_EQ(list.Text(), "user_group=G2\nPOWER_DATA=,Y,n,xYY\nnoequals\nNEW=v\n");
  EXPECT_EQ(list.IndexOf("NOEQUALS"), 2);
  EXPECT_THROW(list.Strings(4), EListError);
  EXPECT_THROW(list.Delete(-1), EListError);
}

TEST(StringList, CommaText) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
    const char* written;  // CommaText of the items
  };
  const Case cases[] = {
      {"a,b,c", {"a", "b", "c"}, "a,b,c"},
      {"a b , c", {"a", "b", "c"}, "a,b,c"},
      {"\"a b\",\"say \"\"hi\"\"\",x", {"a b", "say \"hi\"", "x"}, "\"a b\",\"say \"\"hi\"\"\",x"},
      {"a,,b", {"a", "", "b"}, "a,\"\",b"},
      {"a,", {"a", ""}, "a,\"\""},
      {"", {}, ""},
      {"ME001", {"ME001"}, "ME001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList list;
    list.SetCommaText(c.text);
    EXPECT_EQ(Items(list), c.items);
    EXPECT_EQ(list.CommaText(), c.written);
    TStringList back;
    // Parsing the written form again must give the original items, so the quoting of empty and
    // spaced items loses nothing.
    back.SetCommaText(list.CommaText());
    EXPECT_EQ(Items(back), c.items);
  }
}

}  // namespace

// A number attached to a line stays with that line when others come and go,
// and goes with it.
TEST(StringList, AttachedIntegersMoveWithTheirLines) {
  TStringList list;
  list.Add("a");
  list.AddWithInteger("b", 2);
  list.Add("c");
  list.Insert(0, "first");
  EXPECT_EQ(list.AttachedInteger(2), 2);
  EXPECT_EQ(list.AttachedInteger(0), std::nullopt);
  EXPECT_EQ(list.AttachedInteger(3), std::nullopt) << "a line added after the numbered one has none";
  list.SetAttachedInteger(3, 3);
  // Removes "b" together with its number; "c" moves from index 3 to 2 and keeps its 3.
  list.Delete(2);
  EXPECT_EQ(list.AttachedInteger(1), std::nullopt);
  EXPECT_EQ(list.AttachedInteger(2), 3);
  TStringList copy;
  copy.Assign(list);
  EXPECT_EQ(copy.AttachedInteger(2), 3);
  // Replacing the whole text drops every attached number.
  list.SetText("x\ny\nz\n");
  EXPECT_EQ(list.AttachedInteger(2), std::nullopt) << "new text kept an old number";
  // Only three lines remain, so index 3 is out of range.
  EXPECT_THROW(list.AttachedInteger(3), EListError);
}
