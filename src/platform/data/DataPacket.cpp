/*
 * Converts between the typed packet structs and the one-dimensional Variant arrays that carry them
 * to and from a provider, and wraps automation objects as providers. Each Encode function builds
 * nested arrays from a struct. Each Decode function checks the tag, the array shapes and the
 * element types, then fills the struct. Every rejection goes through one helper that throws
 * EDataPacketError with a message. Row values are only checked for count when decoding;
 * PacketValueAs converts each value when the reader stores it.
 */
#include "platform/data/DataPacket.h"

#include <cmath>
#include <limits>

#include "platform/sys/SysUtils.h"
#include "platform/variant/Automation.h"

// The interface's virtual destructor is defined here, in a single translation unit.
IProviderServer::~IProviderServer() = default;

namespace {

// Every check below reports failure through this helper, so callers only ever catch
// EDataPacketError for a malformed structure.
[[noreturn]] void Bad(const std::string& what) { throw EDataPacketError(what); }

bool IsArray1(const Variant& v) { return v.IsArray() && v.DimCount() == 1; }

// Works for any low bound; an array created with bounds 0..-1 counts 0.
int Count(const Variant& array) { return array.HighBound() - array.LowBound() + 1; }

// i is a zero-based offset from the low bound, so arrays whose low bound is not 0 are read the
// same way.
const Variant& Elem(const Variant& array, int i) { return array.At(array.LowBound() + i); }

// A Boolean is accepted where a number is expected; text is refused before any conversion is
// tried.
int IntElem(const Variant& array, int i, const char* what) {
  const Variant& v = Elem(array, i);
  if (!v.IsNumeric() && v.Type() != VarType::Boolean) Bad(Format("%s is not a number", what));
  return v.AsInteger();
}

std::string TextElem(const Variant& array, int i, const char* what) {
  const Variant& v = Elem(array, i);
  if (!v.IsText()) Bad(Format("%s is not a text", what));
  return v.AsString();
}

// minCount is a lower bound, so longer arrays pass, e.g. a data packet needs at least 4 elements.
void CheckTag(const Variant& v, const char* tag, const char* what, int minCount) {
  if (!IsArray1(v) || Count(v) < minCount) Bad(Format("%s is not an array of %d elements", what, minCount));
  const Variant& t = Elem(v, 0);
  if (!t.IsText() || t.AsString() != tag) Bad(Format("%s does not start with the tag %s", what, tag));
}

// Empty stands for "no rows" and becomes a real array with bounds 0..-1, so later loops see a
// count of 0 rather than a shape error.
Variant RowsOrEmptyArray(Variant rows) {
  if (rows.IsEmpty()) return Variant::CreateArray(0, -1);
  return rows;
}

// The element count must match exactly. Field descriptors may carry extra elements, but rows may
// not.
void CheckRow(const Variant& row, size_t fieldCount, const char* what) {
  if (!IsArray1(row) || Count(row) != static_cast<int>(fieldCount))
    Bad(Format("%s does not hold one value for each of the %d fields", what,
               static_cast<int>(fieldCount)));
}

// Upper bound for the ordinal checks in FieldTypeName and DecodeMetaData; it has to name the
// enum's last value when types are appended.
const TFieldType kLastFieldType = ftDataSet;

}  // namespace

const char* FieldTypeName(TFieldType type) {
  // Indexed by enum ordinal, so the order of the names must follow the enum declaration.
  static const char* const names[] = {
      "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord",      "ftBoolean", "ftFloat",
      "ftCurrency", "ftBCD",   "ftDate",     "ftTime",    "ftDateTime",  "ftBytes",   "ftVarBytes",
      "ftAutoInc", "ftBlob",   "ftMemo",     "ftFixedChar", "ftWideString", "ftLargeint", "ftDataSet"};
  const int i = static_cast<int>(type);
  return i >= 0 && i <= kLastFieldType ? names[i] : "ftUnknown";
}

// Bytes and blobs count as text because their raw bytes travel in a text value.
bool IsTextFieldType(TFieldType type) {
  switch (type) {
    case ftString: case ftFixedChar: case ftWideString: case ftMemo:
    case ftBytes: case ftVarBytes: case ftBlob:
      return true;
    default:
      return false;
  }
}

