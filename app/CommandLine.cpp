/*
 * Turns the program's arguments into a TCommandLine and rejects bad usage by throwing TUsageError,
 * which ReportUsageError prints to standard error with exit status 2. ParseCommandLine reads the
 * arguments in one pass, recording options, a single mode and at most one folder, and then checks
 * how they combine. Only after that does it look at the disk, to check that the folder is a folder
 * and each saved scan a regular file. UsageText holds the text shown for --help, and
 * WithoutQtOptions drops the options QApplication takes out of argv. ShareMallocArenas sets a
 * malloc tuning where the C library offers it.
 */
#include "app/CommandLine.h"

#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/Details.h"
#include "analysis/Exclusions.h"
#include "analysis/NodeStore.h"

namespace kelvast {

// Returns a string literal, so the pointer stays valid for the whole run and is never freed.
const char* UsageText()
{
    return "Usage: kelvast [OPTION]... [FOLDER]\n"
           "       kelvast --report FOLDER [--sort COLUMN] [OPTION]...\n"
           "       kelvast --json FOLDER [OPTION]...\n"
           "       kelvast --types FOLDER [OPTION]...\n"
           "       kelvast --ages FOLDER [OPTION]...\n"
           "       kelvast --export FOLDER [OPTION]... > FILE\n"
           "       kelvast [--report|--json|--types|--ages|--export|--top N|--find PATTERN]\n"
           "               --import FILE\n"
           "       kelvast --compare OLD NEW [--depth N] [--json] [OPTION]...\n"
           "       kelvast --treemap|--rings WIDTHxHEIGHT FOLDER [--colour-by type|depth]\n"
           "               [--areas-by bytes|nodes] [OPTION]... > FILE.png\n"
           "       kelvast --top N FOLDER [--human-readable] [OPTION]...\n"
           "       kelvast --find PATTERN FOLDER [-0] [OPTION]...\n"
           "\n"
           "Analyses the disk usage of FOLDER and its whole subtree.\n"
           "\n"
           "  FOLDER               open the window and analyse FOLDER at once\n"
           "  --report FOLDER      print FOLDER's details as a table, without a window\n"
           "  --sort COLUMN        order the report's rows by COLUMN: Name (ascending),\n"
           "                       Nodes, Bytes, Compressability or \"Empty Nodes\"\n"
           "                       (largest first)\n"
           "  --human-readable     Bytes with units of 1,024 (KiB to PiB), three digits, in\n"
           "                       --report, --types, --ages, --top and --compare; in the\n"
           "                       window, \"Sizes in KB, MB, GB\" checked\n"
           "  --share              with --report, a column \"Share of Parent\": each row's\n"
           "                       part of the folder's Bytes; in the window, \"Share of\n"
           "                       Parent\" checked\n"
           "  --read-only          in the window, Edit > Read-Only checked: Move to Trash\n"
           "                       is removed, and nothing on disk is changed\n"
           "  --follow             in the window, View > Follow Changes checked: the\n"
           "                       tree follows changes on disk once analysed\n"
           "  --json FOLDER        write the whole tree as JSON to standard output\n"
           "  --types FOLDER       print the file types below FOLDER: files, bytes and\n"
           "                       share per extension, largest first\n"
           "  --ages FOLDER        print the file ages below FOLDER: files, bytes and\n"
           "                       share per year of modification, newest first, and\n"
           "                       per month for the last twelve months\n"
           "  --export FOLDER      write the analysis to standard output in ncdu's JSON\n"
           "                       export format (1.2), which ncdu -f and gdu -f read\n"
           "  --import FILE        read a saved scan (written by --export, ncdu -o or\n"
           "                       gdu -o; FILE - reads standard input, here and in\n"
           "                       --compare) in place of analysing FOLDER: in the window,\n"
           "                       or with --report, --json, --types, --ages, --export,\n"
           "                       --top, --find, --treemap or --rings; its figures follow\n"
           "                       --disk-usage and --links-once, and -x and the\n"
           "                       exclusions leave out of it what they leave out of a\n"
           "                       scan (--exclude-kernfs needs a FOLDER)\n"
           "  --compare OLD NEW    print how the Bytes changed from OLD to NEW (each a\n"
           "                       folder or a saved scan) for the root and each child,\n"
           "                       the largest change first; with --json, the whole tree\n"
           "  --depth N            with --compare, go N levels below the root (default 1)\n"
           "  --treemap WIDTHxHEIGHT FOLDER\n"
           "                       write the treemap of FOLDER (or of --import FILE) as a\n"
           "                       PNG picture of WIDTH by HEIGHT pixels (each 1 to 8192)\n"
           "                       to standard output, coloured by file type; no display\n"
           "                       is needed, and a terminal is refused\n"
           "  --rings WIDTHxHEIGHT FOLDER\n"
           "                       the same for the rings: FOLDER at the centre, each\n"
           "                       level a ring around it, angles by Bytes\n"
           "  --colour-by type|depth\n"
           "                       with --treemap or --rings, colour files by their type\n"
           "                       (default) or every entry by its level below FOLDER\n"
           "  --areas-by bytes|nodes\n"
           "                       with --treemap, make each tile's area its share of the\n"
           "                       Bytes (default) or of the entries (Nodes)\n"
           "  --top N FOLDER       print the N largest files below FOLDER, largest first,\n"
           "                       one a line: Bytes, two spaces, the path\n"
           "  --find PATTERN FOLDER\n"
           "                       print the path of each entry below FOLDER whose name\n"
           "                       matches PATTERN: each word of it somewhere in the name,\n"
           "                       ignoring case; a shell pattern (on the whole name) when\n"
           "                       it holds '*', '?' or '['\n"
           "  -0                   with --find, end each path with a NUL instead of a\n"
           "                       newline and write its bytes as they are (xargs -0)\n"
           "\n"
           "What is counted (in the window, the View menu's initial state):\n"
           "  --apparent-size      count each file's size in bytes, folders 0 (default)\n"
           "  --disk-usage         count the blocks each file and folder occupies on disk\n"
           "                       (st_blocks x 512), as du does\n"
           "  --links-once         count a file of several hard links once, at its first\n"
           "                       name; its other names count 0 bytes\n"
           "  -x, --one-file-system\n"
           "                       do not enter folders on other file systems\n"
           "  --exclude-kernfs     do not enter folders on the kernel's pseudo file systems\n"
           "                       (proc, sysfs, debugfs, cgroup, ...)\n"
           "  --exclude PATTERN    leave out entries whose name matches the shell PATTERN,\n"
           "                       or whose path below FOLDER does when PATTERN holds a '/'\n"
           "                       (repeatable)\n"
           "  --exclude-from FILE  the same for each line of FILE\n"
           "\n"
           "  --help               show this help and exit\n"
           "  --version            show the version and exit\n"
           "  --                   end of options; the next argument is FOLDER\n"
           "\n"
           "What changes on disk: only the window's Move to Trash, one entry at a time,\n"
           "after a confirmation, into the desktop's trash (where it can be restored);\n"
           "--read-only removes it. Everything else only reads.\n"
           "\n"
           "Environment: KELVAST_WORKERS=N lists folders on N threads (1: none;\n"
           "default: twice the processors, 8 to 16).\n"
           "Exit status: 0 success, 1 the analysis or its output failed, 2 bad usage,\n"
           "3 the output is complete but some entries could not be read (when the\n"
           "scan was made, for a saved scan).\n";
}

namespace {

// A picture's size: "WIDTHxHEIGHT", each a whole number of pixels. The
// bound keeps the picture's pixels (4 bytes each) within a few hundred MB.
constexpr int MaxPictureSide = 8192;

void parsePictureSize(const std::string& size, TCommandLine& line)
{
    // One message is built and thrown for every failure. The size is split at the first 'x', so
    // "1920x1080" gives 1920 by 1080, while "1920x1080x2" fails because its height part holds an
    // 'x'.
    const TUsageError bad{"'" + size + "' is not a picture size (WIDTHxHEIGHT, each a whole number of pixels from 1 to " +
                          std::to_string(MaxPictureSide) + ")"};
    const std::size_t x = size.find('x');
    if (x == std::string::npos)
        throw bad;
    // Each side must be 1 to 5 decimal digits, which keeps std::stoi from overflowing, and then 1
    // to MaxPictureSide; leading zeros pass, so "08192" is 8192.
    auto side = [&bad](const std::string& digits) {
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            throw bad;
        const int n = std::stoi(digits);
        if (n < 1 || n > MaxPictureSide)
            throw bad;
        return n;
    };
    line.pictureWidth = side(size.substr(0, x));
    line.pictureHeight = side(size.substr(x + 1));
}

// stat follows symbolic links, so a link to a folder is accepted; a missing path reports the
// system's error text.
void checkFolder(const std::string& folder)
{
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        throw TUsageError{"'" + folder + "': " + std::strerror(errno)};
    if (!S_ISDIR(st.st_mode))
        throw TUsageError{"'" + folder + "' is not a folder"};
}

// A saved scan is read twice, so it must be a file, not a pipe; "-",
// standard input, is held in memory first.
void checkSavedScan(const std::string& file)
{
    if (file == "-")
        return;
    struct stat st;
    if (::stat(file.c_str(), &st) != 0)
        throw TUsageError{"'" + file + "': " + std::strerror(errno)};
    if (!S_ISREG(st.st_mode))
        throw TUsageError{"'" + file + "' is not a regular file (a saved scan is read from a file, not a pipe)"};
}

// A saved scan does not say which file system a folder is on, only its
// device: -x applies to it, --exclude-kernfs cannot.
void refuseKernelFileSystemsOfSavedScans(const TCommandLine& line)
{
    if (line.listing.excludeKernelFileSystems)
        throw TUsageError{"option '--exclude-kernfs' needs a FOLDER: a saved scan does not say which file system "
                          "a folder is on"};
}

}  // namespace

// Any bad argument or combination throws TUsageError. --help and --version return at once with a
// fresh command line of that mode, so later arguments are not read, but errors in earlier ones are
// still thrown.
TCommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    TCommandLine line;
    // These flags record which options were given, for the combination checks after the loop.
    bool haveFolder = false;
    bool haveSort = false;
    bool haveDepth = false;
    bool haveColouring = false, haveAreas = false;
    bool optionsEnded = false;
    // The first mode option fixes the mode, with Window counting as none chosen. Repeating the
    // same mode passes, so "--report A --report" is accepted but "--report A --json" is refused.
    auto setMode = [&](TCommandLine::Mode mode, const std::string& option) {
        if (line.mode != TCommandLine::Mode::Window && line.mode != mode)
            throw TUsageError{"option '" + option + "' cannot be combined with the options before it"};
        line.mode = mode;
    };
    // At most one folder, however it is given: bare, after a mode option, or after "--".
    auto setFolder = [&](const std::string& folder) {
        if (haveFolder)
            throw TUsageError{"more than one folder given: '" + line.folder + "' and '" + folder + "'"};
        if (folder.empty())
            throw TUsageError{"the folder name is empty"};
        line.folder = folder;
        haveFolder = true;
    };
    auto exclude = [&](const std::string& pattern) {
        if (pattern.empty())
            throw TUsageError{"an exclusion pattern is empty"};
        line.listing.exclusions.Add(pattern);
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the value whatever it looks like, even when it starts with
        // '-', and moves i past it.
        auto value = [&](const char* what) -> const std::string& {
            if (i + 1 >= args.size())
                throw TUsageError{"option '" + arg + "' needs " + what};
            return args[++i];
        };
        // --exclude=PATTERN, as du takes it, as well as --exclude PATTERN.
        auto valueOf = [&](const std::string& option, const char* what) -> std::string {
            // isOption has already matched arg as the option itself or the option followed by '=',
            // so a longer arg is the "--opt=VALUE" form. "--depth=" gives an empty value, which
            // each option's own checks then refuse.
            if (arg.size() > option.size())
                return arg.substr(option.size() + 1);
            return value(what);
        };
        auto isOption = [&](const std::string& option) {
            // An exact match or the option plus '=', so "--exclude" matches neither
            // "--exclude-from" nor "--exclude-kernfs".
            return arg == option || arg.rfind(option + "=", 0) == 0;
        };
        // After "--", any argument is the folder; before it, so is one that does not start with
        // '-', or is exactly "-".
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            setFolder(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            TCommandLine help;
            help.mode = TCommandLine::Mode::Help;
            return help;
        } else if (arg == "--version") {
            TCommandLine version;
            version.mode = TCommandLine::Mode::Version;
            return version;
        } else if (arg == "--report" || arg == "--json" || arg == "--types" || arg == "--ages" || arg == "--export") {
            setMode(arg == "--report" ? TCommandLine::Mode::Report
                    : arg == "--json"  ? TCommandLine::Mode::Json
                    : arg == "--types" ? TCommandLine::Mode::Types
                    : arg == "--ages"  ? TCommandLine::Mode::Ages
                                       : TCommandLine::Mode::Export,
                    arg);
            // The folder may follow the mode option at once, or after "--" for a name starting
            // with '-'. When the next argument is another option, or there is none, the folder is
            // left to come later, so "--report --sort Bytes /home" and "--report /home --sort
            // Bytes" both work. "--report --" at the end throws from value.
            if (i + 1 < args.size() && args[i + 1] == "--")
                ++i;
            else if (i + 1 == args.size())
                continue;  // the FOLDER, a saved scan or --compare before it
            else if (args[i + 1].size() > 1 && args[i + 1][0] == '-')
                continue;  // options first, the FOLDER after them
            setFolder(value("a FOLDER"));
        } else if (arg == "--treemap" || arg == "--rings") {
            setMode(arg == "--treemap" ? TCommandLine::Mode::Treemap : TCommandLine::Mode::Rings, arg);
            // The size must come right after the option, before any folder.
            parsePictureSize(value("a size, WIDTHxHEIGHT"), line);
            if (i + 1 < args.size() && args[i + 1] == "--")
                ++i;
            else if (i + 1 == args.size())
                continue;  // the FOLDER or a saved scan before it
            else if (args[i + 1].size() > 1 && args[i + 1][0] == '-')
                continue;  // options first, the FOLDER after them
            setFolder(value("a FOLDER"));
        } else if (arg == "--top" || arg == "--find") {
            if (arg == "--top") {
                const std::string n = value("a number and a FOLDER");
                char* end = nullptr;
                errno = 0;
                // Requiring a digit first rejects what strtoull would accept, such as leading
                // blanks or a sign ("-1" would wrap to a huge count). errno catches values past
                // unsigned long long, and TNodeStore::MaxRecords bounds the count.
                const unsigned long long count = std::strtoull(n.c_str(), &end, 10);
                if (n.empty() || n[0] < '0' || n[0] > '9' || *end != '\0' || errno != 0 || count == 0 ||
                    count > TNodeStore::MaxRecords)
                    throw TUsageError{"'" + n + "' is not a number of files (a whole number from 1)"};
                // The mode is set only after the count is valid, so a bad count is reported as
                // such rather than as a mode conflict.
                setMode(TCommandLine::Mode::Top, arg);
                line.topCount = static_cast<std::size_t>(count);
            } else {
                setMode(TCommandLine::Mode::Find, arg);
                line.findPattern = value("a PATTERN and a FOLDER");
                if (line.findPattern.empty())
                    throw TUsageError{"the pattern of '--find' is empty"};
            }
            // The same folder rule as for --report, with the two cases that leave the folder for
            // later merged.
            if (i + 1 < args.size() && args[i + 1] == "--")
                ++i;
            else if (i + 1 == args.size() || (args[i + 1].size() > 1 && args[i + 1][0] == '-'))
                continue;  // the FOLDER after the options, or a saved scan
            setFolder(value("a FOLDER"));
        } else if (arg == "-0") {
            line.nulTerminated = true;
        } else if (arg == "--compare") {
            // OLD and NEW are the next two arguments, taken even if they start with '-'. The mode
            // is not touched here; it is settled after the loop.
            if (!line.compareOld.empty())
                throw TUsageError{"option '--compare' given twice"};
            line.compareOld = value("OLD and NEW");
            line.compareNew = value("OLD and NEW");
            if (line.compareOld.empty() || line.compareNew.empty())
                throw TUsageError{"a name to compare is empty"};
        } else if (isOption("--depth")) {
            const std::string n = valueOf("--depth", "a number");
            char* end = nullptr;
            errno = 0;
            // The same digit-first rule as --top. A depth of 0 is valid, and the bound of 1000000
            // keeps the cast to unsigned exact.
            const unsigned long depth = std::strtoul(n.c_str(), &end, 10);
            if (n.empty() || n[0] < '0' || n[0] > '9' || *end != '\0' || errno != 0 || depth > 1000000)
                throw TUsageError{"'" + n + "' is not a depth (a whole number from 0)"};
            line.depth = static_cast<unsigned>(depth);
            haveDepth = true;
        } else if (isOption("--import")) {
            // One saved scan only, in either form of the option.
            if (!line.importFile.empty())
                throw TUsageError{"more than one saved scan given"};
            line.importFile = valueOf("--import", "a FILE");
            if (line.importFile.empty())
                throw TUsageError{"the saved scan's file name is empty"};
        } else if (isOption("--colour-by")) {
            const std::string colouring = valueOf("--colour-by", "a colouring");
            if (colouring != "type" && colouring != "depth")
                throw TUsageError{"'" + colouring + "' is not a colouring for --colour-by (use type or depth)"};
            // The flag lets the checks after the loop refuse --colour-by outside --treemap and
            // --rings.
            line.picture.colouring = colouring == "depth" ? TPictureColouring::Depth : TPictureColouring::FileType;
            haveColouring = true;
        } else if (isOption("--areas-by")) {
            const std::string weight = valueOf("--areas-by", "bytes or nodes");
            if (weight != "bytes" && weight != "nodes")
                throw TUsageError{"'" + weight + "' is not a weight for --areas-by (use bytes or nodes)"};
            line.picture.weight = weight == "nodes" ? TTreemapWeight::Nodes : TTreemapWeight::Bytes;
            haveAreas = true;
        } else if (arg == "--apparent-size" || arg == "--disk-usage") {
            // When both options are given, the last one wins.
            line.listing.sizeMode = arg == "--disk-usage" ? TSizeMode::DiskUsage : TSizeMode::Apparent;
        } else if (arg == "--links-once") {
            line.listing.linksOnce = true;
        } else if (arg == "-x" || arg == "--one-file-system") {
            line.listing.oneFileSystem = true;
        } else if (arg == "--exclude-kernfs") {
            line.listing.excludeKernelFileSystems = true;
        } else if (isOption("--exclude")) {
            exclude(valueOf("--exclude", "a PATTERN"));
        } else if (isOption("--exclude-from")) {
            const std::string file = valueOf("--exclude-from", "a FILE");
            std::vector<std::string> patterns;
            // A failure to read the file becomes a usage error carrying its message; running out
            // of memory while adding its patterns is reported the same way.
            try {
                patterns = ReadExclusionFile(file);
            } catch (const std::runtime_error& error) {
                throw TUsageError{std::string("--exclude-from: ") + error.what()};
            }
            try {
                for (const std::string& pattern : patterns)
                    exclude(pattern);
            } catch (const std::bad_alloc&) {
                throw TUsageError{"--exclude-from: '" + file + "' holds more patterns than memory can hold"};
            }
        } else if (arg == "--human-readable") {
            line.humanReadable = true;
        } else if (arg == "--share") {
            line.share = true;
        } else if (arg == "--read-only") {
            line.readOnly = true;
        } else if (arg == "--follow") {
            line.follow = true;
        } else if (arg == "--sort") {
            line.sortColumn = value("a COLUMN");
            haveSort = true;
            // SortKeyForColumn gives TSortKey::None for a name it does not know; "Empty Nodes"
            // must be passed as one argument.
            if (SortKeyForColumn(line.sortColumn) == TSortKey::None)
                throw TUsageError{"unknown column '" + line.sortColumn +
                                  "' for --sort (use Name, Nodes, Bytes, Compressability or Empty Nodes)"};
        } else {
            throw TUsageError{"unknown option '" + arg + "'"};
        }
    }
    // --compare passes this check only so that the compare block below can refuse --sort with its
    // own message; --sort works with --report alone.
    if (haveSort && line.mode != TCommandLine::Mode::Report && line.compareOld.empty())
        throw TUsageError{"option '--sort' needs '--report'"};
    // Units are for tables and the window; the share of parent for the
    // details table and the window (--types has a share of its own).
    using Mode = TCommandLine::Mode;
    const bool picture = line.mode == Mode::Treemap || line.mode == Mode::Rings;
    // These checks follow the loop, so options may come before or after the mode option.
    if (line.humanReadable && (line.mode == Mode::Json || line.mode == Mode::Export || line.mode == Mode::Find || picture))
        throw TUsageError{
            "option '--human-readable' needs '--report', '--types', '--ages', '--top', '--compare' or the window"};
    if (line.nulTerminated && line.mode != Mode::Find)
        throw TUsageError{"option '-0' needs '--find'"};
    // --compare is refused by its name, not its mode, because the mode stays Window until the
    // compare block below makes it Report.
    if (line.share && (!line.compareOld.empty() || line.mode == Mode::Json || line.mode == Mode::Types ||
                       line.mode == Mode::Ages ||
                       line.mode == Mode::Export || line.mode == Mode::Top || line.mode == Mode::Find || picture))
        throw TUsageError{"option '--share' needs '--report' or the window"};
    // The other modes never change the disk.
    if (line.readOnly && (line.mode != Mode::Window || !line.compareOld.empty()))
        throw TUsageError{"option '--read-only' is for the window"};
    // A saved scan is never followed.
    if (line.follow && (line.mode != Mode::Window || !line.compareOld.empty() || !line.importFile.empty()))
        throw TUsageError{"option '--follow' is for the window analysing a folder"};
    // --colour-by is checked by its flag, since the default colouring is set whether or not the
    // option is given.
    if (haveColouring && !picture)
        throw TUsageError{"option '--colour-by' needs '--treemap' or '--rings'"};
    if (haveAreas && line.mode != Mode::Treemap)
        throw TUsageError{"option '--areas-by' needs '--treemap'"};
    if (haveDepth && line.compareOld.empty())
        throw TUsageError{"option '--depth' needs '--compare'"};
    // A comparison ends the checks here. It takes neither FOLDER nor --import, and checkFolder is
    // not run; its sides are checked one by one below.
    if (!line.compareOld.empty()) {
        if (haveFolder || !line.importFile.empty())
            throw TUsageError{"'--compare' takes its own OLD and NEW, no other FOLDER or saved scan"};
        // An unset mode becomes Report; --json and --types keep their mode, and the modes listed
        // below are refused.
        if (line.mode == TCommandLine::Mode::Window)
            line.mode = TCommandLine::Mode::Report;
        else if (line.mode == Mode::Export || line.mode == Mode::Ages || line.mode == Mode::Top ||
                 line.mode == Mode::Find || picture)
            throw TUsageError{"option '--compare' cannot be combined with '--export', '--ages', '--top', '--find', "
                              "'--treemap' or '--rings'"};
        if (haveSort)
            throw TUsageError{"option '--sort' cannot be combined with '--compare'"};
        // Both sides "-" would read standard input twice.
        if (line.compareOld == "-" && line.compareNew == "-")
            throw TUsageError{"standard input ('-') gives one saved scan, not OLD and NEW"};
        bool anyFolder = false;
        // Each side other than "-" must exist. A folder is accepted; anything else must pass
        // checkSavedScan, which stats it a second time.
        for (const std::string* side : {&line.compareOld, &line.compareNew}) {
            if (*side == "-")
                continue;
            struct stat st;
            if (::stat(side->c_str(), &st) != 0)
                throw TUsageError{"'" + *side + "': " + std::strerror(errno)};
            if (S_ISDIR(st.st_mode))
                anyFolder = true;
            else
                checkSavedScan(*side);
        }
        // --exclude-kernfs is refused only when neither side is a folder; one folder side is
        // enough to keep it.
        if (!anyFolder)
            refuseKernelFileSystemsOfSavedScans(line);
        return line;
    }
    // A saved scan and a FOLDER exclude each other.
    if (!line.importFile.empty()) {
        if (haveFolder)
            throw TUsageError{"both a FOLDER ('" + line.folder + "') and a saved scan given"};
        checkSavedScan(line.importFile);
        // In the window it is the View menu's state for the next analysis.
        if (line.mode != Mode::Window)
            refuseKernelFileSystemsOfSavedScans(line);
    } else if (line.mode == TCommandLine::Mode::Report || line.mode == TCommandLine::Mode::Json ||
               line.mode == TCommandLine::Mode::Types || line.mode == Mode::Ages ||
               line.mode == TCommandLine::Mode::Export ||
               line.mode == Mode::Top || line.mode == Mode::Find || picture) {
        // The window may start without a folder; every other mode needs a folder or a saved scan.
        if (!haveFolder)
            throw TUsageError{"no FOLDER given"};
    }
    // The folder is examined on disk only after every argument and combination has passed.
    if (haveFolder)
        checkFolder(line.folder);
    return line;
}

