#pragma once
// KnlRadical: the data rules every data module shares, as free functions the
// root data module (RadicalCD) builds on: the audit fields and the FLAG
// revision mark, key conditions for SQL, and stand-ins for the dataset event
// hooks and the forced field assignment of the controls layer.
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

// ---- Dataset event hooks (stand-ins) --------------------------------------
//
// The controls layer owns these hooks; until it exists they live here under
// the same names, so that moving them means deleting these.

// One saved event handler.
struct TMyMethod {
  std::string Name;
  TMethod Handler;
};
using TMethodList = std::vector<TMyMethod>;

// The dataset events switched off around bulk work, in this order:
// AfterEdit, AfterInsert, AfterOpen, AfterPost, BeforeEdit, BeforeInsert,
// BeforeOpen, BeforePost, BeforeScroll, AfterScroll.
const std::vector<std::string>& DataSetEventNames();

// For every name: an entry; when the object publishes an event of that name
// (without regard to case) the entry keeps its handler and the event is
// set to none. ResumeEvents puts the saved handlers back.
void SuspendEvents(TObject* target, const std::vector<std::string>& names, TMethodList& saved);
void ResumeEvents(TObject* target, const TMethodList& saved);
void SuspendDataSetEvents(TDataSet* dataSet, TMethodList& saved);
void ResumeDataSetEvents(TDataSet* dataSet, const TMethodList& saved);

// Suspends events for its lifetime.
class TEventsSuspended {
 public:
  TEventsSuspended(TObject* target, const std::vector<std::string>& names) : target_(target) {
    SuspendEvents(target_, names, saved_);
  }
  ~TEventsSuspended() { ResumeEvents(target_, saved_); }
  TEventsSuspended(const TEventsSuspended&) = delete;
  TEventsSuspended& operator=(const TEventsSuspended&) = delete;

 private:
  TObject* target_;
  TMethodList saved_;
};

// Disables the dataset's controls for its lifetime.
class TControlsDisabled {
 public:
  explicit TControlsDisabled(TDataSet* dataSet) : dataSet_(dataSet) {
    if (dataSet_) dataSet_->DisableControls();
  }
  ~TControlsDisabled() {
    if (dataSet_) dataSet_->EnableControls();
  }
  TControlsDisabled(const TControlsDisabled&) = delete;
  TControlsDisabled& operator=(const TControlsDisabled&) = delete;

 private:
  TDataSet* dataSet_;
};

// Writes a text into a field even when it is read-only (the flag comes back
// afterwards). Small-integer, integer and float fields take it as edit text
// when editText is set. Otherwise the text is stored as the field's string
// value, cut to the field's size in the dataset's code page without
// splitting a double-byte character (memo fields are not cut). False for no
// field. The dataset must be editing or inserting (EDatabaseError otherwise).
bool ForceFieldText(TField* field, const std::string& text, bool editText = false);

}  // namespace knl