TPacketField PacketField(std::string name, TFieldType type, int size, int flags) {
  TPacketField f;
  f.Name = std::move(name);
  f.DataType = type;
  f.Size = size;
  f.Flags = flags;
  return f;
}

// Recurses for ftDataSet fields so nested metadata sits in element 6; other fields get Empty
// there. No fields gives an empty array, not Empty.
Variant EncodeMetaData(const TPacketMetaData& fields) {
  Variant result = Variant::CreateArray(0, static_cast<int>(fields.size()) - 1);
  for (size_t i = 0; i < fields.size(); ++i) {
    const TPacketField& f = fields[i];
    result.SetAt(static_cast<int>(i),
                 Variant::ArrayOf({Variant(f.Name), Variant(static_cast<int>(f.DataType)), Variant(f.Size),
                                   Variant(f.Flags), Variant(f.Precision), Variant(f.Scale),
                                   f.DataType == ftDataSet ? EncodeMetaData(f.Children) : Variant()}));
  }
  return result;
}

// Decodes recursively and rejects a descriptor with fewer than 6 elements, a missing name, an
// unknown type or a negative size. Precision, scale and flags are read but not range-checked, and
// elements after the ones used are ignored.
TPacketMetaData DecodeMetaData(const Variant& metadata) {
  if (!IsArray1(metadata)) Bad("The metadata is not an array of field descriptors");
  TPacketMetaData fields;
  const int n = Count(metadata);
  fields.reserve(n);
  for (int i = 0; i < n; ++i) {
    const Variant& d = Elem(metadata, i);
    if (!IsArray1(d) || Count(d) < 6) Bad(Format("Field descriptor %d is not an array of 6 or more elements", i));
    TPacketField f;
    f.Name = TextElem(d, 0, "A field name");
    if (f.Name.empty()) Bad(Format("Field descriptor %d has no name", i));
    const int type = IntElem(d, 1, "A field type");
    // Ordinal 0 (ftUnknown) is refused as well, so a decoded field always has a concrete type.
    if (type <= ftUnknown || type > kLastFieldType)
      Bad(Format("Field %s has the unknown type %d", f.Name.c_str(), type));
    f.DataType = static_cast<TFieldType>(type);
    f.Size = IntElem(d, 2, "A field size");
    f.Flags = IntElem(d, 3, "Field flags");
    f.Precision = IntElem(d, 4, "A field precision");
    f.Scale = IntElem(d, 5, "A field scale");
    if (f.Size < 0) Bad(Format("Field %s has a negative size", f.Name.c_str()));
    if (f.DataType == ftDataSet) {
      if (Count(d) < 7) Bad(Format("Nested field %s has no metadata", f.Name.c_str()));
      f.Children = DecodeMetaData(Elem(d, 6));
    }
    // Names are compared with SameText against every earlier field, so "ID" after "id" is a
    // duplicate. The check is quadratic in the field count.
    for (const TPacketField& other : fields)
      if (SameText(other.Name, f.Name)) Bad(Format("Field %s appears twice", f.Name.c_str()));
    fields.push_back(std::move(f));
  }
  return fields;
}

// The const overload copies the rows and hands the copy to the rvalue overload, so both share one
// checking path.
Variant EncodeDataPacket(const TPacketMetaData& fields, const Variant& rows, bool more) {
  return EncodeDataPacket(fields, Variant(rows), more);
}

Variant EncodeDataPacket(const TPacketMetaData& fields, Variant&& rows, bool more) {
  Variant r = RowsOrEmptyArray(std::move(rows));
  if (!IsArray1(r)) Bad("The rows of a packet are not an array");
  // Only shapes are checked here; values are stored as given, without conversion to the field
  // types.
  for (int i = 0; i < Count(r); ++i) CheckRow(Elem(r, i), fields.size(), "A row of the packet");
  std::vector<Variant> packet;
  packet.reserve(4);
  packet.emplace_back(kDataPacketTag);
  packet.push_back(EncodeMetaData(fields));
  packet.push_back(std::move(r));
  packet.emplace_back(more);
  return Variant::ArrayOf(std::move(packet));
}

