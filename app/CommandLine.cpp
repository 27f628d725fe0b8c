#include "app/CommandLine.h"

#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "analysis/Details.h"

namespace kelvast {

const char* UsageText()
{
    return "Usage: kelvast [--human-readable] [--share] [FOLDER]\n"
           "       kelvast --report FOLDER [--sort COLUMN] [--human-readable] [--share]\n"
           "       kelvast --json FOLDER\n"
           "\n"
           "Analyses the disk usage of FOLDER and its whole subtree.\n"
           "\n"
           "  FOLDER               open the window and analyse FOLDER at once\n"
           "  --report FOLDER      print FOLDER's details as a table, without a window\n"
           "  --sort COLUMN        order the report's rows by COLUMN: Name (ascending),\n"
           "                       Nodes, Bytes, Compressability or \"Empty Nodes\"\n"
           "                       (largest first)\n"
           "  --human-readable     Bytes with units of 1,024 (KiB to PiB), three digits;\n"
           "                       in the window, \"Sizes in KB, MB, GB\" checked\n"
           "  --share              a column \"Share of Parent\": each row's part of the\n"
           "                       folder's Bytes; in the window, \"Share of Parent\" checked\n"
           "  --json FOLDER        write the whole tree as JSON to standard output\n"
           "  --help               show this help and exit\n"
           "  --version            show the version and exit\n"
           "  --                   end of options; the next argument is FOLDER\n"
           "\n"
           "Environment: KELVAST_WORKERS=N lists folders on N threads (1: none;\n"
           "default: twice the processors, 8 to 16).\n"
           "Exit status: 0 success, 1 the analysis or its output failed, 2 bad usage.\n";
}

namespace {

void checkFolder(const std::string& folder)
{
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        throw TUsageError{"'" + folder + "': " + std::strerror(errno)};
    if (!S_ISDIR(st.st_mode))
        throw TUsageError{"'" + folder + "' is not a folder"};
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    TCommandLine line;
    bool haveFolder = false;
    bool haveSort = false;
    bool optionsEnded = false;
    auto setMode = [&](TCommandLine::Mode mode, const std::string& option) {
        if (line.mode != TCommandLine::Mode::Window && line.mode != mode)
            throw TUsageError{"option '" + option + "' cannot be combined with the options before it"};
        line.mode = mode;
    };
    auto setFolder = [&](const std::string& folder) {
        if (haveFolder)
            throw TUsageError{"more than one folder given: '" + line.folder + "' and '" + folder + "'"};
        if (folder.empty())
            throw TUsageError{"the folder name is empty"};
        line.folder = folder;
        haveFolder = true;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](const char* what) -> const std::string& {
            if (i + 1 >= args.size())
                throw TUsageError{"option '" + arg + "' needs " + what};
            return args[++i];
        };
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            setFolder(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            return TCommandLine{TCommandLine::Mode::Help, {}, {}, false, false};
        } else if (arg == "--version") {
            return TCommandLine{TCommandLine::Mode::Version, {}, {}, false, false};
        } else if (arg == "--report" || arg == "--json") {
            setMode(arg == "--report" ? TCommandLine::Mode::Report : TCommandLine::Mode::Json, arg);
            if (i + 1 < args.size() && args[i + 1] == "--")
                ++i;
            setFolder(value("a FOLDER"));
        } else if (arg == "--human-readable") {
            line.humanReadable = true;
        } else if (arg == "--share") {
            line.share = true;
        } else if (arg == "--sort") {
            line.sortColumn = value("a COLUMN");
            haveSort = true;
            if (SortKeyForColumn(line.sortColumn) == TSortKey::None)
                throw TUsageError{"unknown column '" + line.sortColumn +
                                  "' for --sort (use Name, Nodes, Bytes, Compressability or Empty Nodes)"};
        } else {
            throw TUsageError{"unknown option '" + arg + "'"};
        }
    }
    if (haveSort && line.mode != TCommandLine::Mode::Report)
        throw TUsageError{"option '--sort' needs '--report'"};
    if (line.mode == TCommandLine::Mode::Json && (line.humanReadable || line.share))
        throw TUsageError{std::string("option '") + (line.humanReadable ? "--human-readable" : "--share") +
                          "' needs '--report' or the window"};
    if (line.mode == TCommandLine::Mode::Report || line.mode == TCommandLine::Mode::Json) {
        if (!haveFolder)
            throw TUsageError{"no FOLDER given"};
    }
    if (haveFolder)
        checkFolder(line.folder);
    return line;
}

int ReportUsageError(const TUsageError& error)
{
    std::fprintf(stderr, "kelvast: %s (see 'kelvast --help')\n", error.message.c_str());
    return 2;
}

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
    static const std::set<std::string> withValue{"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                                 "-qwindowgeometry", "-geometry", "-qwindowtitle", "-title",
                                                 "-qwindowicon", "-icon", "-display", "-style", "-stylesheet",
                                                 "-session", "-name", "-fontengine", "-visual", "-qmljsdebugger"};
    static const std::set<std::string> withEquals{"-style", "-stylesheet", "-qmljsdebugger"};
    static const std::set<std::string> alone{"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync",
                                             "-testability", "-qdevel", "-qdebug"};
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") {
            rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        const std::string option = args[i].rfind("--", 0) == 0 ? args[i].substr(1) : args[i];
        const std::size_t equals = option.find('=');
        if (withValue.count(option))
            ++i;
        else if (!alone.count(option) && (equals == std::string::npos || !withEquals.count(option.substr(0, equals))))
            rest.push_back(args[i]);
    }
    return rest;
}

}  // namespace kelvast
