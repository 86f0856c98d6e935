#pragma once
// Fields, datasets, data sources and data links: the class library's data
// access layer, headless.
//
// A dataset holds one current record in its record buffer: one Variant per
// field. Fields read and write that buffer; the dataset moves it between the
// records of its store (TClientDataSet keeps the rows, DBClient.h). Setting a
// field runs, in order: the checks (dataset editing, field not read-only,
// text fits the size), the field's OnValidate with the new value already
// visible (a handler that raises puts the old value back and the exception
// goes on), then OnChange, the calculated fields and the data links.
//
// Calculated fields (fkCalculated, fkLookup) live only in the buffer and are
// computed by OnCalcFields whenever a record is loaded or a data field
// changes; internal-calculated fields (fkInternalCalc) are stored with the
// row like data fields but never travel to the provider.
//
// Text sizes of string fields are bytes of the dataset's database code page
// (DatabaseCodePage, 936 unless set): a longer text, or a character that
// code page cannot hold, is refused with EDatabaseError naming the field;
// nothing is cut or replaced silently.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Classes.h"
#include "platform/data/DataPacket.h"
#include "platform/variant/Variant.h"

PMV21_DECLARE_EXCEPTION(EDatabaseError, Exception);

class TField;
class TDataSet;
class TDataSource;
class TDataLink;

PMV21_ENUM(TDataSetState, dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields,
           dsFilter, dsNewValue, dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening);
PMV21_ENUM(TFieldKind, fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate);
PMV21_ENUM(TDataAction, daFail, daAbort, daRetry);
PMV21_ENUM(TLocateOption, loCaseInsensitive, loPartialKey);
PMV21_SET(TLocateOptions, TLocateOption);
PMV21_ENUM(TIndexOption, ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression,
           ixNonMaintained);
PMV21_SET(TIndexOptions, TIndexOption);
PMV21_ENUM(TDataEvent, deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll,
           deLayoutChange, deUpdateRecord, deUpdateState, deCheckBrowseMode, dePropertyChange,
           deFieldListChange, deFocusControl, deParentScroll);
PMV21_ENUM(TUpdateStatus, usUnmodified, usModified, usInserted, usDeleted);

PMV21_EVENT(TDataSetNotifyEvent, void(TDataSet* DataSet));
PMV21_EVENT(TDataSetErrorEvent, void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action));
PMV21_EVENT(TFieldNotifyEvent, void(TField* Sender));
PMV21_EVENT(TFieldGetTextEvent, void(TField* Sender, std::string& Text, bool DisplayText));
PMV21_EVENT(TFieldSetTextEvent, void(TField* Sender, const std::string& Text));
PMV21_EVENT(TDataChangeEvent, void(TObject* Sender, TField* Field));

// A bookmark names a row for as long as the dataset is open (0: none).
using TBookmark = int64_t;

// ---------------------------------------------------------------------------
// Fields

