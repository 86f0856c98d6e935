#include "platform/data/DB.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Published.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/SysUtils.h"

namespace {

bool IsEditState(TDataSetState s) { return s == dsEdit || s == dsInsert; }

// Field type families for matching persistent fields with packets.
char Family(TFieldType t) {
  switch (t) {
    case ftString: case ftFixedChar: case ftWideString: return 'T';
    case ftMemo: case ftBlob: return 'M';
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: return 'I';
    case ftLargeint: return 'L';
    case ftFloat: case ftCurrency: case ftBCD: return 'F';
    case ftBoolean: return 'B';
    case ftDate: case ftTime: case ftDateTime: return 'D';
    case ftBytes: case ftVarBytes: return 'Y';
    case ftDataSet: return 'N';
    default: return '?';
  }
}

bool Compatible(TFieldType fieldType, TFieldType packetType) {
  const char f = Family(fieldType), p = Family(packetType);
  if (f == p) return true;
  if (f == 'F') return p == 'I' || p == 'L';
  if (f == 'L') return p == 'I';
  if (f == 'T') return p == 'M';
  if (f == 'M') return p == 'T';
  return false;
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// TField

TField::TField(TComponent* owner) : TComponent(owner) {}

TField::~TField() {
  if (dataSet_) dataSet_->RemoveField(this);
}

void TField::SetDataSet(TDataSet* value) {
  if (value == dataSet_) return;
  if ((dataSet_ && dataSet_->Active()) || (value && value->Active()))
    throw EDatabaseError("Cannot perform this operation on an open dataset");
  if (value) value->AddField(this);  // may refuse a duplicate name
  if (dataSet_) dataSet_->RemoveField(this);
  dataSet_ = value;
}

void TField::SetFieldName(const std::string& value) {
  if (dataSet_) {
    if (dataSet_->Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
    TField* other = dataSet_->FindField(value);
    if (other && other != this) throw EDatabaseError("Duplicate field name '" + value + "'");
  }
  fieldName_ = value;
}

void TField::SetFieldKind(TFieldKind value) {
  if (dataSet_ && dataSet_->Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
  fieldKind_ = value;
}

int TField::DisplayWidth() const {
  if (displayWidth_ > 0) return displayWidth_;
  if (Family(dataType_) == 'T') return size_ > 0 ? size_ : 20;
  if (dataType_ == ftBoolean) return 5;
  return 10;
}

void TField::SetSize(int value) {
  if (dataSet_ && dataSet_->Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
  if (value < 0) throw EDatabaseError("Invalid size for field '" + fieldName_ + "'");
  size_ = value;
}

int TField::Index() const {
  if (!dataSet_) return -1;
  const auto& f = dataSet_->fields_;
  return static_cast<int>(std::find(f.begin(), f.end(), this) - f.begin());
}

void TField::SetIndex(int value) {
  if (dataSet_) dataSet_->MoveField(this, value);
}

Variant TField::Value() const {
  if (!dataSet_ || bufferIndex_ < 0 || !dataSet_->Active()) return Variant::Null();
  return dataSet_->BufferValue(bufferIndex_);
}

void TField::SetValue(const Variant& value) {
  if (!dataSet_) throw EDatabaseError("Field '" + DisplayLabel() + "' has no dataset");
  if (!dataSet_->Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
  dataSet_->SetFieldValue(this, Convert(value));
}

std::string TField::AsString() const {
  const Variant v = Value();
  switch (v.Type()) {
    case VarType::Null: case VarType::Empty: return "";
    case VarType::Boolean: return v.AsBoolean() ? "True" : "False";
    case VarType::Double: return FloatToStr(v.AsDouble());
    case VarType::Currency: return FloatToStr(v.AsCurrency().ToDouble());
    case VarType::Date: return DateTimeToStr(v.AsDateTime());
    case VarType::Array: return "(DataSet)";
    default: return VarToStr(v);
  }
}

void TField::SetAsString(const std::string& value) { SetValue(Variant(value)); }

// The field's value read as T: the null value's answer when it is null, an
// EConvertError naming the field when it does not convert.
template <class T, class Read>
T TField::ReadAs(T whenNull, const char* what, Read read) const {
  const Variant v = Value();
  if (v.IsNull()) return whenNull;
  try {
    return read(v);
  } catch (const EVariantError&) {
    ConvertError(VarToStr(v), what);
  }
}

double TField::AsFloat() const {
  return ReadAs(0.0, "floating point", [](const Variant& v) { return v.AsDouble(); });
}
void TField::SetAsFloat(double value) { SetValue(Variant(value)); }

int TField::AsInteger() const {
  return ReadAs(0, "integer", [](const Variant& v) { return v.AsInteger(); });
}
void TField::SetAsInteger(int value) { SetValue(Variant(value)); }

bool TField::AsBoolean() const {
  return ReadAs(false, "boolean", [](const Variant& v) { return v.AsBoolean(); });
}
void TField::SetAsBoolean(bool value) { SetValue(Variant(value)); }

TDateTime TField::AsDateTime() const {
  return ReadAs(TDateTime(0), "date and time", [](const Variant& v) { return v.AsDateTime(); });
}
void TField::SetAsDateTime(TDateTime value) { SetValue(Variant::FromDateTime(value)); }

Variant TField::OldValue() const { return dataSet_ ? dataSet_->OldFieldValue(this) : Variant::Null(); }

void TField::SetText(const std::string& value) {
  if (OnSetText)
    OnSetText(this, value);
  else
    SetAsString(value);
}

std::string TField::TextFor(bool displayText) const {
  if (OnGetText) {
    std::string text;
    OnGetText(const_cast<TField*>(this), text, displayText);
    return text;
  }
  return GetText(displayText);
}

std::string TField::GetText(bool) const { return AsString(); }

Variant TField::Convert(const Variant& value) const {
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  return value;
}

void TField::ConvertError(const std::string& text, const char* what) const {
  throw EConvertError(Format("'%s' is not a valid %s value for field '%s'", text.c_str(), what,
                             DisplayLabel().c_str()));
}

void TField::Changed() {
  if (dataSet_ && dataSet_->Active()) dataSet_->DataEvent(deLayoutChange);
}

void TField::FocusControl() {
  if (dataSet_ && dataSet_->Active()) dataSet_->DataEvent(deFocusControl, this);
}

// ---------------------------------------------------------------------------
// Field types

TStringField::TStringField(TComponent* owner) : TField(owner) {
  SetDataType(ftString);
  SetSize(20);
}

bool TStringField::Fits(const std::string& value) const {
  if (Size() <= 0) return true;
  if (value.size() <= static_cast<size_t>(Size())) return true;  // never longer in a code page
  if (IsAscii(value)) return false;
  const int cp = DataSet() ? DataSet()->DatabaseCodePage() : 936;
  return CodePageLength(value, cp) <= Size();
}

void TStringField::SetAsString(const std::string& value) { SetValue(Variant(value)); }

Variant TStringField::Convert(const Variant& value) const {
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  std::string text;
  if (value.IsText()) text = value.AsString();
  else if (value.Type() == VarType::Boolean) text = value.AsBoolean() ? "True" : "False";
  else if (value.Type() == VarType::Double) text = FloatToStr(value.AsDouble());
  else if (value.IsArray() || value.IsObject()) ConvertError("(array)", "text");
  else text = VarToStr(value);
  const int cp = DataSet() ? DataSet()->DatabaseCodePage() : 936;
  if (!IsAscii(text)) {
    const std::string bad = FirstUnmappable(text, cp);
    if (!bad.empty())
      throw EDatabaseError(Format("Field '%s' cannot hold the character '%s' (code page %d)",
                                  DisplayLabel().c_str(), bad.c_str(), cp));
  }
  if (!Fits(text)) {
    throw EDatabaseError(Format("Text too long for field '%s': %d bytes, at most %d",
                                DisplayLabel().c_str(), CodePageLength(text, cp), Size()));
  }
  return Variant(std::move(text));
}

TWideStringField::TWideStringField(TComponent* owner) : TStringField(owner) { SetDataType(ftWideString); }

TNumericField::TNumericField(TComponent* owner) : TField(owner) { SetAlignment(taRightJustify); }

std::string TNumericField::GetText(bool displayText) const {
  const Variant v = Value();
  if (v.IsNull()) return "";
  std::string format = displayText || EditFormat().empty() ? DisplayFormat() : EditFormat();
  if (format.empty()) return AsString();
  return FormatFloat(format, AsFloat());
}

TIntegerField::TIntegerField(TComponent* owner) : TNumericField(owner) { SetDataType(ftInteger); SetSize(0); }

Variant TIntegerField::Convert(const Variant& value) const {
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  int64_t i = 0;
  if (value.IsText()) {
    const std::string text = Trim(value.AsString());
    if (text.empty()) return Variant::Null();
    if (!TryStrToInt64(text, i)) ConvertError(value.AsString(), "integer");
  } else {
    try {
      const double d = value.AsDouble();
      if (!std::isfinite(d) || std::fabs(d) > 9.2e18) ConvertError(VarToStr(value), "integer");
      i = static_cast<int64_t>(std::llround(d));
    } catch (const EVariantError&) {
      ConvertError(VarToStr(value), "integer");
    }
  }
  int64_t lo = low_, hi = high_;
  if (MinValue != 0 || MaxValue != 0) lo = MinValue, hi = MaxValue;
  if (i < lo || i > hi)
    throw EDatabaseError(Format("%lld is not a valid value for field '%s'. The allowed range is %lld to %lld",
                                static_cast<long long>(i), DisplayLabel().c_str(),
                                static_cast<long long>(lo), static_cast<long long>(hi)));
  return Variant(static_cast<int>(i));
}

TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftSmallint);
  low_ = -32768;
  high_ = 32767;
}

TWordField::TWordField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftWord);
  low_ = 0;
  high_ = 65535;
}

TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner) { SetDataType(ftAutoInc); }

TLargeintField::TLargeintField(TComponent* owner) : TNumericField(owner) { SetDataType(ftLargeint); }

Variant TLargeintField::Convert(const Variant& value) const {
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  int64_t i = 0;
  if (value.IsText()) {
    const std::string text = Trim(value.AsString());
    if (text.empty()) return Variant::Null();
    if (!TryStrToInt64(text, i)) ConvertError(value.AsString(), "integer");
    return Variant(i);
  }
  try {
    return Variant(value.AsInt64());
  } catch (const EVariantError&) {
    ConvertError(VarToStr(value), "integer");
  }
}

namespace {

double NumberOf(const TField* field, const Variant& value, bool& isNull,
                void (*fail)(const TField*, const std::string&)) {
  isNull = false;
  if (value.IsText()) {
    const std::string text = Trim(value.AsString());
    if (text.empty()) {
      isNull = true;
      return 0;
    }
    double d = 0;
    if (!TryStrToFloat(text, d) || !std::isfinite(d)) fail(field, value.AsString());
    return d;
  }
  try {
    const double d = value.AsDouble();
    if (!std::isfinite(d)) fail(field, VarToStr(value));
    return d;
  } catch (const EVariantError&) {
    fail(field, VarToStr(value));
  }
  return 0;
}

[[noreturn]] void FloatFail(const TField* field, const std::string& text) {
  throw EConvertError(Format("'%s' is not a valid floating point value for field '%s'", text.c_str(),
                             field->DisplayLabel().c_str()));
}

}  // namespace

TFloatField::TFloatField(TComponent* owner) : TNumericField(owner) { SetDataType(ftFloat); SetSize(0); }

Variant TFloatField::Convert(const Variant& value) const {
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  bool isNull = false;
  const double d = NumberOf(this, value, isNull, FloatFail);
  return isNull ? Variant::Null() : Variant(d);
}

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner) {
  SetDataType(ftCurrency);
  Currency = true;
}

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner) { SetDataType(ftBCD); SetSize(4); }

