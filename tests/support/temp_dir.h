#pragma once
// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes. path() ends in '/'.

#include <optional>
#include <string>
#include <vector>

namespace melotir::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }

    // Writes bytes to a file in the folder (creating sub-folders) and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

// Points the variables that lead to the user's folders (HOME and
// XDG_CONFIG_HOME; on Windows USERPROFILE, APPDATA and LOCALAPPDATA) at a
// temporary folder for the life of the object, so tests never see or change
// the user's own configuration.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::vector<std::optional<std::string>> saved_;
};

}  // namespace melotir::test
