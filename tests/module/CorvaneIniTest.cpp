/*
 * Tests how client and server settings are found and read. A registry file, named by
 * PMV21_REGISTRY, gives the installation folders; the settings file in them fills fields, and
 * built-in defaults stand in for anything missing. Missing keys and absent server addresses are
 * reported as error codes. The tests also cover the code-page conversion modes, the server's
 * connection table, the scrambled password text, and the daily report log under a Log folder. Each
 * test runs on a temporary workstation with ANSI code page 1252, a private temporary folder and a
 * fixed clock where dates matter.
 */
#include "module/CorvaneINI.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/CodePages.h"
#include "platform/sys/DateUtils.h"
#include "platform/sys/Environment.h"
#include "support/TempFolder.h"

namespace {

using test_support::ScopedEnv;
using test_support::TempFolderTest;

// A workstation in a temporary folder: the registry file, the client and
// server installation folders, and the temporary folder of the process.
class WorkstationTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    registry_.emplace("PMV21_REGISTRY", Path("registry.ini").c_str());
    // The log falls back to this temporary folder when no installation path is registered, as
    // LogRootFallsBackToTheTemporaryFolder shows.
    tmp_.emplace("TMPDIR", Path("tmp").c_str());
    std::filesystem::create_directories(Path("tmp"));
    client_ = Path("client/");
    server_ = Path("server/");
    std::filesystem::create_directories(client_);
    std::filesystem::create_directories(server_);
  }

  void Register(const std::string& values) {
    // The registry file is rewritten whole each time, so each call replaces every earlier value.
    WriteFile(Path("registry.ini"), "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\n" + values);
  }
  void RegisterInstallation(const std::string& profileType = "0") {
    Register("ClientPath=" + client_ + "\nServerPath=" + server_ + "\nProfileType=" + profileType + "\n");
  }

  std::string client_;
  std::string server_;
  std::optional<ScopedEnv> registry_;
  std::optional<ScopedEnv> tmp_;
  // System code page 1252 is reported as "437", as the first row of the code-page table shows.
  ScopedAnsiCodePage codePage_{1252};
};

std::vector<std::string> Row(const Variant& servers, int row) {
  std::vector<std::string> result;
  // Reads one row across the second dimension. In Servers, row 0 holds the addresses and row 1
  // holds the port repeated for each address.
  for (int k = servers.LowBound(2); k <= servers.HighBound(2); ++k) result.push_back(servers.At(row, k).AsString());
  return result;
}

// ---- Client settings -----------------------------------------------------------

TEST_F(WorkstationTest, ClientWithoutRegistryKeyReportsItAndKeepsDefaults) {
  TCorvaneIniC ini;
  EXPECT_FALSE(ini.Loaded());
  // With no registry key the load fails with E;000015 and every field keeps its default.
  EXPECT_EQ(ini.ErrorCode, "E;000015");
  EXPECT_EQ(ini.ClientPath, "");
  EXPECT_EQ(ini.ProfileType, "0");
  EXPECT_EQ(ini.UserName, "Default");
  EXPECT_EQ(ini.SystemCodePage, "437");
  EXPECT_EQ(ini.UICodePage, "437");
  EXPECT_EQ(ini.DBCodePage, "936");
  EXPECT_EQ(ini.Servers.DimCount(), 0);

  Register("ServerPath=/srv/\n");  // the key exists, the client folder does not
  TCorvaneIniC noClient;
  EXPECT_FALSE(noClient.Loaded());
  // A key with no client folder still fails to load but sets no error code.
  EXPECT_EQ(noClient.ErrorCode, "");
}

