#pragma once
// KnlRadical: the data rules every data module shares, as free functions the
// root data module (RadicalCD) builds on: the audit fields and the FLAG
// revision mark, and key conditions for SQL.
//
// FLAG is a revision counter kept between 0 and 999 in the database. While a
// record is changed on the client and not yet saved, FLAG holds a mark: the
// value the record will be saved with, v, stored as -(v + 1). The mark is
// always negative (v = 0, the successor of 999, is stored as -1), so "FLAG is
// negative" reliably means "this change is already counted", and a record
// edited several times before saving still counts once. Saving turns every
// mark back into its value (FlagValueOfMark).

#include <string>
#include <vector>

#include "platform/core/TypInfo.h"
#include "platform/data/DB.h"

namespace knl {

// ---- Audit fields and FLAG ------------------------------------------------

// "COMPANY", "CREATOR", "USR_GROUP", "CREATE_DATE", "MODIFIER", "MODI_DATE",
// "FLAG", in this order.
const std::vector<std::string>& AuditFieldNames();
// One of the seven names, without regard to case.
bool IsAuditFieldName(std::string_view name);

// The mark of a record that will be saved with FLAG value (0..999): -(value + 1).
int FlagMark(int value);
// The value a mark stands for; a value that is not a mark (>= 0) stays.
int FlagValueOfMark(int flag);
// The revision after value: value + 1, 999 wraps to 0.
int NextFlag(int value);
// FLAG of the current record as an integer: 0 when empty, null or not a number.
int FlagOf(const TField* flag);

// ---- Key conditions --------------------------------------------------------

// The names of a comma-separated list, trimmed; none for an empty list (an
// empty name between two commas stays, so lists stay aligned).
std::vector<std::string> SplitNames(const std::string& list);

// Builds "col=value and col=value ..." for the fields of fieldList (names
// separated by ","; a "table." before a name is dropped) that the dataset
// has. aliasList (default: fieldList) gives the column of each name, in the
// same position whether or not the dataset has the field; an alias
// "prefix.column" carries its own prefix, otherwise the default prefix is
// put before it (none when empty). Numbers are written as they are, every
// other value as a quoted literal with its quotes doubled (dates as
// 'yyyy-mm-dd', date-times as 'yyyy-mm-dd hh:nn:ss', times as 'hh:nn:ss');
// a null value gives "col IS NULL".
std::string BuildKeyCondition(const TDataSet* dataSet, const std::string& fieldList, const std::string& prefix,
                              const std::string& aliasList = "");
// The SQL literal of a field's value as BuildKeyCondition writes it ("NULL"
// for a null value).
std::string SqlLiteral(const TField* field);

}  // namespace knl
