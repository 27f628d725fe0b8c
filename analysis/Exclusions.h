#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kelvast {

// Shell patterns (fnmatch) that keep entries out of an analysis. A pattern
// without a '/' is matched against an entry's name; one with a '/' against
// its path below the analysed folder ("build/*.o"), where '*' does not match
// a '/' and a leading '/' only anchors the pattern there, as it is anyway.
// Copies share the patterns (a list may hold millions): a copy is as cheap
// as a pointer's, and Add to a shared one copies them first.
class TExclusions {
public:
    // Throws std::invalid_argument for an empty pattern.
    void Add(std::string pattern);
    bool Empty() const { return !patterns_; }
    bool HasPathPatterns() const { return patterns_ && !patterns_->paths.empty(); }
    // The most '/' in a path pattern: entries of folders more names below
    // the analysed folder than this can match none, so their paths are not
    // worth building.
    std::size_t DeepestPathPattern() const { return patterns_ ? patterns_->deepestPath : 0; }

    // The patterns that can match entries of one folder, `folderPath` being
    // its path below the analysed folder ("" for the analysed folder itself;
    // only looked at when there are path patterns). Refers to both.
    class TFolder {
    public:
        bool Excludes(const char* name) const;

    private:
        friend class TExclusions;
        TFolder(const TExclusions& all, std::string_view folderPath, bool pathsMayMatch);
        const TExclusions& all_;
        std::string_view folderPath_;
        // A '*' never matches a '/' there, so only patterns with as many '/'
        // as the folder's entries' paths can match them.
        std::vector<const std::string*> paths_;
    };
    TFolder ForFolder(std::string_view folderPath) const { return TFolder(*this, folderPath, true); }
    // For a folder deeper than DeepestPathPattern: name patterns only.
    TFolder ForDeepFolder() const { return TFolder(*this, {}, false); }
    bool Excludes(std::string_view folderPath, const char* name) const { return ForFolder(folderPath).Excludes(name); }

    const std::vector<std::string>& Patterns() const;

private:
    // Most name patterns are a name or "*.ext": those are compared, not
    // matched; names are looked up, as a list of them may be long.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    struct NamePattern {
        enum class Kind { Ending, Shell } kind;
        std::string text;  // the ending, or the whole pattern
    };
    struct PathPattern {
        std::string text;
        std::size_t slashes;
    };
    struct TPatterns {
        std::unordered_set<std::string, NameHash, std::equal_to<>> literalNames;
        std::vector<NamePattern> names;
        std::vector<PathPattern> paths;
        std::size_t deepestPath = 0;
        std::vector<std::string> given;  // as given, in order
    };
    std::shared_ptr<TPatterns> patterns_;  // null without patterns
};

// The patterns of an exclusion file: one per line; empty lines (and a
// line's ending "\r") are not patterns. Throws std::runtime_error naming the
// file and the reason when it cannot be read: the system's, or that it is
// not a regular file, or too large to hold.
std::vector<std::string> ReadExclusionFile(const std::string& path);

}  // namespace kelvast