TDataPacket DecodeDataPacket(const Variant& packet) {
  CheckTag(packet, kDataPacketTag, "The data packet", 4);
  TDataPacket result;
  result.Fields = DecodeMetaData(Elem(packet, 1));
  // Rows are left unconverted; a reader calls PacketValueAs for each value it stores.
  result.Rows = RowsOrEmptyArray(Elem(packet, 2));
  if (!IsArray1(result.Rows)) Bad("The rows of the packet are not an array");
  for (int i = 0; i < Count(result.Rows); ++i)
    CheckRow(Elem(result.Rows, i), result.Fields.size(), "A row of the packet");
  const Variant& more = Elem(packet, 3);
  // Unlike the committed flag of an apply answer, a number is accepted here and converted to
  // Boolean.
  if (more.Type() != VarType::Boolean && !more.IsNumeric()) Bad("The more flag of the packet is not a Boolean");
  result.More = more.AsBoolean();
  return result;
}

Variant PacketValueAs(const TPacketField& field, const Variant& value) {
  if (value.IsNull() || value.IsEmpty()) return Variant::Null();
  // Declared to return Variant, so each case can write "return bad();" even though Bad always
  // throws.
  auto bad = [&]() -> Variant {
    Bad(Format("The value %s of type %s does not fit field %s (%s)", VarToStr(value).c_str(),
               VarTypeName(value.Type()), field.Name.c_str(), FieldTypeName(field.DataType)));
  };
  // A Date counts as numeric here, so for example a date can be stored in an ftFloat field as its
  // serial.
  const bool numeric = value.IsNumeric() || value.Type() == VarType::Date;
  try {
    switch (field.DataType) {
      case ftString: case ftFixedChar: case ftWideString: case ftMemo:
      case ftBytes: case ftVarBytes: case ftBlob:
        if (!value.IsText()) return bad();
        return value;
      case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: {
        if (!numeric) return bad();
        const double d = value.AsDouble();
        // Fractions are refused rather than rounded: 3.0 gives 3, 2.5 is an error.
        if (d != std::floor(d)) return bad();
        const int64_t i = value.AsInt64();
        int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
        // Ranges by type: ftSmallint is -32768..32767, ftWord is 0..65535, and the others use the
        // 32-bit range. For example 70000 into ftWord, or -1 into ftWord, is an error.
        if (field.DataType == ftSmallint) lo = -32768, hi = 32767;
        if (field.DataType == ftWord) lo = 0, hi = 65535;
        if (i < lo || i > hi) return bad();
        return Variant(static_cast<int>(i));
      }
      case ftLargeint:
        if (!numeric || value.AsDouble() != std::floor(value.AsDouble())) return bad();
        return Variant(value.AsInt64());
      case ftFloat:
        if (!numeric) return bad();
        return Variant(value.AsDouble());
      case ftCurrency: case ftBCD:
        if (!numeric) return bad();
        return Variant(value.AsCurrency());
      case ftBoolean:
        // This check uses IsNumeric, not the flag above, so a Date is refused for a Boolean field.
        if (value.Type() != VarType::Boolean && !value.IsNumeric()) return bad();
        return Variant(value.AsBoolean());
      case ftDate: case ftTime: case ftDateTime:
        if (!numeric) return bad();
        return Variant::FromDateTime(value.AsDateTime());
      case ftDataSet:
        // The nested rows are passed on without checking their shape against Children.
        if (!value.IsArray()) return bad();
        return value;
      default:
        return bad();
    }
  } catch (const EVariantError&) {
    return bad();
  }
}

Variant EncodeDelta(const TDelta& delta) {
  // Built from whole element lists (not written element by element), so that
  // the arrays stay shared when the delta is copied or decoded.
  std::vector<Variant> changes;
  changes.reserve(delta.Changes.size());
  // Each change becomes [row id, kind, old, new]. The old and new values are written as stored,
  // without a check against the field count.
  for (const TDeltaChange& c : delta.Changes)
    changes.push_back(Variant::ArrayOf(
        {Variant(static_cast<int64_t>(c.RowId)), Variant(static_cast<int>(c.Kind)), c.OldValues, c.NewValues}));
  return Variant::ArrayOf({Variant(kDeltaTag), EncodeMetaData(delta.Fields), Variant::ArrayOf(changes)});
}

