// The disk-usage options against du, run on the same fixture: hard links
// inside and across folders, sparse and partly allocated files, excluded
// names, a file system mounted below the analysed folder and a kernel file
// system bound there too (in a user and mount namespace of their own).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Json.h"
#include "ShellRun.h"
#include "TempTree.h"

namespace kelvast {
namespace {

using test::TJson;
using test::TJsonReader;
using test::TTempTree;
using test::ReadText;
using test::Quoted;

bool NamespacesWork()
{
    static const bool work = std::system("unshare -rm true >/dev/null 2>&1") == 0;
    return work;
}

// "SIZE<TAB>PATH" lines, as du and find -printf write them.
std::map<std::string, std::uint64_t> SizesByPath(const std::string& text)
{
    std::map<std::string, std::uint64_t> sizes;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            sizes[line.substr(tab + 1)] = std::stoull(line.substr(0, tab));
    }
    return sizes;
}

struct TNodeFigures {
    std::uint64_t bytes, empty;
    bool folder;
    bool otherFs, kernfs, countedElsewhere, cycle;
    std::size_t children;
};

void CollectNodes(const TJson& node, const std::string& path, std::map<std::string, TNodeFigures>& out)
{
    const TJson* children = node.Member("children");
    const auto flag = [&](const char* name) { return node.Member(name) != nullptr; };
    out[path] = {*node.Member("bytes")->whole, *node.Member("empty")->whole, node.Member("folder")->boolean, flag("other_fs"), flag("kernfs"),
                 flag("link_counted_elsewhere"), flag("cycle"), children ? children->items.size() : 0};
    if (children)
        for (const TJson& child : children->items)
            CollectNodes(child, path + "/" + child.Member("name")->text, out);
}

class DiskUsageAgainstDu : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree_.Folder("a").File("a/small", 5000).File("a/zero").SparseFile("a/sparse", 10 << 20);
        writeAt("a/partly", 1 << 20, 8192);  // a hole, then 8 KiB of data
        hardLink("a/small", "a/small again");
        tree_.Folder("b").File("b/own", 3000);
        hardLink("a/small", "b/small from a");  // across folders
        tree_.Folder("c/deep").File("c/deep/keep", 100).File("c/deep/skip.tmp", 70000).File("c/top.tmp", 10);
        tree_.Folder("d/empty");
        tree_.Folder("e").File("e/three names", 200000);
        hardLink("e/three names", "e/second");
        hardLink("e/three names", "e/third");
        tree_.Folder("mnt").Folder("proc-here");
    }

    // Runs kelvast with `options` and du with `duOptions` on the fixture, in
    // a namespace where mnt is a fresh tmpfs holding a file and proc-here is
    // the system's /proc. Fills json_, du_ (folder totals), folderSizes_ and
    // linkedNames_ (inode -> names).
    void Run(const std::vector<std::string>& options, const std::string& duOptions)
    {
        std::string kelvast = Quoted(KELVAST_BINARY) + " --json";
        for (const std::string& o : options)
            kelvast += " " + Quoted(o);
        const std::string root = Quoted(tree_.Root()), out = Quoted(output_.Root());
        std::string script = "set -e; ";
        if (NamespacesWork())
            script += "mount -t tmpfs none " + root + "/mnt; head -c 7000 /dev/zero > " + root +
                      "/mnt/on-tmpfs; mount --rbind /proc " + root + "/proc-here; ";
        script += kelvast + " " + root + " > " + out + "/json; ";
        script += "du " + duOptions + " " + root + " > " + out + "/du; ";
        script += "find " + root + " -xdev -type d -printf '%s\\t%p\\n' > " + out + "/folders; ";
        script += "find " + root + " -xdev -type f -links +1 -printf '%i\\t%p\\n' > " + out + "/links";
        const std::string command =
            (NamespacesWork() ? "unshare -rm sh -c " : "sh -c ") + Quoted(script) + " 2>" + out + "/err";
        ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << ReadText(output_.Path("err"));
        const std::optional<TJson> json = TJsonReader::Parse(ReadText(output_.Path("json")));
        ASSERT_TRUE(json);
        nodes_.clear();
        CollectNodes(*json, tree_.Root(), nodes_);
        // Breadth-first, each folder's children as listed: the order of ids.
        recordOrder_.assign(1, tree_.Root());
        std::vector<const TJson*> queue{&*json};
        for (std::size_t i = 0; i < queue.size(); ++i)
            if (const TJson* children = queue[i]->Member("children"))
                for (const TJson& child : children->items) {
                    queue.push_back(&child);
                    recordOrder_.push_back(recordOrder_[i] + "/" + child.Member("name")->text);
                }
        du_ = SizesByPath(ReadText(output_.Path("du")));
        folderSizes_ = SizesByPath(ReadText(output_.Path("folders")));
        linkedNames_.clear();
        for (const auto& [path, inode] : SizesByPath(ReadText(output_.Path("links"))))
            linkedNames_[inode].push_back(path);
    }

    // Whether some file has names both inside `folder` and outside it.
    bool LinkCrosses(const std::string& folder) const
    {
        for (const auto& [inode, names] : linkedNames_) {
            std::size_t inside = 0;
            for (const std::string& name : names)
                inside += name.rfind(folder + "/", 0) == 0;
            if (inside != 0 && inside != names.size())
                return true;
        }
        return false;
    }

    // du counts a folder's own size in both its modes; kelvast by apparent
    // size counts folders 0. What du counted for the folders below `folder`
    // (those it listed, the folder included).
    std::uint64_t FolderSizesBelow(const std::string& folder) const
    {
        std::uint64_t sum = 0;
        for (const auto& [path, size] : du_)
            if ((path == folder || path.rfind(folder + "/", 0) == 0) && folderSizes_.count(path))
                sum += folderSizes_.at(path);
        return sum;
    }

    // Every folder du lists against kelvast's: equal wherever no hard link
    // crosses the folder's boundary, the root always. Folders du leaves out
    // are those kelvast did not enter, or left out itself.
    void ExpectFoldersMatchDu(bool apparent)
    {
        ASSERT_TRUE(du_.count(tree_.Root()));
        for (const auto& [path, duBytes] : du_) {
            SCOPED_TRACE(path);
            ASSERT_TRUE(nodes_.count(path)) << "du lists a folder kelvast does not have";
            const std::uint64_t expected = apparent ? duBytes - FolderSizesBelow(path) : duBytes;
            if (path == tree_.Root() || !LinkCrosses(path)) {
                EXPECT_EQ(nodes_.at(path).bytes, expected);
            }
        }
        for (const auto& [path, node] : nodes_)
            if (node.folder && !du_.count(path)) {
                SCOPED_TRACE(path);
                EXPECT_TRUE(node.otherFs || node.kernfs) << "a folder du does not list";
                EXPECT_EQ(node.bytes, 0u);
                EXPECT_EQ(node.children, 0u);
            }
    }

    void hardLink(const std::string& target, const std::string& name)
    {
        ASSERT_EQ(::link(tree_.Path(target).c_str(), tree_.Path(name).c_str()), 0) << name;
    }
    void writeAt(const std::string& name, off_t offset, std::size_t bytes)
    {
        const int fd = ::open(tree_.Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string data(bytes, 'p');
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), offset), static_cast<ssize_t>(bytes));
        ::close(fd);
    }

    TTempTree tree_;
    TTempTree output_;
    std::map<std::string, TNodeFigures> nodes_;
    std::vector<std::string> recordOrder_;
    std::map<std::string, std::uint64_t> du_, folderSizes_;
    std::map<std::uint64_t, std::vector<std::string>> linkedNames_;
};

