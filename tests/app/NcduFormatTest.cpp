// Exports in ncdu's format and their import, run as the program: a scan,
// its export and the export's import give the same tree; ncdu and gdu read
// every export; their own exports import to a direct scan's figures; a
// malformed file is refused with the offset of the fault.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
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
using test::WriteText;
using test::Quoted;
using test::Shell;

// The program as a user whom a folder of mode 0000 stops, even when the
// tests run as root.
std::string Kelvast()
{
    const std::string program = Quoted(KELVAST_BINARY);
    return ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " + program : program;
}

// The --json document without the system's reasons for unread entries,
// which an export does not keep.
std::string WithoutErrors(const std::string& json)
{
    static const std::regex error(R"(,"error":"[^"]*")");
    return std::regex_replace(json, error, "");
}

// Hard links within and across folders, a sparse file, a FIFO, a link,
// names that are not UTF-8 or hold quotes and control characters, an
// excluded name, a folder nobody may read and a deep chain.
class NcduFormat : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree_.Folder("a").File("a/small", 5000).File("a/zero").SparseFile("a/sparse", 10 << 20);
        link("a/small", "a/small again");
        tree_.Folder("b").File("b/own", 3000);
        link("a/small", "b/small from a");
        tree_.Fifo("b/fifo").Link("b/link", "../a/small");
        tree_.File("odd/q\"uote\\back", 11).File("odd/ctl\x01\x1f\x7f", 12).File("odd/bad\xff\xfe", 13);
        tree_.File("odd/new\nline", 14).File("odd/tab\tand é", 15);
        tree_.File("c/keep", 100).File("c/skip.tmp", 700);
        tree_.File("locked/inside", 50).Folder("locked/sub").Mode("locked", 0);
        tree_.Folder("empty");
        tree_.DeepChain("deep", 3000, "d", 77);
        tree_.Mode("", 0755);
        output_.Mode("", 0755);
    }

    std::string Run(const std::string& arguments, int expected = 0)
    {
        const std::string out = output_.Path("out"), err = output_.Path("err");
        const std::string command = Kelvast() + " " + arguments + " > " + Quoted(out) + " 2> " + Quoted(err);
        const int status = Shell(command);
        EXPECT_EQ(status, expected) << command << "\n" << ReadText(err);
        return ReadText(out);
    }

    void link(const char* from, const char* to)
    {
        ASSERT_EQ(::link(tree_.Path(from).c_str(), tree_.Path(to).c_str()), 0);
    }

    TTempTree tree_;
    TTempTree output_;
};

TEST_F(NcduFormat, ExportThenImportGivesTheScansTreeInEachSizeModeAndThePeersReadIt)
{
    const std::string root = Quoted(tree_.Root());
    const std::string saved = output_.Path("saved.json");
    const std::vector<std::string> modes{"", "--disk-usage", "--links-once", "--disk-usage --links-once",
                                         "--exclude '*.tmp'", "--disk-usage --links-once --exclude '*.tmp'"};
    for (const std::string& mode : modes) {
        SCOPED_TRACE(mode);
        const std::string direct = Run("--json " + mode + " " + root, 3);
        WriteText(saved, Run("--export " + mode + " " + root, 3));
        ASSERT_EQ(Shell("ncdu -f " + Quoted(saved) + " -o /dev/null 2>/dev/null"), 0) << ReadText(saved);
        ASSERT_EQ(Shell("gdu -f " + Quoted(saved) + " -n -p >/dev/null 2>&1"), 0) << ReadText(saved);
        const std::string imported = Run("--json " + mode + " --import " + Quoted(saved), 3);
        EXPECT_EQ(WithoutErrors(imported), WithoutErrors(direct));
        // The unread folder is named as unread when the scan was saved.
        EXPECT_NE(ReadText(output_.Path("err")).find("locked could not be read when the scan was saved"),
                  std::string::npos);
        // An export of the import says all the first one said.
        const std::string again = Run("--export " + mode + " --import " + Quoted(saved), 3);
        const std::string first = ReadText(saved);
        EXPECT_EQ(again.substr(again.find('\n')), first.substr(first.find('\n')));
    }
}

