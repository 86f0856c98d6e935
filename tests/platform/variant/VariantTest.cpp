#include "platform/variant/Variant.h"

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"

TEST(VariantArray, BasicSmoke) {
  Variant a = Variant::CreateArray(5, 7);
  a.At(5) = 1;
  EXPECT_EQ(a.At(5).AsInteger(), 1);
  EXPECT_THROW(a.At(8), EVariantError);
}