TEST_F(DiskUsageAgainstDu, EveryFolderMatchesDuForTheSameChoices)
{
    struct Case {
        std::vector<std::string> options;
        std::string du;
        bool apparent;
    };
    const Case cases[] = {
        {{"--disk-usage", "--links-once", "-x"}, "-B1 -x", false},
        {{"--disk-usage", "-x"}, "-B1 -x -l", false},
        {{"--links-once", "--one-file-system"}, "-b -x", true},
        {{"-x"}, "-b -x -l", true},
        {{"--disk-usage", "--links-once", "-x", "--exclude", "*.tmp"}, "-B1 -x --exclude=*.tmp", false},
        {{"--disk-usage", "--links-once", "--exclude=proc-here"}, "-B1 --exclude=proc-here", false},
        {{"--disk-usage", "--links-once", "--exclude-kernfs"}, "-B1 --exclude=proc-here", false},
        {{"--apparent-size", "--exclude-kernfs"}, "-b -l --exclude=proc-here", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.du);
        Run(c.options, c.du);
        ExpectFoldersMatchDu(c.apparent);
    }
}

TEST_F(DiskUsageAgainstDu, MountsAndKernelFileSystemsAreRecordedButNotEntered)
{
    if (!NamespacesWork())
        GTEST_SKIP() << "no user and mount namespaces here to mount in";
    Run({"-x"}, "-B1 -x");
    EXPECT_TRUE(nodes_.at(tree_.Path("mnt")).otherFs);
    EXPECT_TRUE(nodes_.at(tree_.Path("proc-here")).otherFs);
    EXPECT_EQ(nodes_.at(tree_.Path("mnt")).children, 0u);

    Run({"--exclude-kernfs"}, "-B1 --exclude=proc-here");
    const TNodeFigures& proc = nodes_.at(tree_.Path("proc-here"));
    EXPECT_TRUE(proc.kernfs);
    EXPECT_FALSE(proc.otherFs);
    EXPECT_EQ(proc.children, 0u);
    EXPECT_EQ(nodes_.at(tree_.Path("mnt")).children, 1u);  // tmpfs is no kernel file system
    EXPECT_EQ(nodes_.at(tree_.Path("mnt/on-tmpfs")).bytes, 7000u);
}

