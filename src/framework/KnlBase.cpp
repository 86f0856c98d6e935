/*
 * Implements the record-maintenance helpers in two layers: pure text routines in knl that parse
 * name lists, field group lists and select text, and routines that act on the platform's datasets.
 * FirstBlankRequiredField reads its list through ParseFieldGroups. The grid view pair shares
 * GridViewFolder, GridViewSection and WithSeparator, so SaveGridView and LoadGridView agree on the
 * file and section of a dataset. The dataset routines put back what they switch off (events,
 * controls, a data change handler) through scoped objects, or by restoring the handler on both the
 * failure and the normal path.
 */
#include "framework/KnlBase.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "controls/LibRTTI.h"
#include "framework/KnlRadical.h"
#include "module/CorvaneINI.h"
#include "platform/data/DBClient.h"
#include "platform/sys/IniFiles.h"
#include "platform/sys/SysUtils.h"
#include <filesystem>
#include "platform/ui/Forms.h"
#include "text/LibStrs.h"

namespace knl {

namespace {

bool IsItemDelimiter(char c) {
  return c == '\r' || c == '\n' || c == ' ' || c == ',' || c == ':' || c == ';';
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Trims first so that an " AS " between words is replaced by one blank, then trims what remains.
std::string DropAs(std::string text) { return Trim(ReplaceText(Trim(text), " AS ", " ", true)); }

}  // namespace

bool IsListItem(std::string_view list, std::string_view name) {
  if (name.empty()) return false;
  // Searching again from at + 1 finds every occurrence, even overlapping ones. Example: in
  // "ME007C,ME007" the name "ME007" fails at 0 because 'C' follows it, then matches at 7 between
  // ',' and the end.
  for (size_t at = list.find(name); at != std::string_view::npos; at = list.find(name, at + 1)) {
    const bool before = at == 0 || IsItemDelimiter(list[at - 1]);
    const size_t end = at + name.size();
    const bool after = end == list.size() || IsItemDelimiter(list[end]);
    if (before && after) return true;
  }
  return false;
}

std::vector<TFieldGroup> ParseFieldGroups(const std::string& groupList) {
  std::vector<TFieldGroup> groups;
  // Example: "cdsA: F1, F2;x" gives one group, cdsA with F1 and F2; "x" is dropped because it has
  // no colon.
  for (int i = 1, n = CountTokens(groupList, ";"); i <= n; ++i) {
    const std::string item = GetToken(groupList, ";", i);
    const size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    TFieldGroup group;
    group.DataSetName = Trim(item.substr(0, colon));
    if (group.DataSetName.empty()) continue;
    // Empty names left by doubled commas are dropped here, although SplitNames keeps them.
    for (const std::string& name : SplitNames(item.substr(colon + 1)))
      if (!name.empty()) group.Fields.push_back(name);
    groups.push_back(std::move(group));
  }
  return groups;
}

std::string ParseMainSelect(const std::string& sql) {
  std::string text = Upper(sql);
  const size_t comma = text.find(',');
  // Everything up to the first comma, the first column, is skipped; without a comma the result is
  // empty.
  text = comma == std::string::npos ? std::string() : text.substr(comma + 1);
  const size_t from = text.find("FROM");
  if (from != std::string::npos) text = text.substr(0, from);
  return DropAs(text);
}

void ParseDetailSelect(const std::string& sql, std::string& columns, std::string& joinClause) {
  const std::string upper = Upper(sql);
  size_t from = std::string::npos;
  int depth = 0;
  for (size_t i = 0; i < upper.size(); ++i) {
    if (upper[i] == '(') ++depth;
    else if (upper[i] == ')') --depth;
    else if (depth == 0 && upper.compare(i, 4, "FROM") == 0) {
      from = i;
      break;
    }
  }
  // When no FROM is found at depth zero, the first FROM anywhere is used instead.
  if (from == std::string::npos) from = upper.find("FROM");
  const std::string head = DropAs(upper.substr(0, from));
  const size_t comma = head.find(',');
  columns = comma == std::string::npos ? std::string() : Trim(head.substr(comma + 1));
  joinClause.clear();
  if (from == std::string::npos) return;
  const size_t restAt = from + 4;
  // Offsets found in upper are applied to sql as well, which works because upper-casing each char
  // keeps the length.
  const std::string rest = upper.substr(restAt);
  size_t join = std::string::npos;
  // The earliest of the three keywords after FROM starts the join clause; std::min stays npos only
  // when none occurs.
  for (const char* keyword : {"LEFT", "RIGHT", "INNER"}) join = std::min(join, rest.find(keyword));
  if (join == std::string::npos) return;
  const size_t where = rest.find("WHERE", join);
  const size_t end = where == std::string::npos ? rest.size() : where;
  // The clause is cut from sql, so it keeps its original case; it runs to WHERE or to the end.
  joinClause = " " + Trim(sql.substr(restAt + join, end - join));
}

std::string NumberLimitText(const std::string& precisionScale, int digits) {
  // Example: "10.4" with digits 6 gives precision 10 and scale 4, so six nines and four decimals:
  // "999999.9999". A missing scale counts as 0.
  const int precision = StrToIntDef(Trim(GetToken(precisionScale, ".", 1)), 0);
  const int scale = StrToIntDef(Trim(GetToken(precisionScale, ".", 2)), 0);
  if (precision - scale <= 0) return {};
  std::string limit(static_cast<size_t>(precision - scale), '9');
  const int decimals = digits < scale ? digits : scale;
  if (decimals > 0) limit += "." + std::string(static_cast<size_t>(decimals), '9');
  return limit;
}

double RoundEntry(double value, int digits) {
  if (digits < 0) return value;
  // The nudge lifts a value stored just below a half, such as 2.675 held as 2.67499..., past that
  // half before RoundFloat.
  const double nudged = value + (value < 0 ? -1e-12 : value > 0 ? 1e-12 : 0);
  return RoundFloat(nudged, digits);
}

}  // namespace knl

bool DeleteWithDetails(TDataSet* dataSet, bool all, bool suspendEvents) {
  // A null or closed dataset counts as success, with nothing deleted.
  if (!dataSet || !dataSet->Active()) return true;
  std::optional<TEventsSuspended> events;
  // The emplaced object holds the four events off until it is destroyed when the function returns.
  if (suspendEvents) events.emplace(dataSet, std::vector<std::string>{"AfterDelete", "AfterScroll", "BeforeDelete", "BeforeScroll"});
  bool ok = true;
  auto nestedOf = [dataSet] {
    std::vector<TDataSet*> nested;
    for (int i = 0; i < dataSet->FieldCount(); ++i)
      if (auto* field = ObjectAs<TDataSetField>(dataSet->Fields(i)))
        if (field->NestedDataSet()) nested.push_back(field->NestedDataSet());
    return nested;
  };
  // Nested datasets are emptied before the current record is deleted, so detail records go first.
  // A failed nested delete is recorded in ok but does not stop the master delete.
  auto deleteCurrent = [&] {
    for (TDataSet* nested : nestedOf())
      if (!DeleteWithDetails(nested, true, suspendEvents)) ok = false;
    dataSet->Delete();
  };
  if (dataSet->DataSetField() && all) {
    // Records are deleted from the last one, with controls disabled, calling Last again after each
    // delete until the dataset is empty or at its start.
    TControlsDisabled controls(dataSet);
    dataSet->Last();
    while (!dataSet->Bof() && dataSet->RecordCount() > 0) {
      deleteCurrent();
      dataSet->Last();
    }
  } else if (dataSet->RecordCount() > 0) {
    // Otherwise only the current record is deleted, and nothing when the dataset is empty.
    deleteCurrent();
  }
  return ok;
}

void LastOrNextPacket(TDataSet* dataSet) {
  if (!dataSet || !dataSet->Active()) return;
  auto* client = ObjectAs<TClientDataSet>(dataSet);
  if (dataSet->Eof() && client) {
    // When a packet brings records, Next moves onto its first one; an empty packet leaves the
    // cursor at EOF.
    if (client->GetNextPacket() > 0) client->Next();
  } else {
    dataSet->Last();
  }
}

void RequestAndOpen(TDataSet* dataSet, const std::string& condition, const std::string& order) {
  if (!dataSet) return;
  // Closing first makes the new request take effect on the following Open.
  dataSet->Close();
  // "All", in any case and with blanks around it, means no condition.
  const std::string where = SameText(Trim(condition), "All") ? std::string() : condition;
  THourglass hourglass;
  try {
    if (auto* client = ObjectAs<TClientDataSet>(dataSet)) client->DataRequest(EncodeDataRequest(where, order));
    dataSet->Open();
  } catch (const std::exception& e) {
    WriteErrorReport(&e, "knlBase-103", e.what());
    // The dataset is closed before the exception goes on, so the caller gets it closed.
    if (dataSet->Active()) dataSet->Close();
    throw;
  }
}

void FetchPacketAtEnd(TDataSet* dataSet, TDataSource* dataSource) {
  auto* client = ObjectAs<TClientDataSet>(dataSet);
  if (!client || !client->Eof() || client->State() != dsBrowse) return;
  // The handler comes back after the controls, so the change the controls
  // report on enabling does not reach it either.
  TDataChangeEvent onDataChange;
  // Swapping leaves the data source with an empty handler while the packet is fetched.
  if (dataSource) std::swap(onDataChange, dataSource->OnDataChange);
  try {
    TControlsDisabled controls(client);
    client->GetNextPacket();
  } catch (...) {
    if (dataSource) dataSource->OnDataChange = onDataChange;
    throw;
  }
  if (dataSource) dataSource->OnDataChange = onDataChange;
}

bool FirstBlankRequiredField(TDataSet* dataSet, const std::string& requiredList, TField*& field) {
  field = nullptr;
  if (!dataSet) return false;
  for (const knl::TFieldGroup& group : knl::ParseFieldGroups(requiredList)) {
    // Only the first group whose dataset name matches, without regard to case, is searched; later
    // groups for the same dataset are ignored.
    if (!SameText(group.DataSetName, dataSet->Name())) continue;
    for (const std::string& name : group.Fields) {
      TField* candidate = dataSet->FindField(name);
      // Fields that are missing, read-only, hidden or not plain data fields are never reported.
      if (!candidate || candidate->ReadOnly() || !candidate->Visible() || candidate->FieldKind() != fkData)
        continue;
      if (Trim(candidate->AsString()).empty()) {
        field = candidate;
        return true;
      }
    }
    return false;
  }
  return false;
}

namespace {

std::string GridViewSection(TDataSet* dataSet, int index) {
  std::string name = dataSet->Name();
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  // Example: dataset "cdsBody" with index 2 gets section "cdsBody_2"; any other name, or index -1,
  // keeps the plain name.
  if (index >= 0 && upper.find("CDSBODY") != std::string::npos) name += "_" + std::to_string(index);
  return name;
}

std::string WithSeparator(std::string folder) {
  // An empty folder stays empty rather than becoming "/".
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

}  // namespace

std::string GridViewFolder() {
  TCorvaneIniC settings;
  std::string folder = settings.IniFileName.empty()
                           ? std::string()
                           : TIniFile(settings.IniFileName).ReadString("Client Components", "GridViewDataPath", "");
  // A blank setting, or no settings file name, falls back to the client folder's "c_Data/".
  if (Trim(folder).empty()) folder = settings.ClientPath + "c_Data/";
  return WithSeparator(folder);
}

void SaveGridView(const std::string& subfolder, const std::string& fileName, TDataSet* dataSet, int index) {
  if (!dataSet) return;
  std::string folder = GridViewFolder();
  if (!subfolder.empty()) folder = WithSeparator(folder + subfolder);
  // Creates the folders as needed; std::filesystem throws if that fails.
  std::filesystem::create_directories(folder);
  TIniFile ini(folder + fileName + ".ugs");
  const std::string section = GridViewSection(dataSet, index);
  // The section is erased first, so fields no longer in the dataset leave no stale entries.
  ini.EraseSection(section);
  for (int i = 0; i < dataSet->FieldCount(); ++i) {
    TField* field = dataSet->Fields(i);
    // Each entry is "index;width", with ";format" added for numeric fields, e.g. "3;12;#,##0.00".
    std::string value = std::to_string(field->Index()) + ";" + std::to_string(field->DisplayWidth());
    if (ObjectAs<TNumericField>(field)) value += ";" + field->DisplayFormat();
    ini.WriteString(section, field->FieldName(), value);
  }
}

void LoadGridView(const std::string& subfolder, const std::string& fileName, TDataSet* dataSet, int index) {
  if (!dataSet) return;
  const std::string folder = GridViewFolder();
  std::string path = WithSeparator(folder + subfolder) + fileName + ".ugs";
  // Without a subfolder, or when the subfolder's file is absent, the shared file in the folder
  // itself is read.
  if (subfolder.empty() || !std::filesystem::exists(path)) path = folder + fileName + ".ugs";
  if (!std::filesystem::exists(path)) return;
  TIniFile ini(path);
  const std::string section = GridViewSection(dataSet, index);
  for (const std::string& line : ini.ReadSectionValues(section)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    TField* field = dataSet->FindField(Trim(line.substr(0, equals)));
    const std::string value = Trim(line.substr(equals + 1));
    if (!field || value.empty()) continue;
    int position = 0, width = 0;
    if (!TryStrToInt(Trim(GetToken(value, ";", 1)), position) || !TryStrToInt(Trim(GetToken(value, ";", 2)), width) ||
        position < 0 || width < 0)
      continue;  // a malformed line skips its field only
    field->SetDisplayWidth(width);
    // The format is the rest of the line: it may hold sections of its own.
    const size_t first = value.find(';'), second = value.find(';', first + 1);
    // Example: "3;12;#,##0.00;-#,##0.00" gives position 3, width 12 and format
    // "#,##0.00;-#,##0.00".
    const std::string format = second == std::string::npos ? std::string() : value.substr(second + 1);
    if (ObjectAs<TNumericField>(field) && !Trim(format).empty()) field->SetDisplayFormat(format);
    // A position beyond the last field is clamped to the last one.
    field->SetIndex(std::min(position, dataSet->FieldCount() - 1));
  }
}
