#pragma once
// What the two tone editors do with the operator's input, without their
// windows: the grid's texts and colours, storing an edited value, and the
// check and conversion that precede handing a table over.
//
// The sixteen-tone grid has 17 columns: column 0 holds the row captions,
// column c (1..16) tone c - 1; row 0 holds speeds, row 1 percentages.

#include <string>

#include "tones/tone_settings.h"

namespace melotir {

class OperatorPrompts;

inline constexpr const char* kInvalidToneTableText =
    "Таблица настройки тонов содержит ошибочные параметры";

constexpr int kToneGridColumns = kToneCount + 1;
constexpr int kToneGridSpeedRow = 0;
constexpr int kToneGridPercentRow = 1;

// Header captions of the grid: "\", "Черный", "1" .. "14", "Белый".
std::string ToneGridHeader(int column);

// The text of a cell: "V(мм/с)" / "P(%)" in column 0, otherwise the stored
// value in the "0.###" form.
std::string ToneGridCellText(const ToneSettings& block, int column, int row);

// Red when the stored value of a tone cell is out of limits; column 0 never is.
bool IsToneGridCellRed(const ToneSettings& block, int column, int row);
// Red for the text being typed into a tone cell: not a number, negative, or
// out of limits.
bool IsToneGridEditTextRed(const std::string& text, int column, int row);

// The end of a cell edit: a text that parses as a number of 0 or more is
// stored (no range check; out-of-limit values show red); anything else is
// refused and the stored value stays. True when stored.
bool StoreToneGridEdit(ToneSettings& block, int column, int row, const std::string& text);

// The two-tone editor's fields: a speed is kept only when it parses and is
// above 0 and up to 150. `tone` is kBlackTone or kWhiteTone. True when kept.
bool StoreTwoToneSpeed(ToneSettings& block, int tone, const std::string& text);
// Red while typing: not a number or not acceptable.
bool IsTwoToneSpeedTextRed(const std::string& text);

// "Использовать" of the sixteen-tone editor: the limits check (with the
// message "Таблица настройки тонов содержит ошибочные параметры" on failure)
// and then the conversion (with its own message). True when the table may be
// handed over.
bool AcceptToneTable(ToneSettings& block, OperatorPrompts& prompts);

// The same for the two-tone editor, after laying the table out.
bool AcceptTwoToneTable(ToneSettings& block, OperatorPrompts& prompts);

}  // namespace melotir
