/*
 * Gives the fuzz targets a failure exit, a scratch folder and a reader of the input. A folder that
 * cannot be made or a file that cannot be written ends in fail(), which aborts. The first
 * Scratch::get() makes the folder and redirects the home variables, so it must run before tested
 * code looks them up. Input only shortens a view, so the caller's bytes must outlive it.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace melotir::fuzz {

void fail(const std::string& what) {
    std::fprintf(stderr, "\n*** property broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

Scratch& Scratch::get() {
    static Scratch scratch;
    return scratch;
}

Scratch::Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/melotir-fuzz.XXXXXX";
    // mkdtemp replaces the six X in place, so pattern holds the real folder name from here on.
    if (!::mkdtemp(pattern.data())) fail("no scratch folder under " + pattern);
    path_ = pattern + "/";
    std::filesystem::create_directories(path_ + "home/.config");
    ::setenv("HOME", (path_ + "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (path_ + "home/.config").c_str(), 1);
    // The exit handler can capture nothing, hence a static; built before atexit is called, it is
    // destroyed only after the handler has run.
    static const std::string removeAtExit = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(removeAtExit, ignored);
    });
}

void Scratch::clear() const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ignored)) {
        // HOME and XDG_CONFIG_HOME still point into this folder.
        if (entry.path().filename() != "home") std::filesystem::remove_all(entry.path(), ignored);
    }
}

void Scratch::write(const std::string& name, std::string_view bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write the scratch file " + file(name));
}

std::string Scratch::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint8_t Input::byte() {
    if (bytes_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return b;
}

int Input::number(int lowest, int highest) {
    if (highest <= lowest) return lowest;
    const auto span = static_cast<unsigned>(highest - lowest) + 1;
    unsigned value = byte();
    // 0..999 with bytes 1 and 4 gives 260.
    if (span > 256) value = value << 8 | byte();
    return lowest + static_cast<int>(value % span);
}

std::string Input::take(std::size_t count) {
    const std::size_t n = std::min(count, bytes_.size());
    std::string out(bytes_.substr(0, n));
    bytes_.remove_prefix(n);
    return out;
}

std::string Input::rest() { return take(bytes_.size()); }

}  // namespace melotir::fuzz
