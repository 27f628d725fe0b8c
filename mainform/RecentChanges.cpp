// Entries a followed change altered a moment ago, marked while the mark fades.
#include "mainform/RecentChanges.h"

#include <QPalette>
#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>

namespace kelvast {

namespace {

// Steps of the fade: smooth to the eye, ten repaints of the marks a second.
constexpr int FadeStepMilliseconds = 100;
// Keys join the names from the top-level entry down with this character, so the key of
// top/sub/file is top, Separator, sub, Separator, file, and the part before each Separator is an
// ancestor's key.
constexpr char Separator = '\0';

// A steady clock in milliseconds that changes to the wall clock do not move; marks' times are
// compared only with each other and with it.
std::int64_t SteadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

NodeId FindChild(const TNodeStore& tree, NodeId parent, std::string_view name)
{
    // Linear in the number of children; the first child of that name is taken.
    for (NodeId c = tree.FirstChild(parent); c != NoNode; c = tree.NextSibling(c))
        if (tree.Name(c) == name)
            return c;
    return NoNode;
}

}  // namespace

TRecentChanges::TRecentChanges(const TNodeStore& tree) : tree_(tree), clock_(SteadyMilliseconds)
{
    fade_.setInterval(FadeStepMilliseconds);
    // The timer starts only once After has made a mark, and it stops when all the marks are gone.
    connect(&fade_, &QTimer::timeout, this, &TRecentChanges::faded);
}

void TRecentChanges::Before(const std::vector<NodeId>& folders)
{
    // Events name a folder once for each change in it.
    std::vector<NodeId> distinct = folders;
    std::sort(distinct.begin(), distinct.end());
    // Sorting first lets unique remove every repeat, not only adjacent ones.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (const NodeId folder : distinct) {
        if (!tree_.Contains(folder) || !tree_.IsFolder(folder))
            continue;
        TFolderBefore seen;
        std::vector<std::uint64_t> bytes;
        // Names and Bytes are gathered from the folder upward and then reversed, so index 0 is the
        // top-level entry.
        for (NodeId n = folder; n != NoNode; n = tree_.Parent(n)) {
            seen.names.emplace_back(tree_.Name(n));
            bytes.push_back(tree_.Bytes(n));
        }
        std::reverse(seen.names.begin(), seen.names.end());
        std::reverse(bytes.begin(), bytes.end());
        // An ancestor an earlier refresh changed keeps the Bytes it had then.
        std::string key;
        for (std::size_t i = 0; i < seen.names.size(); ++i) {
            if (i != 0)
                key += Separator;
            key += seen.names[i];
            bytesBefore_.try_emplace(key, bytes[i]);
        }
        // A folder already listed since the last After keeps its first listing of children.
        if (!listedBefore_.insert(key).second)
            continue;
        seen.children.reserve(tree_.ChildCount(folder));
        for (NodeId c = tree_.FirstChild(folder); c != NoNode; c = tree_.NextSibling(c))
            seen.children.emplace_back(tree_.Name(c), tree_.Bytes(c));
        // Sorted by name, for the binary search in After.
        std::sort(seen.children.begin(), seen.children.end());
        before_.push_back(std::move(seen));
    }
}

