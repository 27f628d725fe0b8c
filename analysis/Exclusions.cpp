#include "analysis/Exclusions.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kelvast {

void TExclusions::Add(std::string pattern)
{
    if (pattern.empty())
        throw std::invalid_argument("an exclusion pattern is empty");
    given_.push_back(pattern);
    if (pattern.find('/') == std::string::npos) {
        names_.push_back(std::move(pattern));
        return;
    }
    const std::size_t anchor = pattern.find_first_not_of('/');
    paths_.push_back(anchor == std::string::npos ? std::string() : pattern.substr(anchor));
}

bool TExclusions::Excludes(std::string_view folderPath, const char* name) const
{
    for (const std::string& pattern : names_)
        if (::fnmatch(pattern.c_str(), name, 0) == 0)
            return true;
    if (paths_.empty())
        return false;
    std::string path(folderPath);
    if (!path.empty())
        path.push_back('/');
    path.append(name);
    for (const std::string& pattern : paths_)
        if (::fnmatch(pattern.c_str(), path.c_str(), FNM_PATHNAME) == 0)
            return true;
    return false;
}

std::vector<std::string> ReadExclusionFile(const std::string& path)
{
    auto failure = [&](int error) { return std::runtime_error("cannot read '" + path + "': " + std::strerror(error)); };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw failure(errno);
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw failure(error);
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::vector<std::string> patterns;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            patterns.push_back(std::move(line));
        at = end + 1;
    }
    return patterns;
}

}  // namespace kelvast