// Exclusions given with --import leave out of the saved scan, subtrees
// and all, what they leave out of a scan: names, endings, shell patterns
// and paths below the root, a long list of names among them.
TEST_F(NcduFormat, ExclusionsLeaveOutOfASavedScanWhatTheyLeaveOutOfAScan)
{
    const std::string root = Quoted(tree_.Root());
    const std::string saved = output_.Path("saved.json"), names = output_.Path("names");
    WriteText(saved, Run("--export " + root, 3));
    std::string list;
    for (int i = 0; i < 1000; ++i)
        list += "name" + std::to_string(i) + "\n";
    WriteText(names, list + "keep\n");
    const std::vector<std::string> exclusions{
        "--exclude small",
        "--exclude 'small*'",
        "--exclude odd",
        "--exclude '*.tmp' --exclude '[ab]'",
        "--exclude a/small --exclude /c/keep --exclude 'deep/d/d/*'",
        "--exclude-from " + Quoted(names),
        "--disk-usage --links-once --exclude 'small again' --exclude 'b/*'",
    };
    for (const std::string& options : exclusions) {
        SCOPED_TRACE(options);
        const std::string direct = Run("--json " + options + " " + root, 3);
        const std::string imported = Run("--json " + options + " --import " + Quoted(saved), 3);
        EXPECT_EQ(WithoutErrors(imported), WithoutErrors(direct));
        EXPECT_NE(imported, Run("--json --import " + Quoted(saved), 3)) << "nothing was left out";
    }
    // An export of the import marks what was left out, as a scan's does.
    const std::string again = Run("--export --exclude keep --import " + Quoted(saved), 3);
    EXPECT_NE(again.find("{\"name\":\"keep\",\"excluded\":\"pattern\"}"), std::string::npos) << again;
}

TEST_F(NcduFormat, ExportsKeepWhatTheFormatSaysOfEachEntry)
{
    const std::string text = Run("--export --exclude '*.tmp' " + Quoted(tree_.Root()), 3);
    ASSERT_EQ(text.rfind("[1,2,{\"progname\":\"kelvast\",", 0), 0u) << text.substr(0, 200);
    for (const char* piece : {"{\"name\":\"fifo\",\"mtime\":", ",\"notreg\":true}", "\"name\":\"link\",\"asize\":10,",
                              "{\"name\":\"skip.tmp\",\"excluded\":\"pattern\"}", "\"name\":\"q\\\"uote\\\\back\"",
                              "\"name\":\"ctl\\u0001\\u001f\\u007f\"", "\"name\":\"bad\xff\xfe\"",
                              "\"name\":\"new\\u000aline\"", "\"hlnkc\":true,\"nlink\":3,\"mtime\":",
                              "\"name\":\"locked\",\"asize\":4096,\"dsize\":4096,\"read_error\":true}"}) {
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
    }
}

// Folders on other and kernel file systems, in a user and mount namespace
// of the test's own: a tmpfs and the system's /proc mounted in the tree.
TEST(NcduFileSystems, FoldersNotEnteredRoundTripAsExcluded)
{
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no user and mount namespaces here";
    TTempTree tree, output;
    tree.File("a/file", 1234).Folder("mnt").Folder("proc-here");
    const std::string program = Quoted(KELVAST_BINARY), root = Quoted(tree.Root()), out = Quoted(output.Root());
    for (const std::string options : {"-x", "--exclude-kernfs", "--disk-usage -x", "--disk-usage --exclude-kernfs"}) {
        SCOPED_TRACE(options);
        const std::string script = "set -e; mount -t tmpfs none " + root + "/mnt; head -c 7000 /dev/zero > " + root +
                                   "/mnt/on-tmpfs; mount --rbind /proc " + root + "/proc-here; " + program +
                                   " --json " + options + " " + root + " > " + out + "/direct; " + program +
                                   " --export " + options + " " + root + " > " + out + "/saved.json";
        ASSERT_EQ(Shell("unshare -rm sh -c " + Quoted(script) + " 2>/dev/null"), 0);
        const std::string saved = ReadText(output.Path("saved.json"));
        const std::string mark = options.find("-x") != std::string::npos ? "otherfs" : "kernfs";
        EXPECT_NE(saved.find("\"excluded\":\"" + mark + "\""), std::string::npos) << saved;
        ASSERT_EQ(Shell("ncdu -f " + out + "/saved.json -o /dev/null 2>/dev/null"), 0);
        ASSERT_EQ(Shell("gdu -f " + out + "/saved.json -n -p >/dev/null 2>&1"), 0);
        const std::string mode = options.find("--disk-usage") != std::string::npos ? "--disk-usage" : "";
        ASSERT_EQ(Shell(program + " --json " + mode + " --import " + out + "/saved.json > " + out + "/imported"), 0);
        EXPECT_EQ(ReadText(output.Path("imported")), ReadText(output.Path("direct")));
    }
}