void TRecentChanges::After()
{
    // The state is moved into locals and the members are cleared, since a moved-from container
    // need not be empty; the next Before then starts afresh even when this returns early.
    const std::vector<TFolderBefore> before = std::move(before_);
    const std::unordered_map<std::string, std::uint64_t> bytesBefore = std::move(bytesBefore_);
    before_.clear();
    bytesBefore_.clear();
    listedBefore_.clear();
    const NodeId top = tree_.FirstTopLevel();
    if (top == NoNode)
        return;
    const std::int64_t now = clock_();
    // Only mark raises version_; if version_ is unchanged at the end, nothing was marked and no
    // signal is sent.
    const std::uint64_t version = version_;
    for (const TFolderBefore& seen : before) {
        // The folder and its ancestors, found again by their names.
        std::string key;
        NodeId node = NoNode;
        for (std::size_t i = 0; i < seen.names.size(); ++i) {
            // Only the first top-level entry is matched; a path whose names no longer lead
            // anywhere stops here.
            node = i == 0 ? (tree_.Name(top) == seen.names[0] ? top : NoNode) : FindChild(tree_, node, seen.names[i]);
            if (node == NoNode)
                break;
            if (i != 0)
                key += Separator;
            key += seen.names[i];
            // Before entered every prefix of the path, so at finds it; an ancestor whose Bytes
            // differ from then is marked with the time.
            if (tree_.Bytes(node) != bytesBefore.at(key))
                mark(key, now);
        }
        // A folder that is gone or no longer a folder has no children to compare.
        if (node == NoNode || !tree_.IsFolder(node))
            continue;
        // Its children: new ones, and those whose Bytes changed.
        std::string childKey = key + Separator;
        const std::size_t base = childKey.size();
        bool ancestorsEntered = false;
        for (NodeId c = tree_.FirstChild(node); c != NoNode; c = tree_.NextSibling(c)) {
            const std::string_view name = tree_.Name(c);
            childKey.resize(base);
            childKey += name;
            // Bytes as first recorded when the child was itself a listed folder or one's ancestor;
            // otherwise as listed; otherwise none, for a child new since.
            std::optional<std::uint64_t> was;
            if (const auto it = bytesBefore.find(childKey); it != bytesBefore.end()) {
                was = it->second;
            } else if (const auto child = std::lower_bound(seen.children.begin(), seen.children.end(), name,
                                                           [](const std::pair<std::string, std::uint64_t>& listed,
                                                              std::string_view n) { return listed.first < n; });
                       child != seen.children.end() && child->first == name) {
                was = child->second;
            }
            // An empty optional never equals a figure, so a new child is always marked; children
            // that vanished are not in the tree and get no mark.
            if (was == tree_.Bytes(c))
                continue;
            if (!ancestorsEntered) {
                // Runs once per folder and before the first child's mark. It enters the folder and
                // its ancestors as NotMarked without overwriting a time, so resolve can walk down
                // to the child, and it raises version_.
                mark(key, NotMarked);
                ancestorsEntered = true;
            }
            // Assigned rather than try_emplace, so a child changed again restarts its fade.
            marks_[childKey] = now;
        }
    }
    if (version_ == version)
        return;
    if (!fade_.isActive())
        fade_.start();
    Q_EMIT marksChanged();
}

void TRecentChanges::mark(const std::string& key, std::int64_t now)
{
    // For the key a, Separator, b, Separator, c, this enters a and a, Separator, b where absent.
    for (std::size_t at = key.find(Separator); at != std::string::npos; at = key.find(Separator, at + 1))
        marks_.try_emplace(key.substr(0, at), NotMarked);
    // A NotMarked entry never overwrites a time.
    if (now == NotMarked)
        marks_.try_emplace(key, NotMarked);
    else
        marks_[key] = now;
    ++version_;
}

void TRecentChanges::Clear()
{
    before_.clear();
    bytesBefore_.clear();
    listedBefore_.clear();
    fade_.stop();
    // With nothing marked there is nothing to repaint and no signal to send.
    if (marks_.empty())
        return;
    marks_.clear();
    resolved_.clear();
    ++version_;
    Q_EMIT marksChanged();
}

