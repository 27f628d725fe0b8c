#include "analysis/ShellPattern.h"

#include <cstdint>

namespace kelvast {

namespace {

// The character at `s`, moving `s` past it; a stray byte is one character.
std::uint32_t NextCharacter(const char*& s)
{
    const auto lead = static_cast<unsigned char>(*s++);
    const int length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(*s) & 0xC0) != 0x80)
            return lead;  // not a sequence: the lead byte alone
        c = (c << 6) | (static_cast<unsigned char>(*s++) & 0x3F);
    }
    return c;
}

// The bracket expression after `[` at `p`: whether it holds `c`; `p` moves
// past its `]`. False with `p` unchanged when the bracket is not closed,
// and the `[` is then an ordinary character.
bool BracketHolds(const char*& p, std::uint32_t c, bool pathname, bool& closed)
{
    const char* s = p;
    const bool negated = *s == '!' || *s == '^';
    if (negated)
        ++s;
    bool holds = false;
    for (bool first = true; *s != '\0' && (first || *s != ']'); first = false) {
        if (*s == '\\' && s[1] != '\0')
            ++s;
        const std::uint32_t low = NextCharacter(s);
        std::uint32_t high = low;
        if (*s == '-' && s[1] != ']' && s[1] != '\0') {
            ++s;
            if (*s == '\\' && s[1] != '\0')
                ++s;
            high = NextCharacter(s);
        }
        if (low <= c && c <= high)
            holds = true;
    }
    closed = *s == ']';
    if (!closed)
        return false;
    p = s + 1;
    if (pathname && c == '/')
        return false;
    return holds != negated;
}

bool Matches(const char* p, const char* t, bool pathname)
{
    // The position after the last `*`, and where its match may grow from.
    const char* starP = nullptr;
    const char* starT = nullptr;
    for (;;) {
        if (*p == '*') {
            while (*p == '*')
                ++p;
            starP = p;
            starT = t;
            continue;
        }
        bool step = false;
        if (*t != '\0') {
            const char* nextT = t;
            const std::uint32_t c = NextCharacter(nextT);
            const char* nextP = p;
            if (*p == '?') {
                step = !(pathname && c == '/');
                ++nextP;
            } else if (*p == '[') {
                ++nextP;
                bool closed = false;
                step = BracketHolds(nextP, c, pathname, closed);
                if (!closed) {
                    nextP = p + 1;
                    step = c == '[';
                }
            } else if (*p == '\\' && p[1] == '\0') {
                return false;  // a pattern that ends in a lone `\` matches nothing, as with fnmatch
            } else if (*p != '\0') {
                if (*nextP == '\\')
                    ++nextP;
                step = NextCharacter(nextP) == c;
            }
            if (step) {
                p = nextP;
                t = nextT;
                continue;
            }
        } else if (*p == '\0') {
            return true;
        }
        // A mismatch: the last `*` takes one more character, but never a
        // `/` when names are matched one by one.
        if (starP == nullptr || *starT == '\0' || (pathname && *starT == '/'))
            return false;
        NextCharacter(starT);
        p = starP;
        t = starT;
    }
}

}  // namespace

bool ShellPatternMatches(const char* pattern, const char* text, bool pathname)
{
    return Matches(pattern, text, pathname);
}

}  // namespace kelvast
