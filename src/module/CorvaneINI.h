#pragma once
// Workstation settings and the error report log.
//
// The installation folders are registered under
// HKEY_LOCAL_MACHINE\Software\VXT\Corvane ("ClientPath", "ServerPath",
// "ProfileType"); the settings live in "CorvaneC.ini" (client) and
// "CorvaneS.ini" (server). A reader reads everything in its constructor;
// callers create one, copy what they need and free it, so a changed file takes
// effect for the next reader.
//
// Paths: folders always end in the platform separator. A registered or stored
// path may be written in either form, "C:\..." or "/...": backslashes become
// the platform separator. A work-library folder that is absolute ("/opt/libs",
// or with a drive "D:\libs") is used as it stands; one that starts with "\" is
// taken below the installation folder, as is any other relative folder.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/core/Classes.h"
#include "platform/variant/Variant.h"

// The registry key both readers open, under HKEY_LOCAL_MACHINE.
extern const char* const kCorvaneRegistryKey;

// Which settings a component reads: the workstation's client installation or
// the application server's installation.
PMV21_ENUM(TDesignType, dtClient, dtServer);

class TCorvaneIniC : public TObject {
 public:
  TCorvaneIniC();
  ~TCorvaneIniC() override;

  std::string ClientPath;     // ends in the separator when not empty
  std::string ProfilePath;    // ClientPath, or ClientPath + "Profile/" + user + "/"
  std::string ProfileType = "0";
  std::string UserName = "Default";  // at most 32 characters
  std::string UICodePage;
  std::string DBCodePage;
  std::string SystemCodePage;  // "936", "950", otherwise "437"
  uint8_t InterfaceMode = 0;
  uint8_t DatabaseMode = 0;
  bool SupportCallBack = false;
  std::string IniFileName;  // the settings file that was read
  // Row 0: server addresses, row 1: their port; one column per address.
  Variant Servers;
  // "E;000015": the registry key is missing; "E;000016": no server address.
  std::string ErrorCode;
  std::string LangType;
  std::vector<std::string> WorkDLLPaths;
  std::string ProductVersion;
  std::string CreateGifBeforeSendEF;
  std::string AutoCheckNewMsg;
  std::string CheckInterval;
  std::string PopupMsg;
  std::string LoginCheck;

  // What reading answered: false when the registry key or the client folder
  // is missing, or no server address is set.
  bool Loaded() const { return loaded_; }

 private:
  bool Read();
  bool loaded_ = false;
};

class TCorvaneIniS : public TObject {
 public:
  TCorvaneIniS();
  ~TCorvaneIniS() override;

  std::string ServerPath;
  std::string ProfilePath;
  std::string ProfileType = "0";
  std::string UserName = "Default";
  std::string UICodePage;
  std::string DBCodePage;
  std::string SystemCodePage;
  uint8_t InterfaceMode = 0;
  uint8_t DatabaseMode = 0;
  bool SupportCallBack = false;
  std::string IniFileName;
  // The connection table: rows 0..3, columns 0..7 (main database, temporary
  // database, password control, EDI database); cells not set stay empty.
  Variant DBConnection;
  std::string ErrorCode;
  std::vector<std::string> WorkDLLPaths;
  std::string ProductVersion;
  uint8_t DataBaseKind = 0;  // 1 ORACLE, 2 DB2, otherwise 0
  std::string SystemControlAddress;
  std::string OtherSystemControlAddress;

  bool Loaded() const { return loaded_; }

 private:
  bool Read();
  bool loaded_ = false;
};

// Stored passwords: two hexadecimal digits per byte, the i-th byte (from 1)
// rotated right by i bits. An empty password is stored as a scrambled marker.
// DecodeSQLSa answers "ST_Xfz_Twyulblb_Hqzzb" for a text that is not such a
// form and writes an error report about it.
std::string DecodeSQLSa(const std::string& scrambled);
std::string EncodeSQLSa(const std::string& plain);

// ClientPath, else ServerPath, else the temporary folder; with a trailing
// separator.
std::string GetLogRoot();

// Appends one "[time stamp] text" line to the day's error report file
// "<log root>/Log/Alert_TolmarGenerator_YYYYMMDD.log". False when the folder
// or the file cannot be written; never raises.
bool WriteLogLine(const std::string& text);
// Writes a report of the exception (may be null), naming the source and a
// message of the programmer. Best effort: failures are swallowed.
void WriteErrorReport(const std::exception* e, const std::string& source,
                      const std::string& programmerMessage);
