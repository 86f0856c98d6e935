/*
 * Converts values for every field type before they reach the dataset and formats them back as
 * text. TField holds a field's settings and reads or writes its value through its dataset;
 * settings that change the layout throw while that dataset is open. Each value written goes
 * through the field class's Convert, which turns text, numbers or other variants into the stored
 * type. Convert also checks the value's range, length or code page, and throws EConvertError or
 * EDatabaseError when the value does not fit. FieldClassOf chooses the field class for a data
 * type, and the published blocks at the end register each class's properties and events by name.
 */
#include "platform/data/DB.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Published.h"
#include "platform/data/DBPrivate.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/SysUtils.h"

using dbprivate::Family;

namespace {

// True when every byte is below 0x80, so the text takes the same number of bytes in any code page
// the checks below use.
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
  // Both the old and the new dataset must be closed, because moving a field changes both datasets'
  // field lists.
  if ((dataSet_ && dataSet_->Active()) || (value && value->Active()))
    throw EDatabaseError("Cannot perform this operation on an open dataset");
  // The new dataset is joined before the old one is left, so if AddField throws the field stays
  // where it was.
  if (value) value->AddField(this);  // may refuse a duplicate name
  if (dataSet_) dataSet_->RemoveField(this);
  dataSet_ = value;
}

