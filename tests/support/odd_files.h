#pragma once
// The odd things that can stand where the program expects one of its files,
// and a guard for code that might block on one of them.

#include <functional>
#include <string>

namespace melotir::test {

enum class OddFile {
    Fifo,        // a FIFO nobody writes to: opening or reading it blocks
    LinkToZero,  // a symbolic link to /dev/zero: reads never end
    Folder,
    Huge,        // a sparse regular file of a terabyte
};

inline constexpr OddFile kOddFiles[] = {OddFile::Fifo, OddFile::LinkToZero, OddFile::Folder,
                                        OddFile::Huge};

const char* describe(OddFile kind);

// Puts the odd thing at `path` (whose folder exists). False when the system
// refuses (the test should then fail).
bool makeOddFile(const std::string& path, OddFile kind);

// Runs `work`. Should it still run after a few seconds, blocked on the FIFO
// at `fifo`, a writer opens and closes the FIFO so that it ends; the result
// is false then, true when the work ended by itself.
bool finishesPromptly(const std::function<void()>& work, const std::string& fifo);

}  // namespace melotir::test
