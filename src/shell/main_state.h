#pragma once
// The main window's session data: the picture and its engraving size, the
// tone tables, the finished job, the state of sending as its notices tell it
// (the port, the thread and the flags belong to the send session), the
// picture history and the operator's options. Plain data: the window reads and writes it, the
// availability rule and the status texts are computed from it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/tone_bounds.h"
#include "tones/tone_settings.h"

namespace melotir {

// sessionState values.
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

// Where a job being sent stands, as its notices tell. The numbers are the
// phases' own; 3 was never used.
enum class SendPhase : std::int32_t {
    Idle = 0,         // nothing is being sent
    ToneTable = 1,    // waiting for the machine to take the tone table
    Data = 2,         // commands are going out
    AllExecuted = 4,  // every command executed; the end-of-job frame is not yet taken
    Finished = 5,     // the machine has taken the end of the job
};

// What the link picture of the status bar shows; the window draws one
// picture for each.
enum class LinkState {
    Idle,               // no job
    Sending,            // frames are taken
    Waiting,            // the machine asks to wait
    ErrorAfterSending,  // trouble while frames were being taken
    Error,              // trouble while waiting or before
};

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
    std::int32_t sentBytes = 0;
    SendPhase sendPhase = SendPhase::Idle;
    LinkState linkState = LinkState::Idle;
    std::int32_t errorCount = 0;
    std::int32_t historyCount = 0;
    std::int32_t historyFirst = 0;
    std::array<std::string, kHistorySize> historyPaths{};
    bool externalPowerOn = true;
    std::int32_t powerLossLimitMs = 0;
    std::int32_t powerLossLeftMs = 0;
    std::uint8_t startXYShift = 0;
    std::int32_t sendStartSeconds = 0;
    // The machine reported its power and is ready: the send session lets its
    // thread go on while this holds.
    bool machinePowered = false;
    std::string defaultToneFile;

    // Beyond the record of the original window: the picture type chosen in the
    // (hidden) type selector, and the check items.
    int pictureType = kPortraitPicture;
    MainOptions options{};

    // What the operator is told around sending beyond the original record:
    // the transport is reopening a port that failed (till the next notice);
    // how the last job ended (till the next starts); and a restart file of
    // an interrupted job waits to be resumed from the menu.
    bool linkDown = false;
    struct JobEnd {
        bool known = false;
        bool finished = false;  // the machine took the end of the job; else broken off
        std::int64_t executed = 0;
        std::int64_t total = 0;
    } lastJobEnd;
    bool interruptedJobWaits = false;
};

// Releases the job: no buffer, length 0.
inline void ReleaseJob(MainState& state) {
    state.commandBuffer.clear();
    state.commandBuffer.shrink_to_fit();
    state.commandLength = 0;
}

}  // namespace melotir