class TField : public TComponent {
  PMV21_CLASS(TField, TComponent)
 public:
  explicit TField(TComponent* owner);
  ~TField() override;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* value);  // EDatabaseError while either dataset is open

  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& value);
  TFieldType DataType() const { return dataType_; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind value);
  // The label shown for the field: its own text, else the field name.
  std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(const std::string& value) { displayLabel_ = value; Changed(); }
  int DisplayWidth() const;
  void SetDisplayWidth(int value) { displayWidth_ = value; Changed(); }
  bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; Changed(); }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  // Text fields: the largest length in bytes of the database code page.
  int Size() const { return size_; }
  virtual void SetSize(int value);
  // Position among the dataset's fields (0-based); changing it moves the field.
  int Index() const;
  void SetIndex(int value);
  const std::string& EditMask() const { return editMask_; }
  void SetEditMask(const std::string& value) { editMask_ = value; }
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const std::string& value) { displayFormat_ = value; Changed(); }
  const std::string& EditFormat() const { return editFormat_; }
  void SetEditFormat(const std::string& value) { editFormat_ = value; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value) { alignment_ = value; Changed(); }
  // Lookup fields: the key fields of this dataset, the dataset looked in,
  // its key fields and the field whose value is shown.
  std::string KeyFields, LookupKeyFields, LookupResultField;
  TDataSet* LookupDataSet = nullptr;

  // Values. Reading outside a record gives Null. Writing needs the dataset
  // in edit or insert state (or calculating, for calculated fields).
  Variant Value() const;
  void SetValue(const Variant& value);
  bool IsNull() const { return Value().IsNull(); }
  void Clear() { SetValue(Variant::Null()); }
  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual int AsInteger() const;
  virtual void SetAsInteger(int value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);
  Variant AsVariant() const { return Value(); }
  void SetAsVariant(const Variant& value) { SetValue(value); }
  // The value before the current edit (the stored record); Null when inserting.
  Variant OldValue() const;

  // Edit text (through OnGetText / EditFormat) and display text (through
  // OnGetText / DisplayFormat). Setting Text goes through OnSetText when set.
  std::string Text() const { return TextFor(false); }
  void SetText(const std::string& value);
  std::string DisplayText() const { return TextFor(true); }

  bool IsBlob() const { return dataType_ == ftMemo || dataType_ == ftBlob; }
  // Whether a value of this kind and type belongs to the stored row.
  bool IsStored() const { return fieldKind_ == fkData || fieldKind_ == fkInternalCalc; }
  // Checks that the field can be changed now (EDatabaseError otherwise).
  void FocusControl();

  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;
  TFieldNotifyEvent OnValidate;
  TFieldNotifyEvent OnChange;

  // Slot of the field in the record buffer (-1 while the dataset is closed).
  int BufferIndex() const { return bufferIndex_; }

 protected:
  void SetDataType(TFieldType type) { dataType_ = type; }
  // Text form of the value for the field's type ("" for Null).
  virtual std::string GetText(bool displayText) const;
  // Converts a value to the field's type; EConvertError naming the field.
  virtual Variant Convert(const Variant& value) const;
  [[noreturn]] void ConvertError(const std::string& text, const char* what) const;
  template <class T, class Read>
  T ReadAs(T whenNull, const char* what, Read read) const;
  void Changed();

 private:
  friend class TDataSet;
  std::string TextFor(bool displayText) const;
  TDataSet* dataSet_ = nullptr;
  std::string fieldName_, displayLabel_, editMask_, displayFormat_, editFormat_;
  TFieldType dataType_ = ftUnknown;
  TFieldKind fieldKind_ = fkData;
  int displayWidth_ = 0;
  bool visible_ = true, readOnly_ = false, required_ = false;
  int size_ = 0;
  TAlignment alignment_ = taLeftJustify;
  int bufferIndex_ = -1;
};

class TStringField : public TField {
  PMV21_CLASS(TStringField, TField)
 public:
  explicit TStringField(TComponent* owner);
  void SetAsString(const std::string& value) override;
  // Whether the text fits the field's size in the database code page.
  bool Fits(const std::string& value) const;

 protected:
  Variant Convert(const Variant& value) const override;
};

class TWideStringField : public TStringField {
  PMV21_CLASS(TWideStringField, TStringField)
 public:
  explicit TWideStringField(TComponent* owner);
};

class TNumericField : public TField {
  PMV21_CLASS(TNumericField, TField)
 public:
  explicit TNumericField(TComponent* owner);

 protected:
  std::string GetText(bool displayText) const override;
};

class TIntegerField : public TNumericField {
  PMV21_CLASS(TIntegerField, TNumericField)
 public:
  explicit TIntegerField(TComponent* owner);
  int MinValue = 0, MaxValue = 0;  // both 0: the type's own range

 protected:
  Variant Convert(const Variant& value) const override;
  int64_t low_ = INT32_MIN, high_ = INT32_MAX;
};

class TSmallintField : public TIntegerField {
  PMV21_CLASS(TSmallintField, TIntegerField)
 public:
  explicit TSmallintField(TComponent* owner);
};

class TWordField : public TIntegerField {
  PMV21_CLASS(TWordField, TIntegerField)
 public:
  explicit TWordField(TComponent* owner);
};

class TAutoIncField : public TIntegerField {
  PMV21_CLASS(TAutoIncField, TIntegerField)
 public:
  explicit TAutoIncField(TComponent* owner);
};

class TLargeintField : public TNumericField {
  PMV21_CLASS(TLargeintField, TNumericField)
 public:
  explicit TLargeintField(TComponent* owner);

 protected:
  Variant Convert(const Variant& value) const override;
};

class TFloatField : public TNumericField {
  PMV21_CLASS(TFloatField, TNumericField)
 public:
  explicit TFloatField(TComponent* owner);
  bool Currency = false;

