#include "analysis/LocaleFormat.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>

namespace kelvast {

namespace {

// The locale name a category takes from the environment, as the C library
// chooses it: LC_ALL, else the category's own variable, else LANG.
const char* environmentLocaleName(const char* categoryVariable)
{
    for (const char* variable : {"LC_ALL", categoryVariable, "LANG"})
        if (const char* name = std::getenv(variable); name && *name)
            return name;
    return "C";
}

bool toUtf8(const char* text, const char* codeset, std::string& out)
{
    if (*text == '\0' || std::strcmp(codeset, "UTF-8") == 0) {
        out = text;
        return true;
    }
    const iconv_t converter = ::iconv_open("UTF-8", codeset);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    char buffer[64];  // a separator is a character or two
    char* in = const_cast<char*>(text);
    std::size_t inLeft = std::strlen(text);
    char* at = buffer;
    std::size_t outLeft = sizeof buffer;
    const bool converted = ::iconv(converter, &in, &inLeft, &at, &outLeft) != static_cast<std::size_t>(-1) &&
                           inLeft == 0;
    ::iconv_close(converter);
    if (converted)
        out.assign(buffer, at);
    return converted;
}

}  // namespace

TNumberSeparators LocaleNumberSeparators()
{
    TNumberSeparators separators;
    // The character set is asked of the numeric locale's name: LC_CTYPE may
    // name another locale, whose character set would not be the one the
    // separators are written in.
    const locale_t locale =
        ::newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, environmentLocaleName("LC_NUMERIC"), nullptr);
    if (locale == nullptr)
        return separators;
    const char* codeset = ::nl_langinfo_l(CODESET, locale);
    TNumberSeparators read;
    if (toUtf8(::nl_langinfo_l(THOUSEP, locale), codeset, read.thousands) &&
        toUtf8(::nl_langinfo_l(RADIXCHAR, locale), codeset, read.decimal))
        separators = read;
    ::freelocale(locale);
    return separators;
}

std::string CollationLocaleName()
{
    return environmentLocaleName("LC_COLLATE");
}

}  // namespace kelvast
