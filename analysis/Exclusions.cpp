/*
 * Sorts exclusion patterns into three kinds of lookup and matches entry names and paths against
 * them. Add puts a pattern without '/' or special characters into a hash set. A pattern made of
 * '*' plus plain text becomes an ending that is compared byte for byte. Other name patterns are
 * shell-matched, and patterns containing '/' are kept with their slash count. A TFolder keeps only
 * the path patterns whose slash count fits its folder, so Excludes tries names first and builds
 * the entry's path only when such patterns remain. ReadExclusionFile supplies patterns from a
 * regular file, one per line.
 */
#include "analysis/Exclusions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include "analysis/ShellPattern.h"
#else
#include <fnmatch.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

namespace kelvast {

namespace {

bool ShellMatch(const char* pattern, const char* text, bool pathname)
{
#ifdef _WIN32
    return ShellPatternMatches(pattern, text, pathname);
#else
    // With FNM_PATHNAME a wildcard never matches '/', and the pattern must match the whole string.
    return ::fnmatch(pattern, text, pathname ? FNM_PATHNAME : 0) == 0;
#endif
}

}  // namespace

void TExclusions::Add(std::string pattern)
{
    if (pattern.empty())
        throw std::invalid_argument("an exclusion pattern is empty");
    // When another TExclusions shares the patterns, they are copied first, so the other object's
    // list is left unchanged.
    if (!patterns_)
        patterns_ = std::make_shared<TPatterns>();
    else if (patterns_.use_count() > 1)
        patterns_ = std::make_shared<TPatterns>(*patterns_);
    TPatterns& p = *patterns_;
    p.given.push_back(pattern);
    if (pattern.find('/') == std::string::npos) {
        // A backslash counts as special because it escapes the next character in a shell pattern.
        const std::size_t special = pattern.find_first_of("*?[\\");
        if (special == std::string::npos)
            p.literalNames.insert(std::move(pattern));
        else if (pattern[0] == '*' && pattern.size() > 1 && pattern.find_first_of("*?[\\", 1) == std::string::npos)
            p.names.push_back({NamePattern::Kind::Ending, pattern.substr(1)});
        else
            p.names.push_back({NamePattern::Kind::Shell, std::move(pattern)});
        return;
    }
    const std::size_t anchor = pattern.find_first_not_of('/');
    std::string path = anchor == std::string::npos ? std::string() : pattern.substr(anchor);
    const auto slashes = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
    p.paths.push_back({std::move(path), slashes});
    p.deepestPath = std::max(p.deepestPath, slashes);
}

const std::vector<std::string>& TExclusions::Patterns() const
{
    static const std::vector<std::string> none;
    return patterns_ ? patterns_->given : none;
}

TExclusions::TFolder::TFolder(const TExclusions& all, std::string_view folderPath, bool pathsMayMatch)
    : all_(all), folderPath_(folderPath)
{
    if (!all.HasPathPatterns() || !pathsMayMatch)
        return;
    // An entry's path has one more '/' than its folder's path: folder "a/b" gives 2 for "a/b/x".
    // Entries of the analysed folder itself have none.
    const std::size_t slashes =
        folderPath.empty() ? 0 : static_cast<std::size_t>(std::count(folderPath.begin(), folderPath.end(), '/')) + 1;
    for (const PathPattern& pattern : all.patterns_->paths)
        if (pattern.slashes == slashes)
            paths_.push_back(&pattern.text);
}

bool TExclusions::TFolder::Excludes(const char* name) const
{
    if (all_.Empty())
        return false;
    const TPatterns& patterns = *all_.patterns_;
    // The transparent hash and equal_to<> let a string_view be looked up without building a
    // std::string for each name.
    if (!patterns.literalNames.empty() && patterns.literalNames.contains(std::string_view(name)))
        return true;
    for (const NamePattern& pattern : patterns.names) {
        switch (pattern.kind) {
        case NamePattern::Kind::Ending: {
            const std::size_t length = std::strlen(name);
            // For example, a name "x.o" of length 3 with the ending ".o" compares its last 2
            // bytes.
            if (length >= pattern.text.size() &&
                std::memcmp(name + length - pattern.text.size(), pattern.text.data(), pattern.text.size()) == 0)
                return true;
            break;
        }
        case NamePattern::Kind::Shell:
            if (ShellMatch(pattern.text.c_str(), name, false))
                return true;
            break;
        }
    }
    if (paths_.empty())
        return false;
    // The entry's path is built only here, after all name patterns have failed and some path
    // pattern remains.
    std::string path(folderPath_);
    if (!path.empty())
        path.push_back('/');
    path.append(name);
    for (const std::string* pattern : paths_)
        if (ShellMatch(pattern->c_str(), path.c_str(), true))
            return true;
    return false;
}

// Without blocking on a FIFO; Windows has none, and opens in text mode unless told.
#ifdef _WIN32
constexpr int OpenForReading = O_RDONLY | O_BINARY | O_NOINHERIT;
#else
constexpr int OpenForReading = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#endif

std::vector<std::string> ReadExclusionFile(const std::string& path)
{
    // Every failure message names the file, followed by the reason.
    auto failure = [&](const std::string& why) { return std::runtime_error("cannot read '" + path + "': " + why); };
    // Without blocking on a FIFO nobody writes to: what is not a regular
    // file is refused, as a device such as /dev/zero never ends.
    const int fd = ::open(path.c_str(), OpenForReading);
    if (fd < 0)
        throw failure(std::strerror(errno));
    struct Closer {
        int fd;
        // The descriptor is closed on every exit, including each throw below.
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw failure(std::strerror(errno));
    // A directory is reported with the system's EISDIR text before the general not-a-regular-file
    // check.
    if (S_ISDIR(st.st_mode))
        throw failure(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode))
        throw failure("not a regular file");
    std::vector<std::string> patterns;
    try {
        std::string text;
        // The size only sizes the buffer in advance; reading continues until read returns 0,
        // however long the file turns out to be.
        text.reserve(static_cast<std::size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // A read interrupted by a signal is retried.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw failure(std::strerror(errno));
            if (n == 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            // A line ending "\r\n" loses its '\r', so files with Windows line endings give the
            // same patterns.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                patterns.push_back(std::move(line));
            // The next line starts past the '\n'; a last line with no newline ends at text.size()
            // and ends the loop.
            at = end + 1;
        }
    } catch (const std::bad_alloc&) {
        // Memory failures while reading or splitting are reported as runtime_error, like the other
        // failures, naming the file and its size.
        throw failure("too large to hold in memory (" + std::to_string(st.st_size) + " bytes)");
    } catch (const std::length_error&) {
        throw failure("too large to hold in memory (" + std::to_string(st.st_size) + " bytes)");
    }
    return patterns;
}

}  // namespace kelvast
