#pragma once
// LibRTTI: published properties and events reached by name, for code that
// must not know the concrete class of a dataset, data source or control.
// Dataset events are switched off around bulk work (filling, deleting,
// formatting) and back on afterwards; the names of those events live here.

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/TypInfo.h"
#include "platform/data/DB.h"
#include "platform/ui/Graphics.h"

class TComponent;
class TCustomDBGrid;
class TCustomListBox;
class TExtPageControl;

// ---- Property access by name ----------------------------------------------
// A missing object, an empty name or a property the object does not publish
// gives an empty text, 0 or an empty handler; the setters then do nothing.
// Whether a property exists: HasProperty (TypInfo).

std::string GetStrPropByName(TObject* obj, std::string_view name);
void SetStrPropByName(TObject* obj, std::string_view name, const std::string& value);
// Integer, enumeration, Boolean, set, or object reference (as its address).
int64_t GetOrdPropByName(TObject* obj, std::string_view name);
void SetOrdPropByName(TObject* obj, std::string_view name, int64_t value);
TMethod GetMethodPropByName(TObject* obj, std::string_view name);
void SetMethodPropByName(TObject* obj, std::string_view name, const TMethod& value);

// ---- Event switching -------------------------------------------------------

// One saved event handler; an entry with an empty name stands for a name the
// object does not publish as an event.
struct TMyMethod {
  std::string Name;
  TMethod Handler;
};
using TMethodList = std::vector<TMyMethod>;

// "AfterEdit", "AfterInsert", "AfterOpen", "AfterPost", "BeforeEdit",
// "BeforeInsert", "BeforeOpen", "BeforePost", "BeforeScroll", "AfterScroll".
const std::vector<std::string>& DataSetEventNames();

// The list gets one entry per name; for a name the object publishes as an
// event (without regard to case) the entry keeps the name and the handler,
// and the event is set to none. ResumeEvents sets every named entry back
// (last first, so a name given twice ends with its original handler).
void SuspendEvents(TObject* target, const std::vector<std::string>& names, TMethodList& saved);
void ResumeEvents(TObject* target, const TMethodList& saved);

// The ten dataset events.
void SuspendDataSetEvents(TDataSet* dataSet, TMethodList& saved);
void ResumeDataSetEvents(TDataSet* dataSet, const TMethodList& saved);

// The ten events of the data source's dataset, then its OnDataChange and
// OnStateChange. The dataset is remembered with its handlers, so resuming
// after the data source was switched to another dataset puts them back on
// the one they were taken from.
struct TDataSourceEvents {
  TDataSet* DataSet = nullptr;
  TMethodList DataSetEvents;
  TMethodList SourceEvents;
};
void SuspendDataSourceEvents(TDataSource* dataSource, TDataSourceEvents& saved);
void ResumeDataSourceEvents(TDataSource* dataSource, const TDataSourceEvents& saved);

// Suspends the named events of an object for its lifetime.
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

// ---- Fields and controls ---------------------------------------------------

// Writes a text into a field even when it is read-only (the flag comes back
// afterwards, also when the assignment throws). Small-integer, integer and
// float fields take it as edit text when editText is set. Otherwise the text
// is stored as the field's string value; a string field's size counts bytes
// in the database code page, and a longer text is cut to it without
// splitting a double-byte character (memo fields are not cut). False for no
// field. The dataset must be editing or inserting (EDatabaseError otherwise).
bool ForceFieldText(TField* field, const std::string& text, bool editText = false);

// The colour that data-aware combo boxes, radio groups and check boxes take;
// any other colour leaves them as they are.
constexpr TColor HighlightFieldColor = 0xC8C800;  // RGB(0, 200, 200)

// Every component of the window whose "DataField" equals one of the fields
// (trimmed, cut at separator, stopping at the first empty name; without
// regard to case) gets its "Color".
void SetColorByFields(TComponent* window, const std::string& fields, char separator, TColor color);
// Every component whose "DataField" equals the first word (up to a blank) of
// a part of the list gets "Enabled".
void SetEnabledByFields(TComponent* window, const std::string& fields, char separator, bool enabled);

// The height of a horizontal scroll bar; the control model has no system
// metrics, so the usual one.
constexpr int HorizontalScrollBarHeight = 17;

// Only for a grid with an open dataset that has fields: total = the sum of
// (width + 1) over the indicator and every column, plus the scroll bar
// height and 2. Below the grid's client width, every column widens by an
// equal share of the rest; otherwise the grid's parent gets client width
// total. The grid is disabled meanwhile.
void FitGridColumns(TCustomDBGrid* grid);

// Appends every selected item of source that target does not hold (exact text).
void AddSelectedItems(TCustomListBox* source, TCustomListBox* target);

// The dataset exists, is open, is browsing and holds a record.
bool IsBrowsing(TDataSet* dataSet);

// The component's name (empty for none).
std::string ComponentName(const TComponent* component);

// ---- Page control ----------------------------------------------------------

// For each page (at most 16; without a last page "TbsBrowse" and a page
// "TbsUDF" just before it or last), the name of the visible, enabled
// windowed control directly on the page with the highest tab order (the
// first found of equal ones), searched among the components owned by the
// page control's owner. Returns the component of the last name added
// (nullptr when none).
TComponent* LastControls(TExtPageControl* pageControl, std::vector<std::string>& names);
