#pragma once
// The main window's session data: the picture and its engraving size, the
// tone tables, the job converted last, the picture history and the
// operator's options. Plain data: the window reads and writes it, and the
// availability rule is computed from it and the job controller's JobStatus
// (shell/job_status.h), which holds the sending part of the record.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/tone_bounds.h"
#include "shell/job_status.h"
#include "tones/tone_settings.h"

namespace melotir {

// sessionState values. The record keeps 0 or 1 by the picture; 2 is what a
// front end reads while the controller sends a job (SessionStateOf).
enum SessionState : std::int32_t {
    kNoPicture = 0,
    kPictureLoaded = 1,
    kSending = 2,
};

// The picture type: which tone table and which transport mode a job uses.
enum PictureType : int {
    kPortraitPicture = 0,
    kTextPicture = 1,
};

inline constexpr int kHistorySize = 9;

// The check items of the menus; only the first four are kept in History.ini.
struct MainOptions {
    bool autoStart = false;      // "Автостарт при включении питания"
    bool autoGravStart = false;  // "Автостарт гравировки"
    bool checkContur = false;    // "Проверить контур гравировки"
    bool returnToStart = false;  // "Вернуться к началу"
    bool powerOffOn = false;     // "Отключение питания компьютера"
};

struct MainState {
    std::int32_t sessionState = kNoPicture;
    bool pictureShown = false;
    std::int32_t heightMm = 0;
    std::int32_t widthMm = 0;
    float heightPerWidth = 0.0f;
    float widthPerHeight = 0.0f;
    bool lastEditedHeight = false;
    std::array<bool, 2> toneTableReady{false, false};  // by PictureType
    ToneSettings toneSettings{};
    std::string picturePath;
    std::int32_t widthCorrection = 0;
    std::int32_t heightCorrection = 0;
    GrayPalette grayPalette{};
    SegToneBounds segToneBounds{};
    // The converted job's command stream; empty when there is none, and
    // handed over to the send session when the job is sent. Its size may be
    // checked against commandLength but the length is what a job reports.
    std::vector<std::uint8_t> commandBuffer;
    std::int32_t commandLength = 0;
    std::int32_t historyCount = 0;
    std::int32_t historyFirst = 0;
    std::array<std::string, kHistorySize> historyPaths{};
    std::int32_t powerLossLimitMs = 0;
    std::string defaultToneFile;

    // Beyond the record of the original window: the picture type chosen in the
    // (hidden) type selector, and the check items.
    int pictureType = kPortraitPicture;
    MainOptions options{};
};

// sessionState as the front ends know it: 2 while a job is being sent.
inline std::int32_t SessionStateOf(const MainState& state, const JobStatus& job) {
    return job.sending ? kSending : state.sessionState;
}

// Releases the job: no buffer, length 0.
inline void ReleaseJob(MainState& state) {
    state.commandBuffer.clear();
    state.commandBuffer.shrink_to_fit();
    state.commandLength = 0;
}

}  // namespace melotir