Variant TBCDField::Convert(const Variant& value) const {
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  if (value.Type() == VarType::Currency) return value;
  bool isNull = false;
  const double d = NumberOf(this, value, isNull, FloatFail);
  if (isNull) return Variant::Null();
  try {
    return Variant(::Currency::FromDouble(d));
  } catch (const EVariantError&) {
    FloatFail(this, VarToStr(value));
  }
}

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) { SetDataType(ftBoolean); }

void TBooleanField::SetDisplayValues(const std::string& value) {
  const size_t semi = value.find(';');
  std::string t = semi == std::string::npos ? value : value.substr(0, semi);
  std::string f = semi == std::string::npos ? std::string() : value.substr(semi + 1);
  if (t.empty() && f.empty()) t = "True", f = "False";
  displayValues_ = value;
  trueText_ = t;
  falseText_ = f;
  Changed();
}

std::string TBooleanField::AsString() const {
  const Variant v = Value();
  if (v.IsNull()) return "";
  return AsBoolean() ? trueText_ : falseText_;
}

std::string TBooleanField::GetText(bool) const { return AsString(); }

Variant TBooleanField::Convert(const Variant& value) const {
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  if (value.IsText()) {
    const std::string text = Trim(value.AsString());
    if (text.empty()) return Variant::Null();
    if ((!trueText_.empty() && SameText(text, trueText_)) || SameText(text, "True")) return Variant(true);
    if ((!falseText_.empty() && SameText(text, falseText_)) || SameText(text, "False")) return Variant(false);
    ConvertError(value.AsString(), "boolean");
  }
  try {
    return Variant(value.AsBoolean());
  } catch (const EVariantError&) {
    ConvertError(VarToStr(value), "boolean");
  }
}

