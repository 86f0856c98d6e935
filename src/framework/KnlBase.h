#pragma once
// KnlBase: the dataset routines of record maintenance as free functions:
// querying and paging the main result, recursive delete, the required-field
// search, and the text rules the record data module (BaseCD) builds on:
// items of a name list, field group lists, select-text parsing and number
// limits.
//
// A field group list is "dataset:FIELD,FIELD;dataset:FIELD": items separated
// by ";", each a dataset component name, a colon and field names.

#include <string>
#include <string_view>
#include <vector>

#include "platform/data/DB.h"

namespace knl {

// Whether name occurs in the list delimited on both sides by the start or
// end of the text, CR, LF, blank, ",", ":" or ";" (so "ME007" is no item of
// "ME007C"). Case-sensitive; an empty name is no item.
bool IsListItem(std::string_view list, std::string_view name);

struct TFieldGroup {
  std::string DataSetName;
  std::vector<std::string> Fields;
};
// The items of a field group list, in order; items without a colon or a
// dataset name are skipped. Names are trimmed.
std::vector<TFieldGroup> ParseFieldGroups(const std::string& groupList);

// The joined columns of the main select: upper-cased, what follows the first
// comma up to the first FROM, " AS " dropped ("MB002 ME001C, MB003 ME001C1").
std::string ParseMainSelect(const std::string& sql);
// The detail columns (the select list without its first item) and the join
// clause (" LEFT JOIN ..." as written, up to WHERE; empty without a join).
// FROM inside parentheses does not end the select list.
void ParseDetailSelect(const std::string& sql, std::string& columns, std::string& joinClause);

// The largest value a column PRECISION.SCALE holds at the given digits:
// P - S nines, then min(digits, S) decimal nines ("8.2", 1 -> "999999.9").
// Empty when the entry gives no integer digits.
std::string NumberLimitText(const std::string& precisionScale, int digits);

// A typed number rounded half away from zero to digits (-1: as the value
// stands), after a nudge of 1e-12 towards its sign.
double RoundEntry(double value, int digits);

}  // namespace knl

// Recursive delete: the current record with the records of its nested
// datasets, or, for a nested dataset with all set, every record. With
// suspendEvents the delete and scroll events are off meanwhile. False when a
// nested delete failed.
bool DeleteWithDetails(TDataSet* dataSet, bool all, bool suspendEvents);
// At EOF fetches the next packet; otherwise moves to the last fetched record.
void LastOrNextPacket(TDataSet* dataSet);
// Queries the provider with [condition, order] ("All": no condition) and
// opens the dataset. A failure is written to the error report ("knlBase-103")
// and raised again; the dataset stays closed.
void RequestAndOpen(TDataSet* dataSet, const std::string& condition, const std::string& order);
// At EOF in browse state: fetches the next packet with the dataset's controls
// disabled and the data source's OnDataChange held back.
void FetchPacketAtEnd(TDataSet* dataSet, TDataSource* dataSource);
// The first data field of the dataset's group in the required list that is
// editable, visible and blank (trimmed). False when none.
bool FirstBlankRequiredField(TDataSet* dataSet, const std::string& requiredList, TField*& field);

// Grid views: per dataset the order, width and (numbers) display format of
// its fields, in an INI file under the grid view folder ("GridViewDataPath"
// of section "Client Components" of the client settings, by default the
// client folder's "c_Data/"). Saving writes FOLDER/SUBFOLDER/FILE.ugs;
// loading reads it, or FOLDER/FILE.ugs when there is none, so a file in the
// folder itself serves every user. The section is the dataset's name (with
// "_INDEX" for a "cdsBody" dataset when index >= 0). A missing file or a
// malformed line leaves the fields as they are.
std::string GridViewFolder();
void LoadGridView(const std::string& subfolder, const std::string& fileName, TDataSet* dataSet, int index);
void SaveGridView(const std::string& subfolder, const std::string& fileName, TDataSet* dataSet, int index);
