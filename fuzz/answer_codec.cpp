// The frame and answer coding: any bytes taken as an answer, and any data
// coded as a frame. A coded frame passes its check and no longer passes once
// one byte of it is changed; an answer that passes its check decodes to
// values that code back to exactly its bytes; values code to an answer that
// decodes back to them.

#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "link/frame_codec.h"

using namespace melotir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const int at = input.number(0, 255);
    const std::uint8_t change = static_cast<std::uint8_t>(input.byte() | 1);
    const std::string rest = input.rest();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(rest.data());
    const int n = static_cast<int>(std::min<std::size_t>(rest.size(), 1024));

    // Whatever arrives as an answer.
    if (n >= kAnswerWireSize && CheckFrame(bytes, kAnswerWireSize)) {
        const ControllerAnswer answer = decodeAnswer(bytes);
        const auto wire = encodeAnswer(answer);
        fuzz::require(std::memcmp(wire.data(), bytes, kAnswerWireSize) == 0,
                      "a checked answer does not code back to its own bytes");
    }
    if (n > 0 && n % 2 == 0 && CheckFrame(bytes, n)) {
        for (int i = 0; i < n / 2; ++i)
            fuzz::require(bytes[n / 2 + i] == frameCheckByte(bytes[i]), "a frame passed with a wrong check byte");
    }

    // Data coded as a frame.
    if (n > 0) {
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(2 * n));
        fuzz::require(EncodeFrame(bytes, n, frame.data()) == 2 * n, "a frame of the wrong length");
        fuzz::require(std::memcmp(frame.data(), bytes, static_cast<std::size_t>(n)) == 0,
                      "a frame does not start with its data");
        fuzz::require(CheckFrame(frame.data(), 2 * n), "a coded frame fails its check");
        const auto where = static_cast<std::size_t>(at % (2 * n));
        frame[where] ^= change;
        fuzz::require(!CheckFrame(frame.data(), 2 * n), "a frame with a changed byte passes its check");
        fuzz::require(!CheckFrame(frame.data(), 2 * n - 1), "a frame of odd length passes its check");
    }

    // Values coded as an answer.
    if (n >= kAnswerDataSize) {
        ControllerAnswer values;
        values.code = bytes[0];
        values.status = bytes[1];
        std::memcpy(&values.executedCount, bytes + 2, 4);
        values.xyShift = bytes[6];
        const auto wire = encodeAnswer(values);
        fuzz::require(CheckFrame(wire.data(), kAnswerWireSize), "a coded answer fails its check");
        const ControllerAnswer back = decodeAnswer(wire.data());
        fuzz::require(back.code == values.code && back.status == values.status &&
                          back.executedCount == values.executedCount && back.xyShift == values.xyShift,
                      "an answer does not decode to the values it was coded from");
    }
    return 0;
}