TDateTimeField::TDateTimeField(TComponent* owner) : TField(owner) { SetDataType(ftDateTime); }

std::string TDateTimeField::GetText(bool displayText) const {
  const Variant v = Value();
  if (v.IsNull()) return "";
  const TDateTime d = AsDateTime();
  if (displayText && !DisplayFormat().empty()) return FormatDateTime(DisplayFormat(), d);
  switch (DataType()) {
    case ftDate: return FormatDateTime("yyyy/mm/dd", d);
    case ftTime: return FormatDateTime("hh:nn:ss", d);
    default: return DateTimeToStr(d);
  }
}

Variant TDateTimeField::Convert(const Variant& value) const {
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  TDateTime d = 0;
  try {
    if (value.IsText()) {
      std::string text = Trim(value.AsString());
      if (text.empty()) return Variant::Null();
      for (char& c : text)
        if (c == '/') c = '-';
      d = Variant(text).AsDateTime();
    } else {
      d = value.AsDateTime();
    }
  } catch (const Exception&) {
    ConvertError(VarToStr(value), DataType() == ftDate ? "date" : DataType() == ftTime ? "time" : "date and time");
  }
  if (DataType() == ftDate) d = DateOf(d);
  if (DataType() == ftTime) d = TimeOf(d);
  return Variant::FromDateTime(d);
}

TDateField::TDateField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftDate); }
TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftTime); }

TBlobField::TBlobField(TComponent* owner) : TField(owner) { SetDataType(ftBlob); SetSize(0); }

Variant TBlobField::Convert(const Variant& value) const {
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  if (value.IsArray() || value.IsObject()) ConvertError("(array)", "text");
  return Variant(VarToStr(value));
}

TMemoField::TMemoField(TComponent* owner) : TBlobField(owner) { SetDataType(ftMemo); }

TBytesField::TBytesField(TComponent* owner) : TField(owner) { SetDataType(ftBytes); SetSize(16); }

Variant TBytesField::Convert(const Variant& value) const {
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  if (!value.IsText()) ConvertError(VarToStr(value), "bytes");
  if (Size() > 0 && value.AsString().size() > static_cast<size_t>(Size()))
    throw EDatabaseError(Format("Value too long for field '%s': at most %d bytes", DisplayLabel().c_str(), Size()));
  return value;
}

TVarBytesField::TVarBytesField(TComponent* owner) : TBytesField(owner) { SetDataType(ftVarBytes); }

TDataSetField::TDataSetField(TComponent* owner) : TField(owner) { SetDataType(ftDataSet); SetSize(0); }

TDataSetField::~TDataSetField() {
  if (nested_) nested_->dataSetField_ = nullptr;
}

std::string TDataSetField::GetText(bool) const { return "(DataSet)"; }

Variant TDataSetField::Convert(const Variant& value) const {
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  if (!value.IsArray()) ConvertError(VarToStr(value), "dataset");
  return value;
}

TClass FieldClassOf(TFieldType type) {
  switch (type) {
    case ftString: case ftFixedChar: return TStringField::StaticClass();
    case ftWideString: return TWideStringField::StaticClass();
    case ftSmallint: return TSmallintField::StaticClass();
    case ftInteger: return TIntegerField::StaticClass();
    case ftWord: return TWordField::StaticClass();
    case ftAutoInc: return TAutoIncField::StaticClass();
    case ftLargeint: return TLargeintField::StaticClass();
    case ftFloat: return TFloatField::StaticClass();
    case ftCurrency: return TCurrencyField::StaticClass();
    case ftBCD: return TBCDField::StaticClass();
    case ftBoolean: return TBooleanField::StaticClass();
    case ftDate: return TDateField::StaticClass();
    case ftTime: return TTimeField::StaticClass();
    case ftDateTime: return TDateTimeField::StaticClass();
    case ftMemo: return TMemoField::StaticClass();
    case ftBlob: return TBlobField::StaticClass();
    case ftBytes: return TBytesField::StaticClass();
    case ftVarBytes: return TVarBytesField::StaticClass();
    case ftDataSet: return TDataSetField::StaticClass();
    default: throw EDatabaseError(std::string("No field class for type ") + FieldTypeName(type));
  }
}

// ---------------------------------------------------------------------------
// TIndexDefs

TIndexDef& TIndexDefs::Items(int i) {
  if (i < 0 || i >= Count()) throw EListError(Format("List index out of bounds (%d)", i));
  return items_[i];
}

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
  if (IndexOf(name) >= 0) throw EDatabaseError("Duplicate index name '" + name + "'");
  TIndexDef def;
  def.Name = name;
  def.Fields = fields;
  def.Options = options;
  items_.push_back(def);
  return items_.back();
}

int TIndexDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

TIndexDef* TIndexDefs::Find(const std::string& name) {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : &items_[i];
}

// ---------------------------------------------------------------------------
// TDataSet

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() { FreeFields(); }

void TDataSet::FreeFields() {
  for (TField* f : fields_) f->dataSet_ = nullptr;
  fields_.clear();
  const std::vector<TDataSource*> sources = sources_;
  sources_.clear();
  for (TDataSource* s : sources) {
    s->dataSet_ = nullptr;
    RemoveFreeNotification(s);
    s->DataEvent(deUpdateState, nullptr);
  }
  if (dataSetField_) dataSetField_->nested_ = nullptr;
  dataSetField_ = nullptr;
}

void TDataSet::BeforeDestruction() {
  state_ = dsInactive;
  FreeFields();
  TComponent::BeforeDestruction();
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) throw EDatabaseError(Prefix() + "Cannot perform this operation on a closed dataset");
}

