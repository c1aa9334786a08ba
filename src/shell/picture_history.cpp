#include "shell/picture_history.h"

#include <algorithm>

namespace melotir {
namespace {

// The ring index one place older in display order.
int older(const MainState& state, int index) {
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
    int j = state.historyFirst - displayPosition;
    if (j < 0) j += state.historyCount;
    return j;
}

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
    if (state.historyCount < 0 || state.historyCount > kHistorySize) state.historyCount = 0;
    if (state.historyFirst < 0 || state.historyFirst >= std::max(state.historyCount, 1)) {
        state.historyFirst = 0;
    }
    for (int k = 0; k < state.historyCount; ++k) {
        if (state.historyPaths[static_cast<std::size_t>(k)] == path) {
            if (k != state.historyFirst) MoveHistoryToFront(state, k);
            return;
        }
    }
    if (state.historyCount >= kHistorySize) {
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
        if (j < 0) break;
        paths.push_back(state.historyPaths[static_cast<std::size_t>(j)]);
    }
    return paths;
}

std::string FileNamePart(const std::string& path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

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

}  // namespace melotir