// Old values are checked only for changes that are not inserts, and new values only for changes
// that are not deletes. So an insert's element 2 and a delete's element 3 may hold anything.
TDelta DecodeDelta(const Variant& delta) {
  CheckTag(delta, kDeltaTag, "The delta", 3);
  TDelta result;
  result.Fields = DecodeMetaData(Elem(delta, 1));
  const Variant& changes = Elem(delta, 2);
  if (!IsArray1(changes)) Bad("The changes of the delta are not an array");
  const int n = Count(changes);
  result.Changes.reserve(n);
  for (int i = 0; i < n; ++i) {
    const Variant& e = Elem(changes, i);
    if (!IsArray1(e) || Count(e) < 4) Bad(Format("Change %d of the delta is not an array of 4 elements", i));
    TDeltaChange c;
    const Variant& id = Elem(e, 0);
    if (!id.IsNumeric()) Bad(Format("Change %d has no row identity", i));
    c.RowId = id.AsInt64();
    const int kind = IntElem(e, 1, "A change kind");
    // Only ordinals 0 to 2 are accepted.
    if (kind < ukModify || kind > ukDelete) Bad(Format("Change %d has the unknown kind %d", i, kind));
    c.Kind = static_cast<TUpdateKind>(kind);
    c.OldValues = Elem(e, 2);
    c.NewValues = Elem(e, 3);
    if (c.Kind != ukInsert) CheckRow(c.OldValues, result.Fields.size(), "The original values of a change");
    if (c.Kind != ukDelete) CheckRow(c.NewValues, result.Fields.size(), "The new values of a change");
    result.Changes.push_back(std::move(c));
  }
  return result;
}

Variant EncodeApplyResult(const TApplyResult& result) {
  // The error list is always an array, possibly empty. The refreshed list stays Empty when there
  // is nothing to refresh.
  Variant errors = Variant::CreateArray(0, static_cast<int>(result.Errors.size()) - 1);
  for (size_t i = 0; i < result.Errors.size(); ++i) {
    const TApplyError& e = result.Errors[i];
    errors.SetAt(static_cast<int>(i),
        Variant::ArrayOf({Variant(static_cast<int64_t>(e.RowId)), Variant(e.ErrorCode),
                          Variant(e.Message), Variant(e.Context), e.CurrentValues}));
  }
  Variant refreshed;
  if (!result.Refreshed.empty()) {
    refreshed = Variant::CreateArray(0, static_cast<int>(result.Refreshed.size()) - 1);
    for (size_t i = 0; i < result.Refreshed.size(); ++i)
      refreshed.SetAt(static_cast<int>(i), Variant::ArrayOf({Variant(static_cast<int64_t>(result.Refreshed[i].first)),
                                                             result.Refreshed[i].second}));
  }
  return Variant::ArrayOf({Variant(result.ErrorCount), errors, refreshed, Variant(result.Committed)});
}

