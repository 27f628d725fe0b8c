#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvast {

// Shell patterns (fnmatch) that keep entries out of an analysis. A pattern
// without a '/' is matched against an entry's name; one with a '/' against
// its path below the analysed folder ("build/*.o"), where '*' does not match
// a '/' and a leading '/' only anchors the pattern there, as it is anyway.
class TExclusions {
public:
    // Throws std::invalid_argument for an empty pattern.
    void Add(std::string pattern);
    bool Empty() const { return names_.empty() && paths_.empty(); }
    bool HasPathPatterns() const { return !paths_.empty(); }

    // `folderPath` is the path of the entry's folder below the analysed
    // folder ("" for the analysed folder itself); only looked at when there
    // are path patterns.
    bool Excludes(std::string_view folderPath, const char* name) const;

    const std::vector<std::string>& Patterns() const { return given_; }

private:
    std::vector<std::string> names_;
    std::vector<std::string> paths_;
    std::vector<std::string> given_;  // as given, in order
};

// The patterns of an exclusion file: one per line; empty lines (and a
// line's ending "\r") are not patterns. Throws std::runtime_error naming the
// file and the system's reason when it cannot be read.
std::vector<std::string> ReadExclusionFile(const std::string& path);

}  // namespace kelvast
