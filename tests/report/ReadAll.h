#pragma once

#include <cstdio>
#include <string>

namespace kelvast::test {

// The whole text of a file written so far, read from its start.
inline std::string ReadAll(std::FILE* f)
{
    std::rewind(f);
    std::string text;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    return text;
}

}  // namespace kelvast::test