 protected:
  Variant Convert(const Variant& value) const override;
};

class TCurrencyField : public TFloatField {
  PMV21_CLASS(TCurrencyField, TFloatField)
 public:
  explicit TCurrencyField(TComponent* owner);
};

class TBCDField : public TNumericField {
  PMV21_CLASS(TBCDField, TNumericField)
 public:
  explicit TBCDField(TComponent* owner);
  int Precision = 0;

 protected:
  Variant Convert(const Variant& value) const override;
};

class TBooleanField : public TField {
  PMV21_CLASS(TBooleanField, TField)
 public:
  explicit TBooleanField(TComponent* owner);
  // "TrueText;FalseText" used for text in both directions ("True;False").
  const std::string& DisplayValues() const { return displayValues_; }
  void SetDisplayValues(const std::string& value);
  std::string AsString() const override;

 protected:
  std::string GetText(bool displayText) const override;
  Variant Convert(const Variant& value) const override;

 private:
  std::string displayValues_;
  std::string trueText_ = "True", falseText_ = "False";
};

class TDateTimeField : public TField {
  PMV21_CLASS(TDateTimeField, TField)
 public:
  explicit TDateTimeField(TComponent* owner);

 protected:
  std::string GetText(bool displayText) const override;
  Variant Convert(const Variant& value) const override;
};

class TDateField : public TDateTimeField {
  PMV21_CLASS(TDateField, TDateTimeField)
 public:
  explicit TDateField(TComponent* owner);
};

class TTimeField : public TDateTimeField {
  PMV21_CLASS(TTimeField, TDateTimeField)
 public:
  explicit TTimeField(TComponent* owner);
};

class TBlobField : public TField {
  PMV21_CLASS(TBlobField, TField)
 public:
  explicit TBlobField(TComponent* owner);

 protected:
  Variant Convert(const Variant& value) const override;
};

class TMemoField : public TBlobField {
  PMV21_CLASS(TMemoField, TBlobField)
 public:
  explicit TMemoField(TComponent* owner);
};

class TBytesField : public TField {
  PMV21_CLASS(TBytesField, TField)
 public:
  explicit TBytesField(TComponent* owner);

 protected:
  Variant Convert(const Variant& value) const override;
};

class TVarBytesField : public TBytesField {
  PMV21_CLASS(TVarBytesField, TBytesField)
 public:
  explicit TVarBytesField(TComponent* owner);
};

// A nested dataset: its value is the rows of the nested records (an array
// of row arrays, as in a data packet); NestedDataSet shows them.
class TDataSetField : public TField {
  PMV21_CLASS(TDataSetField, TField)
 public:
  explicit TDataSetField(TComponent* owner);
  ~TDataSetField() override;
  TDataSet* NestedDataSet() const { return nested_; }
  // The nested fields' metadata, from the packet.
  const TPacketMetaData& ChildFields() const { return children_; }

 protected:
  std::string GetText(bool displayText) const override;
  Variant Convert(const Variant& value) const override;

 private:
  friend class TDataSet;
  friend class TClientDataSet;
  TDataSet* nested_ = nullptr;
  TPacketMetaData children_;
};

// The field class for a packet type (TStringField for ftString, ...).
TClass FieldClassOf(TFieldType type);

// ---------------------------------------------------------------------------
// Index definitions

class TIndexDef {
 public:
  std::string Name;
  std::string Fields;          // "A;B"
  std::string DescFields;      // fields of Fields sorted descending
  std::string CaseInsFields;   // text fields compared without regard to case
  TIndexOptions Options;       // ixDescending: every field descending
};

class TIndexDefs {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TIndexDef& Items(int i);  // EListError when out of range
  TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
  int IndexOf(const std::string& name) const;  // without regard to case; -1
  TIndexDef* Find(const std::string& name);    // nullptr when none
  void Clear() { items_.clear(); }

 private:
  std::vector<TIndexDef> items_;
};

// ---------------------------------------------------------------------------
// Datasets

class TDataSet : public TComponent {
  PMV21_CLASS(TDataSet, TComponent)
 public:
  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;
  void BeforeDestruction() override;

