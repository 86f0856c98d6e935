/*
 * Checks TIniFile against profile-file rules. It reads sections and keys without regard to case,
 * parses integers and booleans with defaults, and edits the file in place on write, keeping
 * comments, order, line endings and a leading byte-order mark. Reads and writes go to the file
 * named in the constructor, so a second object on the same file sees a change at once. Write tests
 * also cover refused input, unreadable targets, leftover working files, and two threads writing to
 * one file.
 */
#include "platform/sys/IniFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/core/Exceptions.h"
#include "support/TempFolder.h"

namespace {

using test_support::TempFolderTest;

class IniFilesTest : public TempFolderTest {};

// The sample mixes CRLF endings, a byte-order mark, padding around names and values, a duplicate
// key in another case, a line without '=', and a key before any section.
const char* const kSample =
    "\xEF\xBB\xBF"
    "Orphan=before any section\r\n"
    "; a comment\r\n"
    "[Server Information]\r\n"
    "  ComputerName  =  10.0.0.5  \r\n"
    "ServerPort=0x1F90\r\n"
    "computername=second wins never\r\n"
    "\r\n"
    "  [ CodePage ]  \r\n"
    "UICodePage=950\r\n"
    "Path=C:\\a=b\\c\r\n"
    "NoEquals line\r\n"
    "Empty=\r\n"
    "[Flags]\r\n"
    "On=1\r\n"
    "Off=0\r\n"
    "Two=2\r\n"
    "Word=yes\r\n"
    "Hex=$10\r\n"
    "Neg=-7\r\n"
    "Big=99999999999\r\n";

TEST_F(IniFilesTest, ReadsWithProfileRules) {
  const std::string file = Path("a.ini");
  WriteFile(file, kSample);
  TIniFile ini(file);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  // Reads trim blanks around keys and values and ignore case, and the first of duplicate keys
  // wins.
  const Case cases[] = {
      {"Server Information", "ComputerName", "10.0.0.5"},
      {"SERVER INFORMATION", "computername", "10.0.0.5"},  // first of duplicates, any case
      {"codepage", "UICODEPAGE", "950"},
      {"CodePage", "Path", "C:\\a=b\\c"},  // value is everything after the first '='
      {"CodePage", "Empty", ""},
      {"CodePage", "Missing", "default"},
      {"Nowhere", "ComputerName", "default"},
      {"", "Orphan", "default"},  // keys before any section are not read
      {"CodePage", "NoEquals line", "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected);
  }
  // Section and key names come back in file order, spelled as in the file, and a duplicate key is
  // listed once.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Server Information", "CodePage", "Flags"}));
  EXPECT_EQ(ini.ReadSection("server information"),
            (std::vector<std::string>{"ComputerName", "ServerPort"}));
  EXPECT_EQ(ini.ReadSectionValues("CodePage"),
            (std::vector<std::string>{"UICodePage=950", "Path=C:\\a=b\\c", "Empty="}));
  EXPECT_TRUE(ini.SectionExists("flags"));
  EXPECT_FALSE(ini.SectionExists("Orphan"));
  EXPECT_TRUE(ini.ValueExists("Flags", "WORD"));
  EXPECT_FALSE(ini.ValueExists("Flags", "Nothing"));
}

TEST_F(IniFilesTest, ReadsIntegersAndBools) {
  const std::string file = Path("a.ini");
  WriteFile(file, kSample);
  TIniFile ini(file);
  struct Case {
    const char* section;
    const char* key;
    int expected;
  };
  // ReadInteger accepts decimal, 0x and $ hex, and negatives; 0x1F90 gives 8080. Text, a value
  // beyond int range, an empty value and a missing key all give the default 211.
  const Case integers[] = {
      {"Server Information", "ServerPort", 8080}, {"Flags", "Hex", 16},
      {"Flags", "Neg", -7},                       {"Flags", "Word", 211},
      {"Flags", "Big", 211},                      {"CodePage", "Empty", 211},
      {"Flags", "Missing", 211},
  };
  for (const auto& c : integers) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadInteger(c.section, c.key, 211), c.expected);
  }
  // ReadBool treats any nonzero integer as true and 0 as false. A value that is not a number gives
  // the default, as the two Word reads show.
  EXPECT_TRUE(ini.ReadBool("Flags", "On", false));
  EXPECT_FALSE(ini.ReadBool("Flags", "Off", true));
  EXPECT_TRUE(ini.ReadBool("Flags", "Two", false));
  EXPECT_TRUE(ini.ReadBool("Flags", "Word", true));  // not a number: the default
  EXPECT_FALSE(ini.ReadBool("Flags", "Word", false));
  EXPECT_TRUE(ini.ReadBool("Flags", "Missing", true));
}

TEST_F(IniFilesTest, MissingFileGivesDefaults) {
  TIniFile ini(Path("none.ini"));
  EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
  EXPECT_EQ(ini.ReadInteger("S", "K", 5), 5);
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_FALSE(ini.SectionExists("S"));
}

