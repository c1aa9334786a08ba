#pragma once
// Numbers of the tone tables as the operator sees and types them, and as the
// tone files store them. The decimal separator is the one of the current C
// locale (the operator's regional settings: a comma in Russian); readers
// accept a point as well, so files written under either setting load.

#include <string>

namespace melotir {

// The decimal separator of the current C locale ("," or ".").
std::string CurrentDecimalSeparator();

// A decimal number as typed or stored: optional sign, digits with either
// separator, optional exponent ("1,5E-6"); spaces around it are ignored.
// Infinities, not-a-number, hexadecimal and thousands separators are refused.
// True only when the whole text parses and the value is 0 or more.
bool ParseToneValue(const std::string& text, double& value);

// The tone-file form: up to 15 significant digits, no trailing zeros, no
// separator for whole numbers, exponent form below 0.00001 and from 1E15 on
// ("12,5", "150", "1E-6").
std::string FormatToneNumber(double value);

// The editors' cell form, "0.###": at most three decimals, rounded, trailing
// zeros and a bare separator dropped ("150", "12,5", "0,333").
std::string FormatToneCell(double value);

// The limits the editors colour by.
// Speed cell: 0 or above 150.
bool IsToneSpeedOutOfLimits(double v);
// P cell: above 100, or anything but exactly 0 on the black tone.
bool IsTonePercentOutOfLimits(double p, int tone);
// The two-tone editor keeps a speed only when it is above 0 and up to 150.
bool IsTwoToneSpeedAcceptable(double v);

}  // namespace melotir
