/*
 * Tests the host's script parser and its command-line options. The cases cover how a line splits
 * into arguments (quotes, escapes, comments, a last argument that takes the rest of the line, and
 * key, button and keyword spellings), the exact error for each kind of bad line, and the
 * NAME=VALUE parameter of run modes 7 and 8. Further tests cover line numbering, message kind and
 * code matching, option defaults, and that the usage text names every option the parser reads.
 */
#include <gtest/gtest.h>

#include "host/Options.h"
#include "host/Script.h"

namespace {

// An empty vector is returned when no command came out; the EXPECT has already recorded a failure
// whenever the count is not one.
std::vector<std::string> ArgsOf(const std::string& line) {
  const auto commands = ParseScript(line);
  EXPECT_EQ(commands.size(), 1u) << line;
  return commands.empty() ? std::vector<std::string>{} : commands[0].Args;
}

TEST(HostScript, ParsesArgumentsQuotesAndTheRestOfTheLine) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  // Keys come back as Ctrl+Shift+F2, buttons as YesToAll or Default, and keywords such as RAISED,
  // Modal or MODEL in lowercase; the last argument of type, expect, expect-status and others keeps
  // its inner blanks ("two  words"); # starts a comment only after a blank, so "a#b" stays; \" is
  // a quote inside quotes and "" is an empty argument.
  const Case cases[] = {
      {"open", {}},
      {"  OPEN   # comment", {}},
      {"set-parameters \"ME002 = '202501'\" 5", {"ME002 = '202501'", "5"}},
      {"set-run-mode 7 0xFF", {"7", "0xFF"}},
      {"press ctrl+shift+f2", {"Ctrl+Shift+F2"}},
      {"press alt+a", {"Alt+A"}},
      {"press PageDown", {"PageDown"}},
      {"type edME002 two  words", {"edME002", "two  words"}},
      {"type edME002 \"  padded \\\"quoted\\\" \"", {"edME002", "  padded \"quoted\" "}},
      {"type edME002 \"\"", {"edME002", ""}},
      {"type edME002 a#b # a comment", {"edME002", "a#b"}},
      {"answer W 000012 yestoall", {"W", "000012", "YesToAll"}},
      {"answer - - default", {"-", "-", "Default"}},
      {"expect Self.Caption 产品成本维护作业 VXT002", {"Self.Caption", "产品成本维护作业 VXT002"}},
      {"expect-field cdsMain.ME001 A0001", {"cdsMain.ME001", "A0001"}},
      {"expect-message E 000038", {"E", "000038"}},
      {"expect-message - - version too old", {"-", "-", "version too old"}},
      {"expect-notify", {}},
      {"expect-notify 256 272 320 304", {"256", "272", "320", "304"}},
      {"expect-open RAISED", {"raised"}},
      {"show Modal", {"modal"}},
      {"screenshot /tmp/a b.png", {"/tmp/a b.png"}},
      {"paint", {}},
      {"open-with", {}},
      {"open-with KX C01 \"\" 0", {"KX", "C01", "", "0"}},
      {"double-click-cell gdHead 2 0x3", {"gdHead", "2", "0x3"}},
      {"input MODEL", {"model"}},
      {"set-parameters-array only", {"only"}},
      {"close SKIP-HOOK", {"skip-hook"}},
      {"expect-visible TRUE", {"true"}},
      {"expect-version \"\"", {""}},
      {"expect-version 890103-1.00.00", {"890103-1.00.00"}},
      {"expect-program-info -1", {"-1"}},
      {"expect-program-info 0 MANAGER DEMO PMV21 产品成本 维护作业", {"0", "MANAGER", "DEMO", "PMV21", "产品成本 维护作业"}},
      {"expect-status 3 1/1231", {"3", "1/1231"}},
      {"expect-status 0 Record  browse", {"0", "Record  browse"}},
      {"set-run-mode 7 -1 \"ME001=A0001;ME003=1 2\"", {"7", "-1", "ME001=A0001;ME003=1 2"}},
      {"set-run-mode 10 -1 A0001", {"10", "-1", "A0001"}},  // no field values in other modes
  };
  // Every case must parse to exactly one command with these arguments.
  for (const auto& c : cases) EXPECT_EQ(ArgsOf(c.line), c.args) << c.line;
}

