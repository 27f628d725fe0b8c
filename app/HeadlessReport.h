#pragma once

#include "app/CommandLine.h"

namespace kelvast {

// Scans without a window and writes the report or the JSON tree to stdout.
// Returns the exit status.
int RunHeadless(const TCommandLine& line);

}  // namespace kelvast
