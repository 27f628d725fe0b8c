#pragma once

#include <string>

namespace kelvast {

// The separators the C library's locale writes numbers with, in UTF-8.
struct TNumberSeparators {
    std::string thousands;  // empty: none
    std::string decimal = ".";
};

// The separators of the numeric locale the environment selects (LC_ALL, else
// LC_NUMERIC, else LANG), converted to UTF-8 from the locale's character set;
// the C locale's when that locale is not installed. Read afresh on each call.
TNumberSeparators LocaleNumberSeparators();

// The name of the locale the environment selects for the order of names
// (LC_ALL, else LC_COLLATE, else LANG), "C" when none is set. Read afresh on
// each call.
std::string CollationLocaleName();

}  // namespace kelvast
