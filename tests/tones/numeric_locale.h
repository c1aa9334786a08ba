#pragma once
// Runs a test under a given numeric locale and puts the old one back: the
// tone files follow the operator's decimal separator.

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace melotir::test {

// The two settings every number test runs under: a point and a comma.
inline const char* const kPointLocale = "C";
#ifdef _WIN32
// Windows names its locales differently and has no UTF-8 Russian one.
inline const char* const kCommaLocale = "Russian_Russia.1251";
#else
inline const char* const kCommaLocale = "ru_RU.UTF-8";
#endif

class ScopedNumericLocale {
public:
    explicit ScopedNumericLocale(const char* name) {
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        old_ = old ? old : "C";
        ok_ = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    ~ScopedNumericLocale() { std::setlocale(LC_NUMERIC, old_.c_str()); }
    ScopedNumericLocale(const ScopedNumericLocale&) = delete;
    ScopedNumericLocale& operator=(const ScopedNumericLocale&) = delete;
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

// Switches to the locale or fails the test: a missing comma locale would
// silently turn half of the number tests into point tests.
#define MELOTIR_USE_NUMERIC_LOCALE(guard, name)                                            \
    ::melotir::test::ScopedNumericLocale guard(name);                                     \
    ASSERT_TRUE(guard.ok()) << "locale " << (name)                                         \
                            << " is not installed (scripts/install-deps installs it)"

}  // namespace melotir::test
