#pragma once
// What the preparation window remembers of the last preparation, in a
// section of its own of the settings file "History.ini": the tone settings,
// the dither, the mirror, how the result is sized, the plate and the folder
// of the last photo. The crop and the rotation belong to one photo and are not kept.

#include <string>

#include "picture/prepare.h"

namespace melotir {

inline constexpr const char* kPrepareSection = "Prepare";

// How the window sizes the result: as the crop is, to the plate at the
// machine's 5 dots per millimetre, or to the size typed in (settings.size).
enum class ResultSizing { Frame, Plate, Typed };

struct PrepareChoices {
    PrepareSettings settings;   // crop and rotate are not stored
    ResultSizing sizing = ResultSizing::Plate;
    int plateWidthMm = 300;     // the plate, for the crop's shape
    int plateHeightMm = 400;
    bool plateShape = false;    // the crop keeps the plate's shape
    std::string photoFolder;    // where the last photo was opened; empty: none yet
    bool operator==(const PrepareChoices&) const = default;
};

// The machine engraves 5 dots per millimetre: a picture with that many
// pixels per millimetre of the plate gets one dot per pixel.
inline constexpr int kDotsPerMm = 5;

// The size of a result with the proportions of `frame` (the crop as the
// operator sees it) that just fits a plate of the given millimetres at
// kDotsPerMm; at least 1 x 1.
PixelSize PlateFitSize(int plateWidthMm, int plateHeightMm, PixelSize frame);

// The grid the conversion makes of a plate of the given millimetres under a
// motion correction in thousandths per axis (1000: none): engine GridDots on
// each axis, so that a picture of this size is engraved one pixel per dot.
// {0, 0} when the plate or the correction gives no dot.
PixelSize PlateGrid(int plateWidthMm, int plateHeightMm, int widthCorrection, int heightCorrection);

// The largest rectangle in the plate's proportions (by millimetres) inside a
// frame of `frame` pixels, centred on it.
PixelRect PlateShapedCrop(PixelSize frame, int plateWidthMm, int plateHeightMm);

// Whether a frame of `frame` pixels has the plate's proportions within
// `tolerance` (0.01: one per cent).
bool HasPlateShape(PixelSize frame, int plateWidthMm, int plateHeightMm, double tolerance = 0.01);

// Reads the section of the settings file at `path`. Missing keys and values
// out of their range keep the defaults. False when the file exists but
// cannot be read (`choices` then stays as it was).
bool LoadPrepareChoices(const std::string& path, PrepareChoices& choices);

// Writes the section, keeping every other key of the file. False when the
// file cannot be read or written.
bool SavePrepareChoices(const std::string& path, const PrepareChoices& choices);

// A decimal number written with a point ("2.5"), whatever the locale.
bool ParseDecimal(const std::string& text, double& value);
std::string DecimalText(double value);

}  // namespace melotir
