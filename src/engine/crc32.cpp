/*
 * Computes the CRC one byte at a time, using a 256-entry table built at compile time.
 */
#include "engine/crc32.h"

#include <array>

namespace melotir {

namespace {

constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // Eight shifts carry a whole byte through the polynomial, so the update needs one lookup
        // per byte.
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = makeTable();

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::int32_t n) {
    if (data == nullptr || n <= 0) return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Undoes the previous call's final inversion; from 0 it gives the starting value 0xFFFFFFFF.
    std::uint32_t c = ~crc;
    for (std::int32_t i = 0; i < n; ++i) c = (c >> 8) ^ kTable[(c ^ bytes[i]) & 0xFFu];
    return ~c;
}

}  // namespace melotir