void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    RunEvent(BeforeOpen);
    try {
      OpenCursor();
    } catch (...) {
      try {
        CloseCursor();
      } catch (...) {
      }
      state_ = dsInactive;
      throw;
    }
    state_ = dsBrowse;
    modified_ = false;
    try {
      ResetCursor(0);
    } catch (...) {  // e.g. OnCalcFields failing on the first record
      state_ = dsInactive;
      CloseCursor();
      throw;
    }
    bof_ = true;
    DataEvent(deUpdateState);
    RunEvent(AfterOpen);
    if (!IsEmpty()) RunEvent(AfterScroll);
  } else {
    RunEvent(BeforeClose);
    state_ = dsInactive;
    modified_ = false;
    CloseCursor();
    DataEvent(deUpdateState);
    RunEvent(AfterClose);
  }
}

void TDataSet::OpenCursor() {
  InternalInitFields();
  BindFields();
  InternalOpen();
}

void TDataSet::CloseCursor() {
  viewing_ = false;
  viewSaved_.clear();
  InternalClose();
  pos_ = -1;
  bof_ = eof_ = true;
  buffer_.clear();
  oldBuffer_.clear();
  for (TField* f : fields_) f->bufferIndex_ = -1;
}

void TDataSet::BindFields() {
  int i = 0;
  for (TField* f : fields_) f->bufferIndex_ = i++;
  buffer_.assign(fields_.size(), Variant::Null());
}

void TDataSet::CreateFieldsFrom(const TPacketMetaData& meta) {
  for (const TPacketField& pf : meta) {
    TField* f = static_cast<TField*>(FieldClassOf(pf.DataType)->Create(this));
    try {
      f->SetFieldName(pf.Name);
      if (Family(pf.DataType) == 'T' || Family(pf.DataType) == 'Y') f->SetSize(pf.Size);
      f->SetRequired(pf.Flags & pfRequired);
      f->SetReadOnly(pf.Flags & pfReadOnly);
      f->SetVisible(!(pf.Flags & pfHidden));
      if (auto* bcd = dynamic_cast<TBCDField*>(f)) bcd->Precision = pf.Precision;
      if (auto* ds = dynamic_cast<TDataSetField*>(f)) ds->children_ = pf.Children;
      f->SetDataSet(this);
    } catch (...) {
      delete f;
      throw;
    }
  }
}

void TDataSet::CheckFieldsAgainst(const TPacketMetaData& meta) {
  for (TField* f : fields_) {
    if (f->FieldKind() != fkData) continue;
    const TPacketField* pf = nullptr;
    for (const TPacketField& m : meta)
      if (SameText(m.Name, f->FieldName())) pf = &m;
    if (!pf) throw EDatabaseError(Prefix() + "Field '" + f->FieldName() + "' not found");
    if (!Compatible(f->DataType(), pf->DataType))
      throw EDatabaseError(Format("%s: Type mismatch for field '%s', expecting: %s actual: %s", Name().c_str(),
                                  f->FieldName().c_str(), FieldTypeName(f->DataType()),
                                  FieldTypeName(pf->DataType)));
    if (auto* ds = dynamic_cast<TDataSetField*>(f)) ds->children_ = pf->Children;
  }
}

TField* TDataSet::Fields(int index) const {
  if (index < 0 || index >= FieldCount()) throw EListError(Format("List index out of bounds (%d)", index));
  return fields_[index];
}

TField* TDataSet::FindField(std::string_view name) const {
  for (TField* f : fields_)
    if (SameText(f->FieldName(), name)) return f;
  return nullptr;
}

TField* TDataSet::FieldByName(std::string_view name) const {
  TField* f = FindField(name);
  if (!f) throw EDatabaseError(Prefix() + "Field '" + std::string(name) + "' not found");
  return f;
}

Variant TDataSet::FieldValues(std::string_view names) const {
  std::vector<TField*> fields = ResolveFieldList(std::string(names));
  if (fields.size() == 1) return fields[0]->Value();
  std::vector<Variant> values;
  for (TField* f : fields) values.push_back(f->Value());
  return Variant::ArrayOf(values);
}

void TDataSet::GetFieldNames(std::vector<std::string>& names) const {
  names.clear();
  for (TField* f : fields_) names.push_back(f->FieldName());
}

void TDataSet::AddField(TField* field) {
  if (!field->FieldName().empty() && FindField(field->FieldName()))
    throw EDatabaseError("Duplicate field name '" + field->FieldName() + "'");
  fields_.push_back(field);
}

void TDataSet::RemoveField(TField* field) {
  fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
  field->dataSet_ = nullptr;
}

void TDataSet::MoveField(TField* field, int index) {
  auto it = std::find(fields_.begin(), fields_.end(), field);
  if (it == fields_.end()) return;
  fields_.erase(it);
  index = std::clamp(index, 0, static_cast<int>(fields_.size()));
  fields_.insert(fields_.begin() + index, field);
  if (Active()) DataEvent(deLayoutChange);
}

std::vector<TField*> TDataSet::ResolveFieldList(const std::string& names) const {
  std::vector<TField*> result;
  for (const std::string& part : SplitString(names, ';')) {
    const std::string name = Trim(part);
    if (name.empty()) continue;
    result.push_back(FieldByName(name));
  }
  if (result.empty()) throw EDatabaseError(Prefix() + "No field names given");
  return result;
}

const Variant& TDataSet::BufferValue(int index) const {
  static const Variant null = Variant::Null();
  if (index < 0 || index >= static_cast<int>(buffer_.size())) return null;
  return buffer_[index];
}

Variant TDataSet::OldFieldValue(const TField* field) const {
  if (state_ == dsInsert || field->bufferIndex_ < 0) return Variant::Null();
  if (state_ == dsEdit && field->bufferIndex_ < static_cast<int>(oldBuffer_.size()))
    return oldBuffer_[field->bufferIndex_];
  return BufferValue(field->bufferIndex_);
}