void TField::SetFieldName(const std::string& value) {
  if (dataSet_) {
    if (dataSet_->Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
    TField* other = dataSet_->FindField(value);
    // The field itself is skipped, so setting a field's own name again does not throw.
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
  // Text fields are as wide as their Size, and 20 when Size is 0.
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
  // A field that is not in its dataset's list gets the list's length, not -1.
  return static_cast<int>(std::find(f.begin(), f.end(), this) - f.begin());
}

void TField::SetIndex(int value) {
  if (dataSet_) dataSet_->MoveField(this, value);
}

Variant TField::Value() const {
  // Null when there is no dataset, no buffer slot (bufferIndex_ below 0) or a closed dataset.
  if (!dataSet_ || bufferIndex_ < 0 || !dataSet_->Active()) return Variant::Null();
  return dataSet_->BufferValue(bufferIndex_);
}

void TField::SetValue(const Variant& value) {
  if (!dataSet_) throw EDatabaseError("Field '" + DisplayLabel() + "' has no dataset");
  if (!dataSet_->Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
  // The field class's Convert runs first, so a value that fails to convert or fit throws before
  // the dataset's buffer changes.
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
    // An array value is a nested dataset's data, shown by a fixed placeholder instead of its
    // contents.
    case VarType::Array: return "(DataSet)";
    default: return VarToStr(v);
  }
}

void TField::SetAsString(const std::string& value) { SetValue(Variant(value)); }

// The field's value read as T: the null value's answer when it is null, an
// EConvertError naming the field when it does not convert.
template <class T, class Read>
T TField::ReadAs(T whenNull, const char* what, Read read) const {
  // Only EVariantError becomes a conversion error; a null value gives the typed default without
  // calling read.
  const Variant v = Value();
  if (v.IsNull()) return whenNull;
  try {
    return read(v);
  } catch (const EVariantError&) {
    // ConvertError always throws, so the end of the function is never reached.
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
    // The event takes a non-const field, while this method is const.
    OnGetText(const_cast<TField*>(this), text, displayText);
    return text;
  }
  return GetText(displayText);
}

std::string TField::GetText(bool) const { return AsString(); }

Variant TField::Convert(const Variant& value) const {
  // The base class keeps every non-empty value as given; Empty is stored as Null.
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
  // The dataset is not set yet during construction, so the open-dataset check in SetSize cannot
  // throw here.
  SetSize(20);
}

bool TStringField::Fits(const std::string& value) const {
  if (Size() <= 0) return true;
  // If the text's own byte count fits, it fits in any case.
  if (value.size() <= static_cast<size_t>(Size())) return true;  // never longer in a code page
  // ASCII text takes the same number of bytes in the code page, so a longer one can never fit.
  if (IsAscii(value)) return false;
  // With no dataset the fixed default code page is used; the same choice is made in Convert.
  const int cp = DataSet() ? DataSet()->DatabaseCodePage() : 936;
  // Non-ASCII text longer than Size in its own bytes may still fit once it is measured in the
  // database code page, so that length decides.
  return CodePageLength(value, cp) <= Size();
}

void TStringField::SetAsString(const std::string& value) { SetValue(Variant(value)); }

// Turns the value into text, then checks that the code page can hold each character, and then
// checks the length. For example, with Size 5, "abcdef" throws "6 bytes, at most 5".
Variant TStringField::Convert(const Variant& value) const {
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  std::string text;
  if (value.IsText()) text = value.AsString();
  else if (value.Type() == VarType::Boolean) text = value.AsBoolean() ? "True" : "False";
  else if (value.Type() == VarType::Double) text = FloatToStr(value.AsDouble());
  else if (value.IsArray() || value.IsObject()) ConvertError("(array)", "text");
  else text = VarToStr(value);
  const int cp = DataSet() ? DataSet()->DatabaseCodePage() : 936;
  // The unmappable-character check runs only for non-ASCII text, because ASCII text never fails
  // it.
  if (!IsAscii(text)) {
    const std::string bad = FirstUnmappable(text, cp);
    // FirstUnmappable gives an empty string when each character maps; otherwise it gives the first
    // character that does not map, which is named in the error.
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
  // Display text uses DisplayFormat. Edit text uses EditFormat and falls back to DisplayFormat
  // when EditFormat is empty, so a field with only DisplayFormat edits in that format.
  std::string format = displayText || EditFormat().empty() ? DisplayFormat() : EditFormat();
  // With no format the plain AsString text is used.
  if (format.empty()) return AsString();
  return FormatFloat(format, AsFloat());
}

TIntegerField::TIntegerField(TComponent* owner) : TNumericField(owner) { SetDataType(ftInteger); SetSize(0); }

Variant TIntegerField::Convert(const Variant& value) const {
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  int64_t i = 0;
  // Text is parsed as a whole integer, so "1.5" is refused. Blank or whitespace-only text becomes
  // Null.
  if (value.IsText()) {
    const std::string text = Trim(value.AsString());
    if (text.empty()) return Variant::Null();
    if (!TryStrToInt64(text, i)) ConvertError(value.AsString(), "integer");
  } else {
    try {
      const double d = value.AsDouble();
      // The bound keeps llround inside the int64 range; NaN, infinities and larger magnitudes are
      // refused.
      if (!std::isfinite(d) || std::fabs(d) > 9.2e18) ConvertError(VarToStr(value), "integer");
      // Numbers round half away from zero, so 1.5 becomes 2 and -2.5 becomes -3.
      i = static_cast<int64_t>(std::llround(d));
    } catch (const EVariantError&) {
      ConvertError(VarToStr(value), "integer");
    }
  }
  int64_t lo = low_, hi = high_;
  // A nonzero MinValue or MaxValue replaces both bounds of the type's range; only when both are
  // zero does the type's own range apply. For example, a TSmallintField with MinValue 1 and
  // MaxValue 10 refuses 50.
  if (MinValue != 0 || MaxValue != 0) lo = MinValue, hi = MaxValue;
  if (i < lo || i > hi)
    throw EDatabaseError(Format("%lld is not a valid value for field '%s'. The allowed range is %lld to %lld",
                                static_cast<long long>(i), DisplayLabel().c_str(),
                                static_cast<long long>(lo), static_cast<long long>(hi)));
  // The value is stored as an int once it passes the range check.
  return Variant(static_cast<int>(i));
}

TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftSmallint);
  // The range is enforced by TIntegerField::Convert unless MinValue or MaxValue is set.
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

// Unlike TIntegerField, no range is checked: text must parse as int64, and other values go through
// AsInt64.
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

// Shared by the float and BCD fields. Blank text sets isNull and gives 0. Any text that does not
// parse, and any non-finite number, goes to fail, which must throw (FloatFail does). The final
// return is reached only if fail returns.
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
    // Text that parses to an infinity or NaN is refused as well.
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
  // Values are still stored as doubles by TFloatField::Convert; Currency only marks the field as a
  // money value.
  Currency = true;
}

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner) { SetDataType(ftBCD); SetSize(4); }