TEST_F(WorkstationTest, ClientReadsItsSettingsFile) {
  RegisterInstallation();
  // Section and key names match regardless of case. The blank item after the last ";" is dropped.
  // WorkDLLPath values change backslashes to slashes, gain a trailing slash, and are resolved
  // against the client folder when they are relative or start with a separator.
  WriteFile(client_ + "CorvaneC.ini",
            "[client components]\nlangtype = CHS\n"
            "[ProductVersion]\nVersion=8.0\n"
            "[Server Information]\nComputerName = 10.0.0.1;10.0.0.2; \nServerPort=2110\nSupportCallBack=yes\n"
            "[TaskMessageCenter Setting]\nPopupMsg=0\n"
            "[WorkDLLPath]\nA=\\libs\nB=D:\\Corvane\\Pkg\nC=/opt/pkg\nD=sub\\dir\\\n");
  TCorvaneIniC ini;
  ASSERT_TRUE(ini.Loaded());
  EXPECT_EQ(ini.ErrorCode, "");
  EXPECT_EQ(ini.ClientPath, client_);
  EXPECT_EQ(ini.ProfilePath, client_);
  EXPECT_EQ(ini.IniFileName, client_ + "CorvaneC.ini");
  EXPECT_EQ(ini.LangType, "CHS");
  EXPECT_EQ(ini.ProductVersion, "8.0");
  // These four values are absent from the file, so they come from defaults.
  EXPECT_EQ(ini.CreateGifBeforeSendEF, "Y");
  EXPECT_TRUE(ini.SupportCallBack);
  EXPECT_EQ(ini.AutoCheckNewMsg, "1");
  EXPECT_EQ(ini.PopupMsg, "0");
  EXPECT_EQ(ini.LoginCheck, "0");
  EXPECT_EQ(Row(ini.Servers, 0), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(Row(ini.Servers, 1), (std::vector<std::string>{"2110", "2110"}));
  EXPECT_EQ(ini.WorkDLLPaths,
            (std::vector<std::string>{client_ + "libs/", "D:/Corvane/Pkg/", "/opt/pkg/", client_ + "sub/dir/"}));
}

TEST_F(WorkstationTest, ClientWithoutSettingsFileTakesEveryDefault) {
  // The registered path lacks its trailing separator, and ClientPath is expected to gain one.
  Register("ClientPath=" + client_.substr(0, client_.size() - 1) + "\n");  // no trailing separator
  TCorvaneIniC ini;
  ASSERT_TRUE(ini.Loaded());
  EXPECT_EQ(ini.ClientPath, client_);
  EXPECT_EQ(ini.LangType, "ENG");
  EXPECT_FALSE(ini.SupportCallBack);
  EXPECT_EQ(Row(ini.Servers, 0), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(Row(ini.Servers, 1), std::vector<std::string>{"211"});
  EXPECT_EQ(ini.WorkDLLPaths, std::vector<std::string>{client_ + "C_PKG/"});
}

TEST_F(WorkstationTest, ClientWithoutServerAddressReportsIt) {
  RegisterInstallation();
  // Blank, whitespace-only and separator-only address lists all count as no address: E;000016, no
  // load, and no server table.
  for (const char* value : {"", "  ;  ", ";"}) {
    SCOPED_TRACE(std::string("ComputerName=") + value);
    WriteFile(client_ + "CorvaneC.ini", std::string("[Server Information]\nComputerName=") + value + "\n");
    TCorvaneIniC ini;
    EXPECT_FALSE(ini.Loaded());
    EXPECT_EQ(ini.ErrorCode, "E;000016");
    EXPECT_EQ(ini.Servers.DimCount(), 0);
  }
}

TEST_F(WorkstationTest, PerUserProfileFallsBackToTheCommonFile) {
  RegisterInstallation("1");
  WriteFile(client_ + "CorvaneC.ini", "[Client Components]\nLangType=COMMON\n");
  {
    TCorvaneIniC ini;
    EXPECT_EQ(ini.ProfileType, "1");
    EXPECT_EQ(ini.UserName, GetUserName().empty() ? "Default" : GetUserName());
    EXPECT_EQ(ini.ProfilePath, client_);
    EXPECT_EQ(ini.LangType, "COMMON");
  }
  const std::string profile = client_ + "Profile/" + TCorvaneIniC().UserName + "/";
  std::filesystem::create_directories(profile);
  WriteFile(profile + "CorvaneC.ini", "[Client Components]\nLangType=MINE\n");
  TCorvaneIniC ini;
  EXPECT_EQ(ini.ProfilePath, profile);
  EXPECT_EQ(ini.IniFileName, profile + "CorvaneC.ini");
  EXPECT_EQ(ini.LangType, "MINE");
  // Even with the user's own file, the default work library folder is still based on the client
  // folder.
  EXPECT_EQ(ini.WorkDLLPaths, std::vector<std::string>{client_ + "C_PKG/"});
}

TEST_F(WorkstationTest, CodePagesDecideTheConversionModes) {
  struct Case {
    int system;
    const char* fileUi;  // nullptr: not in the file
    const char* fileDb;
    const char* systemText;
    const char* ui;
    int interfaceMode;
    int databaseMode;
  };
  // System code page, optional file values, then the expected results. For example, system 950
  // with UI 936 from the file gives interface mode 4 and database mode 0, while system 950 alone
  // gives 2 and 2.
  const Case cases[] = {
      {1252, nullptr, nullptr, "437", "437", 0, 0},
      {936, nullptr, nullptr, "936", "936", 0, 0},
      {950, nullptr, nullptr, "950", "950", 2, 2},
      {950, "936", nullptr, "950", "936", 4, 0},
      {936, "936", "950", "936", "936", 0, 1},
      {936, "950", "950", "936", "950", 2, 0},
      {1252, "950", "936", "437", "950", 2, 2},
  };
  RegisterInstallation();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.system) + " " + (c.fileUi ? c.fileUi : "-") + " " + (c.fileDb ? c.fileDb : "-"));
    std::string text = "[CodePage]\n";
    if (c.fileUi) text += std::string("UICodePage=") + c.fileUi + "\n";
    if (c.fileDb) text += std::string("DBCodePage=") + c.fileDb + "\n";
    WriteFile(client_ + "CorvaneC.ini", text);
    ScopedAnsiCodePage system(c.system);
    TCorvaneIniC client;
    EXPECT_EQ(client.SystemCodePage, c.systemText);
    EXPECT_EQ(client.UICodePage, c.ui);
    EXPECT_EQ(client.InterfaceMode, c.interfaceMode);
    EXPECT_EQ(client.DatabaseMode, c.databaseMode);
  }
}