// A new file gets one section per write target, a blank line between sections, LF endings, and
// booleans written as 1.
TEST_F(IniFilesTest, WritingCreatesFileAndSection) {
  const std::string file = Path("new.ini");
  TIniFile ini(file);
  ini.WriteString("Client Components", "LangType", "CHT");
  ini.WriteInteger("Server Information", "ServerPort", 212);
  ini.WriteBool("Server Information", "SupportCallBack", true);
  EXPECT_EQ(ReadFile(file),
            "[Client Components]\nLangType=CHT\n\n"
            "[Server Information]\nServerPort=212\nSupportCallBack=1\n");
  // A second object on the same file sees the change at once.
  EXPECT_EQ(TIniFile(file).ReadInteger("server information", "serverport", 0), 212);
}

// A replaced key keeps the file's spelling but loses its padding. A new key goes after the
// section's last key, before trailing comments and blanks. A new section is appended after a blank
// line. DeleteKey and EraseSection also ignore case, and erasing B removes its header and keys.
TEST_F(IniFilesTest, WritingKeepsEverythingElse) {
  const std::string file = Path("a.ini");
  WriteFile(file,
            "; settings\n"
            "[A]\n"
            "  Key  =  old  \n"
            "Other=1\n"
            "; trailing comment of A\n"
            "\n"
            "[B]\n"
            "X=1\n");
  TIniFile ini(file);
  ini.WriteString("a", "KEY", "new");       // replaced in place, spelling of the file kept
  ini.WriteString("A", "Added", "2");       // added after the last key of A
  ini.WriteString("C", "Y", "3");           // new section at the end
  EXPECT_EQ(ReadFile(file),
            "; settings\n"
            "[A]\n"
            "Key=new\n"
            "Other=1\n"
            "Added=2\n"
            "; trailing comment of A\n"
            "\n"
            "[B]\n"
            "X=1\n"
            "\n"
            "[C]\n"
            "Y=3\n");
  ini.DeleteKey("A", "other");
  ini.EraseSection("b");
  EXPECT_EQ(ReadFile(file),
            "; settings\n"
            "[A]\n"
            "Key=new\n"
            "Added=2\n"
            "; trailing comment of A\n"
            "\n"
            "[C]\n"
            "Y=3\n");
}

// An existing CRLF file stays CRLF on rewrite, and its leading mark is kept.
TEST_F(IniFilesTest, WritingKeepsCrLfAndBom) {
  const std::string file = Path("a.ini");
  WriteFile(file, "\xEF\xBB\xBF[A]\r\nK=1\r\n");
  TIniFile(file).WriteString("A", "K", "2");
  EXPECT_EQ(ReadFile(file), "\xEF\xBB\xBF[A]\r\nK=2\r\n");
}

TEST_F(IniFilesTest, WriteFailuresRaise) {
  // A write whose folder is missing throws. The input checks below refuse a key containing '=', a
  // section name containing ']' and an empty key, and no file is created.
  TIniFile inMissingFolder(Path("no/such/folder/a.ini"));
  EXPECT_THROW(inMissingFolder.WriteString("A", "K", "v"), Exception);

  TIniFile ini(Path("a.ini"));
  // Line breaks or '=' would let a value or key forge other lines.
  EXPECT_THROW(ini.WriteString("A", "K", "v\n[Other]\nX=1"), Exception);
  EXPECT_THROW(ini.WriteString("A", "K=1", "v"), Exception);
  EXPECT_THROW(ini.WriteString("A]", "K", "v"), Exception);
  EXPECT_THROW(ini.WriteString("A", "", "v"), Exception);
  EXPECT_FALSE(std::filesystem::exists(Path("a.ini")));
}

// An existing target that cannot be read is left as it was. Both a folder named like the file and
// a write-only file make the write throw.
TEST_F(IniFilesTest, UnreadableFileIsNotOverwritten) {
  const std::string folder = Path("folder.ini");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  EXPECT_THROW(TIniFile(folder).WriteString("A", "K", "1"), Exception);
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  // Root can read a file with mode 0200, so the write-only half of the test would not fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string file = Path("a.ini");
  WriteFile(file, "[A]\nK=1\n");
  ::chmod(file.c_str(), 0200);
  EXPECT_THROW(TIniFile(file).WriteString("A", "L", "2"), Exception);
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ(ReadFile(file), "[A]\nK=1\n");
}

TEST_F(IniFilesTest, NoTemporaryFileIsLeftBehind) {
  const std::string file = Path("a.ini");
  TIniFile ini(file);
  for (int i = 0; i < 5; ++i) ini.WriteInteger("A", "K" + std::to_string(i), i);
  // Every entry in the temporary folder is counted: after five writes only a.ini may remain.
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    (void)entry;
    ++count;
  }
  EXPECT_EQ(count, 1);
}

// Two objects on the same file each write 40 distinct keys, and all 80 must survive. One writer's
// read-modify-write therefore must not lose the other's changes.
TEST_F(IniFilesTest, ConcurrentWritersLoseNothing) {
  const std::string file = Path("a.ini");
  auto writer = [&](const std::string& prefix) {
    TIniFile ini(file);
    for (int i = 0; i < 40; ++i) ini.WriteInteger("S", prefix + std::to_string(i), i);
  };
  std::thread a(writer, "a"), b(writer, "b");
  a.join();
  b.join();
  EXPECT_EQ(TIniFile(file).ReadSection("S").size(), 80u);
}

}  // namespace