// Path -> bytes, nodes and empty nodes of a --json tree, below its root.
using TFigures = std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>;
TFigures FiguresByPath(const std::string& text)
{
    TFigures out;
    std::optional<TJson> json = TJsonReader::Parse(text);
    EXPECT_TRUE(json);
    if (!json)
        return out;
    std::vector<std::pair<const TJson*, std::string>> pending{{&*json, ""}};
    while (!pending.empty()) {
        const auto [node, path] = pending.back();
        pending.pop_back();
        out[path] = {*node->Member("bytes")->whole, *node->Member("nodes")->whole, *node->Member("empty")->whole};
        if (const TJson* children = node->Member("children"))
            for (const TJson& child : children->items) {
                const TJson* bytes = child.Member("name_bytes");
                pending.push_back({&child, path + "/" + (bytes ? bytes->text : child.Member("name")->text)});
            }
    }
    return out;
}

// The same with -x: the folders on another device than the root's, which
// an export made without -x holds, are left as a scan with -x leaves them.
TEST(NcduFileSystems, OneFileSystemLeavesASavedScansOtherDevicesAsAScanDoes)
{
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no user and mount namespaces here";
    TTempTree tree, output;
    tree.File("a/file", 1234).Folder("mnt");
    const std::string program = Quoted(KELVAST_BINARY), root = Quoted(tree.Root()), out = Quoted(output.Root());
    for (const std::string mode : {"", "--disk-usage"}) {
        SCOPED_TRACE(mode);
        const std::string script = "set -e; mount -t tmpfs none " + root + "/mnt; mkdir " + root +
                                   "/mnt/sub; head -c 7000 /dev/zero > " + root + "/mnt/sub/on-tmpfs; " + program +
                                   " --json -x " + mode + " " + root + " > " + out + "/direct; " + program +
                                   " --export " + mode + " " + root + " > " + out + "/saved.json";
        ASSERT_EQ(Shell("unshare -rm sh -c " + Quoted(script) + " 2>/dev/null"), 0);
        ASSERT_EQ(ReadText(output.Path("saved.json")).find("otherfs"), std::string::npos) << "saved without -x";
        ASSERT_EQ(Shell(program + " --json -x " + mode + " --import " + out + "/saved.json > " + out + "/imported"),
                  0);
        EXPECT_EQ(ReadText(output.Path("imported")), ReadText(output.Path("direct")));
    }
}

// -x by the devices a saved scan gives: a folder whose "dev" differs from
// the root's is recorded and not entered; without the root's device there
// is nothing to compare with.
TEST(NcduImport, OneFileSystemLeavesFoldersOnOtherDevicesUnentered)
{
    TTempTree output;
    const std::string file = output.Path("saved.json"), out = output.Path("out");
    struct Case {
        std::string rootDevice;  // the root's members after its name
        const char* options;
        std::uint64_t bytes, nodes;  // of the root: Nodes counts what is below it
    };
    const std::vector<Case> cases{
        {",\"dev\":1", "", 510, 5},
        {",\"dev\":1", "-x", 10, 4},
        {"", "-x", 510, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rootDevice + " " + c.options);
        WriteText(file, "[1,2,{},[{\"name\":\"/r\"" + c.rootDevice +
                            "},[{\"name\":\"m\",\"dev\":2},{\"name\":\"inner\",\"asize\":500}],"
                            "[{\"name\":\"same\",\"dev\":1},{\"name\":\"f\",\"asize\":7}],"
                            "{\"name\":\"g\",\"asize\":3}]]");
        ASSERT_EQ(Shell(Quoted(KELVAST_BINARY) + " --json " + c.options + " --import " + Quoted(file) + " > " +
                        Quoted(out)),
                  0);
        const TFigures figures = FiguresByPath(ReadText(out));
        ASSERT_TRUE(figures.count(""));
        EXPECT_EQ(std::get<0>(figures.at("")), c.bytes);
        EXPECT_EQ(std::get<1>(figures.at("")), c.nodes);
    }
}

TEST(NcduPeers, TheirExportsImportToTheFiguresOfADirectScan)
{
    TTempTree tree, output;
    tree.File("a/small", 5000).File("a/zero").SparseFile("a/sparse", 10 << 20).File("b/c/d/e", 123);
    tree.Fifo("b/fifo").Link("b/link", "../a/small").Folder("empty").File("odd/q\"\\\x01", 9);
    ASSERT_EQ(::link(tree.Path("a/small").c_str(), tree.Path("b/again").c_str()), 0);
    const std::string program = Quoted(KELVAST_BINARY), root = Quoted(tree.Root());
    const std::string saved = Quoted(output.Path("saved.json")), json = Quoted(output.Path("json"));
    struct Peer {
        const char* name;
        std::string command;
        std::vector<std::string> modes;  // gdu keeps no folder sizes
    };
    const std::vector<Peer> peers{{"ncdu", "ncdu -o " + saved + " " + root, {"", "--disk-usage"}},
                                  {"gdu", "gdu -n -p -o " + saved + " " + root, {""}}};
    for (const Peer& peer : peers) {
        for (const std::string& mode : peer.modes) {
            SCOPED_TRACE(std::string(peer.name) + " " + mode);
            ASSERT_EQ(Shell(peer.command + " >/dev/null 2>&1"), 0);
            ASSERT_EQ(Shell(program + " --json " + mode + " " + root + " > " + json), 0);
            const TFigures direct = FiguresByPath(ReadText(output.Path("json")));
            ASSERT_EQ(Shell(program + " --json " + mode + " --import " + saved + " > " + json), 0);
            const TFigures imported = FiguresByPath(ReadText(output.Path("json")));
            EXPECT_EQ(imported, direct);
        }
    }
}

