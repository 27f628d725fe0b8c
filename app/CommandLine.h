#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "analysis/FolderListing.h"
#include "app/Picture.h"

namespace kelvast {

struct TCommandLine {
    enum class Mode { Window, Report, Json, Types, Ages, Export, Treemap, Rings, Top, Find, Help, Version };
    Mode mode = Mode::Window;
    std::string folder;      // empty: the window alone
    std::string sortColumn;  // --sort, report only
    std::string importFile;  // --import: a saved scan in place of the folder
    // --compare OLD NEW, each a folder or a saved scan; with Mode::Report a
    // table down to `depth` levels, with Mode::Json the whole tree.
    std::string compareOld, compareNew;
    unsigned depth = 1;
    // --treemap and --rings: the picture's size in pixels.
    int pictureWidth = 0, pictureHeight = 0;
    TPictureOptions picture;  // --colour-by, --areas-by
    std::size_t topCount = 0;     // --top N
    std::string findPattern;      // --find PATTERN
    bool nulTerminated = false;   // -0: --find's paths as raw bytes, each followed by a NUL
    // What is counted and left out, in every mode; in the window, the View
    // menu's initial state.
    TListingOptions listing;
    bool humanReadable = false;  // --human-readable: Bytes with units, report and window
    bool share = false;          // --share: the "Share of Parent" column, report and window
    bool readOnly = false;       // --read-only: the window's Edit > Read-Only checked
    bool follow = false;         // --follow: the window's View > Follow Changes checked
};

// Parses the arguments after the program name. Throws TUsageError naming
// the problem: unknown option, missing argument, an empty pattern, an
// exclusion file that cannot be read, a folder that is missing or is not a
// folder.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

struct TUsageError {
    std::string message;
};

const char* UsageText();

// Writes the error as one line to standard error; returns the exit status 2.
int ReportUsageError(const TUsageError& error);

// One malloc arena for the whole program. The listing threads allocate a
// little each; an arena of their own each would hold more than all of it
// (about 1.5 MB with 8 threads), and they hardly contend for one.
void ShareMallocArenas();

// The arguments without Qt's own options, which the window's application
// object takes out of argv.
std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& args);

}  // namespace kelvast