// ---- Server settings -----------------------------------------------------------

TEST_F(WorkstationTest, ServerFillsTheConnectionTable) {
  RegisterInstallation();
  // The scrambled value is decoded into row 0, column 2. An encoded empty password decodes to "".
  // EctPassword is stored plain and is copied as it is.
  WriteFile(server_ + "CorvaneS.ini",
            "[DBE Setting]\nMainDBType=oracle\nMainServerName=db1\nXXXXXX=" + EncodeSQLSa("s3cret") +
                "\nTempPassword=" + EncodeSQLSa("") + "\nEctPassword=plain\nMainCommandTimeOut=60\n"
                "OtherSystemControlAddress= ctl2 \n"
                "[DBPasswordCtrl]\nComputerName=  pw-host  \nSupportCallBack=True\n");
  TCorvaneIniS ini;
  ASSERT_TRUE(ini.Loaded());
  EXPECT_EQ(ini.ServerPath, server_);
  EXPECT_EQ(ini.IniFileName, server_ + "CorvaneS.ini");
  const Variant& t = ini.DBConnection;
  // The table is 4 rows by 8 columns. Cells the file does not give hold defaults such as "300" and
  // "PARADOX", and two cells stay empty.
  ASSERT_EQ(t.DimCount(), 2);
  EXPECT_EQ(t.HighBound(1), 3);
  EXPECT_EQ(t.HighBound(2), 7);
  struct Cell {
    int row, column;
    const char* value;
  };
  const Cell cells[] = {
      {0, 0, "Varden"}, {0, 1, "sa"},         {0, 2, "s3cret"},     {0, 3, "oracle"},
      {0, 4, ""},       {0, 5, "db1"},        {0, 6, "300"},        {0, 7, "60"},
      {1, 0, "VardenTemp"}, {1, 2, ""},       {1, 3, "PARADOX"},    {1, 5, "PostgreSQL"},
      {2, 0, "pw-host"}, {2, 1, "211"},       {2, 2, "1024"},       {2, 3, "Chinese_Taiwan_Stroke_BIN"},
      {3, 0, "EDIDATA"}, {3, 1, "sa"},        {3, 2, "plain"},
  };
  for (const Cell& c : cells) EXPECT_EQ(t.At(c.row, c.column).AsString(), c.value) << c.row << "," << c.column;
  EXPECT_TRUE(t.At(2, 4).IsEmpty());
  EXPECT_TRUE(t.At(3, 7).IsEmpty());
  EXPECT_EQ(ini.DataBaseKind, 1);
  // SystemControlAddress takes the main server name. Both addresses and the password host's
  // ComputerName are trimmed of spaces.
  EXPECT_EQ(ini.SystemControlAddress, "db1");
  EXPECT_EQ(ini.OtherSystemControlAddress, "ctl2");
  EXPECT_TRUE(ini.SupportCallBack);
  EXPECT_EQ(ini.WorkDLLPaths, std::vector<std::string>{server_ + "S_PKG/"});
}

