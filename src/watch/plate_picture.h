#pragma once
// The plate of a job as a PNG for the status page: what is already engraved
// in its grays, what is still to come faintly, at most 800 pixels on its
// longer side. Drawn from the job's own commands (the stream replay's rules)
// up to the executed count, a piece at a time: each new picture draws only
// the commands executed since the last one. Without Qt: the PNG is written
// here, its pixels compressed with zlib.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/stream_replay.h"
#include "link/transport_job.h"

namespace melotir::watch {

// An 8-bit RGB picture as a PNG file.
std::string EncodePng(const std::vector<std::uint8_t>& rgb, std::int32_t width, std::int32_t height);

class PlatePicture {
public:
    static constexpr std::int32_t kMaxSide = 800;

    // The PNG of `job` with its first `executed` commands engraved; a small
    // empty plate when there is no job.
    std::string png(const SharedJob& job, std::int64_t executed);

    // The grid the job covers, in dots (from the head's whole way).
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }

private:
    SharedJob job_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    HeadPoint origin_;  // where the job's head starts, on the drawing's grid
    std::vector<std::uint8_t> planned_;  // the whole job's tones
    std::vector<std::uint8_t> done_;     // the executed part's tones; kNotYet elsewhere
    std::int64_t drawn_ = 0;             // commands drawn into done_
    HeadPoint head_;

    void begin(const SharedJob& job);
};

}  // namespace melotir::watch