TEST(NcduImport, AChainOfAHundredThousandFoldersLoadsAndIsWrittenAgain)
{
    TTempTree output;
    constexpr int depth = 100000;
    std::string text = "[1,2,{},\n";
    for (int i = 0; i < depth; ++i)
        text += i == 0 ? "[{\"name\":\"/d\"}," : "[{\"name\":\"d\"},";
    text += "{\"name\":\"leaf\",\"asize\":5}" + std::string(depth, ']') + "]";
    const std::string file = output.Path("deep.json"), again = output.Path("again.json");
    WriteText(file, text);
    const std::string program = Quoted(KELVAST_BINARY);
    ASSERT_EQ(Shell(program + " --export --import " + Quoted(file) + " > " + Quoted(again)), 0);
    // The same entries; the export gives the root's device and a line to each entry.
    std::string written = ReadText(again);
    written = written.substr(written.find('\n') + 1);
    std::erase(written, '\n');
    written.erase(written.find(",\"dev\":0"), 8);
    EXPECT_TRUE(written == text.substr(text.find('\n') + 1)) << written.substr(0, 200);
    ASSERT_EQ(Shell(program + " --report --import " + Quoted(file) + " > " + Quoted(output.Path("out"))), 0);
    EXPECT_NE(ReadText(output.Path("out")).find("100000"), std::string::npos);
}

// The reader takes the file a buffer at a time, from the start and again
// from each folder's start: every token must read the same wherever a
// buffer ends inside it, and a fault's offset must stay exact past the first.
TEST(NcduImport, TokensReadTheSameWhereverABufferEndsInThem)
{
    TTempTree output;
    auto entries = [](int count, const std::string& prefix) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += ",\n{\"name\":\"" + prefix + std::to_string(i) +
                    "\\u00e9\\\"q\",\"asize\":" + std::to_string(123456789012LL + i) +
                    ",\"dsize\":4096,\"ino\":" + std::to_string(70 + i) + ",\"nlink\":2,\"unknown\":[1.5e3,{}]}";
        return text;
    };
    auto document = [&](int shift) {
        // Each pass's buffers end at other places for each shift.
        return "[1,2,{}," + std::string(shift, ' ') + "[{\"name\":\"/r\"}" + std::string((shift * 7) % 97, ' ') +
               ",\n[{\"name\":\"sub\",\"asize\":4096}" + std::string((shift * 13) % 97, '\n') + entries(60, "s") +
               "]" + entries(60, "f") + "]]";
    };
    const std::string file = output.Path("shifted.json"), out = output.Path("out");
    const std::string program = Quoted(KELVAST_BINARY);
    std::string first;
    for (int shift = 0; shift < 97; ++shift) {
        SCOPED_TRACE(shift);
        WriteText(file, document(shift));
        ASSERT_EQ(Shell(program + " --json --links-once --import " + Quoted(file) + " > " + Quoted(out)), 0);
        if (shift == 0) {
            first = ReadText(out);
            const std::optional<TJson> tree = TJsonReader::Parse(first);
            ASSERT_TRUE(tree);
            EXPECT_EQ(tree->Member("nodes")->whole, 121u);
            EXPECT_EQ(tree->Member("children")->items[0].Member("name")->text, "sub");
            EXPECT_EQ(tree->Member("children")->items[1].Member("name")->text, "f0\u00e9\"q");
            EXPECT_EQ(tree->Member("children")->items[1].Member("bytes")->whole, 123456789012u);
        } else {
            ASSERT_EQ(ReadText(out), first);
        }
    }
    // A bad escape in the last entry, far past the first buffer.
    for (int shift : {0, 31, 64}) {
        SCOPED_TRACE(shift);
        std::string text = document(shift);
        const std::size_t fault = text.rfind("\\u00e9");
        text[fault + 2] = 'G';
        WriteText(file, text);
        const std::string err = output.Path("err");
        EXPECT_EQ(Shell(program + " --json --import " + Quoted(file) + " > " + Quoted(out) + " 2> " + Quoted(err)), 2);
        EXPECT_NE(ReadText(err).find("byte " + std::to_string(fault) + ": a bad escape"), std::string::npos)
            << ReadText(err);
    }
}