void TDataSet::SetFieldValue(TField* field, const Variant& value) {
  const int slot = field->bufferIndex_;
  if (slot < 0 || slot >= static_cast<int>(buffer_.size()))
    throw EDatabaseError("Field '" + field->DisplayLabel() + "' is not bound to an open dataset");
  if (state_ == dsCalcFields) {
    if (field->FieldKind() == fkData)
      throw EDatabaseError("Field '" + field->DisplayLabel() + "' cannot be modified");
    buffer_[slot] = value;
    return;
  }
  if (!IsEditState(state_)) throw EDatabaseError(Prefix() + "Dataset not in edit or insert mode");
  if (field->ReadOnly()) throw EDatabaseError("Field '" + field->DisplayLabel() + "' cannot be modified");
  Variant old = buffer_[slot];
  buffer_[slot] = value;
  if (field->OnValidate) {
    try {
      field->OnValidate(field);
    } catch (...) {
      buffer_[slot] = std::move(old);
      throw;
    }
  }
  if (field->IsStored()) modified_ = true;
  if (field->OnChange) field->OnChange(field);
  if (field->FieldKind() == fkData) CalculateFields();
  DataEvent(deFieldChange, field);
}

void TDataSet::CalculateFields() {
  bool any = false;
  for (TField* f : fields_)
    if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
      any = true;
      if (f->bufferIndex_ >= 0) buffer_[f->bufferIndex_] = Variant::Null();
    }
  if (!any && !OnCalcFields) return;
  const TDataSetState saved = state_;
  state_ = dsCalcFields;
  try {
    for (TField* f : fields_) {
      if (f->FieldKind() != fkLookup || !f->LookupDataSet || f->KeyFields.empty()) continue;
      if (!f->LookupDataSet->Active()) continue;
      buffer_[f->bufferIndex_] =
          f->LookupDataSet->Lookup(f->LookupKeyFields, FieldValues(f->KeyFields), f->LookupResultField);
    }
    if (AutoCalcFields && OnCalcFields) OnCalcFields(this);
  } catch (...) {
    state_ = saved;
    throw;
  }
  state_ = saved;
}

void TDataSet::LoadCurrent() {
  std::fill(buffer_.begin(), buffer_.end(), Variant::Null());
  if (pos_ >= 0) StoreRead(pos_, buffer_);
  CalculateFields();
  for (TField* f : fields_)
    if (auto* ds = dynamic_cast<TDataSetField*>(f))
      if (ds->nested_) ds->nested_->MasterRecordChanged();
}

void TDataSet::ResetCursor(int pos) {
  const int count = StoreCount();
  if (count == 0) {
    pos_ = -1;
    bof_ = eof_ = true;
  } else {
    pos_ = std::clamp(pos, 0, count - 1);
    bof_ = eof_ = false;
  }
  LoadCurrent();
}

void TDataSet::Resync() {
  if (!Active()) return;
  const int count = StoreCount();
  if (pos_ >= count) pos_ = count - 1;
  if (pos_ < 0 && count > 0) pos_ = 0;
  if (count == 0) bof_ = eof_ = true;
  LoadCurrent();
  DataEvent(deDataSetChange);
}

void TDataSet::BeginRecordView(int recNo) {
  CheckActive();
  if (state_ != dsBrowse) throw EDatabaseError(Prefix() + "Records can be viewed only while browsing");
  if (recNo < 1 || recNo > StoreCount()) throw EDatabaseError(Prefix() + Format("No record %d", recNo));
  if (!viewing_) viewSaved_ = buffer_;
  viewing_ = true;
  std::fill(buffer_.begin(), buffer_.end(), Variant::Null());
  try {
    StoreRead(recNo - 1, buffer_);
    CalculateFields();
  } catch (...) {
    EndRecordView();
    throw;
  }
}

void TDataSet::EndRecordView() {
  if (!viewing_) return;
  viewing_ = false;
  buffer_ = std::move(viewSaved_);
  viewSaved_.clear();
}

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  modified_ = false;
  DataEvent(deUpdateState);
}

void TDataSet::First() {
  CheckBrowseMode();
  RunEvent(BeforeScroll);
  ResetCursor(0);
  bof_ = true;
  DataEvent(deDataSetChange);
  RunEvent(AfterScroll);
}

void TDataSet::Last() {
  CheckBrowseMode();
  RunEvent(BeforeScroll);
  ResetCursor(StoreCount() - 1);
  eof_ = true;
  DataEvent(deDataSetChange);
  RunEvent(AfterScroll);
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  RunEvent(BeforeScroll);
  int moved = 0;
  const int count = StoreCount();
  if (count > 0 && ((distance > 0 && !eof_) || (distance < 0 && !bof_))) {
    if (pos_ < 0) pos_ = 0;
    const int64_t target = static_cast<int64_t>(pos_) + distance;
    const int newPos = static_cast<int>(std::clamp<int64_t>(target, 0, count - 1));
    moved = newPos - pos_;
    bof_ = eof_ = false;
    if (moved != distance) {
      if (distance > 0) eof_ = true;
      else bof_ = true;
    }
    if (moved != 0) {
      pos_ = newPos;
      LoadCurrent();
      DataEvent(deDataSetScroll);
    }
  }
  RunEvent(AfterScroll);
  return moved;
}

bool TDataSet::IsEmpty() const {
  CheckActive();
  return StoreCount() == 0 && state_ != dsInsert;
}

int TDataSet::RecordCount() const {
  CheckActive();
  return StoreCount();
}

int TDataSet::RecNo() const {
  if (!Active() || state_ == dsInsert) return 0;
  return pos_ + 1;
}

void TDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  const int count = StoreCount();
  if (count == 0) return;
  value = std::clamp(value, 1, count);
  if (value - 1 != pos_) MoveBy(value - 1 - pos_);
}

TBookmark TDataSet::GetBookmark() const {
  if (!Active() || pos_ < 0 || state_ == dsInsert) return 0;
  return StoreBookmark(pos_);
}

bool TDataSet::BookmarkValid(TBookmark bookmark) const {
  return Active() && bookmark != 0 && StoreFind(bookmark) >= 0;
}

void TDataSet::GotoBookmark(TBookmark bookmark) {
  CheckBrowseMode();
  const int p = bookmark == 0 ? -1 : StoreFind(bookmark);
  if (p < 0) throw EDatabaseError(Prefix() + "Record not found");
  RunEvent(BeforeScroll);
  ResetCursor(p);
  DataEvent(deDataSetChange);
  RunEvent(AfterScroll);
}

int TDataSet::CompareBookmarks(TBookmark a, TBookmark b) const {
  if (a == b) return 0;
  if (a == 0) return -1;
  if (b == 0) return 1;
  const int pa = StoreFind(a), pb = StoreFind(b);
  return pa < pb ? -1 : pa > pb ? 1 : 0;
}

