#pragma once
// Small builders shared by the engine tests: grids written as rows of tones,
// command lists written as bytes, and reading a stream back out of a record.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/command_stream.h"

namespace melotir::test {

using Bytes = std::vector<std::uint8_t>;

// A record whose first pass has produced the given grid (rows of tones).
inline TGrawerWork workWithGrid(const std::vector<std::vector<int>>& rows) {
    TGrawerWork work;
    work.MaxRealY = static_cast<std::int32_t>(rows.size());
    work.MaxRealX = rows.empty() ? 0 : static_cast<std::int32_t>(rows[0].size());
    for (const auto& row : rows)
        for (int tone : row) work.Buf1.push_back(static_cast<std::uint8_t>(tone));
    return work;
}

// A record of an empty grid of the given size, for driving the writers.
inline TGrawerWork workOfSize(std::int32_t width, std::int32_t height) {
    TGrawerWork work;
    work.MaxRealX = width;
    work.MaxRealY = height;
    return work;
}

inline Bytes commands(std::initializer_list<std::initializer_list<int>> list) {
    Bytes out;
    for (const auto& command : list)
        for (int b : command) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

inline Bytes repeat(const Bytes& command, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), command.begin(), command.end());
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bytes written so far, without taking them from the record.
inline Bytes written(const TGrawerWork& work) {
    return Bytes(work.pCmdBuf.begin(), work.pCmdBuf.begin() + work.nCmdLen);
}

// One row down and one row up: the Y steps every raster pass is made of.
inline const Bytes kStepDown = commands({{0xFF, 0x00, 0x01, 0x01, 0x00}});
inline const Bytes kStepUp = commands({{0xFF, 0x00, 0x03, 0x01, 0x00}});

// Hexadecimal, five bytes to a command, for readable failure output.
inline std::string hex(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) out += (i % 5 == 0) ? " | " : " ";
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace melotir::test
