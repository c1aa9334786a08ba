/*
 * Builds and checks the line's frames, data bytes first and their check bytes behind them, and
 * converts a ControllerAnswer to and from the 7 data bytes of an answer frame. decodeAnswer does
 * not look at the check bytes, so CheckFrame has to come first.
 */
#include "link/frame_codec.h"

namespace melotir {

int EncodeFrame(const std::uint8_t* data, int n, std::uint8_t* output) {
    for (int i = 0; i < n; ++i) {
        output[i] = data[i];
        // For A7 the halves swap to 7A, which inverts to 85.
        output[n + i] = frameCheckByte(data[i]);
    }
    return 2 * n;
}

bool CheckFrame(const std::uint8_t* buffer, int length) {
    if (length <= 0 || length % 2 != 0) return false;
    const int half = length / 2;
    for (int i = 0; i < half; ++i) {
        if (buffer[half + i] != frameCheckByte(buffer[i])) return false;
    }
    return true;
}

ControllerAnswer decodeAnswer(const std::uint8_t* data) {
    ControllerAnswer answer;
    answer.code = data[0];
    answer.status = data[1];
    // Low byte first: 01 02 00 00 gives 513. Each byte is widened before its shift, since 0x80 or
    // more moved up 24 places would not fit a signed int.
    answer.executedCount = static_cast<std::uint32_t>(data[2]) |
                           (static_cast<std::uint32_t>(data[3]) << 8) |
                           (static_cast<std::uint32_t>(data[4]) << 16) |
                           (static_cast<std::uint32_t>(data[5]) << 24);
    answer.xyShift = data[6];
    return answer;
}

std::array<std::uint8_t, kAnswerWireSize> encodeAnswer(const ControllerAnswer& answer) {
    const std::uint8_t data[kAnswerDataSize] = {
        answer.code,
        answer.status,
        static_cast<std::uint8_t>(answer.executedCount & 0xFF),
        static_cast<std::uint8_t>((answer.executedCount >> 8) & 0xFF),
        static_cast<std::uint8_t>((answer.executedCount >> 16) & 0xFF),
        static_cast<std::uint8_t>((answer.executedCount >> 24) & 0xFF),
        answer.xyShift,
    };
    std::array<std::uint8_t, kAnswerWireSize> wire{};
    EncodeFrame(data, kAnswerDataSize, wire.data());
    return wire;
}

}  // namespace melotir