TEST_F(DiskUsageAgainstDu, FurtherNamesOfALinkedFileCountNothingAndAreNotEmpty)
{
    Run({"--links-once", "--exclude", "proc-here"}, "-b --exclude=proc-here");
    // Of each file's names the first in record order counts.
    ASSERT_EQ(linkedNames_.size(), 2u);
    for (const auto& [inode, names] : linkedNames_) {
        std::vector<std::string> inOrder;
        for (const std::string& path : recordOrder_)
            if (std::find(names.begin(), names.end(), path) != names.end())
                inOrder.push_back(path);
        ASSERT_EQ(inOrder.size(), names.size());
        for (std::size_t k = 0; k < inOrder.size(); ++k) {
            SCOPED_TRACE(inOrder[k]);
            EXPECT_EQ(nodes_.at(inOrder[k]).countedElsewhere, k > 0);
            EXPECT_EQ(nodes_.at(inOrder[k]).bytes > 0, k == 0);
        }
    }
    EXPECT_EQ(nodes_.at(tree_.Path("e")).bytes, 200000u);
    EXPECT_EQ(nodes_.at(tree_.Root()).bytes, 5000u + (10u << 20) + (1u << 20) + 8192 + 3000 + 100 + 70000 + 10 +
                                                 200000 + (NamespacesWork() ? 7000 : 0));

    Run({"--exclude", "proc-here"}, "-b -l --exclude=proc-here");
    EXPECT_EQ(nodes_.at(tree_.Path("e")).bytes, 600000u);
    EXPECT_FALSE(nodes_.at(tree_.Path("e/third")).countedElsewhere);
}

