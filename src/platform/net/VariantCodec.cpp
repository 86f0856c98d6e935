/*
 * Encodes a Variant into a tagged little-endian byte string and decodes it back, refusing
 * malformed data and bounding the memory a decoded value may take. Each value is a one-byte tag
 * and its data; arrays carry their dimension count and bounds, then their elements in order, the
 * second index running fastest. Decoding charges every string and array against a per-message
 * limit and, beyond kUnsharedMessageMemory, against a shared budget; what was taken goes back when
 * the Reader ends unless the caller takes it over through the taken out-parameter.
 */
#include "platform/net/VariantCodec.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// These tag values are the wire format both sides read; changing one breaks exchange with a peer
// that uses the old value.
enum Tag : uint8_t {
  kEmpty = 0,
  kNull = 1,
  kSmallInt = 2,
  kInteger = 3,
  kInt64 = 4,
  kDouble = 5,
  kCurrency = 6,
  kDate = 7,
  kBoolean = 8,
  kString = 9,
  kArray = 10,
};

template <typename T>
void Put(std::string& out, T value) {
  // The wire is little-endian, as every machine we build for.
  static_assert(std::endian::native == std::endian::little);
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// Lists up to this long are built from their elements in place; a longer
// one goes through CreateArray, which refuses it.
constexpr int64_t kMaxDirectElements = int64_t{1} << 20;

// The shared memory a decoding takes at once at least, so that a large
// message does not go to the budget for every element.
constexpr size_t kSharedChunk = size_t{1} << 20;

class Reader {
 public:
  Reader(std::string_view data, size_t maxMemory, net::TMemoryBudget* shared)
      : data_(data), maxMemory_(maxMemory), shared_(shared) {}
  // Whatever of the shared budget is still held goes back here, after a throw too; KeepTaken
  // empties taken_ so that a successful decode leaves it with the caller.
  ~Reader() {
    if (shared_ && taken_ > 0) shared_->Give(taken_);
  }

  size_t Remaining() const { return data_.size() - pos_; }

  // Counts bytes of memory the values take; EWireError past the bound,
  // EMemoryBusy when the shared budget has no room; before the memory is
  // taken.
  void Charge(size_t bytes) {
    // Written as a subtraction so a huge byte count cannot wrap used_ past the limit; used_ never
    // exceeds maxMemory_.
    if (bytes > maxMemory_ - used_)
      throw EWireError("The message would take more than " + std::to_string(maxMemory_) + " bytes of memory");
    used_ += bytes;
    // The first kUnsharedMessageMemory bytes of a message cost the shared budget nothing, and
    // memory already taken ahead covers later charges.
    if (!shared_ || used_ <= kUnsharedMessageMemory || used_ - kUnsharedMessageMemory <= taken_) return;
    const size_t need = used_ - kUnsharedMessageMemory - taken_;
    // Takes at least kSharedChunk at once: when 10 bytes go past what was taken, 1 MiB is asked
    // for, and only if that is refused the 10 bytes alone.
    const size_t ahead = std::max(need, kSharedChunk);
    if (shared_->Take(ahead)) {
      taken_ += ahead;
    } else if (ahead != need && shared_->Take(need)) {
      taken_ += need;
    } else {
      throw EMemoryBusy("The server has no memory for more messages now (" + std::to_string(shared_->Limit()) +
                        " bytes for every connection's messages together): send it again in a moment");
    }
  }
  // Hands what was taken of the shared budget over to the caller.
  size_t KeepTaken() {
    size_t taken = taken_;
    taken_ = 0;
    return taken;
  }

  template <typename T>
  T Get() {
    if (Remaining() < sizeof(T)) throw EWireError("The value ends before its data");
    T value;
    std::memcpy(&value, data_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return value;
  }

  std::string Bytes(size_t count) {
    if (Remaining() < count) throw EWireError("A text is longer than the data that holds it");
    std::string text(data_.substr(pos_, count));
    pos_ += count;
    return text;
  }

  // depth counts array nesting; the top value is depth 0.
  Variant Value(int depth) {
    if (depth > kMaxVariantDepth) throw EWireError("Arrays are nested too deeply");
    uint8_t tag = Get<uint8_t>();
    switch (tag) {
      case kEmpty:
        return Variant();
      case kNull:
        return Variant::Null();
      case kSmallInt:
        return Variant(Get<int16_t>());
      case kInteger:
        return Variant(static_cast<int>(Get<int32_t>()));
      case kInt64:
        return Variant(Get<int64_t>());
      case kDouble:
        return Variant(Get<double>());
      case kCurrency:
        return Variant(Currency{Get<int64_t>()});
      case kDate:
        return Variant::FromDateTime(Get<double>());
      case kBoolean: {
        uint8_t b = Get<uint8_t>();
        if (b > 1) throw EWireError("A Boolean is neither 0 nor 1");
        return Variant(b == 1);
      }
      case kString: {
        uint32_t size = Get<uint32_t>();
        // Checked before Charge, so a length beyond the data is a wire error and no memory is
        // counted for it.
        if (size > Remaining()) throw EWireError("A text is longer than the data that holds it");
        Charge(size);
        return Variant(Bytes(size));
      }
      case kArray:
        return Array(depth);
      default:
        throw EWireError("Unknown value type " + std::to_string(tag));
    }
  }

 private:
  // Element count of low..high; every element needs at least one byte, so a
  // count larger than the data left cannot be genuine.
  int64_t Count(int32_t low, int32_t high) {
    // Computed in 64 bits: bounds INT32_MIN..INT32_MAX give 2^32, and high = low - 1 gives an
    // empty array of 0.
    int64_t count = static_cast<int64_t>(high) - low + 1;
    if (count < 0) throw EWireError("An array has reversed bounds");
    return count;
  }

  Variant Array(int depth) {
    uint8_t dims = Get<uint8_t>();
    if (dims != 1 && dims != 2) throw EWireError("An array has " + std::to_string(dims) + " dimensions");
    int32_t low1 = Get<int32_t>();
    int32_t high1 = Get<int32_t>();
    int64_t count1 = Count(low1, high1);
    if (dims == 1) {
      // Rejected before Charge and reserve, so a forged count cannot claim memory the data could
      // never fill.
      if (count1 > static_cast<int64_t>(Remaining())) throw EWireError("An array is longer than its data");
      Charge(static_cast<size_t>(count1) * sizeof(Variant));
      if (low1 == 0 && count1 <= kMaxDirectElements) {
        // The usual list: its elements go straight into place.
        std::vector<Variant> items;
        items.reserve(static_cast<size_t>(count1));
        for (int64_t i = 0; i < count1; ++i) items.push_back(Value(depth + 1));
        return Variant::ArrayOf(std::move(items));
      }
      // Reached when low1 is not 0 or the list is longer than kMaxDirectElements; SetAt places
      // each element at its own index.
      Variant v = Variant::CreateArray(low1, high1);
      for (int64_t i = 0; i < count1; ++i) v.SetAt(low1 + static_cast<int>(i), Value(depth + 1));
      return v;
    }
    int32_t low2 = Get<int32_t>();
    int32_t high2 = Get<int32_t>();
    int64_t count2 = Count(low2, high2);
    // Both counts may be near 2^32: their product would not fit.
    const int64_t left = static_cast<int64_t>(Remaining());
    // With 150 bytes left, 10 by 20 is refused since 20 > 150 / 10 = 15, while 10 by 15 passes
    // with a product of 150.
    if (count1 > left || (count1 > 0 && count2 > left / count1))
      throw EWireError("An array is longer than its data");
    // The product is at most the bytes left, so it fits in 64 bits before being scaled by
    // sizeof(Variant).
    Charge(static_cast<size_t>(count1 * count2) * sizeof(Variant));
    Variant v = Variant::CreateArray(low1, high1, low2, high2);
    for (int64_t i = 0; i < count1; ++i)
      for (int64_t j = 0; j < count2; ++j)
        v.SetAt(low1 + static_cast<int>(i), low2 + static_cast<int>(j), Value(depth + 1));
    return v;
  }

  std::string_view data_;
  size_t pos_ = 0;
  size_t maxMemory_;
  size_t used_ = 0;
  net::TMemoryBudget* shared_;
  size_t taken_ = 0;  // of shared_
};

// Mirrors Reader::Value tag for tag and refuses nesting past the same depth.
void Encode(const Variant& value, std::string& out, int depth) {
  if (depth > kMaxVariantDepth) throw EWireError("Arrays are nested too deeply to send");
  switch (value.Type()) {
    case VarType::Empty:
      out += static_cast<char>(kEmpty);
      break;
    case VarType::Null:
      out += static_cast<char>(kNull);
      break;
    case VarType::SmallInt:
      out += static_cast<char>(kSmallInt);
      Put<int16_t>(out, value.AsSmallInt());
      break;
    case VarType::Integer:
      out += static_cast<char>(kInteger);
      Put<int32_t>(out, value.AsInteger());
      break;
    case VarType::Int64:
      out += static_cast<char>(kInt64);
      Put<int64_t>(out, value.AsInt64());
      break;
    case VarType::Double:
      out += static_cast<char>(kDouble);
      Put<double>(out, value.AsDouble());
      break;
    case VarType::Currency:
      out += static_cast<char>(kCurrency);
      Put<int64_t>(out, value.AsCurrency().scaled);
      break;
    case VarType::Date:
      out += static_cast<char>(kDate);
      Put<double>(out, value.AsDateTime());
      break;
    case VarType::Boolean:
      out += static_cast<char>(kBoolean);
      out += static_cast<char>(value.AsBoolean() ? 1 : 0);
      break;
    case VarType::String: {
      const std::string_view text = value.TextView();
      // The length field is 32 bits; a longer text is refused before its tag is written.
      if (text.size() > UINT32_MAX) throw EWireError("A text is too long to send");
      out += static_cast<char>(kString);
      Put<uint32_t>(out, static_cast<uint32_t>(text.size()));
      out += text;
      break;
    }
    case VarType::Array: {
      int dims = value.DimCount();
      out += static_cast<char>(kArray);
      out += static_cast<char>(dims);
      // Bounds go as 32-bit values; a two-dimensional array writes its second pair after the
      // first, then the elements with the second index running fastest, as Reader::Array reads
      // them.
      int low1 = value.LowBound(1), high1 = value.HighBound(1);
      Put<int32_t>(out, low1);
      Put<int32_t>(out, high1);
      if (dims == 1) {
        for (int i = low1; i <= high1; ++i) Encode(value.At(i), out, depth + 1);
      } else {
        int low2 = value.LowBound(2), high2 = value.HighBound(2);
        Put<int32_t>(out, low2);
        Put<int32_t>(out, high2);
        for (int i = low1; i <= high1; ++i)
          for (int j = low2; j <= high2; ++j) Encode(value.At(i, j), out, depth + 1);
      }
      break;
    }
    case VarType::Dispatch:
      // Objects have no wire form; the whole encoding fails, leaving out partly written.
      throw EWireError("An automation object cannot be sent over the connection");
  }
}

}  // namespace

void EncodeVariant(const Variant& value, std::string& out) { Encode(value, out, 0); }

std::string EncodeVariant(const Variant& value) {
  std::string out;
  Encode(value, out, 0);
  return out;
}

Variant DecodeVariant(std::string_view data, size_t maxMemory) { return DecodeVariant(data, maxMemory, nullptr, nullptr); }

// sizeof(Variant) is charged for the top value itself, so even an empty value counts. Variant
// errors raised while building arrays come out as EWireError with the same message.
Variant DecodeVariant(std::string_view data, size_t maxMemory, net::TMemoryBudget* shared, size_t* taken) {
  Reader reader(data, maxMemory, shared);
  Variant value;
  try {
    reader.Charge(sizeof(Variant));
    value = reader.Value(0);
  } catch (const EVariantError& e) {
    throw EWireError(e.Message());
  }
  // A valid value followed by extra bytes is refused as a whole.
  if (reader.Remaining() != 0) throw EWireError("Data follows the value");
  // With taken null, the shared memory goes back when reader ends; otherwise the caller holds it
  // and has to give it back.
  if (taken) *taken = reader.KeepTaken();
  return value;
}
