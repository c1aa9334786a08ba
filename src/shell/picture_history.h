#pragma once
// The ring of the nine pictures opened last, most recent first. The ring
// lives in the state record (historyPaths, historyCount, historyFirst); the
// display order runs from historyFirst downwards, wrapping from index 0 to
// index historyCount - 1.

#include <string>
#include <vector>

#include "shell/main_state.h"
#include "shell/picture_size.h"

namespace melotir {

// Ring index of display position d (0 = most recent), or -1 when d is not
// one of the first historyCount positions.
int HistoryRingIndex(const MainState& state, int displayPosition);

// Records a successfully opened picture: a path already in the ring moves to
// the front, a new one takes a free place or replaces the oldest. A path
// holding a line break is not recorded: no line of History.ini can hold it.
void AddToHistory(MainState& state, const std::string& path);

// Makes ring entry k the most recent; the entries more recent than k move one
// place back, the older ones stay.
void MoveHistoryToFront(MainState& state, int ringIndex);

// The paths in display order.
std::vector<std::string> HistoryInDisplayOrder(const MainState& state);

// The menu caption of the entry at display position d: "1. /...cat.bmp". A
// Windows path keeps its drive: "1. C:\...cat.bmp". Ampersands are doubled so
// that a file name never turns into a menu shortcut.
std::string HistoryCaption(int displayPosition, const std::string& path);

// The file name part of a path ("cat.bmp" of "/a/b/cat.bmp" or "C:\a\cat.bmp").
std::string FileNamePart(const std::string& path);

// The size last used for each picture, in a section of its own of
// History.ini ("PictureSizes"): the nine pictures used last, most recent
// first, each with its size in millimetres and its pixels (a size is
// proposed again only while the file still has those pixels).
inline constexpr const char* kPictureSizesSection = "PictureSizes";

// The size remembered for the picture at `path` of pixelWidth x
// pixelHeight, if any.
std::optional<SizeMm> RememberedPictureSize(const std::string& programFolder, const std::string& path,
                                            std::int32_t pixelWidth, std::int32_t pixelHeight);

// Remembers the size used for the picture, keeping every other key of the
// file. False when the file cannot be read or written.
bool RememberPictureSize(const std::string& programFolder, const std::string& path, const SizeMm& size,
                         std::int32_t pixelWidth, std::int32_t pixelHeight);

}  // namespace melotir
