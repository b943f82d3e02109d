// Little-endian coding of the numbers in file headers and pages.
#include "engine/base/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace fidora {
namespace {

// PutU16 stores 0xBEEF as EF BE, and PutU32 at offset 2 stores 0x12345678 as 78 56 34 12, so all
// six bytes are set and each Get reads back only its own slice.
TEST(ByteOrder, PutsLowByteFirstAndReadsBack) {
  std::array<uint8_t, 6> b{};
  PutU16(b.data(), 0xBEEF);
  PutU32(b.data() + 2, 0x12345678u);
  EXPECT_EQ(b, (std::array<uint8_t, 6>{0xEF, 0xBE, 0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(GetU16(b.data()), 0xBEEF);
  EXPECT_EQ(GetU32(b.data() + 2), 0x12345678u);
}

// Each value puts a single bit at a byte edge, or is zero or all ones, so a shift or sign slip in
// either width would show.
TEST(ByteOrder, HighBitsAndExtremesSurviveTheRoundTrip) {
  for (const uint32_t v : {0u, 1u, 0x80u, 0x8000u, 0x80000000u, 0xFFFFFFFFu}) {
    std::array<uint8_t, 4> b{};
    PutU32(b.data(), v);
    EXPECT_EQ(GetU32(b.data()), v);
    PutU16(b.data(), static_cast<uint16_t>(v));
    EXPECT_EQ(GetU16(b.data()), static_cast<uint16_t>(v));
    // b is reused: PutU32 set byte 2 to v >> 16, and PutU16 must leave it as it was.
    EXPECT_EQ(b[2], static_cast<uint8_t>(v >> 16)) << "PutU16 writes two bytes only";
  }
}

}  // namespace
}  // namespace fidora
