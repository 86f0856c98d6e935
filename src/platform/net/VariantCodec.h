#pragma once
// Binary encoding of Variant values for the wire.
//
// Every value is a type byte followed by its payload, little-endian:
//   0 unassigned, 1 null                          (no payload)
//   2 16-bit, 3 32-bit, 4 64-bit integer          (2, 4, 8 bytes)
//   5 double, 7 date-time serial                  (8 bytes, IEEE 754)
//   6 currency                                    (8 bytes, scaled by 10000)
//   8 Boolean                                     (1 byte, 0 or 1)
//   9 text                                        (32-bit length, UTF-8 bytes)
//   10 array                                      (1 byte dimensions, 1 or 2;
//        per dimension 32-bit low and high bound; then the elements, the last
//        index running fastest)
// Objects cannot be sent. Decoding checks every length against the bytes
// that are there, so a hostile or truncated buffer raises EWireError and never
// makes a large allocation. A decoded value takes more memory than its bytes
// (up to sizeof(Variant), 80 bytes, for an element of one byte); a bound on
// that memory is checked before each array or text is made.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Exceptions.h"
#include "platform/net/MemoryBudget.h"
#include "platform/variant/Variant.h"

PMV21_DECLARE_EXCEPTION(EWireError, Exception);

// Appends the encoding of value to out. EWireError for an object.
void EncodeVariant(const Variant& value, std::string& out);
std::string EncodeVariant(const Variant& value);

// Decodes one value that must fill the whole buffer. EWireError when the
// buffer is malformed, truncated, longer than the value, nested deeper than
// kMaxVariantDepth, or when the values would take more than maxMemory bytes:
// sizeof(Variant) for the value and for every array element, and the bytes of
// every text.
Variant DecodeVariant(std::string_view data, size_t maxMemory = SIZE_MAX);

// The same, the memory beyond kUnsharedMessageMemory also taken from the
// budget shared with other connections as the values are made: EMemoryBusy
// when the budget has no more. What was taken stays taken (*taken) until the
// caller gives it back; after an exception nothing is.
Variant DecodeVariant(std::string_view data, size_t maxMemory, net::TMemoryBudget* shared, size_t* taken);

// The memory a decoded message may take without the shared budget: small
// messages always go through.
inline constexpr size_t kUnsharedMessageMemory = size_t{1} << 20;

inline constexpr int kMaxVariantDepth = 32;
