/*
 * Turns QBE grid and advanced schemes into one delimited text and back, and stores named schemes
 * per user and program on the server. Each codec first cuts off the row limit at kSchemeLimitEnd,
 * then splits the rest on the row, part and item separators. Field names map between captions and
 * stored names through the model's descriptors, and operators between display text and code.
 * TQBESchemeStore passes names and contents through the optional code converter, keeps the last
 * loaded list for Find and Rename, and returns Save, Delete and Rename failures as message text,
 * while Load throws.
 */
#include "query/QBEScheme.h"

#include <algorithm>

#include "framework/RadicalCD.h"
#include "language/CodeConverter.h"
#include "platform/sys/SysUtils.h"
#include "platform/data/DBClient.h"
#include "platform/variant/Automation.h"
#include "server/Brokers.h"

namespace {

// The pieces of text between separators; the piece after the last one too.
std::vector<std::string> SplitAt(const std::string& text, const std::string& separator) {
  // Empty text gives one empty part, and "a|b|" split at "|" gives "a", "b" and "".
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    if (at == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

// The limit and the rest of a content.
void SplitLimit(const std::string& content, std::string& limit, std::string& rest) {
  // Everything before the first limit marker is the limit; what follows is split further by the
  // caller.
  size_t at = content.find(kSchemeLimitEnd);
  if (at == std::string::npos) throw EQBESchemeError("The scheme has no row limit");
  limit = content.substr(0, at);
  rest = content.substr(at + 1);
}

// Also true for an empty string; only spaces count as blank.
bool Blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

std::string TrimBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  // Only spaces are trimmed: "  1 " gives "1", which DecodeAdvancedScheme compares with "1" for
  // the descending flag.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string EncodeGridScheme(const TQBEModel& model, const TQBEGridScheme& scheme) {
  std::string out = scheme.Limit + kSchemeLimitEnd;
  for (const TQBERow& row : scheme.Rows) {
    // Rows whose field and value are both empty are not written, so they do not come back on
    // decoding.
    if (row.Field.empty() && row.Value.empty()) continue;
    const TRecordInfo* info = model.Descriptors().FindByCaption(row.Field);
    std::string code = model.Operators().CodeOf(row.Operator);
    // A row is stored as field name, operator code, value and connective on four CRLF-separated
    // lines. A caption with no descriptor is kept as typed, and an operator with no code is kept
    // as its display text.
    out += (info ? info->FieldName : row.Field) + "\r\n" + (code.empty() ? row.Operator : code) + "\r\n" + row.Value +
           "\r\n" + row.Connective + kSchemeRowEnd;
  }
  return out;
}

TQBEGridScheme DecodeGridScheme(const TQBEModel& model, const std::string& content) {
  TQBEGridScheme scheme;
  std::string rest;
  SplitLimit(content, scheme.Limit, rest);
  // Empty parts are skipped, such as the one after the final row end.
  for (const std::string& part : SplitAt(rest, std::string(1, kSchemeRowEnd))) {
    if (part.empty()) continue;
    std::vector<std::string> lines = SplitAt(part, "\r\n");
    // Rows with fewer than four lines are padded, so a missing operator, value or connective reads
    // as empty.
    lines.resize(std::max<size_t>(lines.size(), 4));
    // More than four lines: the value held line breaks of its own.
    while (lines.size() > 4) {
      // With five lines [f, o, "a", "b", c], the value becomes "a\r\nb" and the connective stays
      // c.
      lines[2] += "\r\n" + lines[3];
      lines.erase(lines.begin() + 3);
    }
    TQBERow row;
    const TRecordInfo* info = model.Descriptors().FindByName(lines[0]);
    row.Field = info ? info->Caption : lines[0];
    row.Operator = lines[1];
    // A stored code is turned back into its display text; an unknown code stays as stored.
    if (TQBEOperators::IsCode(lines[1])) {
      for (const TQBEOperator& op : model.Operators().Items())
        if (SameText(op.Code, lines[1])) {
          row.Operator = op.Display;
          break;
        }
    }
    // A value made only of spaces decodes as empty.
    row.Value = Blank(lines[2]) ? std::string() : lines[2];
    row.Connective = lines[3];
    scheme.Rows.push_back(std::move(row));
  }
  return scheme;
}

std::string EncodeAdvancedScheme(const TQBEModel& model, const TQBEAdvancedScheme& scheme) {
  std::string items;
  // Each sort item is stored as its target name when an advanced field's text matches, then the
  // row end, a "1"/"0" descending flag and the item end. The parts are the memo, the items, the
  // detail flag and the detail memo.
  for (const TQBESortItem& item : scheme.SortItems) {
    std::string text = item.Text;
    for (const TQBEFieldEntry& entry : model.AdvancedFields())
      if (entry.Text() == item.Text) {
        text = entry.Target;
        break;
      }
    items += text + kSchemeRowEnd + (item.Descending ? "1" : "0") + kSchemeItemEnd;
  }
  return scheme.Limit + kSchemeLimitEnd + scheme.Memo + kSchemePartEnd + items + kSchemePartEnd +
         (scheme.DetailOn ? "1" : "0") + kSchemePartEnd + scheme.DetailMemo;
}

TQBEAdvancedScheme DecodeAdvancedScheme(const TQBEModel& model, const std::string& content) {
  TQBEAdvancedScheme scheme;
  std::string rest;
  SplitLimit(content, scheme.Limit, rest);
  std::vector<std::string> parts = SplitAt(rest, std::string(1, kSchemePartEnd));
  // The memos are free text: a memo holding ETX itself cannot be told apart,
  // so the parts are taken from the front and the detail memo keeps the rest.
  while (parts.size() > 4) {
    // Six parts become four: parts 3, 4 and 5 are joined with the separator into the detail memo.
    // resize then pads to four when fewer came.
    parts[3] += kSchemePartEnd + parts[4];
    parts.erase(parts.begin() + 4);
  }
  parts.resize(4);
  scheme.Memo = parts[0];
  const std::string& items = parts[1];
  size_t at = 0;
  while (at < items.size()) {
    size_t textEnd = items.find(kSchemeRowEnd, at);
    // An item without a row end ends parsing, and a missing item end takes the rest of the items
    // as the flag.
    if (textEnd == std::string::npos) break;
    size_t flagEnd = items.find(kSchemeItemEnd, textEnd + 1);
    if (flagEnd == std::string::npos) flagEnd = items.size();
    TQBESortItem item;
    item.Text = items.substr(at, textEnd - at);
    item.Descending = TrimBlanks(items.substr(textEnd + 1, flagEnd - textEnd - 1)) == "1";
    at = flagEnd + 1;
    // Blank item texts are dropped only after at has moved past them.
    if (Blank(item.Text)) continue;
    for (const TQBEFieldEntry& entry : model.AdvancedFields())
      if (entry.Target == item.Text || entry.Text() == item.Text) {
        item.Text = entry.Text();
        break;
      }
    scheme.SortItems.push_back(std::move(item));
  }
  scheme.DetailOn = parts[2] == "1";
  scheme.DetailMemo = parts[3];
  return scheme;
}

// ---- TQBESchemeStore ----

TQBESchemeStore::TQBESchemeStore(TdmRadical* module, TCodeConverter* converter, std::string userId,
                                 std::string programId)
    : module_(module), converter_(converter), userId_(std::move(userId)), programId_(std::move(programId)) {}

std::string TQBESchemeStore::ToDatabase(const std::string& text) const {
  // Without a converter, text goes to and comes from the database unchanged.
  if (converter_ == nullptr) return text;
  Variant out;
  converter_->ToDatabase(Variant(text), out);
  return VarToStr(out);
}

std::string TQBESchemeStore::FromDatabase(const std::string& text) const {
  if (converter_ == nullptr) return text;
  Variant out;
  converter_->FromDatabase(Variant(text), out);
  return VarToStr(out);
}

Variant TQBESchemeStore::Server() const {
  // Throws when there is no module or its server object is not an object.
  if (module_ == nullptr || !module_->ServerObject().IsObject()) throw Exception("Not connected to the server");
  return module_->ServerObject();
}

std::vector<TQBESchemeInfo> TQBESchemeStore::Load() {
  try {
    // The server call fills the module's cdsSaveCondition, which is reopened so it reads the fresh
    // rows.
    OleCall(Server(), "LoadTable", {VarArg(Variant::ArrayOf({Variant(userId_), Variant(programId_)}))});
    TClientDataSet* cds = module_->cdsSaveCondition();
    cds->Close();
    cds->Open();
    cds->First();
    std::vector<TQBESchemeInfo> list;
    while (!cds->Eof()) {
      TQBESchemeInfo info;
      info.Name = FromDatabase(cds->FieldByName("NCONDITION")->AsString());
      info.CreateDate = cds->FieldByName("CREATE_DATE")->AsString();
      info.Page = cds->FieldByName("ActivePage")->AsInteger();
      info.Content = FromDatabase(cds->FieldByName("VCONDITION")->AsString());
      list.push_back(std::move(info));
      cds->Next();
    }
    // Names are compared bytewise; the stable sort keeps the server order among equal names. The
    // sorted list is cached for Find and Rename.
    std::stable_sort(list.begin(), list.end(),
                     [](const TQBESchemeInfo& a, const TQBESchemeInfo& b) { return a.Name < b.Name; });
    loaded_ = list;
    return list;
  } catch (const Exception& e) {
    // Any framework exception is rethrown as a plain Exception with the same message.
    throw Exception(e.Message());
  }
}

bool TQBESchemeStore::Find(const std::string& name, TQBESchemeInfo& info) const {
  // Searches only the list from the last Load; the first exact name match wins.
  for (const TQBESchemeInfo& item : loaded_)
    if (item.Name == name) {
      info = item;
      return true;
    }
  return false;
}

std::string TQBESchemeStore::Save(const std::string& name, const std::string& day, TQBESchemePage page,
                                  const std::string& content, bool replace) {
  try {
    Variant args = Variant::ArrayOf({Variant(ToDatabase(name)), Variant(userId_), Variant(day), Variant(programId_),
                                     Variant(ToDatabase(content)), Variant(static_cast<int>(page)), Variant(replace)});
    // Returns the server's reply as text. A thrown exception becomes its message, or a fixed text
    // when the message is empty.
    return VarToStr(OleCall(Server(), "InsertConTable", {VarArg(args)}));
  } catch (const Exception& e) {
    return e.Message().empty() ? std::string("The scheme was not saved") : e.Message();
  }
}

std::string TQBESchemeStore::Delete(const std::string& name) {
  try {
    Variant args = Variant::ArrayOf({Variant(ToDatabase(name)), Variant(userId_), Variant(programId_)});
    return VarToStr(OleCall(Server(), "DeleteConTable", {VarArg(args)}));
  } catch (const Exception& e) {
    return e.Message().empty() ? std::string("The scheme was not deleted") : e.Message();
  }
}

std::string TQBESchemeStore::Rename(const std::string& oldName, const std::string& newName) {
  Variant oldKey = Variant::ArrayOf({Variant(ToDatabase(oldName)), Variant(userId_), Variant(programId_)});
  Variant newKey = Variant::ArrayOf({Variant(ToDatabase(newName)), Variant(userId_), Variant(programId_)});
  std::string error;
  try {
    // An empty result means the rename succeeded; the cache is updated only then.
    error = VarToStr(OleCall(Server(), "ChangeConName", {VarArg(oldKey), VarArg(newKey)}));
  } catch (const Exception& e) {
    error = e.Message().empty() ? std::string("The scheme was not renamed") : e.Message();
  }
  if (error.empty())
    for (TQBESchemeInfo& item : loaded_)
      if (item.Name == oldName) item.Name = newName;
  return error;
}

bool TQBESchemeStore::Exists(TBrokers* broker, const std::string& name) {
  // Without a broker the name is reported as absent. Otherwise the broker checks the same name,
  // user and program key that Delete uses.
  if (broker == nullptr) return false;
  Variant output;
  return broker->CheckValue("DOCUS", "01", output,
                            Variant::ArrayOf({Variant(ToDatabase(name)), Variant(userId_), Variant(programId_)}));
}