void TDataSet::InitRecord() {
  std::fill(buffer_.begin(), buffer_.end(), Variant::Null());
  oldBuffer_.clear();
}

void TDataSet::DoInsertAppend(bool append) {
  CheckActive();
  if (readOnly_) throw EDatabaseError(Prefix() + "Cannot modify a read-only dataset");
  CheckBrowseMode();
  RunEvent(BeforeInsert);
  RunEvent(BeforeScroll);
  const int count = StoreCount();
  insertBefore_ = append || pos_ < 0 ? count : pos_;
  InitRecord();
  SetState(dsInsert);
  try {
    InitNewRecord();
    CalculateFields();
    RunEvent(OnNewRecord);
  } catch (...) {
    state_ = dsBrowse;
    modified_ = false;
    LoadCurrent();
    DataEvent(deUpdateState);
    throw;
  }
  modified_ = false;
  bof_ = eof_ = false;
  DataEvent(deDataSetChange);
  RunEvent(AfterInsert);
  RunEvent(AfterScroll);
}

void TDataSet::Append() { DoInsertAppend(true); }
void TDataSet::Insert() { DoInsertAppend(false); }

void TDataSet::Edit() {
  CheckActive();
  EndRecordView();
  if (IsEditState(state_)) return;
  if (StoreCount() == 0) {
    Insert();
    return;
  }
  if (readOnly_) throw EDatabaseError(Prefix() + "Cannot modify a read-only dataset");
  RunEvent(BeforeEdit);
  oldBuffer_ = buffer_;
  SetState(dsEdit);
  DataEvent(deRecordChange);
  RunEvent(AfterEdit);
}

void TDataSet::CheckRequiredFields() {
  for (TField* f : fields_)
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
      f->FocusControl();
      throw EDatabaseError("Field '" + f->DisplayLabel() + "' must have a value");
    }
}

void TDataSet::UpdateRecord() {
  if (!IsEditState(state_)) throw EDatabaseError(Prefix() + "Dataset not in edit or insert mode");
  DataEvent(deUpdateRecord);
}

void TDataSet::Post() {
  CheckActive();
  if (!IsEditState(state_)) return;
  UpdateRecord();
  DataEvent(deCheckBrowseMode);
  RunEvent(BeforePost);
  int newPos = -1;
  for (;;) {
    try {
      CheckRequiredFields();
      newPos = StoreWrite(state_ == dsEdit ? pos_ : -1, insertBefore_, buffer_);
      break;
    } catch (EDatabaseError& e) {
      if (!OnPostError) throw;
      TDataAction action = daFail;
      OnPostError(this, e, action);
      if (action == daAbort) Abort();
      if (action != daRetry) throw;
    }
  }
  pos_ = newPos;
  oldBuffer_.clear();
  state_ = dsBrowse;
  modified_ = false;
  bof_ = eof_ = false;
  LoadCurrent();
  DataEvent(deUpdateState);
  DataEvent(deDataSetChange);
  RecordPosted();
  RunEvent(AfterPost);
}

void TDataSet::Cancel() {
  CheckActive();
  if (!IsEditState(state_)) return;
  RunEvent(BeforeCancel);
  state_ = dsBrowse;
  modified_ = false;
  oldBuffer_.clear();
  const int count = StoreCount();
  if (pos_ >= count) pos_ = count - 1;
  if (count == 0) bof_ = eof_ = true;
  LoadCurrent();
  DataEvent(deUpdateState);
  DataEvent(deDataSetChange);
  RunEvent(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  EndRecordView();
  if (state_ == dsInsert) {
    Cancel();
    return;
  }
  if (StoreCount() == 0) throw EDatabaseError(Prefix() + "Cannot perform this operation on an empty dataset");
  if (readOnly_) throw EDatabaseError(Prefix() + "Cannot modify a read-only dataset");
  DataEvent(deCheckBrowseMode);
  RunEvent(BeforeDelete);
  RunEvent(BeforeScroll);
  for (;;) {
    try {
      StoreDelete(pos_);
      break;
    } catch (EDatabaseError& e) {
      if (!OnDeleteError) throw;
      TDataAction action = daFail;
      OnDeleteError(this, e, action);
      if (action == daAbort) Abort();
      if (action != daRetry) throw;
    }
  }
  state_ = dsBrowse;
  modified_ = false;
  oldBuffer_.clear();
  const int count = StoreCount();
  if (pos_ >= count) {
    pos_ = count - 1;
    eof_ = true;
  }
  if (count == 0) bof_ = eof_ = true;
  LoadCurrent();
  DataEvent(deUpdateState);
  DataEvent(deDataSetChange);
  RecordPosted();
  RunEvent(AfterDelete);
  RunEvent(AfterScroll);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  EndRecordView();
  DataEvent(deCheckBrowseMode);
  if (IsEditState(state_)) {
    UpdateRecord();
    if (modified_)
      Post();
    else
      Cancel();
  }
}

bool TDataSet::ValueMatches(const TField* field, const Variant& stored, const Variant& wanted,
                            TLocateOptions options) {
  if (wanted.IsNull() || wanted.IsEmpty()) return stored.IsNull() || stored.IsEmpty();
  if (stored.IsNull() || stored.IsEmpty()) return false;
  const char family = Family(field->DataType());
  if (family == 'T' || family == 'M' || family == 'Y') {
    const std::string s = VarToStr(stored), w = VarToStr(wanted);
    const bool ci = options.Contains(loCaseInsensitive);
    if (options.Contains(loPartialKey)) return ci ? StartsText(w, s) : s.compare(0, w.size(), w) == 0;
    return ci ? SameText(s, w) : s == w;
  }
  try {
    return VarCompare(stored, wanted) == 0;
  } catch (const Exception&) {
    return false;
  }
}

std::vector<Variant> TDataSet::KeyValuesFor(const std::vector<TField*>& fields, const Variant& values) const {
  std::vector<Variant> result;
  if (fields.size() == 1 && !values.IsArray()) {
    result.push_back(values);
    return result;
  }
  if (!values.IsArray() || values.DimCount() != 1 ||
      values.HighBound() - values.LowBound() + 1 != static_cast<int>(fields.size()))
    throw EDatabaseError(Prefix() + Format("%d key values expected", static_cast<int>(fields.size())));
  for (int i = values.LowBound(); i <= values.HighBound(); ++i) result.push_back(values.At(i));
  return result;
}

bool TDataSet::StoreMatches(int pos, const std::vector<TField*>& fields, const std::vector<Variant>& values,
                            TLocateOptions options) const {
  std::vector<Variant> row(buffer_.size(), Variant::Null());
  StoreRead(pos, row);
  for (size_t i = 0; i < fields.size(); ++i)
    if (!ValueMatches(fields[i], row[fields[i]->bufferIndex_], values[i], options)) return false;
  return true;
}

int TDataSet::FindMatch(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                        TLocateOptions options) const {
  for (TField* f : fields)
    if (!f->IsStored()) throw EDatabaseError(Prefix() + "Field '" + f->FieldName() + "' cannot be searched");
  return StoreFindMatch(fields, values, options);
}

int TDataSet::StoreFindMatch(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                             TLocateOptions options) const {
  const int count = StoreCount();
  for (int p = 0; p < count; ++p)
    if (StoreMatches(p, fields, values, options)) return p;
  return -1;
}

bool TDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  const std::vector<TField*> fields = ResolveFieldList(keyFields);
  const std::vector<Variant> values = KeyValuesFor(fields, keyValues);
  const int p = FindMatch(fields, values, options);
  if (p < 0) return false;
  RunEvent(BeforeScroll);
  ResetCursor(p);
  DataEvent(deDataSetChange);
  RunEvent(AfterScroll);
  return true;
}

