#include "picture/jpeg_check.h"

#include <cstdio>
#include <memory>

#include "common/platform_files.h"

namespace melotir {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Marker codes: start and end of image, start of scan, the restart markers
// inside scan data, and the one marker without a length.
constexpr int kStart = 0xD8, kEnd = 0xD9, kScan = 0xDA, kFirstRestart = 0xD0, kLastRestart = 0xD7,
              kTemporary = 0x01;

// One byte, without taking the stream's lock for each.
int nextByte(std::FILE* f) {
#ifdef _WIN32
    return _getc_nolock(f);
#else
    return getc_unlocked(f);
#endif
}

}  // namespace

bool CheckJpegWhole(const std::string& path, std::string& reason) {
    std::unique_ptr<std::FILE, FileCloser> file(openStdioFile(path, "rb"));
    if (!file) return true;
    std::FILE* f = file.get();
    if (nextByte(f) != 0xFF || nextByte(f) != kStart) return true;

    auto cut = [&] {
        reason = "файл изображения повреждён или обрезан";
        return false;
    };
    int marker = -1;  // a marker already read, from the end of scan data
    while (true) {
        if (marker < 0) {
            int c = nextByte(f);
            if (c != 0xFF) return cut();
            while ((c = nextByte(f)) == 0xFF) {}  // fill bytes
            if (c == EOF) return cut();
            marker = c;
        }
        const int m = marker;
        marker = -1;
        if (m == kEnd) return true;
        if (m == kTemporary || (m >= kFirstRestart && m <= kLastRestart)) continue;
        const int high = nextByte(f), low = nextByte(f);
        if (high == EOF || low == EOF) return cut();
        const long length = high << 8 | low;
        if (length < 2 || std::fseek(f, length - 2, SEEK_CUR) != 0) return cut();
        if (m != kScan) continue;
        // Scan data runs to the next marker: 0xFF followed by a byte other
        // than a stuffed 0 or a restart marker.
        while (true) {
            int c = nextByte(f);
            if (c == EOF) return cut();
            if (c != 0xFF) continue;
            while ((c = nextByte(f)) == 0xFF) {}
            if (c == EOF) return cut();
            if (c == 0 || (c >= kFirstRestart && c <= kLastRestart)) continue;
            marker = c;
            break;
        }
    }
}

}  // namespace melotir
