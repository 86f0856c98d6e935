#pragma once
// Saved query schemes: the text a scheme's content is stored in, and the
// server calls that keep the schemes of a user and program in the table
// DOCUS (the data module's cdsSaveCondition, provider "pvdConSave").
//
// Content. A grid scheme is LIMIT BEL ROW BS ROW BS ..., each ROW the four
// cells FIELD CRLF OPERATOR CRLF VALUE CRLF CONNECTIVE. An advanced scheme is
// LIMIT BEL MEMO ETX SORTITEMS ETX DETAILFLAG ETX DETAILMEMO, SORTITEMS being
// ITEM BS "1"|"0" HT per sort item ("1": descending). Schemes are written
// with field names, operator codes and sort targets, so they outlive a change
// of the interface language; schemes written with captions, operator texts
// and full sort entries still read. Parts are taken as they stand (no
// trimming), so blanks and line breaks inside a memo or value survive.

#include <string>
#include <vector>

#include "query/KxQBE.h"

class TCodeConverter;
class TdmRadical;
class TBrokers;

// The separators of a scheme's content.
inline constexpr char kSchemeLimitEnd = '\x07';  // BEL: after the row limit
inline constexpr char kSchemeRowEnd = '\x08';    // BS: after a grid row / a sort item's text
inline constexpr char kSchemeItemEnd = '\x09';   // HT: after a sort item's flag
inline constexpr char kSchemePartEnd = '\x03';   // ETX: between the advanced parts

// The page of the query window a scheme belongs to.
enum TQBESchemePage { qspGrid = 0, qspAdvanced = 1, qspDetail = 2 };

struct TQBEGridScheme {
  std::string Limit;
  std::vector<TQBERow> Rows;  // as the grid shows them: captions, operator texts
};

struct TQBEAdvancedScheme {
  std::string Limit;
  std::string Memo;
  std::vector<TQBESortItem> SortItems;  // entry texts as the sort list shows them
  bool DetailOn = false;
  std::string DetailMemo;
};

// Writes the grid rows whose field or value cell is filled, each as field
// name, operator code, value and connective. A caption or operator text the
// model does not know is written as it stands.
std::string EncodeGridScheme(const TQBEModel& model, const TQBEGridScheme& scheme);
// Reads a grid scheme back into captions and operator texts; a part that
// names neither a field nor a caption keeps its text. Value cells of blanks
// only come back empty. EQBESchemeError when the content has no BEL.
TQBEGridScheme DecodeGridScheme(const TQBEModel& model, const std::string& content);

// Writes the sort items by their targets (field name or joined expression).
std::string EncodeAdvancedScheme(const TQBEModel& model, const TQBEAdvancedScheme& scheme);
// Reads an advanced scheme; sort items come back as the advanced entries'
// texts (a target or old full text no entry has is kept as it stands).
// EQBESchemeError when the content has no BEL.
TQBEAdvancedScheme DecodeAdvancedScheme(const TQBEModel& model, const std::string& content);

PMV21_DECLARE_EXCEPTION(EQBESchemeError, Exception);

// One saved scheme as the server lists it.
struct TQBESchemeInfo {
  std::string Name;        // for display
  std::string CreateDate;  // "yyyymmdd" as stored
  int Page = 0;
  std::string Content;     // converted back from the database code page
};

// The server side of the schemes of one user and program. Names and
// contents go to the server in the database code page and come back from
// it. The server keys the schemes by the user of its connection and refuses
// any other user, so the user identifier sent is only a check.
class TQBESchemeStore {
 public:
  // Converter nullptr: texts go unconverted.
  TQBESchemeStore(TdmRadical* module, TCodeConverter* converter, std::string userId, std::string programId);

  // "LoadTable", then reopens cdsSaveCondition and lists its records in
  // name order. Errors are raised as Exception with the server's message.
  std::vector<TQBESchemeInfo> Load();
  // The scheme of that name from the last Load; false when none.
  bool Find(const std::string& name, TQBESchemeInfo& info) const;
  // "InsertConTable"; the server's error text, empty on success (an
  // exception becomes its message).
  std::string Save(const std::string& name, const std::string& day, TQBESchemePage page, const std::string& content,
                   bool replace);
  // "DeleteConTable" / "ChangeConName": the server's error text, empty on
  // success (an exception becomes its message).
  std::string Delete(const std::string& name);
  std::string Rename(const std::string& oldName, const std::string& newName);
  // Whether a scheme of the name exists, by the broker's check "DOCUS" "01"
  // with the name in the database code page, as saving stores it.
  bool Exists(TBrokers* broker, const std::string& name);

  const std::string& UserID() const { return userId_; }
  const std::string& ProgramID() const { return programId_; }

 private:
  std::string ToDatabase(const std::string& text) const;
  std::string FromDatabase(const std::string& text) const;
  Variant Server() const;

  TdmRadical* module_;
  TCodeConverter* converter_;
  std::string userId_, programId_;
  std::vector<TQBESchemeInfo> loaded_;
};