// The error and refreshed lists may each be Empty. Error messages and contexts are read through
// VarToStr, whatever their type. The committed flag must be a real Boolean.
TApplyResult DecodeApplyResult(const Variant& answer) {
  if (!IsArray1(answer) || Count(answer) < 4) Bad("The apply answer is not an array of 4 elements");
  TApplyResult result;
  result.ErrorCount = IntElem(answer, 0, "The error count");
  const Variant& errors = Elem(answer, 1);
  if (!errors.IsEmpty()) {
    if (!IsArray1(errors)) Bad("The errors of the apply answer are not an array");
    for (int i = 0; i < Count(errors); ++i) {
      const Variant& e = Elem(errors, i);
      if (!IsArray1(e) || Count(e) < 5) Bad(Format("Row error %d is not an array of 5 elements", i));
      TApplyError err;
      if (!Elem(e, 0).IsNumeric()) Bad(Format("Row error %d has no row identity", i));
      err.RowId = Elem(e, 0).AsInt64();
      err.ErrorCode = IntElem(e, 1, "An error code");
      err.Message = VarToStr(Elem(e, 2));
      err.Context = VarToStr(Elem(e, 3));
      err.CurrentValues = Elem(e, 4);
      result.Errors.push_back(std::move(err));
    }
  }
  const Variant& refreshed = Elem(answer, 2);
  if (!refreshed.IsEmpty()) {
    if (!IsArray1(refreshed)) Bad("The refreshed rows of the apply answer are not an array");
    for (int i = 0; i < Count(refreshed); ++i) {
      const Variant& r = Elem(refreshed, i);
      if (!IsArray1(r) || Count(r) < 2 || !Elem(r, 0).IsNumeric())
        Bad(Format("Refreshed row %d is not [row id, values]", i));
      result.Refreshed.emplace_back(Elem(r, 0).AsInt64(), Elem(r, 1));
    }
  }
  const Variant& committed = Elem(answer, 3);
  if (committed.Type() != VarType::Boolean) Bad("The committed flag of the apply answer is not a Boolean");
  result.Committed = committed.AsBoolean();
  // The count is raised to at least the number of listed errors: a count of 1 with 3 listed errors
  // decodes as 3. A larger count is kept.
  if (result.ErrorCount < static_cast<int>(result.Errors.size()))
    result.ErrorCount = static_cast<int>(result.Errors.size());
  return result;
}

Variant EncodeDataRequest(const std::string& condition, const std::string& order) {
  return Variant::ArrayOf({Variant(condition), Variant(order)});
}

void DecodeDataRequest(const Variant& request, std::string& condition, std::string& order) {
  if (!IsArray1(request) || Count(request) != 2) Bad("The data request is not an array [condition, order]");
  const Variant& c = Elem(request, 0);
  const Variant& o = Elem(request, 1);
  // Null and Empty pass as well and are read through VarToStr; anything else, such as a number, is
  // refused.
  if (!(c.IsText() || c.IsEmpty() || c.IsNull()) || !(o.IsText() || o.IsEmpty() || o.IsNull()))
    Bad("The condition and the order of a data request must be texts");
  condition = VarToStr(c);
  order = VarToStr(o);
}

namespace {

// Forwards each interface call, by member name, to the wrapped automation object and returns its
// answer undecoded.
class TAutomationProviderServer : public IProviderServer {
 public:
  explicit TAutomationProviderServer(Variant object) : object_(std::move(object)) {}

  std::vector<std::string> GetProviderNames() override {
    Variant names = OleCall(object_, "ProviderNames");
    std::vector<std::string> result;
    // An answer that is not an array gives an empty list instead of an error.
    if (names.IsArray())
      for (int i = names.LowBound(); i <= names.HighBound(); ++i) result.push_back(VarToStr(names.At(i)));
    return result;
  }
  Variant DataRequest(const std::string& provider, const Variant& data) override {
    return OleCall(object_, "ProviderDataRequest", {Variant(provider), data});
  }
  Variant GetRecords(const std::string& provider, int count, int options) override {
    return OleCall(object_, "ProviderGetRecords", {Variant(provider), Variant(count), Variant(options)});
  }
  Variant ApplyUpdates(const std::string& provider, const Variant& delta, int maxErrors) override {
    return OleCall(object_, "ProviderApplyUpdates", {Variant(provider), delta, Variant(maxErrors)});
  }

 private:
  Variant object_;
};

}  // namespace

// Returns nullptr when the variant holds no object or a null one. An object that already
// implements IProviderServer is returned itself; any other object gets the adapter.
std::shared_ptr<IProviderServer> ProviderServerOf(const Variant& automationObject) {
  if (!automationObject.IsObject()) return nullptr;
  AutomationPtr obj = automationObject.AsObject();
  if (!obj) return nullptr;
  if (auto direct = std::dynamic_pointer_cast<IProviderServer>(obj)) return direct;
  return std::make_shared<TAutomationProviderServer>(automationObject);
}
