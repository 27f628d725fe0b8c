#pragma once

// An observer for scans that nobody watches: no status line, no stop, and
// nothing at progress points.

#include <optional>
#include <string>

#include "analysis/Scan.h"

namespace kelvast::test {

class TQuietObserver : public TScanObserver {
public:
    void AnalysisProgress(const std::string&, const std::optional<TScanCounts>&) override {}
    bool Stopped() const override { return false; }
};

}  // namespace kelvast::test