// Empty means holding no content, however bytes are counted: a sparse file
// of no blocks holds content, a folder's own blocks are none.
TEST_F(DiskUsageAgainstDu, EmptyNodesKeepTheirMeaningInEveryMode)
{
    // a/zero, d and d/empty; mnt too where nothing is mounted on it.
    const std::uint64_t empties = NamespacesWork() ? 3 : 4;
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--disk-usage"}, {"--disk-usage", "--links-once"}, {"--links-once"}}) {
        std::vector<std::string> all = options;
        all.insert(all.end(), {"--exclude", "proc-here"});
        Run(all, "-B1 --exclude=proc-here");
        SCOPED_TRACE(all.size());
        EXPECT_EQ(nodes_.at(tree_.Root()).empty, empties);
        EXPECT_EQ(nodes_.at(tree_.Path("a")).empty, 1u);
        EXPECT_EQ(nodes_.at(tree_.Path("d")).empty, 1u);
    }
    EXPECT_EQ(nodes_.at(tree_.Path("a/sparse")).bytes, 10u << 20);
    Run({"--disk-usage", "--exclude", "proc-here"}, "-B1 --exclude=proc-here");
    EXPECT_LT(nodes_.at(tree_.Path("a/sparse")).bytes, 1u << 20);
    EXPECT_GT(nodes_.at(tree_.Path("d")).bytes, 0u);  // its own blocks and its folder's
}

// A tree bind-mounted inside itself, on the same device so that -x enters
// the mount: the folder that leads back is recorded, not entered and counts
// nothing, as du leaves it out, in every mode. In p/r, m is p bound there:
// m/r leads back to r without being a mount root itself.
TEST(DirectoryCycles, FoldersLeadingBackToAnAncestorAreRecordedButNotEntered)
{
    if (!NamespacesWork())
        GTEST_SKIP() << "no user and mount namespaces here to mount in";
    TTempTree tree, output;
    tree.Folder("r/a/sub").File("r/a/f", 100000).File("r/g", 5000).Folder("p/r/m").File("p/r/a/f", 3000);
    tree.File("p/beside", 70);
    struct Case {
        std::vector<std::string> options;
        std::string bound;      // the tree's folder bound inside it, relative
        std::string mountedAt;  // where
        std::string analysed;
        std::string cycle;  // the folder not entered
        std::uint64_t apparentFiles;
    };
    const Case trees[] = {
        {{}, "r", "r/a/sub", "r", "a/sub", 105000},
        {{}, "p", "p/r/m", "p/r", "m/r", 3000 + 70},
    };
    const std::vector<std::vector<std::string>> modes = {
        {}, {"-x"}, {"--disk-usage"}, {"--disk-usage", "--links-once"}, {"--disk-usage", "--links-once", "-x"},
        {"--links-once", "-x"}};
    for (const Case& c : trees) {
        for (const std::vector<std::string>& mode : modes) {
            std::string options;
            for (const std::string& o : mode)
                options += " " + o;
            SCOPED_TRACE(c.analysed + options);
            const std::string root = tree.Path(c.analysed), out = output.Root();
            const std::string script = "set -e; mount --bind " + Quoted(tree.Path(c.bound)) + " " +
                                       Quoted(tree.Path(c.mountedAt)) + "; " + Quoted(KELVAST_BINARY) + " --json" +
                                       options + " " + Quoted(root) + " >" + Quoted(out + "/json") + " 2>" +
                                       Quoted(out + "/json-err") + "; " + Quoted(KELVAST_BINARY) + " --report" +
                                       options + " " + Quoted(root) + " >/dev/null 2>" + Quoted(out + "/report-err") +
                                       "; du -s -B1 -x " + Quoted(root) + " >" + Quoted(out + "/du");
            ASSERT_EQ(std::system(("unshare -rm sh -c " + Quoted(script)).c_str()), 0);
            const std::optional<TJson> json = TJsonReader::Parse(ReadText(output.Path("json")));
            ASSERT_TRUE(json);
            std::map<std::string, TNodeFigures> nodes;
            CollectNodes(*json, root, nodes);
            const TNodeFigures& cycle = nodes.at(root + "/" + c.cycle);
            EXPECT_TRUE(cycle.cycle);
            EXPECT_TRUE(cycle.folder);
            EXPECT_EQ(cycle.children, 0u);
            EXPECT_EQ(cycle.bytes, 0u);
            std::size_t cycles = 0;
            for (const auto& [path, node] : nodes)
                cycles += node.cycle;
            EXPECT_EQ(cycles, 1u);
            const bool diskUsage = std::find(mode.begin(), mode.end(), "--disk-usage") != mode.end();
            const std::uint64_t expected =
                diskUsage ? SizesByPath(ReadText(output.Path("du"))).at(root) : c.apparentFiles;
            EXPECT_EQ(nodes.at(root).bytes, expected);
            const std::string message = "kelvast: not entered, a cycle: " + root + "/" + c.cycle + "\n";
            EXPECT_EQ(ReadText(output.Path("json-err")), message);
            EXPECT_EQ(ReadText(output.Path("report-err")), message);
        }
    }
}