struct TMalformed {
    std::string text;
    const char* error;  // after "byte N: "
    int offset;
};

// Each is refused with exit status 2, nothing on standard output and one
// line naming the fault's offset.
void expectRefused(const std::vector<TMalformed>& cases)
{
    TTempTree output;
    const std::string file = output.Path("bad.json");
    for (const TMalformed& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 100));
        WriteText(file, c.text);
        const std::string out = output.Path("out"), err = output.Path("err");
        EXPECT_EQ(Shell(Quoted(KELVAST_BINARY) + " --json --import " + Quoted(file) + " > " + Quoted(out) + " 2> " +
                        Quoted(err)),
                  2);
        EXPECT_EQ(ReadText(out), "") << "nothing half shown";
        const std::string message = ReadText(err);
        EXPECT_NE(message.find("byte " + std::to_string(c.offset) + ": " + c.error), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line";
    }
}

TEST(NcduImport, AMalformedFileIsRefusedWithTheOffsetOfTheFault)
{
    expectRefused({
        {"", "the file ends where '[' belongs", 0},
        {"[1,2,{},[{\"name\":\"/r\"}", "the file ends where ',' or ']' belongs", 22},
        {"[2,0,{},[{\"name\":\"/r\"}]]", "not a version this program reads", 1},
        {"[1,2,{},[{\"name\":\"/r\\q\"}]]", "a bad escape", 20},
        {"[1,2,{},[{\"name\":\"/r\\u12G4\"}]]", "a bad escape", 20},
        {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"f\",\"asize\":18446744073709551616}]]", "a number out of range",
         43},
        {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"f\",\"asize\":-1}]]", "a negative number", 43},
        {"[1,2,{},[{\"name\":\"/r\"},[{\"name\":\"s\"},{\"name\":\"f\"}]", "the file ends where ',' or ']' belongs",
         50},
        {"[1,2,{},[{\"name\":\"/r\"},{\"asize\":1}]]", "an entry without a name", 23},
        {"[1,2,{},[{\"name\":\"/r\"},[5]]]", "expected the folder's information object", 24},
        {"[1,2,{},[{\"name\":\"/r\"}]] x", "more after the end of the export", 25},
        {"[1,2,{},[{\"name\":\"/r\x01\"}]]", "a control character inside a string", 20},
    });
    // A pipe cannot be read twice.
    EXPECT_EQ(Shell("echo '[1,2,{},[{\"name\":\"/r\"}]]' | " + Quoted(KELVAST_BINARY) +
                    " --json --import /dev/stdin 2>/dev/null"),
              2);
}

// Names from a saved scan are outside input: each entry's names one entry of
// its folder, and the root's is an absolute path.
TEST(NcduImport, NamesThatAreNoEntrysNameAreRefused)
{
    const std::string head = "[1,2,{},[{\"name\":\"/r\"},";  // an entry's name at 31, a folder's at 32
    expectRefused({
        {head + "{\"name\":\"..\"}]]", "a name of \".\" or \"..\"", 31},
        {head + "{\"name\":\".\"}]]", "a name of \".\" or \"..\"", 31},
        {head + "[{\"name\":\"..\"}]]]", "a name of \".\" or \"..\"", 32},
        {head + "{\"name\":\"\\u002e\\u002e\"}]]", "a name of \".\" or \"..\"", 31},
        {head + "{\"name\":\"a/b\"}]]", "a name that holds a '/'", 31},
        {head + "{\"name\":\"a\\/b\"}]]", "a name that holds a '/'", 31},
        {head + "{\"name\":\"/\"}]]", "a name that holds a '/'", 31},
        {head + "[{\"name\":\"../../etc\"}]]]", "a name that holds a '/'", 32},
        {head + "{\"name\":\"\"}]]", "an empty name", 31},
        {head + "{\"name\":\"a\\u0000b\"}]]", "a name that holds a NUL character", 31},
        {"[1,2,{},[{\"name\":\"r\"}]]", "a root that is not an absolute path", 17},
        {"[1,2,{},[{\"name\":\".\"}]]", "a root that is not an absolute path", 17},
        {"[1,2,{},[{\"name\":\"../r\"}]]", "a root that is not an absolute path", 17},
        {"[1,2,{},[{\"name\":\"\"}]]", "an empty name", 17},
    });
    // What a root may hold: any absolute path.
    TTempTree output;
    const std::string file = output.Path("root.json");
    WriteText(file, "[1,2,{},[{\"name\":\"/srv/../a b\"},{\"name\":\"..x\",\"asize\":1},{\"name\":\"...\"}]]");
    EXPECT_EQ(Shell(Quoted(KELVAST_BINARY) + " --report --import " + Quoted(file) + " > /dev/null"), 0);
}

