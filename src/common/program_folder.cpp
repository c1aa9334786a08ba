/*
 * Finds the folder the program works in and, for an installed copy, fills a tree for the user
 * before handing it out. programFolder passes the executable's folder to programFolderFor, which
 * returns it unchanged unless the mark file lies in it; otherwise the installed tree is worked out
 * from it and given to seedUserTree. Seeding gathers relative names, creates folders, writes
 * absent files and only then saves the list that the next call reads. The user's Bin is returned
 * even when seeding fails.
 */
#include "common/program_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <vector>

#include "common/file_io.h"
#include "common/platform_files.h"
#include "common/platform_system.h"

namespace melotir {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSeedListName = ".seeded";
// One line per installed data file.
constexpr std::size_t kSeedListLimit = 1 << 20;
// The installed data files are tone tables and sample pictures; the largest
// picture the program takes (40 million pixels of 32 bits) stays below this.
constexpr std::size_t kSeedFileLimit = std::size_t{256} << 20;
constexpr const char* kGrayFile = "Bin/Gray16.bmp";
// These folders are walked whole, while Bin gives only kGrayFile. The mark therefore stays out of
// the user's Bin, which isInstalledCopy would otherwise take for an installed one.
constexpr const char* kSeededFolders[] = {"Parameters", "Pictures", "DataFiles"};

// When the list cannot be read the set is empty: absent files are then copied as on a first run,
// and present ones are only listed again.
std::set<std::string> readSeedList(const std::string& path) {
    std::set<std::string> listed;
    std::istringstream lines(readWholeFile(path, kSeedListLimit).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != '#') listed.insert(line);
    }
    return listed;
}

std::string seedListText(const std::set<std::string>& listed) {
    std::string text =
        "# Files copied here from the installed program. A listed file is not copied\n"
        "# again, so changes and deletions stay; remove a line to have it copied anew.\n";
    for (const auto& name : listed) text += name + "\n";
    return text;
}

}  // namespace

std::string executableFolder() {
    const std::string exe = executablePath();
    const auto slash = exe.rfind('/');
    if (slash == std::string::npos) return "./";
    return exe.substr(0, slash + 1);
}

bool isInstalledCopy(const std::string& binFolder) { return fileExists(binFolder + kInstalledMarkName); }

std::string userProgramTree() { return userDataFolder() + "melotir/"; }

bool seedUserTree(const std::string& installedTree, const std::string& userTree, std::string& error) {
    error.clear();
    // Keeps the first message only. The work goes on after a failure, so one bad file does not
    // hold back the rest.
    const auto fail = [&error](const std::string& what) {
        if (error.empty()) error = what;
    };

    // The relative names of the seed, folders first so that each file has its place.
    std::vector<std::string> folders{"Bin"};
    std::vector<std::string> files{kGrayFile};
    for (const char* top : kSeededFolders) {
        folders.push_back(top);
        std::error_code walkError;
        for (auto it = fs::recursive_directory_iterator(pathFromUtf8(installedTree + top), walkError);
             !walkError && it != fs::recursive_directory_iterator(); it.increment(walkError)) {
            // Taken relative to the tree, not to `top`, so that one name serves as the list entry
            // and as the path under both trees.
            const std::string relative = utf8FromPath(it->path().lexically_relative(pathFromUtf8(installedTree)));
            if (it->is_directory()) folders.push_back(relative);
            else if (it->is_regular_file()) files.push_back(relative);
        }
        if (walkError) fail("cannot read " + installedTree + top + ": " + walkError.message());
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());

    for (const auto& folder : folders) {
        std::error_code made;
        // A folder that already exists is no error. The list records files only, so a folder the
        // user deleted comes back, though empty.
        fs::create_directories(pathFromUtf8(userTree + folder), made);
        if (made) fail("cannot create " + userTree + folder + ": " + made.message());
    }

    const std::string listPath = userTree + kSeedListName;
    std::set<std::string> listed = readSeedList(listPath);
    bool listChanged = false;
    for (const auto& name : files) {
        const bool wasListed = listed.count(name) != 0;
        std::error_code probe;
        // symlink_status does not follow links: a link the user put here counts as present even
        // when its target is gone, and is not replaced.
        const bool present = fs::exists(fs::symlink_status(pathFromUtf8(userTree + name), probe));
        // Absent but listed means the user deleted it, so it is passed over unless it is
        // kGrayFile.
        if (!present && (!wasListed || name == kGrayFile)) {
            const auto bytes = readWholeFile(installedTree + name, kSeedFileLimit);
            if (!bytes) {
                fail("cannot read " + installedTree + name);
                // Skips the insert below, so a file that failed stays unlisted and is tried again
                // at the next call.
                continue;
            }
            // Written anew rather than copied, so the user's copy is the user's
            // to change even when the installed file is read-only.
            if (!writeFileAtomically(userTree + name, *bytes)) {
                fail("cannot write " + userTree + name);
                continue;
            }
        }
        // Also reached by a file that was present but unlisted: it is recorded without being
        // written, and a later deletion then holds.
        if (!wasListed) {
            listed.insert(name);
            listChanged = true;
        }
    }
    // Saved after the files: if the run breaks off earlier, the next call finds the copied files
    // present and merely lists them.
    if (listChanged && !writeFileAtomically(listPath, seedListText(listed))) fail("cannot write " + listPath);
    return error.empty();
}

std::string programFolderFor(const std::string& binFolder) {
    if (!isInstalledCopy(binFolder)) return binFolder;
    // The first parent_path only drops the trailing slash, the second drops Bin: "/opt/m/Bin/" ->
    // "/opt/m/Bin" -> "/opt/m".
    const std::string installedTree = utf8FromPath(pathFromUtf8(binFolder).parent_path().parent_path()) + "/";
    const std::string userTree = userProgramTree();
    std::string error;
    if (!seedUserTree(installedTree, userTree, error)) {
        std::fprintf(stderr, "%s: %s\n", applicationTitle().c_str(), error.c_str());
    }
    return userTree + "Bin/";
}

std::string programFolder() { return programFolderFor(executableFolder()); }

std::string applicationTitle() {
    std::string name = executablePath();
    const auto slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const auto dot = name.rfind('.');
    // A dot in first place is part of the name: ".tool" stays whole, while "a.b.exe" gives "a.b".
    if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    return name;
}

std::string programPath(const std::string& folder, const std::string& windowsRelative) {
    std::string relative = windowsRelative;
    for (char& c : relative) {
        if (c == '\\') c = '/';
    }
    return folder + relative;
}

}  // namespace melotir
