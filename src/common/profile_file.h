#pragma once
// Windows-style profile (INI) files: "[Section]" and "key=value" lines, names
// matched without regard to case. The interface speaks UTF-8; files are
// Windows-1251 with CRLF line ends unless they start with a byte-order mark.
//
// A file is read the way the Windows profile functions read it, so that a
// file edited by hand means here what it meant to the program on Windows:
//
//   - A line ends at CR LF, at LF and at a lone CR.
//   - Spaces, tabs and vertical tabs around a line, a name or a value do not
//     count.
//   - A line starting with '[' opens a section. Its name runs to the first
//     ']' or, when there is none, to the end of the line; the rest of the line
//     is ignored.
//   - A line starting with ';' is a comment.
//   - Any other line with '=' is a key: its name is what stands before the
//     first '=', its value what follows. A value enclosed in a pair of double
//     or of single quotes loses that one pair.
//   - A line with no '=' holds no key. Keys before the first section belong
//     to none.
//   - When a section name occurs twice, only its first section is read; when
//     a key occurs twice in that section, its first line holds.
//   - Only the letters A-Z count as the same in either case.
//   - A NUL byte is an ordinary character of a value; a caller that needs a
//     path or a number refuses it.
//   - A UTF-8 byte-order mark makes the file UTF-8 text, a UTF-16 little-endian
//     one UTF-16 text; either is written back in the same form.
//
// Writing a key changes only the line that holds it (or adds one line after
// the last key of its section, or a new section at the end): every other line
// - comments, lines without '=', lines this reader cannot make sense of, the
// byte-order mark - is written back as it was, each line ended by CR LF. A
// value is written so that it reads back as given: one with blanks at either
// end or with quotes around it is put in double quotes.

#include <string>
#include <vector>

namespace melotir {

class ProfileFile {
public:
    explicit ProfileFile(std::string path);
    ~ProfileFile();
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    // Reads the file. A missing file is not a failure: it reads as empty.
    // False when the file exists but cannot be read, is not a regular file or
    // is larger than any such file can be.
    bool load();

    const std::string& path() const { return path_; }

    bool hasKey(const std::string& section, const std::string& key) const;
    bool hasSection(const std::string& section) const;
    // The keys of the section, each once, in file order.
    std::vector<std::string> keys(const std::string& section) const;
    // Every section name, in file order (a repeated one as often as it occurs).
    std::vector<std::string> sectionNames() const;

    std::string readString(const std::string& section, const std::string& key,
                           const std::string& fallback) const;
    // Lenient: a missing key or a value that is not a whole decimal number in
    // the 32-bit range gives the fallback.
    int readInt(const std::string& section, const std::string& key, int fallback) const;

    // False, and the file left as it was, when the value holds a line break
    // or the names cannot stand in a file (a line break, ']' in a section
    // name, '=' in a key, a key that would read as a comment or a section).
    // A value holding characters that Windows-1251 lacks is kept whole: in
    // a Windows-1251 file it is written as the byte 0x98 followed by its
    // UTF-8 (0x98 stands for no character in Windows-1251, so no older file
    // holds such a value) and reads back as given. Names are written in
    // Windows-1251, with '?' for what it lacks.
    bool writeString(const std::string& section, const std::string& key, const std::string& value);
    bool writeInt(const std::string& section, const std::string& key, int value);
    // Removes every line of the key in the section that is read.
    void removeKey(const std::string& section, const std::string& key);

    // Writes the whole file through a temporary file and a rename, so a failed
    // save never leaves half a file. False on failure.
    bool save() const;

private:
    struct Impl;
    std::string path_;
    Impl* impl_;
};

// The lenient integer rule on its own, for edit fields and other files.
bool parseWholeNumber(const std::string& text, int& value);

}  // namespace melotir
