#pragma once
// What the fuzz targets share: a failed property that libFuzzer reports like
// a crash (with the input kept), a scratch folder for targets whose code reads
// and writes files, and a reader that takes the input apart into choices.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/operator_prompts.h"

namespace melotir::fuzz {

// Prints what does not hold and aborts, so that libFuzzer saves the input.
[[noreturn]] void fail(const std::string& what);
inline void require(bool holds, const std::string& what) {
    if (!holds) fail(what);
}

// A folder of this process under $TMPDIR (/tmp when unset), emptied by
// clear() before each input and removed at exit. HOME and XDG_CONFIG_HOME
// point into it, so no code under test reaches the user's own files. The
// path ends in '/'.
class Scratch {
public:
    static Scratch& get();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }
    void clear() const;
    void write(const std::string& name, std::string_view bytes) const;
    std::string read(const std::string& name) const;

private:
    Scratch();
    std::string path_;
};

// An operator who answers every question Yes and keeps every text shown.
class YesPrompts final : public OperatorPrompts {
public:
    std::vector<std::string> texts;
    PromptAnswer message(const std::string& text, const std::string&, PromptIcon,
                         PromptButtons buttons) override {
        texts.push_back(text);
        return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::Yes;
    }
    std::optional<std::string> chooseOpenFile(const FileChoice&) override { return std::nullopt; }
    std::optional<std::string> chooseSaveFile(const FileChoice&) override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

// Takes the input apart from the front; past the end every choice is 0 and
// every piece of text empty.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : bytes_(reinterpret_cast<const char*>(data), size) {}
    bool empty() const { return bytes_.empty(); }
    std::size_t left() const { return bytes_.size(); }
    std::uint8_t byte();
    // A number in lowest..highest.
    int number(int lowest, int highest);
    bool flag() { return (byte() & 1) != 0; }
    // Up to `count` bytes.
    std::string take(std::size_t count);
    // A piece whose length is the next byte (up to `most`).
    std::string piece(std::size_t most = 255) { return take(number(0, static_cast<int>(most))); }
    std::string rest();

private:
    std::string_view bytes_;
};

}  // namespace melotir::fuzz