int ReportUsageError(const TUsageError& error)
{
    // Every usage error ends with exit status 2, the bad-usage status of the help text.
    std::fprintf(stderr, "kelvast: %s (see 'kelvast --help')\n", error.message.c_str());
    return 2;
}

// Limits glibc's malloc to a single arena shared by all threads; where M_ARENA_MAX is not defined,
// the function does nothing.
void ShareMallocArenas()
{
#ifdef M_ARENA_MAX
    ::mallopt(M_ARENA_MAX, 1);
#endif
}

// Qt's own options, which QApplication takes out of argv, each also with two
// dashes: with a value, with a value after '=' as well, then without.
std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& args)
{
    // Matched after a leading "--" becomes "-", so "--style" and "-style" are treated alike.
    static const std::set<std::string> withValue{"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                                 "-qwindowgeometry", "-geometry", "-qwindowtitle", "-title",
                                                 "-qwindowicon", "-icon", "-display", "-style", "-stylesheet",
                                                 "-session", "-name", "-fontengine", "-visual", "-qmljsdebugger"};
    static const std::set<std::string> withEquals{"-style", "-stylesheet", "-qmljsdebugger"};
    static const std::set<std::string> alone{"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync",
                                             "-testability", "-qdevel", "-qdebug"};
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // "--" and everything after it are kept, "--" included, so ParseCommandLine still sees the
        // end of options and a folder named like "-name" survives.
        if (args[i] == "--") {
            rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        const std::string option = args[i].rfind("--", 0) == 0 ? args[i].substr(1) : args[i];
        const std::size_t equals = option.find('=');
        // An option with a value is dropped together with the next argument, and a standalone
        // option is dropped alone. The "=VALUE" form is dropped only for the three options in
        // withEquals, so "-style=fusion" goes but "-platform=xcb" is kept.
        if (withValue.count(option))
            ++i;
        else if (!alone.count(option) && (equals == std::string::npos || !withEquals.count(option.substr(0, equals))))
            rest.push_back(args[i]);
    }
    return rest;
}

}  // namespace kelvast
