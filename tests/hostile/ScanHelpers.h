#pragma once

// Running the engine on hostile trees: an observer that records what the
// scan reports, and a watchdog that turns a scan that never ends into a
// failed test run instead of a hung one.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/NodeStore.h"
#include "analysis/Scan.h"
#include "ScanOptions.h"

namespace kelvast::hostile {

class TRecorder : public TScanObserver {
public:
    std::vector<std::string> texts;
    int points = 0;
    bool stopped = false;
    std::function<void(int point)> onPoint;
    std::vector<std::pair<NodeId, int>> unread;  // what could not be read, with the error

    void AnalysisProgress(const std::string& folder, const std::optional<TScanCounts>& counts) override
    {
        const TStatusText text = AnalysisStatusText(folder, counts);
        texts.push_back(text.before + text.path + text.after);
    }
    void ProgressPoint() override
    {
        ++points;
        if (onPoint)
            onPoint(points);
    }
    bool Stopped() const override { return stopped; }
    void CouldNotRead(NodeId entry, int error) override { unread.emplace_back(entry, error); }
};

inline constexpr int WatchdogSeconds = 180;

// Runs `work` on its own thread. When it has not finished after `seconds`
// (a scan blocked on a FIFO, say), the whole test program ends with a
// message: a hang must fail, not stall the suite.
inline void WithWatchdog(const std::string& what, const std::function<void()>& work, int seconds = WatchdogSeconds)
{
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        finished.set_value();
    });
    if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %s did not finish within %d s; it is blocked or endless.\n", what.c_str(),
                     seconds);
        std::fflush(stderr);
        std::_Exit(3);
    }
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

// One analysis of `root` with `workers` listing threads, under the watchdog.
inline void Scan(TNodeStore& store, const std::string& root, unsigned workers, TScanObserver& observer,
                 TFolderSource* source = nullptr)
{
    WithWatchdog("the analysis of '" + root + "'", [&] {
        RunAnalysis(store, root, observer, test::ScanOptions(source, workers));
    });
}

inline void Scan(TNodeStore& store, const std::string& root, unsigned workers)
{
    TRecorder recorder;
    Scan(store, root, workers, recorder);
}

}  // namespace kelvast::hostile
