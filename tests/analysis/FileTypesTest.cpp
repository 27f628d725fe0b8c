/*
 * Checks how file names map to a lower-cased extension and a group, and how ExtensionStatistics
 * adds up files and bytes per extension below a node of a TNodeStore. The extension is the text
 * after the last dot with ASCII letters folded, while multi-byte characters stay as they are. A
 * shared-library suffix followed only by numeric version parts counts as that library extension.
 * The statistics tests build small stores by hand through Add with a parent, name, size and folder
 * flag, then compare the returned rows in order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/FileTypes.h"
#include "analysis/NodeStore.h"

namespace kelvast {
namespace {

TEST(FileTypes, ExtensionsAndGroups)
{
    struct Case {
        const char* name;
        const char* extension;
        TFileGroup group;
    };
    // Names with no dot, only a leading dot, or a trailing dot have an empty extension in Other.
    // Extensions match whole, so appimage is known and appimagex is not. The version rule needs
    // "so" between two dots, with whole-number parts and no empty part after it.
    const Case cases[] = {
        {"photo.JPG", "jpg", TFileGroup::Pictures},     {"film.mkv", "mkv", TFileGroup::Video},
        {"a.b.Flac", "flac", TFileGroup::Audio},        {"x.tar.gz", "gz", TFileGroup::Archives},
        {"notes.TXT", "txt", TFileGroup::Documents},    {"main.cpp", "cpp", TFileGroup::SourceCode},
        {"libz.so", "so", TFileGroup::Executables},     {"data.unknown", "unknown", TFileGroup::Other},
        {".profile", "", TFileGroup::Other},            {"README", "", TFileGroup::Other},
        {"trailing.", "", TFileGroup::Other},           {"long.appimage", "appimage", TFileGroup::Executables},
        {"toolong.appimagex", "appimagex", TFileGroup::Other}, {"caf\xc3\xa9.\xc3\x89", "\xc3\x89", TFileGroup::Other},
        // Versioned shared libraries are libraries; other figures after a dot are not.
        {"libc.so.6", "so", TFileGroup::Executables},   {"libfoo.so.1.2.3", "so", TFileGroup::Executables},
        {"libX.SO.12", "so", TFileGroup::Executables},  {"a.6", "6", TFileGroup::Other},
        {"archive.tar.gz", "gz", TFileGroup::Archives}, {"libc.so.6.bak", "bak", TFileGroup::Other},
        {"libc.so.6a", "6a", TFileGroup::Other},        {"notso.1", "1", TFileGroup::Other},
        {".so.1", "1", TFileGroup::Other},              {"x.also.1", "1", TFileGroup::Other},
        {"lib.so..1", "1", TFileGroup::Other},          {"v1.2.3", "3", TFileGroup::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three functions must agree, so GroupOfName applies the same version-suffix rule as
        // FoldedExtension.
        EXPECT_EQ(c.extension, FoldedExtension(c.name));
        EXPECT_EQ(c.group, GroupOfExtension(FoldedExtension(c.name)));
        EXPECT_EQ(c.group, GroupOfName(c.name));
    }
    // Every group has its own name and colour.
    for (std::size_t a = 0; a < FileGroupCount; ++a)
        for (std::size_t b = a + 1; b < FileGroupCount; ++b) {
            // TFileGroup(a) relies on the group values running from 0 to FileGroupCount - 1.
            EXPECT_NE(FileGroupColour(TFileGroup(a)), FileGroupColour(TFileGroup(b)));
            EXPECT_STRNE(FileGroupName(TFileGroup(a)), FileGroupName(TFileGroup(b)));
        }
}

TEST(FileTypes, StatisticsOverASubtree)
{
    TNodeStore store;
    const NodeId root = store.Add(NoNode, "R", 0, true);
    const NodeId a = store.Add(root, "a", 0, true);
    const NodeId b = store.Add(a, "b", 0, true);
    store.Add(root, "one.JPG", 100, false);
    store.Add(a, "two.jpg", 300, false);
    store.Add(b, "three.Jpg", 0, false);
    store.Add(b, "README", 200, false);
    store.Add(b, ".hidden", 50, false);
    store.Add(a, "x.tar.gz", 350, false);
    store.Add(root, "empty", 0, true);

    // Rows come with the most bytes first. The subtree holds 1,000 bytes: 400 for the three jpg
    // files, whose case is folded, 350 for gz, and 250 for README and .hidden, which have no
    // extension. Folders, including the empty one, are not counted as files.
    const std::vector<TExtensionRow> rows = ExtensionStatistics(store, root);
    struct Want {
        const char* extension;
        TFileGroup group;
        std::uint64_t files, bytes;
    };
    const Want want[] = {{"jpg", TFileGroup::Pictures, 3, 400},
                         {"gz", TFileGroup::Archives, 1, 350},
                         {"", TFileGroup::Other, 2, 250}};
    ASSERT_EQ(std::size(want), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(want[i].extension, rows[i].extension);
        EXPECT_EQ(want[i].group, rows[i].group);
        EXPECT_EQ(want[i].files, rows[i].files);
        EXPECT_EQ(want[i].bytes, rows[i].bytes);
        // Share is a row's bytes over the subtree's total, 1,000 here.
        EXPECT_DOUBLE_EQ(double(want[i].bytes) / 1000, rows[i].share);
    }
    // Below a folder, and a file alone.
    const std::vector<TExtensionRow> inB = ExtensionStatistics(store, b);
    // Below b, the 250 bytes without an extension rank before the zero-byte jpg, whose share is 0
    // of 250.
    ASSERT_EQ(2u, inB.size());
    EXPECT_EQ("", inB[0].extension);
    EXPECT_EQ(2u, inB[0].files);
    EXPECT_EQ("jpg", inB[1].extension);
    EXPECT_EQ(0.0, inB[1].share);
    // A file asked for alone gives one row that holds its whole share.
    const std::vector<TExtensionRow> alone = ExtensionStatistics(store, 4);
    ASSERT_EQ(1u, alone.size());
    EXPECT_EQ(1.0, alone[0].share);
    // An id past the store's nodes gives no rows.
    EXPECT_TRUE(ExtensionStatistics(store, 1000).empty());
}

// What --types and the File Types window list: the libraries of every
// version in one row.
TEST(FileTypes, VersionedLibrariesCountAsTheirExtension)
{
    TNodeStore store;
    const NodeId root = store.Add(NoNode, "R", 0, true);
    store.Add(root, "libc.so.6", 600, false);
    store.Add(root, "libz.so.1.3", 300, false);
    store.Add(root, "libm.so", 50, false);
    store.Add(root, "a.6", 40, false);
    // libc.so.6, libz.so.1.3 and libm.so share the so row with 600 + 300 + 50 = 950 bytes, while
    // a.6 keeps 6 as its own extension in Other.
    const std::vector<TExtensionRow> rows = ExtensionStatistics(store, root);
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ("so", rows[0].extension);
    EXPECT_EQ(TFileGroup::Executables, rows[0].group);
    EXPECT_EQ(3u, rows[0].files);
    EXPECT_EQ(950u, rows[0].bytes);
    EXPECT_EQ("6", rows[1].extension);
    EXPECT_EQ(TFileGroup::Other, rows[1].group);
}

TEST(FileTypes, DeepChainsCostNoStack)
{
    TNodeStore store;
    NodeId folder = store.Add(NoNode, "R", 0, true);
    const NodeId root = folder;
    // Each level adds one file and one deeper folder, making a chain 100,000 folders deep that the
    // statistics must walk without recursing once per level.
    for (int i = 0; i < 100000; ++i) {
        store.Add(folder, "f.c", 1, false);
        folder = store.Add(folder, "d", 0, true);
    }
    const std::vector<TExtensionRow> rows = ExtensionStatistics(store, root);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(100000u, rows[0].files);
}

}  // namespace
}  // namespace kelvast
