/*
 * Reads the client and server installation settings and writes the error report log. Each reader's
 * constructor calls its Read. Read has InstallationSettings find the registered folder and the
 * settings file, copies the shared values into the reader, then reads the reader's own sections.
 * Any exception is logged through WriteErrorReport and leaves Loaded false. The server reader
 * fills a 4-by-8 connection table from a fixed cell list, decoding some passwords with
 * DecodeSQLSa, and EncodeSQLSa is its inverse: hex pairs of bytes rotated by their one-based
 * position.
 */
#include "module/CorvaneINI.h"

#include <cctype>

#include "platform/core/Exceptions.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/Environment.h"
#include "platform/sys/IniFiles.h"
#include "platform/sys/Registry.h"
#include "platform/sys/SysUtils.h"
#include "platform/sys/TextFiles.h"
#include "text/LibStrs.h"

const char* const kCorvaneRegistryKey = "Software\\VXT\\Corvane";

namespace {

const char* const kRegistryMissing = "E;000015";
const char* const kNoServerAddress = "E;000016";
// Stored in place of an empty password, so the scrambling never sees an empty text; decoding it
// gives back the empty text.
const char* const kEmptyPasswordMarker = "KX_Say_NoPassWord_ThePassWordIsEmpty";
// What DecodeSQLSa answers for any input it cannot decode.
const char* const kUndecodablePassword = "ST_Xfz_Twyulblb_Hqzzb";
const char* const kDecodeFailedMessage = "解析 Sa 时发生错误!";
// A limit in characters, not bytes, passed to FirstCharacters.
constexpr size_t kMaxUserNameLength = 32;

// Case-insensitive: "1", "y", "Yes" and "TRUE" are true; any other text, including an empty one,
// is false.
bool IsTrueText(const std::string& text) {
  const std::string upper = UpperCase(text);
  return upper == "1" || upper == "Y" || upper == "YES" || upper == "TRUE";
}

// The first count characters of a UTF-8 text.
std::string FirstCharacters(const std::string& text, size_t count) {
  size_t characters = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    const bool startsCharacter = (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
    // A byte not of the form 10xxxxxx starts a character, and the text is cut before the
    // (count+1)-th start. Example: "abc" with count 2 reaches k=2 with characters equal to 2,
    // giving "ab"; a text of count characters or fewer is returned whole.
    if (startsCharacter && characters++ == count) return text.substr(0, k);
  }
  return text;
}

bool HasDrive(const std::string& path) {
  // Only a letter followed by a colon counts, as in "D:"; "D" or ":x" do not.
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// A registered or stored folder in the platform's form, ending in the separator.
std::string NormalizeFolder(std::string path) {
  for (char& c : path)
    if (c == '\\') c = PathDelim;
  // The separator is added only when missing, so normalizing a folder twice changes nothing.
  return IncludeTrailingPathDelimiter(path);
}

std::string SystemCodePageText() {
  const int codePage = SystemAnsiCodePage();
  // Only the two pages the mode functions test pass through; every other system code page is
  // reported as "437".
  return codePage == 936 || codePage == 950 ? std::to_string(codePage) : "437";
}

uint8_t InterfaceModeOf(const std::string& ui, const std::string& system) {
  // The UI page alone decides mode 2, while mode 4 needs both the UI and the system page. Example:
  // ui "936" with system "936" gives 0.
  if (ui == "950") return 2;
  if (ui == "936" && system == "950") return 4;
  return 0;
}

uint8_t DatabaseModeOf(const std::string& ui, const std::string& db) {
  // A mode is set only when the UI and database pages are the two pages crossed; equal pages or
  // any other page give 0.
  if (ui == "950" && db == "936") return 2;
  if (ui == "936" && db == "950") return 1;
  return 0;
}

// The part both readers share: the installation folder from the registry, the
// profile folder and the settings file, and the code pages.
struct InstallationSettings {
  // The registered folder with a trailing separator; it stays empty until Locate succeeds.
  std::string basePath;
  std::string profilePath;
  std::string profileType = "0";
  std::string userName = "Default";
  std::string uiCodePage;
  std::string dbCodePage = "936";
  std::string systemCodePage;
  uint8_t interfaceMode = 0;
  uint8_t databaseMode = 0;
  // The profile folder plus the file name, or the installation folder plus it when the profile
  // copy is absent.
  std::string iniFileName;
  // Set only when the registry key cannot be opened.
  std::string errorCode;

  // The UI page starts equal to the system page, so the modes hold even when no settings file is
  // read.
  InstallationSettings() {
    systemCodePage = SystemCodePageText();
    uiCodePage = systemCodePage;
    ComputeModes();
  }

  void ComputeModes() {
    interfaceMode = InterfaceModeOf(uiCodePage, systemCodePage);
    databaseMode = DatabaseModeOf(uiCodePage, dbCodePage);
  }

  // Reads the folder registered under pathValue and finds the settings file.
  // False (with errorCode set when the key is missing) when there is none.
  bool Locate(const char* pathValue, const char* iniName) {
    TRegistry registry;
    registry.RootKey = TRootKey::HKEY_LOCAL_MACHINE;
    if (!registry.OpenKeyReadOnly(kCorvaneRegistryKey)) {
      errorCode = kRegistryMissing;
      return false;
    }
    std::string registered = registry.ReadString(pathValue);
    const std::string type = registry.ReadString("ProfileType");
    registry.CloseKey();
    // An empty or absent value fails without setting an error code.
    if (registered.empty()) return false;
    basePath = NormalizeFolder(registered);

    if (!type.empty()) profileType = type;
    profilePath = basePath;
    // Any type other than "0" gives each user a folder below "Profile". Example: base "/opt/c/"
    // and user "u1" give "/opt/c/Profile/u1/".
    if (!type.empty() && type != "0") {
      const std::string user = FirstCharacters(GetUserName(), kMaxUserNameLength);
      // A blank user name keeps "Default".
      if (!user.empty()) userName = user;
      profilePath = basePath + "Profile" + PathDelim + userName + PathDelim;
    }
    iniFileName = profilePath + iniName;
    // Without a per-user file, the installation folder's file is used and profilePath follows it,
    // whether or not that file exists.
    if (!FileExists(iniFileName)) {
      profilePath = basePath;
      iniFileName = basePath + iniName;
    }
    return true;
  }

  void ReadCodePages(const TIniFile& ini) {
    // This runs after Locate, so the UI page falls back to the system page computed in the
    // constructor.
    uiCodePage = ini.ReadString("CodePage", "UICodePage", systemCodePage);
    dbCodePage = ini.ReadString("CodePage", "DBCodePage", "936");
    // The modes are recomputed because both depend on the pages just read.
    ComputeModes();
  }

  // The "WorkDLLPath" folders resolved against the installation folder, or
  // the one default folder when the section is empty.
  std::vector<std::string> WorkLibraryFolders(const TIniFile& ini, const char* defaultFolder) const {
    std::vector<std::string> folders;
    for (const std::string& line : ini.ReadSectionValues("WorkDLLPath")) {
      const size_t eq = line.find('=');
      // A line without '=' counts as an empty value and so yields the installation folder.
      std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
      // A leading backslash means below the installation folder: "\libs" gives basePath + "libs" +
      // separator.
      if (!value.empty() && value[0] == '\\') {
        folders.push_back(basePath + NormalizeFolder(value.substr(1)));
      } else if (HasDrive(value) || (!value.empty() && value[0] == PathDelim)) {
        folders.push_back(NormalizeFolder(value));
      } else if (value.empty()) {
        folders.push_back(basePath);
      } else {
        folders.push_back(basePath + NormalizeFolder(value));
      }
    }
    // Example: no entries with the default "C_PKG" give basePath + "C_PKG" + separator.
    if (folders.empty()) folders.push_back(basePath + defaultFolder + PathDelim);
    return folders;
  }

  template <class Reader>
  void CopyTo(Reader& reader) const {
    reader.ProfilePath = profilePath;
    reader.ProfileType = profileType;
    reader.UserName = userName;
    reader.UICodePage = uiCodePage;
    reader.DBCodePage = dbCodePage;
    reader.SystemCodePage = systemCodePage;
    reader.InterfaceMode = interfaceMode;
    reader.DatabaseMode = databaseMode;
    reader.IniFileName = iniFileName;
    reader.ErrorCode = errorCode;
  }
};

// bits is reduced modulo 8 and 0 returns the value unchanged, so the shift by 8 - bits never
// reaches 8. Example: 0x81 rotated by 1 gives 0x03.
uint8_t RotateLeft(uint8_t value, int bits) {
  bits %= 8;
  if (bits == 0) return value;
  return static_cast<uint8_t>((value << bits) | (value >> (8 - bits)));
}

// -1 marks a character that is not a hex digit; both letter cases are accepted.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---- Client settings -------------------------------------------------------

TCorvaneIniC::TCorvaneIniC() {
  try {
    loaded_ = Read();
  } catch (const std::exception& e) {
    // The settings files are read as far as they can be; a failure leaves the
    // defaults in place and is reported, never raised to the caller.
    WriteErrorReport(&e, "TCorvaneIniC", "");
    loaded_ = false;
  }
}

TCorvaneIniC::~TCorvaneIniC() = default;

bool TCorvaneIniC::Read() {
  InstallationSettings settings;
  const bool located = settings.Locate("ClientPath", "CorvaneC.ini");
  // Copied before the check, so a failed lookup still hands over the defaults and any error code.
  settings.CopyTo(*this);
  if (!located) return false;
  ClientPath = settings.basePath;

  const TIniFile ini(IniFileName);
  LangType = ini.ReadString("Client Components", "LangType", "ENG");
  ProductVersion = ini.ReadString("ProductVersion", "Version", "");
  CreateGifBeforeSendEF = ini.ReadString("UserDefine", "CreateGifBeforeSendEF", "Y");
  settings.ReadCodePages(ini);
  // Copied again because ReadCodePages changed the pages and modes only in settings.
  settings.CopyTo(*this);
  SupportCallBack = IsTrueText(ini.ReadString("Server Information", "SupportCallBack", "0"));
  AutoCheckNewMsg = ini.ReadString("TaskMessageCenter Setting", "AutoCheckNewMsg", "1");
  CheckInterval = ini.ReadString("TaskMessageCenter Setting", "CheckInterval", "1");
  PopupMsg = ini.ReadString("TaskMessageCenter Setting", "PopupMsg", "1");
  LoginCheck = ini.ReadString("TaskMessageCenter Setting", "LoginCheck", "0");

  // Addresses are separated by ';', and one trailing ';' is dropped first, so "a;b;" gives two
  // servers.
  std::string addresses = Trim(ini.ReadString("Server Information", "ComputerName", "127.0.0.1"));
  if (!addresses.empty() && addresses.back() == ';') addresses.pop_back();
  // A blank entry, or one made only of ';', sets the no-address code.
  if (addresses.empty()) {
    ErrorCode = kNoServerAddress;
    return false;
  }
  // One port is read and shared by every address.
  const int port = ini.ReadInteger("Server Information", "ServerPort", 211);
  const std::vector<std::string> list = SplitString(addresses, ';');
  // Rows 0 to 1 and columns 0 to n-1, one column per address.
  Servers = Variant::CreateArray(0, 1, 0, static_cast<int>(list.size()) - 1);
  for (size_t k = 0; k < list.size(); ++k) {
    Servers.At(0, static_cast<int>(k)) = list[k];
    Servers.At(1, static_cast<int>(k)) = port;
  }
  WorkDLLPaths = settings.WorkLibraryFolders(ini, "C_PKG");
  return true;
}

// ---- Server settings -------------------------------------------------------

namespace {

// Password cells are decoded on reading; StoredPassword cells are kept as the file holds them,
// like Text.
enum class CellKind { Text, TrimmedText, Integer, Password, StoredPassword };

// Where one setting goes in the connection table: textDefault serves the text kinds and intDefault
// only Integer, whose entries leave textDefault null.
struct ConnectionCell {
  const char* section;
  const char* key;
  const char* textDefault;
  int intDefault;
  int row;
  int column;
  CellKind kind;
};

// Row and column give each value's place. Rows 2 and 3 fill fewer than eight columns, so their
// remaining cells stay empty.
const ConnectionCell kConnectionCells[] = {
    {"DBE Setting", "MainAlias", "Varden", 0, 0, 0, CellKind::Text},
    {"DBE Setting", "MainUserName", "sa", 0, 0, 1, CellKind::Text},
    {"DBE Setting", "XXXXXX", "", 0, 0, 2, CellKind::Password},
    {"DBE Setting", "MainDBType", "MSSQL", 0, 0, 3, CellKind::Text},
    {"DBE Setting", "MainDBName", "", 0, 0, 4, CellKind::Text},
    {"DBE Setting", "MainServerName", "", 0, 0, 5, CellKind::Text},
    {"DBE Setting", "MainConnectionTimeOut", nullptr, 300, 0, 6, CellKind::Integer},
    {"DBE Setting", "MainCommandTimeOut", nullptr, 3000, 0, 7, CellKind::Integer},
    {"DBE Setting", "TempAlias", "VardenTemp", 0, 1, 0, CellKind::Text},
    {"DBE Setting", "TempUserName", "sa", 0, 1, 1, CellKind::Text},
    {"DBE Setting", "TempPassword", "", 0, 1, 2, CellKind::Password},
    {"DBE Setting", "TempDBType", "PARADOX", 0, 1, 3, CellKind::Text},
    {"DBE Setting", "TempDBName", "", 0, 1, 4, CellKind::Text},
    {"DBE Setting", "TempDriverName", "PostgreSQL", 0, 1, 5, CellKind::Text},
    {"DBE Setting", "TempConnectionTimeOut", nullptr, 300, 1, 6, CellKind::Integer},
    {"DBE Setting", "TempCommandTimeOut", nullptr, 3000, 1, 7, CellKind::Integer},
    {"DBPasswordCtrl", "ComputerName", "", 0, 2, 0, CellKind::TrimmedText},
    {"DBPasswordCtrl", "ServerPort", nullptr, 211, 2, 1, CellKind::Integer},
    {"DBPasswordCtrl", "ClientSocketPort", nullptr, 1024, 2, 2, CellKind::Integer},
    {"DBE Setting", "DataBaseCodeOrder", "Chinese_Taiwan_Stroke_BIN", 0, 2, 3, CellKind::Text},
    {"DBE Setting", "EctAlias", "EDIDATA", 0, 3, 0, CellKind::Text},
    {"DBE Setting", "EctUserName", "sa", 0, 3, 1, CellKind::Text},
    {"DBE Setting", "EctPassword", "", 0, 3, 2, CellKind::StoredPassword},
};

// Every kind but Integer reads a string with the cell's text default. TrimmedText trims it, and
// Password passes it through DecodeSQLSa, which answers its fixed text for an undecodable value.
Variant ReadCell(const TIniFile& ini, const ConnectionCell& cell) {
  switch (cell.kind) {
    case CellKind::Integer:
      return ini.ReadInteger(cell.section, cell.key, cell.intDefault);
    case CellKind::TrimmedText:
      return Trim(ini.ReadString(cell.section, cell.key, cell.textDefault));
    case CellKind::Password:
      return DecodeSQLSa(ini.ReadString(cell.section, cell.key, cell.textDefault));
    case CellKind::Text:
    case CellKind::StoredPassword:
      break;
  }
  return ini.ReadString(cell.section, cell.key, cell.textDefault);
}

}  // namespace

TCorvaneIniS::TCorvaneIniS() {
  try {
    loaded_ = Read();
  } catch (const std::exception& e) {
    WriteErrorReport(&e, "TCorvaneIniS", "");
    loaded_ = false;
  }
}

TCorvaneIniS::~TCorvaneIniS() = default;

bool TCorvaneIniS::Read() {
  InstallationSettings settings;
  const bool located = settings.Locate("ServerPath", "CorvaneS.ini");
  // Copied before the check, as in the client reader, so a failed lookup still hands over the
  // defaults and error code.
  settings.CopyTo(*this);
  if (!located) return false;
  ServerPath = settings.basePath;

  const TIniFile ini(IniFileName);
  ProductVersion = ini.ReadString("ProductVersion", "Version", "");
  settings.ReadCodePages(ini);
  settings.CopyTo(*this);

  // Rows 0 to 3 and columns 0 to 7 cover every row and column that kConnectionCells uses.
  DBConnection = Variant::CreateArray(0, 3, 0, 7);
  for (const ConnectionCell& cell : kConnectionCells)
    DBConnection.At(cell.row, cell.column) = ReadCell(ini, cell);

  // The main server cell (row 0, column 5) is the fallback for both control addresses when they
  // are blank.
  const std::string mainServer = DBConnection.At(0, 5).AsString();
  SystemControlAddress = Trim(ini.ReadString("DBE Setting", "SystemControlAddress", ""));
  if (SystemControlAddress.empty()) SystemControlAddress = mainServer;
  OtherSystemControlAddress = Trim(ini.ReadString("DBE Setting", "OtherSystemControlAddress", ""));
  if (OtherSystemControlAddress.empty()) OtherSystemControlAddress = mainServer;
  SupportCallBack = IsTrueText(ini.ReadString("DBPasswordCtrl", "SupportCallBack", "0"));

  const std::string dbType = DBConnection.At(0, 3).AsString();
  // Compared case-insensitively: "oracle" gives 1, "db2" gives 2, and "MSSQL" or anything else
  // gives 0.
  DataBaseKind = SameText(dbType, "ORACLE") ? 1 : SameText(dbType, "DB2") ? 2 : 0;
  WorkDLLPaths = settings.WorkLibraryFolders(ini, "S_PKG");
  return true;
}

// ---- Stored passwords --------------------------------------------------------

std::string DecodeSQLSa(const std::string& scrambled) {
  try {
    // Each byte takes two digits, so an odd length cannot be decoded; the throw is caught below.
    if (scrambled.size() % 2 != 0)
      throw EConvertError("'" + scrambled + "' is not a scrambled text: odd number of digits");
    std::string bytes;
    bytes.reserve(scrambled.size() / 2);
    for (size_t k = 0; k < scrambled.size(); k += 2) {
      const int high = HexDigit(scrambled[k]);
      const int low = HexDigit(scrambled[k + 1]);
      if (high < 0 || low < 0)
        throw EConvertError("'" + scrambled.substr(k, 2) + "' is not a valid hexadecimal pair");
      // Positions count from 1, matching EncodeSQLSa, and rotating left by the position undoes its
      // right rotation. Example: "a0" at position 1 is 0xA0, rotated left by 1 to 0x41.
      const int position = static_cast<int>(k / 2) + 1;
      bytes.push_back(static_cast<char>(RotateLeft(static_cast<uint8_t>(high * 16 + low), position)));
    }
    // The bytes are read in the system's ANSI code page, the same one EncodeSQLSa writes with.
    const std::string plain = DecodeCodePage(bytes, SystemAnsiCodePage());
    // The marker that stands for an empty password gives back an empty text.
    return plain == kEmptyPasswordMarker ? std::string() : plain;
  } catch (const std::exception& e) {
    // The report's source is the scrambled form of the function's name, and the fixed text is
    // answered instead of raising.
    WriteErrorReport(&e, EncodeSQLSa("DecodeSQLSa"), kDecodeFailedMessage);
    return kUndecodablePassword;
  }
}

std::string EncodeSQLSa(const std::string& plain) {
  // An empty password is replaced by the marker before encoding, so the stored text is never
  // empty.
  const std::string bytes = EncodeCodePage(plain.empty() ? kEmptyPasswordMarker : plain, SystemAnsiCodePage());
  std::string result;
  result.reserve(bytes.size() * 2);
  for (size_t k = 0; k < bytes.size(); ++k) {
    const int position = static_cast<int>(k) + 1;
    // Rotating right by n is rotating left by 8 - n.
    const uint8_t value = RotateLeft(static_cast<uint8_t>(bytes[k]), 8 - position % 8);
    // Two lowercase digits per byte; DecodeSQLSa accepts either case.
    result += Format("%.2x", value);
  }
  return result;
}

// ---- Error report log ----------------------------------------------------------

std::string GetLogRoot() {
  // The framework folder comes first, then the temporary folder, then "/tmp/"; any exception also
  // gives "/tmp/".
  try {
    std::string root = GetFrameworkPath();
    if (root.empty()) root = TempFolder();
    if (root.empty()) return "/tmp/";
    return NormalizeFolder(root);
  } catch (...) {
    return "/tmp/";
  }
}

bool WriteLogLine(const std::string& text) {
  try {
    std::string folder = GetLogRoot();
    if (folder.empty()) folder = ExecutableFolder();
    folder += "Log";
    // A missing folder is created with its parents; if that fails, nothing is written.
    if (!DirectoryExists(folder) && !ForceDirectories(folder)) return false;
    const TDateTime now = Now();
    // One file per day: the date part is the current time as yyyymmdd, and the same time stamps
    // the line.
    const std::string fileName =
        folder + PathDelim + "Alert_TolmarGenerator_" + FormatDateTime("yyyymmdd", now) + ".log";
    return AppendLogLine(fileName, "[" + DateTimeToStr(now) + "] " + text);
  } catch (...) {
    return false;
  }
}

void WriteErrorReport(const std::exception* e, const std::string& source,
                      const std::string& programmerMessage) {
  try {
    // The header line is 34 dashes, then " on <source> " when the source is not blank, then 34
    // more dashes.
    const std::string rule(34, '-');
    const std::string trimmedSource = Trim(source);
    WriteLogLine(rule + (trimmedSource.empty() ? "" : " on " + source + " ") + rule);

    if (e != nullptr) {
      WriteLogLine("讯息信息:");
      int count = 1;
      // Engine errors list each error they hold, numbered from 01, with their count; every other
      // kind counts as one.
      if (const auto* db = dynamic_cast<const EDBEngineError*>(e)) {
        count = db->ErrorCount();
        for (int i = 0; i < count; ++i)
          WriteLogLine(Format("EDBEngineError Error %.2d: Code: %d, Message: %s", i + 1,
                              db->Errors(i).ErrorCode, db->Errors(i).Message.c_str()));
      } else if (const auto* win = dynamic_cast<const EWin32Error*>(e)) {
        WriteLogLine(Format("EWin32Error Error %.2d: Code: %d, Message: %s", 1, win->ErrorCode(),
                            win->Message().c_str()));
      } else if (const auto* io = dynamic_cast<const EInOutError*>(e)) {
        WriteLogLine(Format("EInOutError Error %.2d: Code: %d, Message: %s", 1, io->ErrorCode(),
                            io->Message().c_str()));
      } else {
        // The message follows on a line of its own, as it stands.
        WriteLogLine(Format("Exception is %s\nMessage %.2d: ", ExceptionClassName(*e).c_str(), 1) +
                     e->what());
      }
      WriteLogLine(Format("ErrorMessage Count: %d", count));
    }

    const std::string message = Trim(programmerMessage);
    // A blank message is left out; this line follows the exception part.
    if (!message.empty()) WriteLogLine("Programer Message: " + message);
  } catch (...) {
    // A report is best effort.
  }
}