Variant TBCDField::Convert(const Variant& value) const {
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  // A Currency value is kept as it is, so it never passes through a double and loses digits.
  if (value.Type() == VarType::Currency) return value;
  bool isNull = false;
  const double d = NumberOf(this, value, isNull, FloatFail);
  if (isNull) return Variant::Null();
  try {
    // A double that Currency cannot hold raises EVariantError, which is reported as a floating
    // point conversion error.
    return Variant(::Currency::FromDouble(d));
  } catch (const EVariantError&) {
    FloatFail(this, VarToStr(value));
  }
}

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) { SetDataType(ftBoolean); }

// The text before ';' is shown for true and the text after it for false: "Yes;No" gives Yes and
// No, "Yes" gives Yes and an empty false text, and ";" or "" gives True and False.
void TBooleanField::SetDisplayValues(const std::string& value) {
  const size_t semi = value.find(';');
  std::string t = semi == std::string::npos ? value : value.substr(0, semi);
  std::string f = semi == std::string::npos ? std::string() : value.substr(semi + 1);
  if (t.empty() && f.empty()) t = "True", f = "False";
  displayValues_ = value;
  trueText_ = t;
  falseText_ = f;
  // Changed sends a layout change, so linked controls redraw with the new texts.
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
    // The configured texts and the words True and False are each accepted. The true text is tested
    // first, so if both texts are the same, that text means true.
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
  // DisplayFormat applies only to display text; edit text always uses the fixed format for the
  // type, so what is edited parses back.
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
      // Slashes become dashes, so text in the yyyy/mm/dd edit format parses like yyyy-mm-dd.
      for (char& c : text)
        if (c == '/') c = '-';
      d = Variant(text).AsDateTime();
    } else {
      d = value.AsDateTime();
    }
  } catch (const Exception&) {
    ConvertError(VarToStr(value), DataType() == ftDate ? "date" : DataType() == ftTime ? "time" : "date and time");
  }
  // A date field keeps only the date part and a time field keeps only the time part, whatever the
  // input held.
  if (DataType() == ftDate) d = DateOf(d);
  if (DataType() == ftTime) d = TimeOf(d);
  return Variant::FromDateTime(d);
}

TDateField::TDateField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftDate); }
TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftTime); }

TBlobField::TBlobField(TComponent* owner) : TField(owner) { SetDataType(ftBlob); SetSize(0); }

Variant TBlobField::Convert(const Variant& value) const {
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  // Arrays and objects are refused; any other value is stored as its text.
  if (value.IsArray() || value.IsObject()) ConvertError("(array)", "text");
  return Variant(VarToStr(value));
}

TMemoField::TMemoField(TComponent* owner) : TBlobField(owner) { SetDataType(ftMemo); }

TBytesField::TBytesField(TComponent* owner) : TField(owner) { SetDataType(ftBytes); SetSize(16); }

Variant TBytesField::Convert(const Variant& value) const {
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  // Only text is accepted as bytes; the length limit counts raw bytes, and Size 0 means no limit.
  // TVarBytesField uses the same check.
  if (!value.IsText()) ConvertError(VarToStr(value), "bytes");
  if (Size() > 0 && value.AsString().size() > static_cast<size_t>(Size()))
    throw EDatabaseError(Format("Value too long for field '%s': at most %d bytes", DisplayLabel().c_str(), Size()));
  return value;
}

TVarBytesField::TVarBytesField(TComponent* owner) : TBytesField(owner) { SetDataType(ftVarBytes); }

TDataSetField::TDataSetField(TComponent* owner) : TField(owner) { SetDataType(ftDataSet); SetSize(0); }

TDataSetField::~TDataSetField() {
  // Clears the nested dataset's pointer back to this field, so it does not point at a destroyed
  // field.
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
    // Fixed-length text uses the same class as ordinary text; a type not listed here throws.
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
// Published members

PMV21_PUBLISHED(TField) {
  // Registers the published names for property access and streaming. Properties given only a
  // getter, such as DataType and the lookup settings, have no setter here.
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
  // MinValue and MaxValue are plain members; their meaning is set by TIntegerField::Convert.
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