TEST_F(WorkstationTest, ServerDatabaseKind) {
  RegisterInstallation();
  // The type is matched regardless of case: Oracle gives 1, Db2 gives 2, and any other type gives
  // 0.
  const std::pair<const char*, int> kinds[] = {{"ORACLE", 1}, {"Db2", 2}, {"MSSQL", 0}, {"POSTGRESQL", 0}};
  for (const auto& [type, kind] : kinds) {
    WriteFile(server_ + "CorvaneS.ini", std::string("[DBE Setting]\nMainDBType=") + type + "\n");
    EXPECT_EQ(TCorvaneIniS().DataBaseKind, kind) << type;
  }
}

TEST_F(WorkstationTest, ServerWithoutRegistryKey) {
  TCorvaneIniS ini;
  EXPECT_FALSE(ini.Loaded());
  EXPECT_EQ(ini.ErrorCode, "E;000015");
}

// ---- Stored passwords ------------------------------------------------------------

TEST_F(WorkstationTest, ScrambledPasswordsRoundTrip) {
  EXPECT_EQ(EncodeSQLSa("a"), "b0");  // 0x61 rotated right by one bit
  EXPECT_EQ(DecodeSQLSa("b0"), "a");
  // Decoding accepts upper-case hex digits. The round trip holds for empty text too, although the
  // encoded form of "" is not empty.
  EXPECT_EQ(DecodeSQLSa("B0"), "a");
  for (const char* plain : {"sa", "Pass word 123!", "0123456789abcdefghij~", ""})
    EXPECT_EQ(DecodeSQLSa(EncodeSQLSa(plain)), plain) << plain;
  EXPECT_NE(EncodeSQLSa(""), "");
}

TEST_F(WorkstationTest, UndecodablePasswordGivesTheMarkerAndAReport) {
  RegisterInstallation();
  ScopedClock clock(EncodeDate(2026, 12, 12) + EncodeTime(9, 30, 0, 0));
  // A bad hex digit, an odd length or a space gives this fixed marker text in place of a password.
  // It also writes a report to the day's log in the client folder.
  for (const char* bad : {"zz", "b0b", "b0 1"}) EXPECT_EQ(DecodeSQLSa(bad), "ST_Xfz_Twyulblb_Hqzzb") << bad;
  const std::string log = ReadFile(client_ + "Log/Alert_TolmarGenerator_20261212.log");
  // The header's dashes surround the scrambled form of the unit name, not the plain name.
  EXPECT_NE(log.find("[2026/12/12 09:30:00] " + std::string(34, '-') + " on " + EncodeSQLSa("DecodeSQLSa") + " " +
                     std::string(34, '-') + "\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Exception is EConvertError\nMessage 01: 'zz' is not a valid hexadecimal pair\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("] Programer Message: 解析 Sa 时发生错误!\n"), std::string::npos) << log;
}

// ---- Error report log --------------------------------------------------------------

class ErrorReportTest : public WorkstationTest {
 protected:
  void SetUp() override {
    WorkstationTest::SetUp();
    RegisterInstallation();
  }
  // The lines of the day's report without their time stamps.
  std::vector<std::string> Lines(const std::string& day = "20261212") {
    std::vector<std::string> lines;
    std::string text = ReadFile(client_ + "Log/Alert_TolmarGenerator_" + day + ".log");
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      if (line.rfind("[2026/", 0) == 0) line = line.substr(line.find("] ") + 2);
      lines.push_back(line);
      start = end + 1;
    }
    return lines;
  }
  // A fixed clock makes the day's log file name known in advance.
  ScopedClock clock_{EncodeDate(2026, 12, 12) + EncodeTime(8, 0, 0, 0)};
};