void TRecentChanges::faded()
{
    const std::int64_t now = clock_();
    // A NotMarked entry only leads to marks below it and never fades itself.
    const bool anyGone = std::any_of(marks_.begin(), marks_.end(), [now](const auto& m) {
        return m.second != NotMarked && now - m.second >= FadeMilliseconds;
    });
    if (anyGone) {
        // The fresh marks stay, with their ancestors' keys.
        std::unordered_map<std::string, std::int64_t> fresh;
        for (const auto& [key, time] : marks_)
            if (time != NotMarked && now - time < FadeMilliseconds)
                fresh.emplace(key, time);
        marks_.clear();
        for (const auto& [key, time] : fresh)
            mark(key, time);
        ++version_;
        if (marks_.empty()) {
            fade_.stop();
            resolved_.clear();
        }
    }
    // Sent at every step, so views repaint the fading colours even when no mark went.
    Q_EMIT marksChanged();
}

void TRecentChanges::resolve() const
{
    resolved_.clear();
    // The cache is tied to the tree's generation and count and to version_; Freshness resolves
    // again when any of them changes.
    resolvedGeneration_ = tree_.Generation();
    resolvedCount_ = tree_.Count();
    resolvedVersion_ = version_;
    const NodeId top = tree_.FirstTopLevel();
    if (top == NoNode)
        return;
    // Down from the top through the folders whose keys are entered: each
    // child's key is its folder's and its name.
    std::deque<std::pair<NodeId, std::string>> folders;
    if (const auto it = marks_.find(std::string(tree_.Name(top))); it != marks_.end()) {
        if (it->second != NotMarked)
            resolved_.emplace(top, it->second);
        folders.emplace_back(top, it->first);
    }
    // Breadth first, and only into children whose key is entered, so the walk covers the marked
    // paths rather than the whole tree.
    for (; !folders.empty(); folders.pop_front()) {
        std::string key = folders.front().second + Separator;
        const std::size_t base = key.size();
        for (NodeId c = tree_.FirstChild(folders.front().first); c != NoNode; c = tree_.NextSibling(c)) {
            key.resize(base);
            key += tree_.Name(c);
            const auto it = marks_.find(key);
            if (it == marks_.end())
                continue;
            if (it->second != NotMarked)
                resolved_.emplace(c, it->second);
            // Only folders have children to walk into.
            if (tree_.IsFolder(c))
                folders.emplace_back(c, key);
        }
    }
}

double TRecentChanges::Freshness(NodeId node) const
{
    // Without marks nothing is fresh, and the cache, which may be out of date, is not consulted.
    if (marks_.empty())
        return 0;
    if (resolvedVersion_ != version_ || resolvedGeneration_ != tree_.Generation() || resolvedCount_ != tree_.Count())
        resolve();
    const auto it = resolved_.find(node);
    if (it == resolved_.end())
        return 0;
    const std::int64_t age = clock_() - it->second;
    // Falls linearly from 1 at the mark to 0 once FadeMilliseconds have passed, so an age a
    // quarter of the way gives 0.75. An age below 0 counts as 0.
    return age >= FadeMilliseconds ? 0.0 : 1.0 - static_cast<double>(std::max<std::int64_t>(age, 0)) / FadeMilliseconds;
}

QColor TRecentChanges::MarkColour(const QPalette& palette)
{
    // Each at least 5:1 against white or against a dark grey's base.
    return palette.color(QPalette::Base).lightnessF() > 0.5 ? QColor(0xb3, 0x4d, 0x00) : QColor(0xff, 0xa6, 0x4d);
}

QColor TRecentChanges::BytesColour(NodeId node, const QPalette& palette) const
{
    const double freshness = Freshness(node);
    // An invalid QColor for an entry that is not fresh.
    if (freshness <= 0)
        return {};
    const QColor mark = MarkColour(palette), text = palette.color(QPalette::Text);
    // Freshness 1 gives the mark colour, 0 the text colour, and 0.5 the halfway point of each
    // channel.
    auto blend = [freshness](float from, float to) { return static_cast<float>(to + (from - to) * freshness); };
    return QColor::fromRgbF(blend(mark.redF(), text.redF()), blend(mark.greenF(), text.greenF()),
                            blend(mark.blueF(), text.blueF()));
}

}  // namespace kelvast