  // Opening and closing.
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }

  // Fields, in index order. Names are found without regard to case.
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField* Fields(int index) const;  // EListError when out of range
  TField* FindField(std::string_view name) const;
  TField* FieldByName(std::string_view name) const;  // EDatabaseError "Field 'X' not found"
  Variant FieldValues(std::string_view names) const;  // "A;B" gives an array
  void GetFieldNames(std::vector<std::string>& names) const;

  // Navigation.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const;
  int RecordCount() const;
  int RecNo() const;  // 1-based; 0 when no record
  void SetRecNo(int value);

  // Bookmarks.
  TBookmark GetBookmark() const;
  void GotoBookmark(TBookmark bookmark);  // EDatabaseError "Record not found" when gone
  bool BookmarkValid(TBookmark bookmark) const;
  void FreeBookmark(TBookmark) {}
  int CompareBookmarks(TBookmark a, TBookmark b) const;  // by position
  TBookmark Bookmark() const { return GetBookmark(); }
  void SetBookmark(TBookmark value) { GotoBookmark(value); }

  // Editing.
  void Append();
  void Insert();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  void CheckBrowseMode();
  void UpdateRecord();
  bool Modified() const { return modified_; }
  // Inserting a record that goes after the last one (Append, or an insert
  // into an empty dataset).
  bool InsertingAtEnd() const { return state_ == dsInsert && insertBefore_ >= StoreCount(); }
  bool CanModify() const { return !readOnly_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }

  // Searching. keyFields "A;B"; keyValues a single value or an array.
  bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);
  Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                 const std::string& resultFields);

  // Data-aware controls.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }
  void Resync();
  // Shows the record at recNo (1-based) through the fields without moving
  // the cursor and without any event; calculated fields are computed for it.
  // Grids draw their rows this way. Only in browse state. EndRecordView
  // shows the cursor's record again.
  void BeginRecordView(int recNo);
  void EndRecordView();

  // Text sizes are measured in this code page.
  int DatabaseCodePage() const { return codePage_; }
  void SetDatabaseCodePage(int value);

  bool AutoCalcFields = true;
  // "Name: " for error messages ("" for a dataset without a name).
  std::string Prefix() const { return Name().empty() ? std::string() : Name() + ": "; }

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert,
      BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete,
      AfterDelete, BeforeScroll, AfterScroll, OnNewRecord, OnCalcFields;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

  // The nested dataset field this dataset shows (nullptr for a top dataset).
  TDataSetField* DataSetField() const { return dataSetField_; }
  void SetDataSetField(TDataSetField* value);

  // Used by fields.
  const Variant& BufferValue(int index) const;
  void SetFieldValue(TField* field, const Variant& value);
  Variant OldFieldValue(const TField* field) const;
  std::vector<TDataSource*> DataSources() const { return sources_; }
  void DataEvent(TDataEvent event, TField* field = nullptr);

 protected:
  // The store behind the cursor. Positions are 0-based in the current order.
  virtual int StoreCount() const = 0;
  // Fills the stored fields of the buffer (BufferIndex of IsStored fields).
  virtual void StoreRead(int pos, std::vector<Variant>& buffer) const = 0;
  // Writes the buffer: pos -1 inserts before insertBefore (or at the end
  // when insertBefore is StoreCount()). Answers the row's new position.
  virtual int StoreWrite(int pos, int insertBefore, const std::vector<Variant>& buffer) = 0;
  virtual void StoreDelete(int pos) = 0;
  virtual TBookmark StoreBookmark(int pos) const = 0;
  virtual int StoreFind(TBookmark bookmark) const = 0;  // -1 when not there
  // Matching for Locate on a stored row (default: read and compare).
  virtual bool StoreMatches(int pos, const std::vector<TField*>& fields,
                            const std::vector<Variant>& values, TLocateOptions options) const;
  // The first position that matches (-1: none); the fields are stored ones.
  // Default: StoreMatches on each position.
  virtual int StoreFindMatch(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                             TLocateOptions options) const;
  virtual void InternalOpen() = 0;   // fields are bound when this is called
  virtual void InternalClose() = 0;
  // Creates the fields of the dataset's store when there are no persistent
  // fields (from the packet) and checks persistent ones against it.
  virtual void InternalInitFields() {}
  virtual void OpenCursor();
  virtual void CloseCursor();
  // A new record's buffer was cleared, before OnNewRecord (detail datasets
  // fill their link fields here).
  virtual void InitNewRecord() {}
  // A record was posted (nested datasets hand their rows to the master).
  virtual void RecordPosted() {}
  // The master's record changed (nested datasets reload their rows).
  virtual void MasterRecordChanged() {}

  void BindFields();
  void CreateFieldsFrom(const TPacketMetaData& meta);
  void CheckFieldsAgainst(const TPacketMetaData& meta);
  void ResetCursor(int pos);  // loads the record at pos (clamped), clears Bof/Eof
  void LoadCurrent();
  int CurrentPos() const { return pos_; }
  void SetBofEof(bool bof, bool eof) {
    bof_ = bof;
    eof_ = eof;
  }
  void SetCurrentPos(int pos) { pos_ = pos; }
  void CheckActive() const;
  void SetState(TDataSetState value);
  void CalculateFields();
  static bool ValueMatches(const TField* field, const Variant& stored, const Variant& wanted,
                           TLocateOptions options);
  std::vector<TField*> ResolveFieldList(const std::string& names) const;
  std::vector<Variant> KeyValuesFor(const std::vector<TField*>& fields, const Variant& values) const;
  int FindMatch(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                TLocateOptions options) const;
  void RunEvent(const TDataSetNotifyEvent& event) {
    if (event) event(this);
  }
  void FreeFields();

  std::vector<Variant> buffer_;  // one per field (by BufferIndex)

 private:
  friend class TField;
  friend class TDataSource;
  friend class TDataSetField;
  void AddField(TField* field);
  void RemoveField(TField* field);
  void MoveField(TField* field, int index);
  void InitRecord();
  void CheckRequiredFields();
  void DoInsertAppend(bool append);
  void NotifyLinks(TDataEvent event, TField* field);

  std::vector<TField*> fields_;
  std::vector<TDataSource*> sources_;
  TDataSetState state_ = dsInactive;
  int pos_ = -1;            // current position in the store; -1 none
  int insertBefore_ = -1;   // while inserting: where the new row goes
  std::vector<Variant> oldBuffer_;  // the stored values while editing
  std::vector<Variant> viewSaved_;  // the cursor's record during a record view
  bool viewing_ = false;
  bool bof_ = true, eof_ = true;
  bool modified_ = false;
  bool readOnly_ = false;
  int disableCount_ = 0;
  bool pendingChange_ = false;
  TDataSetState lastNotifiedState_ = dsInactive;
  int codePage_ = 936;
  TDataSetField* dataSetField_ = nullptr;
};