Variant TDataSet::Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields) {
  CheckActive();
  const std::vector<TField*> fields = ResolveFieldList(keyFields);
  const std::vector<Variant> values = KeyValuesFor(fields, keyValues);
  const std::vector<TField*> results = ResolveFieldList(resultFields);
  const int p = FindMatch(fields, values, {});
  if (p < 0) return Variant::Null();
  std::vector<Variant> row(buffer_.size(), Variant::Null());
  StoreRead(p, row);
  if (results.size() == 1) return row[results[0]->bufferIndex_];
  std::vector<Variant> out;
  for (TField* f : results) out.push_back(row[f->bufferIndex_]);
  return Variant::ArrayOf(out);
}

void TDataSet::DisableControls() {
  if (disableCount_ == 0) lastNotifiedState_ = state_;
  ++disableCount_;
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0) return;
  if (--disableCount_ > 0) return;
  if (lastNotifiedState_ != state_) NotifyLinks(deUpdateState, nullptr);
  if (pendingChange_) NotifyLinks(deDataSetChange, nullptr);
  pendingChange_ = false;
}

void TDataSet::SetDatabaseCodePage(int value) {
  if (!IsSupportedCodePage(value)) throw EDatabaseError(Format("Unsupported code page %d", value));
  codePage_ = value;
}

void TDataSet::SetDataSetField(TDataSetField* value) {
  if (value == dataSetField_) return;
  if (Active()) throw EDatabaseError(Prefix() + "Cannot perform this operation on an open dataset");
  if (value && value->nested_ && value->nested_ != this)
    throw EDatabaseError("Field '" + value->FieldName() + "' already shows another dataset");
  if (dataSetField_) dataSetField_->nested_ = nullptr;
  dataSetField_ = value;
  if (value) value->nested_ = this;
}

void TDataSet::DataEvent(TDataEvent event, TField* field) {
  if (ControlsDisabled() && event != deUpdateRecord && event != deCheckBrowseMode && event != deFocusControl) {
    if (event != deUpdateState) pendingChange_ = true;
    return;
  }
  NotifyLinks(event, field);
}

void TDataSet::NotifyLinks(TDataEvent event, TField* field) {
  const std::vector<TDataSource*> sources = sources_;
  for (TDataSource* s : sources) s->DataEvent(event, field);
}

// ---------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* value) {
  if (value == dataSet_) return;
  if (dataSet_) {
    auto& s = dataSet_->sources_;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    dataSet_->RemoveFreeNotification(this);
  }
  dataSet_ = value;
  if (value) {
    value->sources_.push_back(this);
    value->FreeNotification(this);
  }
  DataEvent(deUpdateState, nullptr);
}

void TDataSource::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->UpdateState();
}

TDataSetState TDataSource::State() const {
  return dataSet_ && enabled_ ? dataSet_->State() : dsInactive;
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component == dataSet_) {
    dataSet_ = nullptr;
    DataEvent(deUpdateState, nullptr);
  }
  TComponent::Notification(component, operation);
}

void TDataSource::AddLink(TDataLink* link) { links_.push_back(link); }

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TDataSource::DataEvent(TDataEvent event, TField* field) {
  if (event == deUpdateState) {
    const TDataSetState s = State();
    if (s != lastState_) {
      lastState_ = s;
      if (OnStateChange) OnStateChange(this);
    }
    for (TDataLink* l : std::vector<TDataLink*>(links_)) l->UpdateState();
    return;
  }
  if (!enabled_) return;
  if (event == deUpdateRecord && OnUpdateData) OnUpdateData(this);
  if (OnDataChange && (event == deFieldChange || event == deRecordChange || event == deDataSetChange ||
                       event == deDataSetScroll || event == deLayoutChange))
    OnDataChange(this, event == deFieldChange ? field : nullptr);
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->DataEvent(event, field);
}

// ---------------------------------------------------------------------------
// TDataLink

TDataLink::TDataLink() = default;

