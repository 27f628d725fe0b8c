/*
 * Each test writes a node store as JSON with WriteJson into a temporary file, reads the text back
 * with ReadAll and parses it with TJsonReader. ExpectJsonNode then walks the parsed objects and
 * the store side by side, checking the exact order of keys and every figure. The cases cover
 * escaped and invalid names, 50 levels of nesting, a scanned tree, per-node error messages, an
 * empty store, writes that fail on /dev/full, and byte totals past 2^53, including one that
 * reaches the largest figure.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "report/DisplayText.h"
#include "Json.h"
#include "report/JsonWriter.h"
#include "analysis/NodeStore.h"
#include "QuietObserver.h"
#include "ReadAll.h"
#include "analysis/Scan.h"
#include "TempTree.h"

namespace kelvast {
namespace {

using test::ReadAll;
using test::TJson;
using test::TJsonReader;

// The bytes that stand in for each invalid sequence in the shown form of a name.
constexpr const char* Replacement = "\xEF\xBF\xBD";

// A failed write is recorded through EXPECT_TRUE, but the text is still returned, so the caller's
// own checks also run. ReadAll rewinds the file before reading it.
std::string JsonOf(const TNodeStore& store)
{
    std::FILE* f = std::tmpfile();
    EXPECT_TRUE(WriteJson(f, store));
    const std::string text = ReadAll(f);
    std::fclose(f);
    return text;
}

// Turns two hex digits into one byte, so "41ff" gives two bytes. An odd-length input gives
// "<odd>", which matches none of the names used in these tests.
std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return hex.size() % 2 ? "<odd>" : bytes;
}

// The JSON node against the record, and its children in turn.
void ExpectJsonNode(const TJson& json, const TNodeStore& store, NodeId id)
{
    const std::string name(store.Name(id));
    SCOPED_TRACE(DisplayName(store.Path(id)));
    ASSERT_EQ(json.kind, TJson::Kind::Object);
    std::vector<std::string> keys;
    for (const auto& member : json.members)
        keys.push_back(member.first);
    // The keys must come in exactly this order. For example, a file whose name is not valid UTF-8
    // has name, name_bytes, folder, nodes, bytes, empty, mtime, with no children key.
    std::vector<std::string> expectedKeys{"name"};
    if (!IsValidUtf8(name))
        expectedKeys.push_back("name_bytes");
    expectedKeys.insert(expectedKeys.end(), {"folder", "nodes", "bytes", "empty", "mtime"});
    if (store.IsFolder(id))
        expectedKeys.push_back("children");
    ASSERT_EQ(keys, expectedKeys);

    const TJson& shown = *json.Member("name");
    ASSERT_EQ(shown.kind, TJson::Kind::String);
    if (IsValidUtf8(name)) {
        EXPECT_EQ(shown.text, name);
    } else {
        EXPECT_TRUE(IsValidUtf8(shown.text));
        EXPECT_NE(shown.text.find(Replacement), std::string::npos);
        // name_bytes carries the raw name as hex, so the original bytes survive even though the
        // shown name has replacement characters.
        EXPECT_EQ(FromHex(json.Member("name_bytes")->text), name);
    }
    EXPECT_EQ(json.Member("folder")->boolean, store.IsFolder(id));
    EXPECT_EQ(json.Member("nodes")->whole, store.Nodes(id));
    EXPECT_EQ(json.Member("bytes")->whole, store.Bytes(id));
    EXPECT_EQ(json.Member("empty")->whole, store.EmptyNodes(id));
    // An unknown time is written as JSON null; any other time is a number.
    if (store.ModifiedTime(id) == UnknownTime)
        EXPECT_EQ(json.Member("mtime")->kind, TJson::Kind::Null);
    else
        EXPECT_EQ(json.Member("mtime")->number, static_cast<double>(store.ModifiedTime(id)));
    if (!store.IsFolder(id))
        return;
    const TJson& children = *json.Member("children");
    ASSERT_EQ(children.kind, TJson::Kind::Array);
    // ASSERT_LT comes before the index, so a store with more children than the JSON array stops
    // the check instead of reading past the array. The EXPECT after the loop catches JSON items
    // that have no node in the store.
    std::size_t i = 0;
    for (NodeId c = store.FirstChild(id); c != NoNode; c = store.NextSibling(c), ++i) {
        ASSERT_LT(i, children.items.size());
        ExpectJsonNode(children.items[i], store, c);
    }
    EXPECT_EQ(i, children.items.size());
}

// Built once and shared by both tests. The names hold characters that need escaping, control
// bytes, invalid sequences and multi-byte text.
const std::vector<std::string>& AwkwardNames()
{
    static const std::vector<std::string> names{
        "quote\"d",       "back\\slash",     "new\nline",     "tab\there",  "cr\rhere",
        "ctl\x01\x1f\x7f", "\xff\xfe",        "a\xC0\xAF" "b", "caf\xC3\xA9", "\xF0\x9F\x98\x80 smile",
        "slash-free </>", "\xE2\x80\xA8" "ls"};
    return names;
}

TEST(Json, EveryNameAndFigureReadsBackExactly)
{
    TNodeStore store;
    // Quotes in the root's own name check escaping at the top level as well.
    const NodeId r = store.Add(NoNode, "/root \"quoted\"", 0, true);
    const NodeId deep = store.Add(r, "deep", 0, true);
    NodeId at = deep;
    // Fifty nested folders below deep, with a 3-byte file at the bottom.
    for (int i = 0; i < 50; ++i)
        at = store.Add(at, "level" + std::to_string(i), 0, true);
    store.Add(at, "bottom", 3, false);
    store.Add(r, "empty folder", 0, true);
    // The sizes run 1, 7, 49 and so on, so the twelve awkward files get twelve different figures.
    double size = 1;
    for (const std::string& name : AwkwardNames()) {
        store.Add(r, name, size, false);
        size *= 7;
    }
    // Both sizes are past 2^53, and each must read back digit for digit.
    store.Add(r, "huge", std::ldexp(1.0, 60) + std::ldexp(1.0, 10), false);
    store.Add(r, "odd-sized", 1e17 + 16, false);

    const std::string text = JsonOf(store);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    TJson json;
    // Parse returns an error message, which is empty on success; the whole text is printed when it
    // fails.
    ASSERT_EQ(TJsonReader::Parse(text, json), "") << text;
    ExpectJsonNode(json, store, r);
}

TEST(Json, ScannedTreeWithAwkwardNames)
{
    test::TTempTree t;
    long long size = 0;
    for (const std::string& name : AwkwardNames()) {
        // A name holding '/' cannot be a single path component, so it is skipped.
        if (name.find('/') != std::string::npos)
            continue;
        // Every file gets its own size 1, 2, 3 and so on. Each name also becomes a folder holding
        // one 1000-byte file.
        t.File("files/" + name, ++size);
        t.File("folders/" + name + "/inside", 1000);
    }
    test::TQuietObserver observer;
    TNodeStore store;
    RunAnalysis(store, t.Root(), observer);
    // More than 20 nodes shows that the scan actually picked up the awkward names.
    ASSERT_GT(store.Count(), 20u);

    const std::string text = JsonOf(store);
    TJson json;
    ASSERT_EQ(TJsonReader::Parse(text, json), "");
    // The scan's root is taken to be node 0.
    ExpectJsonNode(json, store, 0);
}

// A node that could not be read carries the system's message for its error
// as "error", after its figures; every other node stays as it was.
TEST(Json, NodesThatCouldNotBeReadCarryTheirError)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    const NodeId shut = store.Add(r, "shut", 0, true);
    const NodeId open = store.Add(r, "open", 0, true);
    const NodeId sizeless = store.Add(open, "sizeless", 0, false);
    store.Add(open, "fine", 5, false);
    // Each entry pairs a node with an errno value. The list covers the root, a folder and a file.
    const std::vector<TUnreadEntry> unread{{r, EIO}, {shut, EACCES}, {sizeless, EACCES}};
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(WriteJson(f, store, unread));
    const std::string text = ReadAll(f);
    std::fclose(f);
    TJson json;
    ASSERT_EQ(TJsonReader::Parse(text, json), "") << text;

    // For a folder, "error" comes after mtime and before children.
    std::vector<std::string> shutKeys;
    for (const auto& member : json.Member("children")->items[0].members)
        shutKeys.push_back(member.first);
    EXPECT_EQ(shutKeys, (std::vector<std::string>{"name", "folder", "nodes", "bytes", "empty", "mtime", "error", "children"}));
    // A depth-first walk with an explicit stack that builds slash-joined paths from the names and
    // collects each node's error under its path.
    std::vector<std::pair<std::string, const TJson*>> pending{{"R", &json}};
    std::map<std::string, std::string> errors;
    while (!pending.empty()) {
        const auto [path, node] = pending.back();
        pending.pop_back();
        if (const TJson* error = node->Member("error"))
            errors[path] = error->text;
        if (const TJson* children = node->Member("children"))
            for (const TJson& child : children->items)
                pending.push_back({path + "/" + child.Member("name")->text, &child});
    }
    EXPECT_EQ(errors, (std::map<std::string, std::string>{{"R", std::strerror(EIO)},
                                                          {"R/shut", std::strerror(EACCES)},
                                                          {"R/open/sizeless", std::strerror(EACCES)}}));
    // This pins the message to the wording of the C locale.
    EXPECT_EQ(errors["R/shut"], "Permission denied");
}

TEST(Json, EmptyTreeAndFailedWrites)
{
    TNodeStore store;
    // A store with no nodes is written as null followed by a newline.
    EXPECT_EQ(JsonOf(store), "null\n");

    const NodeId r = store.Add(NoNode, "R", 0, true);
    // 5000 rows give enough output for the write itself to hit /dev/full, which refuses every
    // write with ENOSPC.
    for (int i = 0; i < 5000; ++i)
        store.Add(r, "some file name " + std::to_string(i), i, false);
    std::FILE* full = std::fopen("/dev/full", "w");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(WriteJson(full, store));
    std::fclose(full);
}

// Figures past 2^53, where a double loses the last digits, and a total
// past the largest figure: the JSON gives every digit and says which total
// stopped at the largest.
TEST(Json, FiguresPastTwoToTheFiftyThirdAreExact)
{
    TNodeStore store;
    const NodeId r = store.Add(NoNode, "R", 0, true);
    const NodeId exact = store.Add(r, "exact", 0, true);
    store.Add(exact, "one", 1, false);
    store.Add(exact, "huge", INT64_MAX, false);
    // This is 2^53 + 1. The nearest doubles are 2^53 and 2^53 + 2, so the value survives only if
    // it is written as a whole number.
    store.Add(exact, "odd", 9007199254740993, false);
    const NodeId full = store.Add(r, "full", 0, true);
    // Three times INT64_MAX does not fit in 64 unsigned bits, so this folder's total has to stop
    // at SaturatedBytes.
    for (int i = 0; i < 3; ++i)
        store.Add(full, "max" + std::to_string(i), INT64_MAX, false);

    const std::string text = JsonOf(store);
    TJson parsed;
    ASSERT_EQ(TJsonReader::Parse(text, parsed), "") << text;
    const TJson* json = &parsed;
    const TJson& exactJson = json->Member("children")->items[0];
    // 1 + INT64_MAX + (2^53 + 1) = 9232379236109516801. This is past INT64_MAX but still fits, so
    // no saturation flag is expected.
    EXPECT_EQ(exactJson.Member("bytes")->whole, 9232379236109516801u);
    EXPECT_EQ(exactJson.Member("bytes_saturated"), nullptr);
    // items[2] is "odd", the third child in the order it was added.
    EXPECT_EQ(exactJson.Member("children")->items[2].Member("bytes")->whole, 9007199254740993u);
    const TJson& fullJson = json->Member("children")->items[1];
    EXPECT_EQ(fullJson.Member("bytes")->whole, SaturatedBytes);
    ASSERT_NE(fullJson.Member("bytes_saturated"), nullptr);
    EXPECT_TRUE(fullJson.Member("bytes_saturated")->boolean);
    // The root's total includes the saturated folder, so the root carries the flag as well.
    EXPECT_TRUE(json->Member("bytes_saturated")->boolean);
}

}  // namespace
}  // namespace kelvast