TEST(HostScript, RefusesBadLinesNamingTheLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"open\nshout", "line 2: unknown command \"shout\""},
      {"open now", "line 1: open takes 0 argument(s), not 1"},
      {"answer E 000038", "line 1: answer takes 3 argument(s), not 2"},
      {"press F13", "line 1: \"F13\" is no key"},
      {"press Ctrl+Ctrl+A", "line 1: \"Ctrl+Ctrl+A\" is no key"},
      {"press Hyper+A", "line 1: \"Hyper+A\" is no key"},
      {"double-click-cell gdHead 2", "line 1: double-click-cell takes 3 argument(s), not 2"},
      {"double-click-cell gdHead two 1", "line 1: \"two\" is no whole number"},
      {"input xdotool", "line 1: input takes real or model"},
      {"answer E 000038 Maybe", "line 1: \"Maybe\" is no button"},
      {"set-run-mode seven 0", "line 1: \"seven\" is no whole number"},
      {"expect-notify 256 closed", "line 1: \"closed\" is no whole number"},
      {"expect Caption x", "line 1: \"Caption\" must name a component and a property, as edME001.Text"},
      {"show later", "line 1: show takes modal or modeless"},
      {"type edME001 \"open", "line 1: a quote is not closed"},
      {"type edME001 \"a\"b", "line 1: a blank must follow a closing quote"},
      {"expect-closed maybe", "line 1: expect-closed takes true or false"},
      {"expect-visible 1", "line 1: expect-visible takes true or false"},
      {"close now", "line 1: close takes nothing or skip-hook"},
      {"hide now", "line 1: hide takes 0 argument(s), not 1"},
      {"paint now", "line 1: paint takes 0 argument(s), not 1"},
      {"expect-no-message E", "line 1: expect-no-message takes 0 argument(s), not 1"},
      {"expect-program-info", "line 1: expect-program-info takes 1 to 5 argument(s), not 0"},
      {"expect-program-info ok", "line 1: \"ok\" is no whole number"},
      {"expect-status mode 新增", "line 1: \"mode\" is no whole number"},
      {"expect-status 0", "line 1: expect-status takes 2 argument(s), not 1"},
      {"set-run-mode 7 -1 A0001", "line 1: \"A0001\" is no NAME=VALUE (the mode parameter of run modes 7 and 8)"},
      {"set-run-mode 8 -1 \"ME003=1;=2\"", "line 1: \"=2\" is no NAME=VALUE (the mode parameter of run modes 7 and 8)"},
      {"set-run-mode 8 -1 ;", "line 1: the mode parameter of run modes 7 and 8 names no field (NAME=VALUE;...)"},
  };
  // A script that parses records a failure naming it; an EScriptError must carry exactly the
  // expected text.
  for (const auto& c : cases) {
    try {
      ParseScript(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EScriptError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
  }
}

TEST(HostScript, ReadsTheFieldValuesOfRunModesSevenAndEight) {
  using Values = std::vector<std::pair<std::string, std::string>>;
  // Entries split on ';' and empty ones are skipped; the name is trimmed but the value is not ("
  // 12 "); only the first '=' splits (NOTE=a=b); an empty value is allowed.
  EXPECT_EQ(ParseModeValues("ME001=A0001; ME003 = 12 ;;NOTE=a=b;EMPTY="),
            (Values{{"ME001", "A0001"}, {"ME003", " 12 "}, {"NOTE", "a=b"}, {"EMPTY", ""}}));
  // Of the modes checked, only 7 and 8 take field values.
  EXPECT_TRUE(IsModeValuesRunMode(7));
  EXPECT_TRUE(IsModeValuesRunMode(8));
  EXPECT_FALSE(IsModeValuesRunMode(10));
}

TEST(HostScript, KeepsLineNumbersAcrossBlankAndCommentLines) {
  const auto commands = ParseScript("# heading\n\nopen\n   \nshow modeless\n");
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].Line, 3);
  EXPECT_EQ(commands[1].Line, 5);
}

TEST(HostScript, MatchesMessageKindsAndCodes) {
  // "*" matches any kind, "-" only an empty one; kinds compare without case, and codes must match
  // exactly.
  EXPECT_TRUE(MessagePartMatches("*", "E"));
  EXPECT_TRUE(MessagePartMatches("-", ""));
  EXPECT_FALSE(MessagePartMatches("-", "E"));
  EXPECT_TRUE(MessagePartMatches("e", "E"));
  EXPECT_FALSE(MessagePartMatches("000038", "000039"));
}

TEST(HostOptions, ReadsTheCommandLine) {
  // 0xFFFFFFFF is read as hex and kept as -1; --param with empty text still sets HasParam; the
  // company defaults to DEMO and the database to the company.
  const THostOptions o = ParseHostOptions({"--user", "CLERK", "--permissions", "0xFFFFFFFF", "--run-mode", "13",
                                           "--param", "", "--modal", "--dependency-version", "7999"});
  EXPECT_EQ(o.User, "CLERK");
  EXPECT_EQ(o.Company, "DEMO");
  EXPECT_EQ(o.Database, "DEMO");  // the company when not given
  EXPECT_EQ(o.Permissions, -1);
  EXPECT_EQ(o.RunMode, 13);
  EXPECT_TRUE(o.HasParam);
  EXPECT_TRUE(o.Modal);
  EXPECT_EQ(o.DependencyVersion, 7999);
}

// An option the host reads but --help leaves out is one nobody finds.
TEST(HostOptions, TheUsageNamesEveryOptionItReads) {
  // Each option with a value the parser accepts; the usage must contain it after two blanks and
  // before one.
  const std::vector<std::vector<std::string>> options = {
      {"--module", "m.so"}, {"--user", "U"},           {"--company", "C"},   {"--database", "D"},
      {"--run-mode", "1"},  {"--permissions", "0"},    {"--param", "p"},     {"--modal"},
      {"--script", "s"},    {"--screenshot", "s.png"}, {"--db", "d.sqlite"}, {"--timeout", "5"},
      {"--dependency-version", "7999"}, {"--help"}};
  const std::string usage = HostUsage();
  for (const auto& args : options) {
    EXPECT_NO_THROW(ParseHostOptions(args)) << args[0];
    EXPECT_NE(usage.find("  " + args[0] + " "), std::string::npos) << args[0] << " is not in the usage";
  }
}

TEST(HostOptions, RefusesWhatItCannotRead) {
  // A missing value, a non-number, an overflowing run mode, an unknown option, an empty user and a
  // zero timeout must each raise EUsageError.
  const std::vector<std::vector<std::string>> cases = {
      {"--user"}, {"--permissions", "all"}, {"--run-mode", "99999999999"}, {"--frobnicate"},
      {"--user", ""}, {"--timeout", "0"}};
  for (const auto& args : cases) EXPECT_THROW(ParseHostOptions(args), EUsageError) << args[0];
}

}  // namespace