TDataLink::~TDataLink() {
  if (source_) source_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* value) {
  if (value == source_) return;
  if (source_) source_->RemoveLink(this);
  source_ = value;
  if (value) value->AddLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const { return source_ ? source_->DataSet() : nullptr; }

void TDataLink::UpdateState() {
  const bool active = source_ && source_->Enabled() && DataSet() && DataSet()->Active();
  if (active != active_) {
    active_ = active;
    ActiveChanged();
  }
  const bool editing = active_ && !ReadOnly && IsEditState(DataSet()->State());
  if (editing != editing_) {
    editing_ = editing;
    modified_ = false;
    EditingChanged();
  }
}

bool TDataLink::Edit() {
  if (!ReadOnly && active_ && DataSet()->State() == dsBrowse) DataSet()->Edit();
  return editing_;
}

void TDataLink::UpdateRecord() {
  if (!modified_ || updating_) return;
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
  modified_ = false;
}

void TDataLink::DataEvent(TDataEvent event, TField* field) {
  switch (event) {
    case deUpdateState: UpdateState(); break;
    case deFieldChange: case deRecordChange:
      if (!updating_) RecordChanged(field);
      break;
    case deDataSetChange: DataSetChanged(); break;
    case deDataSetScroll: DataSetScrolled(); break;
    case deLayoutChange: LayoutChanged(); break;
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(field); break;
    default: break;
  }
}

void TFieldDataLink::SetFieldName(const std::string& value) {
  fieldName_ = value;
  UpdateField();
}

bool TFieldDataLink::CanModify() const {
  return !ReadOnly && field_ && !field_->ReadOnly() && DataSet() && DataSet()->CanModify();
}

void TFieldDataLink::UpdateField() {
  field_ = Active() && !fieldName_.empty() ? DataSet()->FindField(fieldName_) : nullptr;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::RecordChanged(TField* field) {
  if ((field == nullptr || field == field_) && OnDataChange) OnDataChange();
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::UpdateData() {
  if (OnUpdateData) OnUpdateData();
}

// ---------------------------------------------------------------------------
// Published members

PMV21_PUBLISHED(TField) {
  b.Property("FieldName", &TField::FieldName, &TField::SetFieldName);
  b.Property("FieldKind", &TField::FieldKind, &TField::SetFieldKind);
  b.Property("DataType", &TField::DataType);
  b.Property("DisplayLabel", &TField::DisplayLabel, &TField::SetDisplayLabel);
  b.Property("DisplayWidth", &TField::DisplayWidth, &TField::SetDisplayWidth);
  b.Property("Visible", &TField::Visible, &TField::SetVisible);
  b.Property("ReadOnly", &TField::ReadOnly, &TField::SetReadOnly);
  b.Property("Required", &TField::Required, &TField::SetRequired);
  b.Property("Size", &TField::Size, &TField::SetSize);
  b.Property("Index", &TField::Index, &TField::SetIndex);
  b.Property("EditMask", &TField::EditMask, &TField::SetEditMask);
  b.Property("Alignment", &TField::Alignment, &TField::SetAlignment);
  b.Property("DataSet", &TField::DataSet, &TField::SetDataSet);
  b.Property("KeyFields", &TField::KeyFields);
  b.Property("LookupKeyFields", &TField::LookupKeyFields);
  b.Property("LookupResultField", &TField::LookupResultField);
  b.Property("LookupDataSet", &TField::LookupDataSet);
  b.Event("OnGetText", &TField::OnGetText);
  b.Event("OnSetText", &TField::OnSetText);
  b.Event("OnValidate", &TField::OnValidate);
  b.Event("OnChange", &TField::OnChange);
}

PMV21_PUBLISHED(TStringField) {}
PMV21_PUBLISHED(TWideStringField) {}
PMV21_PUBLISHED(TNumericField) {
  b.Property("DisplayFormat", &TField::DisplayFormat, &TField::SetDisplayFormat);
  b.Property("EditFormat", &TField::EditFormat, &TField::SetEditFormat);
}
PMV21_PUBLISHED(TIntegerField) {
  b.Property("MinValue", &TIntegerField::MinValue);
  b.Property("MaxValue", &TIntegerField::MaxValue);
}
PMV21_PUBLISHED(TSmallintField) {}
PMV21_PUBLISHED(TWordField) {}
PMV21_PUBLISHED(TAutoIncField) {}
PMV21_PUBLISHED(TLargeintField) {}
PMV21_PUBLISHED(TFloatField) { b.Property("Currency", &TFloatField::Currency); }
PMV21_PUBLISHED(TCurrencyField) {}
PMV21_PUBLISHED(TBCDField) { b.Property("Precision", &TBCDField::Precision); }
PMV21_PUBLISHED(TBooleanField) {
  b.Property("DisplayValues", &TBooleanField::DisplayValues, &TBooleanField::SetDisplayValues);
}
PMV21_PUBLISHED(TDateTimeField) {
  b.Property("DisplayFormat", &TField::DisplayFormat, &TField::SetDisplayFormat);
}
PMV21_PUBLISHED(TDateField) {}
PMV21_PUBLISHED(TTimeField) {}
PMV21_PUBLISHED(TBlobField) {}
PMV21_PUBLISHED(TMemoField) {}
PMV21_PUBLISHED(TBytesField) {}
PMV21_PUBLISHED(TVarBytesField) {}
PMV21_PUBLISHED(TDataSetField) {}

PMV21_PUBLISHED(TDataSet) {
  b.Property("Active", &TDataSet::Active, &TDataSet::SetActive);
  b.Property("AutoCalcFields", &TDataSet::AutoCalcFields);
  b.Event("BeforeOpen", &TDataSet::BeforeOpen);
  b.Event("AfterOpen", &TDataSet::AfterOpen);
  b.Event("BeforeClose", &TDataSet::BeforeClose);
  b.Event("AfterClose", &TDataSet::AfterClose);
  b.Event("BeforeInsert", &TDataSet::BeforeInsert);
  b.Event("AfterInsert", &TDataSet::AfterInsert);
  b.Event("BeforeEdit", &TDataSet::BeforeEdit);
  b.Event("AfterEdit", &TDataSet::AfterEdit);
  b.Event("BeforePost", &TDataSet::BeforePost);
  b.Event("AfterPost", &TDataSet::AfterPost);
  b.Event("BeforeCancel", &TDataSet::BeforeCancel);
  b.Event("AfterCancel", &TDataSet::AfterCancel);
  b.Event("BeforeDelete", &TDataSet::BeforeDelete);
  b.Event("AfterDelete", &TDataSet::AfterDelete);
  b.Event("BeforeScroll", &TDataSet::BeforeScroll);
  b.Event("AfterScroll", &TDataSet::AfterScroll);
  b.Event("OnNewRecord", &TDataSet::OnNewRecord);
  b.Event("OnCalcFields", &TDataSet::OnCalcFields);
  b.Event("OnPostError", &TDataSet::OnPostError);
  b.Event("OnEditError", &TDataSet::OnEditError);
  b.Event("OnDeleteError", &TDataSet::OnDeleteError);
}

PMV21_PUBLISHED(TDataSource) {
  b.Property("DataSet", &TDataSource::DataSet, &TDataSource::SetDataSet);
  b.Property("Enabled", &TDataSource::Enabled, &TDataSource::SetEnabled);
  b.Event("OnDataChange", &TDataSource::OnDataChange);
  b.Event("OnStateChange", &TDataSource::OnStateChange);
  b.Event("OnUpdateData", &TDataSource::OnUpdateData);
}