// A mount whose folders have blocks of their own (an overlay over a folder
// of this file system): with -x the mount point is recorded but counts
// nothing, as du -x leaves it out, in a scan and in the import of a saved
// scan made without -x.
TEST(OverlayMount, AMountPointCountsNothingWithOneFileSystem)
{
    if (!NamespacesWork())
        GTEST_SKIP() << "no user and mount namespaces here to mount in";
    TTempTree tree, layers, output;
    tree.File("a/file", 5000).Folder("mnt");
    layers.Folder("lower").Folder("upper").Folder("work");
    const std::string program = Quoted(KELVAST_BINARY), root = Quoted(tree.Root()), out = Quoted(output.Root());
    const std::string script =
        "set -e; mount -t overlay overlay -o lowerdir=" + layers.Path("lower") + ",upperdir=" + layers.Path("upper") +
        ",workdir=" + layers.Path("work") + " " + root + "/mnt; mkdir " + root + "/mnt/sub; head -c 7000 /dev/zero > " +
        root + "/mnt/sub/inside; stat -c %b " + root + "/mnt > " + out + "/blocks; du -s -B1 -x " + root + " > " + out +
        "/du; " + program + " --json --disk-usage -x " + root + " > " + out + "/scanned; " + program +
        " --export --disk-usage " + root + " > " + out + "/saved.json";
    const int status = std::system(("unshare -rm sh -c " + Quoted(script) + " 2>" + out + "/err").c_str());
    if (status != 0 && ReadText(output.Path("err")).find("mount") != std::string::npos)
        GTEST_SKIP() << "no overlay mounts here: " << ReadText(output.Path("err"));
    ASSERT_EQ(status, 0) << ReadText(output.Path("err"));
    ASSERT_GT(std::stoull(ReadText(output.Path("blocks"))), 0u) << "the mount point holds no blocks";
    const std::uint64_t du = SizesByPath(ReadText(output.Path("du"))).at(tree.Root());
    ASSERT_EQ(std::system((program + " --json --disk-usage -x --import " + out + "/saved.json > " + out + "/imported")
                              .c_str()),
              0);
    for (const char* read : {"scanned", "imported"}) {
        SCOPED_TRACE(read);
        const std::optional<TJson> json = TJsonReader::Parse(ReadText(output.Path(read)));
        ASSERT_TRUE(json);
        std::map<std::string, TNodeFigures> nodes;
        CollectNodes(*json, tree.Root(), nodes);
        const TNodeFigures& mount = nodes.at(tree.Path("mnt"));
        EXPECT_TRUE(mount.otherFs);
        EXPECT_EQ(mount.children, 0u);
        EXPECT_EQ(mount.bytes, 0u);
        EXPECT_EQ(nodes.at(tree.Root()).bytes, du);
    }
}

}  // namespace
}  // namespace kelvast
