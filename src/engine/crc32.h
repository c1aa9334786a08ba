#pragma once
// The CRC-32 that protects the SD card data file: the reflected polynomial
// 0xEDB88320 with initial value and final inversion (the CRC of zlib and PNG).

#include <cstdint>

namespace melotir {

// Continues a CRC over n more bytes: Crc32Update(0, A) is the CRC of A, and
// Crc32Update(Crc32Update(0, A), B) the CRC of A followed by B. No data or
// n <= 0 gives 0, not the incoming value: callers that need the running value
// must not call it with nothing.
std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::int32_t n);

}  // namespace melotir
