#include <gtest/gtest.h>

#include <random>

#include "platform/net/VariantCodec.h"
#include "platform/variant/Automation.h"

namespace {

Variant Sample() {
  Variant grid = Variant::CreateArray(1, 2, -1, 0);
  grid.At(1, -1) = "a";
  grid.At(1, 0) = 1.5;
  grid.At(2, -1) = Variant::Null();
  grid.At(2, 0) = Variant::ArrayOf({int16_t{3}, Variant()});
  return Variant::ArrayOf({Variant(), Variant::Null(), int16_t{-7}, 123456, int64_t{1} << 40, 3.25,
                           Currency{123456789}, Variant::FromDateTime(45000.5), true, false,
                           "产品成本 O'Brien", std::string("nul\0inside", 10), Variant::CreateArray(5, 4),
                           grid});
}

}  // namespace

TEST(VariantCodec, EveryTypeComesBackWithTypeAndBounds) {
  Variant original = Sample();
  Variant copy = DecodeVariant(EncodeVariant(original));
  EXPECT_TRUE(copy == original);
  ASSERT_EQ(copy.HighBound(), original.HighBound());
  for (int i = 0; i <= original.HighBound(); ++i)
    EXPECT_EQ(copy.At(i).Type(), original.At(i).Type()) << i;
  const Variant& grid = copy.At(13);
  EXPECT_EQ(grid.DimCount(), 2);
  EXPECT_EQ(grid.LowBound(2), -1);
  EXPECT_EQ(grid.At(2, 0).At(0).Type(), VarType::SmallInt);
  EXPECT_EQ(copy.At(12).HighBound() - copy.At(12).LowBound() + 1, 0);
  EXPECT_EQ(copy.At(11).AsString().size(), 10u);
}

TEST(VariantCodec, RefusesMalformedData) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"unknown type", std::string("\x63", 1)},
      {"short integer", std::string("\x03\x01\x02", 3)},
      {"Boolean 2", std::string("\x08\x02", 2)},
      {"text longer than data", std::string("\x09\xff\xff\xff\x7f" "abc", 8)},
      {"trailing bytes", std::string("\x00\x00", 2)},
      {"three dimensions", std::string("\x0a\x03", 2)},
      {"reversed bounds", std::string("\x0a\x01\x05\x00\x00\x00\x01\x00\x00\x00", 10)},
      // 2^31 elements claimed, none there: refused before any allocation.
      {"huge array", std::string("\x0a\x01\x00\x00\x00\x80\xff\xff\xff\x7f", 10)},
      {"huge grid", std::string("\x0a\x02\x00\x00\x00\x00\xff\xff\x00\x00\x00\x00\x00\x00\xff\xff\x00\x00", 18)},
  };
  for (const auto& c : cases) EXPECT_THROW(DecodeVariant(c.bytes), EWireError) << c.name;

  // Nesting beyond the limit.
  std::string deep;
  for (int i = 0; i <= kMaxVariantDepth + 1; ++i) deep += std::string("\x0a\x01\x00\x00\x00\x00\x00\x00\x00\x00", 10);
  deep += '\0';
  EXPECT_THROW(DecodeVariant(deep), EWireError);
}

// A value takes sizeof(Variant) once decoded, each array element too, a text
// its bytes besides: the bound on that memory holds at its last byte, and a
// message is refused before its arrays are made.
TEST(VariantCodec, TheBoundOnMemoryHoldsToTheByte) {
  constexpr size_t V = sizeof(Variant);
  struct Case {
    const char* name;
    Variant value;
    size_t memory;
  } cases[] = {
      {"integer", 7, V},
      {"text", "abcdef", V + 6},
      {"list", Variant::ArrayOf({Variant(), "ab"}), 3 * V + 2},
      {"grid", Variant::CreateArray(0, 1, 5, 7), 7 * V},
      {"nested", Variant::ArrayOf({Variant::ArrayOf({1, "xyz"}), Variant::Null()}), 5 * V + 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = EncodeVariant(c.value);
    EXPECT_TRUE(DecodeVariant(bytes, c.memory) == c.value);
    EXPECT_THROW(DecodeVariant(bytes, c.memory - 1), EWireError);
  }
  // Sixteen million empty elements: 16 MiB of data, 1.3 GiB once made.
  std::string empties("\x0a\x01\x00\x00\x00\x00\xff\xff\xff\x00", 10);
  empties.resize(empties.size() + (size_t{1} << 24), '\0');
  EXPECT_THROW(DecodeVariant(empties, size_t{256} << 20), EWireError);
}

TEST(VariantCodec, ObjectsDoNotTravel) {
  class Dummy : public TAutomationObject {};
  EXPECT_THROW(EncodeVariant(Variant(AutomationPtr(std::make_shared<Dummy>()))), EWireError);
}

// Random and cut-short buffers, from a fixed seed: each either decodes or
// raises EWireError; nothing else may happen.
TEST(VariantCodec, FuzzedBuffersDecodeOrRaiseWireErrors) {
  std::mt19937 random(20261212u);
  std::string valid = EncodeVariant(Sample());
  int decoded = 0, refused = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    switch (round % 3) {
      case 0:  // a valid buffer cut short
        bytes = valid.substr(0, random() % valid.size());
        break;
      case 1: {  // a valid buffer with bytes flipped
        bytes = valid;
        int flips = 1 + random() % 4;
        for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] = static_cast<char>(random());
        break;
      }
      default: {  // noise
        bytes.resize(random() % 64);
        for (auto& b : bytes) b = static_cast<char>(random() % 12);
        break;
      }
    }
    try {
      DecodeVariant(bytes);
      ++decoded;
    } catch (const EWireError&) {
      ++refused;
    }
  }
  EXPECT_GT(refused, 10000);
  EXPECT_GT(decoded, 0);
}