// ---------------------------------------------------------------------------
// Data sources and data links

class TDataSource : public TComponent {
  PMV21_CLASS(TDataSource, TComponent)
 public:
  explicit TDataSource(TComponent* owner);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  TDataSetState State() const;

  TDataChangeEvent OnDataChange;
  TNotifyEvent OnStateChange;
  TNotifyEvent OnUpdateData;

  // Used by the dataset and the links.
  void DataEvent(TDataEvent event, TField* field);
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataSet;
  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  std::vector<TDataLink*> links_;
  TDataSetState lastState_ = dsInactive;
};

// The link of one control (or master) to a data source. Override the
// virtual operations to follow the dataset.
class TDataLink {
 public:
  TDataLink();
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* value);
  TDataSet* DataSet() const;
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  bool ReadOnly = false;
  // Puts the dataset into edit mode; answers whether it is editing.
  bool Edit();
  // The control's value changed: UpdateData runs before the next post.
  void Modified() { modified_ = true; }
  void UpdateRecord();

 protected:
  friend class TDataSource;
  virtual void ActiveChanged() {}
  virtual void EditingChanged() {}
  virtual void RecordChanged(TField*) {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled() { DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void UpdateData() {}
  virtual void CheckBrowseMode() {}
  virtual void FocusControl(TField*) {}
  void DataEvent(TDataEvent event, TField* field);
  void UpdateState();

 private:
  TDataSource* source_ = nullptr;
  bool active_ = false, editing_ = false, modified_ = false, updating_ = false;
};

// The link of a control showing one field.
class TFieldDataLink : public TDataLink {
 public:
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& value);
  TField* Field() const { return field_; }
  bool CanModify() const;

  std::function<void()> OnDataChange, OnEditingChange, OnUpdateData, OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void RecordChanged(TField* field) override;
  void LayoutChanged() override;
  void UpdateData() override;

 private:
  void UpdateField();
  std::string fieldName_;
  TField* field_ = nullptr;
};
