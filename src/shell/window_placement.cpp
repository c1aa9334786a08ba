/*
 * Keeps the main window's geometry and last picture folder as two texts in one section of the
 * settings file. Both functions build the same path and load the file first; the texts pass
 * through unparsed.
 */
#include "shell/window_placement.h"

#include "common/profile_file.h"
#include "shell/settings.h"

namespace melotir {

namespace {
constexpr const char* kGeometryKey = "Geometry";
constexpr const char* kPictureFolderKey = "PictureFolder";
}  // namespace

WindowPlacement LoadWindowPlacement(const std::string& programFolder) {
    WindowPlacement placement;
    ProfileFile ini(programFolder + kSettingsFileName);
    if (!ini.load()) return placement;
    placement.geometry = ini.readString(kWindowSection, kGeometryKey, "");
    placement.pictureFolder = ini.readString(kWindowSection, kPictureFolderKey, "");
    return placement;
}

bool SaveWindowPlacement(const std::string& programFolder, const WindowPlacement& placement) {
    ProfileFile ini(programFolder + kSettingsFileName);
    // Loading comes before the writes because the save replaces the file from what ini holds.
    if (!ini.load()) return false;
    ini.writeString(kWindowSection, kGeometryKey, placement.geometry);
    ini.writeString(kWindowSection, kPictureFolderKey, placement.pictureFolder);
    return ini.save();
}

}  // namespace melotir