TEST_F(ErrorReportTest, ReportsEachKindOfException) {
  const std::string rule(34, '-');
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"engine",
       [] { throw EDBEngineError("failed", {{101, "no table"}, {7, "50% done"}}); },
       {"EDBEngineError Error 01: Code: 101, Message: no table", "EDBEngineError Error 02: Code: 7, Message: 50% done",
        "ErrorMessage Count: 2"}},
      {"win32", [] { throw EWin32Error(5, "access denied"); },
       {"EWin32Error Error 01: Code: 5, Message: access denied", "ErrorMessage Count: 1"}},
      {"io", [] { throw EInOutError(2, "no file"); },
       {"EInOutError Error 01: Code: 2, Message: no file", "ErrorMessage Count: 1"}},
      {"other", [] { throw EConvertError("100% %s %d wrong"); },
       {"Exception is EConvertError", "Message 01: 100% %s %d wrong", "ErrorMessage Count: 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(client_ + "Log");
    try {
      c.raise();
    } catch (const std::exception& e) {
      WriteErrorReport(&e, " Unit-12 ", "  check it  ");
    }
    // The unit name keeps its spaces between the rules, while the programmer message is trimmed.
    // Percent signs in messages are written literally, not as formats.
    std::vector<std::string> expected = {rule + " on  Unit-12  " + rule, "讯息信息:"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back("Programer Message: check it");
    EXPECT_EQ(Lines(), expected);
  }
}

TEST_F(ErrorReportTest, HeaderOnlyWithoutExceptionOrMessage) {
  WriteErrorReport(nullptr, "   ", " ");
  // A blank unit and message give only the bare rule of 68 dashes, with no " on " part and no
  // message lines.
  EXPECT_EQ(Lines(), std::vector<std::string>{std::string(68, '-')});
}

TEST_F(ErrorReportTest, EachDayHasItsFile) {
  EXPECT_TRUE(WriteLogLine("first"));
  {
    // Crossing midnight starts a new file, and each line lands only in its own day's file.
    ScopedClock nextDay(EncodeDate(2026, 12, 13) + EncodeTime(0, 0, 1, 0));
    EXPECT_TRUE(WriteLogLine("second"));
  }
  EXPECT_EQ(Lines("20261212"), std::vector<std::string>{"first"});
  EXPECT_EQ(Lines("20261213"), std::vector<std::string>{"second"});
}

TEST_F(ErrorReportTest, LogRootFallsBackToTheTemporaryFolder) {
  // With no client path the log goes to the temporary folder; with a server path it goes to the
  // server folder.
  Register("ProfileType=0\n");
  EXPECT_EQ(GetLogRoot(), Path("tmp/"));
  Register("ServerPath=" + server_ + "\n");
  EXPECT_EQ(GetLogRoot(), server_);
  EXPECT_TRUE(WriteLogLine("to the server folder"));
  EXPECT_TRUE(std::filesystem::exists(server_ + "Log/Alert_TolmarGenerator_20261212.log"));
}

TEST_F(ErrorReportTest, UnwritableFolderAnswersFalse) {
  WriteFile(Path("afile"), "x");
  // A log folder that would sit below a file cannot be made. WriteLogLine answers false and
  // WriteErrorReport throws nothing.
  Register("ClientPath=" + Path("afile") + "\n");  // the log folder would be below a file
  EXPECT_FALSE(WriteLogLine("lost"));
  WriteErrorReport(nullptr, "x", "y");  // swallowed
}

}  // namespace
