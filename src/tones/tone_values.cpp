/*
 * Turns tone numbers into text and back, and tests them against the editors' limits. Input is
 * first rewritten with a point as separator and then read by std::from_chars; output is produced
 * by std::to_chars with a point, and the separator of the C locale goes in as the last step. The
 * digits are thus converted the same way under any regional setting.
 */
#include "tones/tone_values.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "tones/tone_settings.h"

namespace melotir {

std::string CurrentDecimalSeparator() {
    const std::lconv* conv = std::localeconv();
    if (conv && conv->decimal_point && *conv->decimal_point) return conv->decimal_point;
    return ".";
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Checks the shape of the number and rewrites it with a point, so that the
// conversion itself never depends on the locale.
bool NormaliseNumber(const std::string& text, std::string& plain) {
    // Point and comma are accepted under any locale, so the local separator matters here only when
    // it is longer than one byte.
    const std::string localSeparator = CurrentDecimalSeparator();
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;

    plain.clear();
    std::size_t i = begin;
    // std::from_chars takes no leading plus, so a plus is dropped; a minus is kept for
    // ParseToneValue to judge.
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') plain.push_back('-');
        ++i;
    }
    int mantissaDigits = 0;
    bool separatorSeen = false;
    // At most one separator is taken: in "1,234.5" the point ends the loop, i stays short of end
    // and the text is refused.
    while (i < end) {
        const char c = text[i];
        if (IsDigit(c)) {
            plain.push_back(c);
            ++mantissaDigits;
            ++i;
        } else if (!separatorSeen && (c == '.' || c == ',')) {
            plain.push_back('.');
            separatorSeen = true;
            ++i;
        } else if (!separatorSeen && localSeparator.size() > 1 &&
                   text.compare(i, localSeparator.size(), localSeparator) == 0) {
            plain.push_back('.');
            separatorSeen = true;
            i += localSeparator.size();
        } else {
            break;
        }
    }
    // Refuses empty text, a lone sign and a lone separator; ",5" and "5," have a digit and pass.
    if (mantissaDigits == 0) return false;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        plain.push_back('e');
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-')) plain.push_back(text[i++]);
        int exponentDigits = 0;
        while (i < end && IsDigit(text[i])) {
            plain.push_back(text[i++]);
            ++exponentDigits;
        }
        if (exponentDigits == 0) return false;
    }
    return i == end;
}

std::string WithSeparator(std::string plain) {
    const auto point = plain.find('.');
    if (point != std::string::npos) plain.replace(point, 1, CurrentDecimalSeparator());
    return plain;
}

}  // namespace

// The output is written only on success, so the caller's old number survives a refused text.
bool ParseToneValue(const std::string& text, double& value) {
    std::string plain;
    if (!NormaliseNumber(text, plain)) return false;
    double parsed = 0.0;
    const char* first = plain.data();
    const char* last = plain.data() + plain.size();
    const auto [stop, error] = std::from_chars(first, last, parsed, std::chars_format::general);
    // A text such as "1E999" has the right shape but fits no double; from_chars then reports an
    // error.
    if (error != std::errc() || stop != last || !std::isfinite(parsed)) return false;
    if (parsed < 0.0) return false;
    value = parsed == 0.0 ? 0.0 : parsed;  // "-0" is stored as 0
    return true;
}

std::string FormatToneNumber(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (value == 0.0) return "0";

    // Fifteen significant digits, rounded once; the layout is chosen from the
    // rounded exponent so that 0.0000099999999999999999 reads "0.00001".
    char buffer[64];
    // One digit before the point and 14 after it make the fifteen.
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    if (error != std::errc()) return "0";
    const std::string scientific(buffer, end);  // "-1.23450000000000e-07"
    const bool negative = scientific[0] == '-';
    const std::size_t mantissaStart = negative ? 1 : 0;
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (std::size_t i = mantissaStart; i < e; ++i) {
        if (IsDigit(scientific[i])) digits.push_back(scientific[i]);
    }
    // atoi reads the signed exponent behind the 'e': "+01" gives 1, "-07" gives -7.
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string plain;
    if (exponent < -5 || exponent >= 15) {
        plain = digits.substr(0, 1);
        if (digits.size() > 1) plain += "." + digits.substr(1);
        plain += "E" + std::to_string(exponent);
    } else if (exponent >= 0) {
        // 12.5 has the digits "125" and exponent 1, so two digits go before the point; 150 has
        // "15" and exponent 2, so one zero is appended.
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            plain = digits + std::string(whole - digits.size(), '0');
        } else {
            plain = digits.substr(0, whole) + "." + digits.substr(whole);
        }
    } else {
        // For 0.00001 the exponent is -5: four zeros follow "0." and then the digit 1.
        plain = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return (negative ? "-" : "") + WithSeparator(plain);
}

std::string FormatToneCell(double value) {
    if (!std::isfinite(value)) return FormatToneNumber(value);
    // The largest double has 309 digits before the point, so there is room for sign, point and
    // decimals too.
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    if (error != std::errc()) return FormatToneNumber(value);
    std::string plain(buffer, end);
    while (plain.back() == '0') plain.pop_back();
    // With three decimals requested there is a point to stop the zero stripping: "150.000" becomes
    // "150." and then "150".
    if (plain.back() == '.') plain.pop_back();
    // -0.0001 is rounded to "-0.000" and would otherwise read "-0".
    if (plain == "-0") plain = "0";
    return WithSeparator(plain);
}

// The accepted range is tested and then negated, so that not-a-number, which fails the comparison
// with 150, counts as out of limits.
bool IsToneSpeedOutOfLimits(double v) { return !(v != 0.0 && v <= kMaxToneSpeed); }

// Not-a-number is out of limits on either path: it differs from 0, and it fails the comparison
// with 100.
bool IsTonePercentOutOfLimits(double p, int tone) {
    if (tone == kBlackTone) return p != 0.0;
    return !(p <= kMaxTonePercent);
}

bool IsTwoToneSpeedAcceptable(double v) { return v > 0.0 && v <= kMaxToneSpeed; }

}  // namespace melotir
