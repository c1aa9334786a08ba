/*
 * Keeps the recent pictures in two separate stores. The paths form a ring in MainState:
 * historyFirst is the slot of the most recent one, and older ones follow at falling indexes,
 * wrapping from 0 to historyCount - 1. The engraving sizes live in the settings file as a plain
 * list, most recent first, which each call loads afresh and RememberPictureSize rewrites whole.
 * Neither store updates the other.
 */
#include "shell/picture_history.h"

#include <algorithm>
#include <cstdio>

#include "common/profile_file.h"
#include "shell/settings.h"

namespace melotir {
namespace {

// The ring index one place older in display order.
int older(const MainState& state, int index) {
    // The wrap goes to the last used slot, not the last of the array: with 3 entries, index 0 is
    // followed by 2.
    return index - 1 < 0 ? state.historyCount - 1 : index - 1;
}

bool validRing(const MainState& state) {
    return state.historyCount > 0 && state.historyCount <= kHistorySize &&
           state.historyFirst >= 0 && state.historyFirst < state.historyCount;
}

}  // namespace

int HistoryRingIndex(const MainState& state, int displayPosition) {
    if (!validRing(state) || displayPosition < 0 || displayPosition >= state.historyCount) {
        return -1;
    }
    // With 9 entries and the front in slot 2, display position 4 gives -2, which wraps to slot 7.
    int j = state.historyFirst - displayPosition;
    if (j < 0) j += state.historyCount;
    return j;
}

// The front slot stays where it is and the paths move through it. With A, B, C in slots 0 to 2 and
// the front at 2, moving slot 0 leaves B, C, A, so the display order goes from C, B, A to A, C, B.
// Places older than the moved one keep their paths.
void MoveHistoryToFront(MainState& state, int ringIndex) {
    if (!validRing(state) || ringIndex < 0 || ringIndex >= state.historyCount) return;
    std::string carried = state.historyPaths[static_cast<std::size_t>(ringIndex)];
    int index = state.historyFirst;
    // Walk from the front down to k, each place taking what stood before it.
    for (int step = 0; step < state.historyCount; ++step) {
        std::swap(carried, state.historyPaths[static_cast<std::size_t>(index)]);
        if (index == ringIndex) break;
        index = older(state, index);
    }
}

void AddToHistory(MainState& state, const std::string& path) {
    if (path.find_first_of("\r\n") != std::string::npos) return;
    // Adding repairs a ring whose numbers are out of range, where the other functions refuse it.
    // The max lets historyFirst be 0 in an empty ring.
    if (state.historyCount < 0 || state.historyCount > kHistorySize) state.historyCount = 0;
    if (state.historyFirst < 0 || state.historyFirst >= std::max(state.historyCount, 1)) {
        state.historyFirst = 0;
    }
    for (int k = 0; k < state.historyCount; ++k) {
        // A known path moves to the front instead of taking a second slot. The comparison is byte
        // for byte, so a different spelling of the same file counts as new.
        if (state.historyPaths[static_cast<std::size_t>(k)] == path) {
            if (k != state.historyFirst) MoveHistoryToFront(state, k);
            return;
        }
    }
    if (state.historyCount >= kHistorySize) {
        // In a full ring the slot after the front holds the oldest path, so the new one overwrites
        // it there; from slot 8 the front goes on to 0.
        state.historyFirst = (state.historyFirst + 1) % kHistorySize;
        state.historyPaths[static_cast<std::size_t>(state.historyFirst)] = path;
    } else {
        state.historyPaths[static_cast<std::size_t>(state.historyCount)] = path;
        state.historyFirst = state.historyCount;
        ++state.historyCount;
    }
}

std::vector<std::string> HistoryInDisplayOrder(const MainState& state) {
    std::vector<std::string> paths;
    for (int d = 0; d < state.historyCount; ++d) {
        const int j = HistoryRingIndex(state, d);
        // A ring with invalid numbers fails at the first position, so the list comes out empty.
        if (j < 0) break;
        paths.push_back(state.historyPaths[static_cast<std::size_t>(j)]);
    }
    return paths;
}

std::string FileNamePart(const std::string& path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The caption counts from 1 and shortens the folders: "C:\art\cat.bmp" at position 0 becomes "1.
// C:\...cat.bmp", and "/home/cat.bmp" becomes "1. /.../cat.bmp". Each '&' is doubled, because a
// menu takes a single one as the mark of a shortcut letter.
std::string HistoryCaption(int displayPosition, const std::string& path) {
    std::string caption = std::to_string(displayPosition + 1) + ". ";
    if (path.size() >= 2 && path[1] == ':') {
        caption += path.substr(0, 1) + ":\\...";
    } else if (!path.empty() && path[0] == '/') {
        caption += "/.../";
    }
    caption += FileNamePart(path);
    std::string escaped;
    for (const char c : caption) {
        escaped += c;
        if (c == '&') escaped += '&';
    }
    return escaped;
}

namespace {

struct SizeEntry {
    std::string path;
    SizeMm size;
    std::int32_t pixelWidth = 0, pixelHeight = 0;
};

std::string pathKey(int k) { return "Path_" + std::to_string(k); }
std::string sizeKey(int k) { return "Size_" + std::to_string(k); }

// The section's entries, most recent first; malformed ones left out.
std::vector<SizeEntry> readSizes(const ProfileFile& ini) {
    std::vector<SizeEntry> entries;
    for (int k = 0; k < kHistorySize; ++k) {
        SizeEntry e;
        e.path = ini.readString(kPictureSizesSection, pathKey(k), "");
        const std::string value = ini.readString(kPictureSizesSection, sizeKey(k), "");
        int w = 0, h = 0, pw = 0, ph = 0;
        char tail = 0;
        // The trailing %c catches leftover text: "120,80,1200,800" converts exactly four values,
        // while "120,80,1200,800x" converts five and is left out.
        if (e.path.empty() || std::sscanf(value.c_str(), "%d,%d,%d,%d%c", &w, &h, &pw, &ph, &tail) != 4) continue;
        if (w <= 0 || h <= 0 || w > kLargestSizeMm || h > kLargestSizeMm || pw <= 0 || ph <= 0) continue;
        // The stored text has the width first, but the height is passed first here.
        e.size = SizeMm{h, w};
        e.pixelWidth = pw;
        e.pixelHeight = ph;
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace

std::optional<SizeMm> RememberedPictureSize(const std::string& programFolder, const std::string& path,
                                            std::int32_t pixelWidth, std::int32_t pixelHeight) {
    ProfileFile ini(programFolder + kSettingsFileName);
    if (!ini.load()) return std::nullopt;
    for (const SizeEntry& e : readSizes(ini))
        if (e.path == path) {
            // The same path with other pixel dimensions means the picture has changed, so its old
            // size no longer applies.
            if (e.pixelWidth != pixelWidth || e.pixelHeight != pixelHeight) return std::nullopt;
            return e.size;
        }
    return std::nullopt;
}

bool RememberPictureSize(const std::string& programFolder, const std::string& path, const SizeMm& size,
                         std::int32_t pixelWidth, std::int32_t pixelHeight) {
    if (path.empty() || path.find_first_of("\r\n") != std::string::npos) return false;
    if (size.width <= 0 || size.height <= 0 || size.width > kLargestSizeMm || size.height > kLargestSizeMm) return false;
    ProfileFile ini(programFolder + kSettingsFileName);
    if (!ini.load()) return false;
    std::vector<SizeEntry> entries = readSizes(ini);
    // Removing the path's old entry first keeps it in the list once and makes room before the cut
    // to kHistorySize drops the oldest.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const SizeEntry& e) { return e.path == path; }),
                  entries.end());
    entries.insert(entries.begin(), SizeEntry{path, size, pixelWidth, pixelHeight});
    if (entries.size() > static_cast<std::size_t>(kHistorySize)) entries.resize(kHistorySize);
    for (int k = 0; k < kHistorySize; ++k) {
        if (k < static_cast<int>(entries.size())) {
            const SizeEntry& e = entries[static_cast<std::size_t>(k)];
            ini.writeString(kPictureSizesSection, pathKey(k), e.path);
            ini.writeString(kPictureSizesSection, sizeKey(k),
                            std::to_string(e.size.width) + "," + std::to_string(e.size.height) + "," +
                                std::to_string(e.pixelWidth) + "," + std::to_string(e.pixelHeight));
        } else {
            // Keys beyond the list's end are removed, or an entry that has moved up would be read
            // a second time from its old place.
            ini.removeKey(kPictureSizesSection, pathKey(k));
            ini.removeKey(kPictureSizesSection, sizeKey(k));
        }
    }
    return ini.save();
}

}  // namespace melotir
