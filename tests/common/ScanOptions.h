#pragma once

// The options the scan tests run with. KELVAST_TEST_FOLDER_WALK=step-by-step
// makes the POSIX listing open folders name by name, as where openat2 is
// missing or refused; the scan suites are registered once each way.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "analysis/FolderListing.h"
#include "analysis/Scan.h"

namespace kelvast::test {

inline TFolderWalk FolderWalkUnderTest()
{
    const char* walk = std::getenv("KELVAST_TEST_FOLDER_WALK");
    if (!walk || std::string_view(walk) == "beneath")
        return TFolderWalk::Beneath;
    if (std::string_view(walk) == "step-by-step")
        return TFolderWalk::StepByStep;
    std::fprintf(stderr, "KELVAST_TEST_FOLDER_WALK must be 'beneath' or 'step-by-step', not '%s'\n", walk);
    std::abort();
}

inline TScanOptions ScanOptions(TFolderSource* source = nullptr, unsigned workers = 0)
{
    TScanOptions options;
    options.source = source;
    options.workers = workers;
    options.walk = FolderWalkUnderTest();
    return options;
}

}  // namespace kelvast::test
