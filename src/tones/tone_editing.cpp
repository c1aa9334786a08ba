/*
 * Connects the text an operator types with the tone values of a ToneSettings block. Grid
 * coordinates are checked and mapped to a value in one helper, which the display, colouring and
 * storing functions share. Editing changes only the speeds and percentages; the device codes are
 * rebuilt when a table is accepted, after the limits check.
 */
#include "tones/tone_editing.h"

#include "common/operator_prompts.h"
#include "tones/tone_values.h"

namespace melotir {

namespace {

bool IsToneColumn(int column) { return column >= 1 && column < kToneGridColumns; }
bool IsValueRow(int row) { return row == kToneGridSpeedRow || row == kToneGridPercentRow; }

bool OutOfLimits(double value, int column, int row) {
    // Column 1 is tone 0, hence the shift; the percentage check takes the tone as well as the
    // value.
    return row == kToneGridSpeedRow ? IsToneSpeedOutOfLimits(value)
                                    : IsTonePercentOutOfLimits(value, column - 1);
}

// The value a cell shows, for a const or a changeable block; none outside
// the tone cells.
template <class Block>
auto CellValue(Block& block, int column, int row) -> decltype(&block.tones[0].v) {
    // Callers rely on the null result: it shows as empty text, is never red and refuses an edit.
    if (!IsToneColumn(column) || !IsValueRow(row)) return nullptr;
    auto& tone = block.tones[static_cast<std::size_t>(column - 1)];
    return row == kToneGridSpeedRow ? &tone.v : &tone.p;
}

}  // namespace

std::string ToneGridHeader(int column) {
    if (column == 0) return "\\";
    if (column == 1) return "Черный";
    if (column == kToneGridColumns - 1) return "Белый";
    return std::to_string(column - 1);
}

std::string ToneGridCellText(const ToneSettings& block, int column, int row) {
    if (column == 0) return row == kToneGridSpeedRow ? "V(мм/с)" : "P(%)";
    const double* value = CellValue(block, column, row);
    return value ? FormatToneCell(*value) : std::string();
}

bool IsToneGridCellRed(const ToneSettings& block, int column, int row) {
    const double* value = CellValue(block, column, row);
    return value && OutOfLimits(*value, column, row);
}

bool IsToneGridEditTextRed(const std::string& text, int column, int row) {
    if (!IsToneColumn(column) || !IsValueRow(row)) return false;
    double value = 0.0;
    // The limits are looked at only after a successful parse, so the initial 0.0 is never judged.
    return !ParseToneValue(text, value) || OutOfLimits(value, column, row);
}

bool StoreToneGridEdit(ToneSettings& block, int column, int row, const std::string& text) {
    double* target = CellValue(block, column, row);
    double value = 0.0;
    // Parsing goes into a local, so a refused text cannot disturb the stored value.
    if (!target || !ParseToneValue(text, value)) return false;
    *target = value;
    return true;
}

bool StoreTwoToneSpeed(ToneSettings& block, int tone, const std::string& text) {
    if (tone != kBlackTone && tone != kWhiteTone) return false;
    double value = 0.0;
    if (!ParseToneValue(text, value) || !IsTwoToneSpeedAcceptable(value)) return false;
    block.tones[static_cast<std::size_t>(tone)].v = value;
    return true;
}

bool IsTwoToneSpeedTextRed(const std::string& text) {
    double value = 0.0;
    return !ParseToneValue(text, value) || !IsTwoToneSpeedAcceptable(value);
}

bool AcceptToneTable(ToneSettings& block, OperatorPrompts& prompts) {
    // This check must precede the conversion, which cuts a speed above kMaxToneSpeed down to the
    // maximum instead of refusing it.
    if (!ValidateToneTable(block)) {
        prompts.error(kInvalidToneTableText);
        return false;
    }
    // The conversion can still refuse a table that passed the limits, for example one with a
    // negative percentage.
    return BuildDeviceTones(block, prompts);
}

bool AcceptTwoToneTable(ToneSettings& block, OperatorPrompts& prompts) {
    // The layout overwrites the tones between black and white and both percentages, so only the
    // two speeds of the block count. It stays in the block even when the table is then refused.
    LayOutTwoTones(block);
    return AcceptToneTable(block, prompts);
}

}  // namespace melotir
