#pragma once

#include <QColor>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/NodeStore.h"

class QPalette;

namespace kelvast {

// The entries whose Bytes a followed change altered in the last few
// seconds, or that it made: marked, their marks fading out over
// FadeMilliseconds. Marks are kept by the entries' names from the top, not
// by ids, so that a refresh renumbering the tree needs nothing from them and
// can never move a mark onto another entry; they are found in the tree again
// when asked after the tree changed. The timer that fades them runs only
// while some are marked.
class TRecentChanges final : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t FadeMilliseconds = 5000;
    // Milliseconds on a clock that never goes back.
    using TClock = std::function<std::int64_t()>;

    explicit TRecentChanges(const TNodeStore& tree);

    // Before followed changes go into the tree: the Bytes of `folders`, of
    // their ancestors and of their children as they are now; what an
    // earlier call saw since the last After stays as it was seen first.
    void Before(const std::vector<NodeId>& folders);
    // After them: each of those, found again by its names, whose Bytes
    // differ, and each child that came new, is marked as changed now.
    void After();
    // No marks, nothing remembered for After, no timer.
    void Clear();

    // How recently `node` changed: 1 just now, falling to 0 once faded; 0 for a node not marked.
    double Freshness(NodeId node) const;
    // Nothing is marked.
    bool Empty() const { return marks_.empty(); }
    // The timer that fades the marks runs.
    bool Fading() const { return fade_.isActive(); }
    // Raised whenever the set of marks changes.
    std::uint64_t Version() const { return version_; }

    // Bytes text of `node` as marked: the palette's text colour blended
    // towards an orange that reads on its base; invalid for a node not marked.
    QColor BytesColour(NodeId node, const QPalette& palette) const;
    // That orange itself, dark on a light base and light on a dark one.
    static QColor MarkColour(const QPalette& palette);

    void SetClockForTesting(TClock clock) { clock_ = std::move(clock); }

Q_SIGNALS:
    // The marks faded a step, or some went: whatever shows them paints again.
    void marksChanged();

private:
    // A folder as Before saw it.
    struct TFolderBefore {
        std::vector<std::string> names;  // from the top down to the folder
        std::vector<std::pair<std::string, std::uint64_t>> children;  // by name
    };
    static constexpr std::int64_t NotMarked = INT64_MIN;

    // Marks `key` changed at `now`, and enters each of its ancestors' keys.
    void mark(const std::string& key, std::int64_t now);
    void faded();
    // The ids of the marked entries in the tree as it is now.
    void resolve() const;

    const TNodeStore& tree_;
    TClock clock_;
    QTimer fade_;
    std::vector<TFolderBefore> before_;
    // The Bytes of those folders and their ancestors, by key, as first seen.
    std::unordered_map<std::string, std::uint64_t> bytesBefore_;
    std::unordered_set<std::string> listedBefore_;  // the keys of before_'s folders
    // By the names from the top joined by NUL, which no name holds; every
    // ancestor of a marked key is a key too, NotMarked unless marked itself.
    std::unordered_map<std::string, std::int64_t> marks_;
    std::uint64_t version_ = 0;
    // The marked ids as found for the tree's generation and count and the marks' version.
    mutable std::unordered_map<NodeId, std::int64_t> resolved_;
    mutable std::uint64_t resolvedGeneration_ = 0;
    mutable std::size_t resolvedCount_ = 0;
    mutable std::uint64_t resolvedVersion_ = UINT64_MAX;
};

}  // namespace kelvast
