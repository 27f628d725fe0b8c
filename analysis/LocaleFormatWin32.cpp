// Windows: the separators and the order of names are the user's locale's
// (GetLocaleInfoEx), unless the environment names a locale, as on POSIX:
// "C" or "POSIX" for the C locale's, else a name such as "de_DE.UTF-8",
// read as the Windows locale "de-DE".

#include "analysis/LocaleFormat.h"
#include "analysis/WideText.h"

#include <windows.h>

#include <cstdlib>
#include <optional>

namespace kelvast {

namespace {

// The locale the environment names for a category, as POSIX chooses it:
// LC_ALL, else the category's own variable, else LANG; none when unset.
std::optional<std::string> environmentLocaleName(const char* categoryVariable)
{
    for (const char* variable : {"LC_ALL", categoryVariable, "LANG"})
        if (const char* name = std::getenv(variable); name && *name)
            return std::string(name);
    return std::nullopt;
}

bool isCLocale(const std::string& name)
{
    return name == "C" || name == "POSIX" || name.starts_with("C.");
}

// "de_DE.UTF-8@euro" as Windows names it: "de-DE".
std::wstring windowsLocaleName(const std::string& name)
{
    std::string language = name.substr(0, name.find_first_of(".@"));
    for (char& c : language)
        if (c == '_')
            c = '-';
    return WideFromUtf8(language);
}

bool localeText(const wchar_t* locale, LCTYPE what, std::string& out)
{
    wchar_t text[16];  // a separator is a character or two; at most 4 with its NUL, says the system
    const int length = ::GetLocaleInfoEx(locale, what, text, static_cast<int>(std::size(text)));
    if (length <= 0)
        return false;
    out = Utf8FromWide(std::wstring_view(text, static_cast<std::size_t>(length - 1)));
    return true;
}

}  // namespace

TNumberSeparators LocaleNumberSeparators()
{
    TNumberSeparators separators;
    const std::optional<std::string> named = environmentLocaleName("LC_NUMERIC");
    if (named && isCLocale(*named))
        return separators;
    const std::wstring locale = named ? windowsLocaleName(*named) : std::wstring();
    const wchar_t* const which = named ? locale.c_str() : LOCALE_NAME_USER_DEFAULT;
    TNumberSeparators read;
    if (localeText(which, LOCALE_STHOUSAND, read.thousands) && localeText(which, LOCALE_SDECIMAL, read.decimal))
        separators = read;
    return separators;
}

std::string CollationLocaleName()
{
    if (const std::optional<std::string> named = environmentLocaleName("LC_COLLATE"))
        return *named;
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    if (::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) <= 0)
        return "C";
    return Utf8FromWide(name);
}

}  // namespace kelvast
