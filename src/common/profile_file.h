#pragma once
// Windows-style profile (INI) files: "[Section]" and "key=value" lines, names
// matched without regard to case, values kept byte for byte. Files are stored
// in Windows-1251 with CRLF line ends; the interface speaks UTF-8.
//
// Writing changes only the keys written: every other section, key, comment and
// their order stay as they were in the file.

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
    // False when the file exists but cannot be read.
    bool load();

    const std::string& path() const { return path_; }

    bool hasKey(const std::string& section, const std::string& key) const;
    bool hasSection(const std::string& section) const;
    std::vector<std::string> keys(const std::string& section) const;

    std::string readString(const std::string& section, const std::string& key,
                           const std::string& fallback) const;
    // Lenient: a missing key or a value that is not a whole decimal number in
    // the 32-bit range gives the fallback.
    int readInt(const std::string& section, const std::string& key, int fallback) const;

    void writeString(const std::string& section, const std::string& key, const std::string& value);
    void writeInt(const std::string& section, const std::string& key, int value);
    void removeKey(const std::string& section, const std::string& key);

    // Writes the whole file (Windows-1251, CRLF) through a temporary file and a
    // rename, so a failed save never leaves half a file. False on failure.
    bool save() const;

private:
    struct Impl;
    std::string path_;
    Impl* impl_;
};

// The lenient integer rule on its own, for edit fields and other files.
bool parseWholeNumber(const std::string& text, int& value);

}  // namespace melotir
