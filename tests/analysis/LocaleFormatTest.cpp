#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "analysis/LocaleFormat.h"
#include "StoreCheck.h"

namespace kelvast {
namespace {

// Sets the locale variables for the time of a test case (nullptr: unset), the
// test locales found by LOCPATH; puts everything back afterwards. `category`
// is the value of LC_NUMERIC, or of `categoryVariable`.
class TLocaleVariables {
public:
    TLocaleVariables(const char* all, const char* category, const char* lang,
                     const char* categoryVariable = "LC_NUMERIC")
    {
        set("LOCPATH", KELVAST_TEST_LOCALES);
        set("LC_ALL", all);
        set(categoryVariable, category);
        set("LANG", lang);
    }
    ~TLocaleVariables()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    TLocaleVariables(const TLocaleVariables&) = delete;
    TLocaleVariables& operator=(const TLocaleVariables&) = delete;

private:
    void set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(LocaleNumberSeparators, FromTheCLibrarysLocaleInUtf8)
{
    struct Case {
        const char* all;
        const char* numeric;
        const char* lang;
        std::string thousands, decimal;
    };
    const Case cases[] = {
        {"C", nullptr, nullptr, "", "."},
        {"C.UTF-8", nullptr, nullptr, "", "."},
        {"POSIX", nullptr, nullptr, "", "."},
        {nullptr, nullptr, nullptr, "", "."},
        {"en_US.UTF-8", nullptr, nullptr, ",", "."},
        {"de_DE.UTF-8", nullptr, nullptr, ".", ","},
        {"fr_FR.UTF-8", nullptr, nullptr, "\xE2\x80\xAF", ","},  // U+202F
        // Written as 0xA0 in ISO-8859-1: U+00A0.
        {"fr_FR.ISO-8859-1", nullptr, nullptr, "\xC2\xA0", ","},
        // A locale that is not installed falls back to C, as setlocale does.
        {"xx_YY.UTF-8", nullptr, nullptr, "", "."},
        // LC_ALL, then LC_NUMERIC, then LANG; an empty one counts as unset.
        {"en_US.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", ",", "."},
        {nullptr, "de_DE.UTF-8", "en_US.UTF-8", ".", ","},
        {"", "de_DE.UTF-8", "en_US.UTF-8", ".", ","},
        {nullptr, nullptr, "de_DE.UTF-8", ".", ","},
        {nullptr, "", "de_DE.UTF-8", ".", ","},
        // The character set is the numeric locale's, not LC_CTYPE's.
        {nullptr, "fr_FR.ISO-8859-1", "fr_FR.UTF-8", "\xC2\xA0", ","},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("LC_ALL=") + (c.all ? c.all : "(unset)") + " LC_NUMERIC=" +
                     (c.numeric ? c.numeric : "(unset)") + " LANG=" + (c.lang ? c.lang : "(unset)"));
        const TLocaleVariables variables(c.all, c.numeric, c.lang);
        const TNumberSeparators separators = LocaleNumberSeparators();
        EXPECT_EQ(test::Printable(separators.thousands), test::Printable(c.thousands));
        EXPECT_EQ(test::Printable(separators.decimal), test::Printable(c.decimal));
    }
}

// Names are ordered by the collation locale, whatever LC_MESSAGES (which
// Qt's system locale follows) or LC_NUMERIC say.
TEST(CollationLocaleName, LcAllElseLcCollateElseLang)
{
    struct Case {
        const char* all;
        const char* collate;
        const char* lang;
        std::string name;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "C"},
        {"", "", "", "C"},
        {"sv_SE.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "sv_SE.UTF-8"},
        {nullptr, "sv_SE.UTF-8", "en_US.UTF-8", "sv_SE.UTF-8"},
        {"", "sv_SE.UTF-8", "en_US.UTF-8", "sv_SE.UTF-8"},
        {nullptr, nullptr, "sv_SE.UTF-8", "sv_SE.UTF-8"},
        {nullptr, "", "sv_SE.UTF-8", "sv_SE.UTF-8"},
        // Not installed: still the name; the collation does not need the C library's files.
        {nullptr, "xx_YY.UTF-8", "en_US.UTF-8", "xx_YY.UTF-8"},
    };
    const TLocaleVariables messages(nullptr, "fr_FR.UTF-8", nullptr, "LC_MESSAGES");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("LC_ALL=") + (c.all ? c.all : "(unset)") + " LC_COLLATE=" +
                     (c.collate ? c.collate : "(unset)") + " LANG=" + (c.lang ? c.lang : "(unset)"));
        const TLocaleVariables variables(c.all, c.collate, c.lang, "LC_COLLATE");
        EXPECT_EQ(CollationLocaleName(), c.name);
    }
}

}  // namespace
}  // namespace kelvast