// A name the store cannot hold is refused in the first pass, with its
// offset, before anything is shown; one byte shorter loads.
TEST(NcduImport, ANameTooLongToHoldIsRefusedWithItsOffset)
{
    const std::string head = "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"";
    constexpr std::size_t longest = (std::size_t{1} << 20) - 1;
    expectRefused({{head + std::string(longest + 1, 'n') + "\"}]]", "a name longer than 1048575 bytes", 31}});
    TTempTree output;
    const std::string file = output.Path("long.json");
    WriteText(file, head + std::string(longest, 'n') + "\",\"asize\":7}]]");
    const std::string out = output.Path("out");
    ASSERT_EQ(Shell(Quoted(KELVAST_BINARY) + " --json --import " + Quoted(file) + " > " + Quoted(out)), 0);
    EXPECT_NE(ReadText(out).find(std::string(longest, 'n')), std::string::npos);
}

// Members the reader does not know are read past, strings and nested
// values alike, without being held: the largest resident set of a run over
// hundreds of MB of them stays far below their size.
TEST(NcduImport, SkippedValuesAreReadPastWithoutBeingHeld)
{
    TTempTree output;
    const std::string file = output.Path("skipped.json");
    {
        std::ofstream out(file, std::ios::binary);
        const std::string chunk(1 << 20, 'v');
        auto chunks = [&](int count) {
            for (int i = 0; i < count; ++i)
                out << chunk;
        };
        out << "[1,2,{\"note\":\"";
        chunks(64);
        out << "\"},[{\"name\":\"/r\",\"comment\":\"";
        chunks(192);
        out << "\"},{\"name\":\"f\",\"";
        chunks(64);  // a key
        out << "\":1,\"excluded\":\"";
        chunks(64);
        out << "\"},{\"name\":\"g\",\"asize\":5,\"extra\":[{\"a\":\"";
        chunks(64);
        out << "\"},[\"";
        chunks(32);
        out << "\"]]}]]";
        ASSERT_TRUE(out.good());
    }
    posix_spawn_file_actions_t actions;
    ASSERT_EQ(posix_spawn_file_actions_init(&actions), 0);
    ASSERT_EQ(posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.Path("out").c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0644),
              0);
    const char* argv[] = {KELVAST_BINARY, "--report", "--import", file.c_str(), nullptr};
    pid_t child;
    ASSERT_EQ(posix_spawn(&child, KELVAST_BINARY, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "KiB at most, for " << (544 << 10) << " KiB skipped";
    // The entry left out by its "excluded" value, the other one read.
    EXPECT_NE(ReadText(output.Path("out")).find("\ng "), std::string::npos) << ReadText(output.Path("out"));
    EXPECT_EQ(ReadText(output.Path("out")).find("\nf "), std::string::npos);
}

// "-" reads the saved scan from standard input, a pipe included, in every
// mode that reads one, as from the file itself.
TEST(NcduImport, StandardInputIsReadAsTheFile)
{
    TTempTree tree, output;
    tree.File("a/small", 5000).File("b/c/d", 300).File("e", 7);
    const std::string program = Quoted(KELVAST_BINARY);
    const std::string saved = output.Path("saved.json"), out = output.Path("out"), err = output.Path("err");
    ASSERT_EQ(Shell(program + " --export " + Quoted(tree.Root()) + " > " + Quoted(saved)), 0);
    auto withoutHeader = [](const std::string& text) { return text.substr(text.find('\n')); };
    for (const char* mode : {"--report", "--json", "--export"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(Shell(program + " " + mode + " --import " + Quoted(saved) + " > " + Quoted(out)), 0);
        const std::string fromFile = ReadText(out);
        for (const std::string& feed : {"cat " + Quoted(saved) + " |", "<" + Quoted(saved)}) {
            SCOPED_TRACE(feed);
            ASSERT_EQ(Shell(feed + " " + program + " " + mode + " --import - > " + Quoted(out)), 0);
            EXPECT_EQ(withoutHeader(ReadText(out)), withoutHeader(fromFile));
        }
    }
    const std::string compare = " --compare " + Quoted(tree.Root()) + " ";
    ASSERT_EQ(Shell(program + compare + Quoted(saved) + " > " + Quoted(out)), 0);
    const std::string fromFile = ReadText(out);
    ASSERT_EQ(Shell("cat " + Quoted(saved) + " | " + program + compare + "- > " + Quoted(out)), 0);
    EXPECT_EQ(ReadText(out), fromFile);
    // An empty or malformed pipe: one line with the offset, exit status 2.
    struct Case {
        const char* text;
        const char* error;
    };
    for (const Case& c : {Case{"", "kelvast: standard input: not a saved scan this program reads: byte 0: the file "
                                   "ends where '[' belongs\n"},
                          Case{"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"..\"}]]",
                               "kelvast: standard input: not a saved scan this program reads: byte 31: a name of "
                               "\".\" or \"..\"\n"}}) {
        WriteText(output.Path("in"), c.text);
        EXPECT_EQ(Shell("cat " + Quoted(output.Path("in")) + " | " + program + " --json --import - > " + Quoted(out) +
                        " 2> " + Quoted(err)),
                  2);
        EXPECT_EQ(ReadText(out), "");
        EXPECT_EQ(ReadText(err), c.error);
    }
    EXPECT_EQ(Shell("cat " + Quoted(saved) + " | " + program + " --compare - - 2> /dev/null"), 2);
}

// The --json document of a saved scan holding `text`, read with `options`.
std::string ImportedJson(TTempTree& output, const std::string& text, const std::string& options)
{
    const std::string file = output.Path("saved.json"), out = output.Path("out");
    WriteText(file, text);
    EXPECT_EQ(Shell(Quoted(KELVAST_BINARY) + " --json " + options + " --import " + Quoted(file) + " > " +
                    Quoted(out)),
              0);
    return ReadText(out);
}

// A character past U+FFFF is escaped as a pair of surrogates; the name is
// its UTF-8 bytes, four of them, as a scan of that name gives.
TEST(NcduImport, SurrogatePairsBecomeTheCharactersUtf8Bytes)
{
    TTempTree output;
    struct Case {
        const char* escaped;
        const char* bytes;
    };
    const Case cases[] = {
        {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},       // U+1F600
        {"\\ud800\\udc00", "\xf0\x90\x80\x80"},       // U+10000, the first
        {"\\udbff\\udfff", "\xf4\x8f\xbf\xbf"},       // U+10FFFF, the last
        {"\\udb40\\udc41", "\xf3\xa0\x81\x81"},       // U+E0041, bit 17 set
        {"a\\uD834\\uDD1Eb", "a\xf0\x9d\x84\x9e" "b"},  // U+1D11E between letters, upper-case hex
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        const std::string json = ImportedJson(
            output, std::string("[1,2,{},[{\"name\":\"/r\"},{\"name\":\"") + c.escaped + "\",\"asize\":1}]]", "");
        EXPECT_NE(json.find(std::string("{\"name\":\"") + c.bytes + "\",\"folder\":false"), std::string::npos)
            << json;
    }
}

// A file of several links is known by its "ino" with "nlink" above 1 even
// without "hlnkc" (older exports and other programs' leave it out): with
// --links-once its first name counts. Without an "ino", or with one link,
// names are files of their own.
TEST(NcduImport, LinksKnownByInodeAndLinkCountWithoutHlnkcCountOnce)
{
    TTempTree output;
    const std::string text = "[1,2,{},[{\"name\":\"/r\",\"dev\":1},"
                             "{\"name\":\"a\",\"asize\":100,\"ino\":7,\"nlink\":2},"
                             "{\"name\":\"b\",\"asize\":100,\"ino\":7,\"nlink\":2},"
                             "{\"name\":\"c\",\"asize\":10,\"ino\":8,\"nlink\":1},"
                             "{\"name\":\"d\",\"asize\":10,\"ino\":8,\"nlink\":1},"
                             "{\"name\":\"e\",\"asize\":1,\"nlink\":2},"
                             "{\"name\":\"f\",\"asize\":1,\"nlink\":2}]]";
    const TFigures once = FiguresByPath(ImportedJson(output, text, "--links-once"));
    const std::map<std::string, std::uint64_t> expected{{"", 122}, {"/a", 100}, {"/b", 0}, {"/c", 10},
                                                        {"/d", 10}, {"/e", 1},   {"/f", 1}};
    for (const auto& [path, bytes] : expected) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(once.count(path));
        EXPECT_EQ(std::get<0>(once.at(path)), bytes);
    }
    EXPECT_EQ(std::get<0>(FiguresByPath(ImportedJson(output, text, "")).at("")), 222u);
}

// An entry without "dev" is on its folder's device: a folder of the root's
// is entered with -x, a file's link identity is its folder's device with its
// inode, and an export writes "dev" only where a folder's differs.
TEST(NcduImport, EntriesWithoutADeviceAreOnTheirFoldersDevice)
{
    TTempTree output;
    const std::string text = "[1,2,{},[{\"name\":\"/r\",\"dev\":1},"
                             "[{\"name\":\"plain\"},{\"name\":\"p\",\"asize\":5}],"
                             "[{\"name\":\"x\",\"dev\":2},{\"name\":\"f\",\"asize\":50,\"ino\":9,\"nlink\":2}],"
                             "[{\"name\":\"y\",\"dev\":3},{\"name\":\"f\",\"asize\":50,\"ino\":9,\"nlink\":2},"
                             "[{\"name\":\"w\"},{\"name\":\"g\",\"asize\":50,\"ino\":9,\"nlink\":2}]]]]";
    const TFigures oneFileSystem = FiguresByPath(ImportedJson(output, text, "-x"));
    EXPECT_EQ(std::get<0>(oneFileSystem.at("")), 5u);
    EXPECT_EQ(std::get<0>(oneFileSystem.at("/plain")), 5u);
    EXPECT_FALSE(oneFileSystem.count("/x/f"));

    const TFigures once = FiguresByPath(ImportedJson(output, text, "--links-once"));
    EXPECT_EQ(std::get<0>(once.at("/x/f")), 50u);
    EXPECT_EQ(std::get<0>(once.at("/y/f")), 50u);
    EXPECT_EQ(std::get<0>(once.at("/y/w/g")), 0u);
    EXPECT_EQ(std::get<0>(once.at("")), 105u);

    const std::string file = output.Path("saved.json"), again = output.Path("again.json");
    ASSERT_EQ(Shell(Quoted(KELVAST_BINARY) + " --export --import " + Quoted(file) + " > " + Quoted(again)), 0);
    std::string written = ReadText(again);
    written = written.substr(written.find('\n') + 1);
    std::erase(written, '\n');
    EXPECT_EQ(written, "[{\"name\":\"/r\",\"dev\":1},"
                       "[{\"name\":\"plain\"},{\"name\":\"p\",\"asize\":5}],"
                       "[{\"name\":\"x\",\"dev\":2},{\"name\":\"f\",\"asize\":50,\"ino\":9,\"hlnkc\":true,\"nlink\":2}],"
                       "[{\"name\":\"y\",\"dev\":3},[{\"name\":\"w\"},"
                       "{\"name\":\"g\",\"asize\":50,\"ino\":9,\"hlnkc\":true,\"nlink\":2}],"
                       "{\"name\":\"f\",\"asize\":50,\"ino\":9,\"hlnkc\":true,\"nlink\":2}]]]");
}

// An export writes "dev" for the root and for each folder on another
// device than its parent's (a tmpfs mounted in the tree), and for no folder
// below it on the same device.
TEST(NcduFileSystems, ExportWritesTheDeviceOfAFolderOnAnotherDevice)
{
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no user and mount namespaces here";
    TTempTree tree, output;
    tree.File("a/file", 1234).Folder("mnt");
    const std::string program = Quoted(KELVAST_BINARY), root = Quoted(tree.Root()), out = Quoted(output.Root());
    const std::string script = "set -e; mount -t tmpfs none " + root + "/mnt; mkdir " + root + "/mnt/sub; head -c 7000 "
                               "/dev/zero > " + root + "/mnt/sub/on-tmpfs; stat -c %d " + root + " " + root +
                               "/mnt > " + out + "/devices; " + program + " --export " + root + " > " + out +
                               "/saved.json";
    ASSERT_EQ(Shell("unshare -rm sh -c " + Quoted(script) + " 2>/dev/null"), 0);
    std::uint64_t rootDevice = 0, mountDevice = 0;
    {
        std::ifstream devices(output.Path("devices"));
        ASSERT_TRUE(devices >> rootDevice >> mountDevice);
    }
    ASSERT_NE(rootDevice, mountDevice);
    const std::string saved = ReadText(output.Path("saved.json"));
    // Each folder's record, from its name to the end of its members.
    auto record = [&](const std::string& name) {
        const std::size_t at = saved.find("[{\"name\":\"" + name + "\"");
        return at == std::string::npos ? std::string("(none)") : saved.substr(at, saved.find('}', at) - at);
    };
    EXPECT_NE(record(tree.Root()).find(",\"dev\":" + std::to_string(rootDevice)), std::string::npos) << saved;
    EXPECT_NE(record("mnt").find(",\"dev\":" + std::to_string(mountDevice)), std::string::npos) << saved;
    for (const char* name : {"a", "sub"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(record(name), "(none)");
        EXPECT_EQ(record(name).find("\"dev\""), std::string::npos) << saved;
    }
}

}  // namespace
}  // namespace kelvast
