#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/FolderListing.h"
#include "analysis/NodeStore.h"

namespace kelvast {

// Lists queued folders ahead of the scan on worker threads. The scan still
// takes every listing itself, in queue order, so the records it creates and
// their order are the same with any number of workers. Workers only read the
// names and parents of existing records; once StopReading returns they touch
// nothing, so the tree may then be cleared. As many workers start as the
// system gives, down to none; a worker that finds no descriptor left stops
// and leaves its folder to the scan. While the scan waits for a folder a
// worker is listing, it lists the next waiting ones itself, as a worker.
class TReadAhead final : public TStoreReaders {
public:
    TReadAhead(TNodeNames tree, TFolderSource& source, unsigned workers);
    // How many folders may be listed and not yet taken. Once that many are,
    // the workers rest until half of them have been taken.
    static std::size_t MaxAhead(unsigned workers) { return 16 * (std::size_t{workers} + 1); }
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    void Start(const std::string& rootPath);
    // Queues the folders first .. first + count - 1.
    void Queue(NodeId first, std::size_t count);
    // The listing of the oldest queued folder, which must be `folder`; valid
    // until Done. Lists later folders while it waits for that one.
    TFolderListing& Take(NodeId folder);
    void Done();
    // The workers list nothing more; the scan lists what it takes itself.
    void StopReading() noexcept override;

private:
    // HandedBack: the worker found no descriptor and stopped; the scan lists
    // the folder itself.
    enum class State { Listing, Ready, HandedBack };
    struct Slot {
        NodeId folder;
        State state;
        std::unique_ptr<TFolderListing> listing;
        std::exception_ptr error;  // from listing it, rethrown to the scan
    };

    static constexpr std::size_t MaxSpareCapacity = 32 * 1024;
    // A resting worker waits on its own condition variable, in resting_ until
    // it is woken, so it is woken once per rest: a notify of one variable
    // that many wait on may wait until those it woke before have run, and
    // the scan would wait on the workers' turns for a processor.
    struct Rest {
        std::condition_variable wake;
        bool woken = false;
    };
    void work(Rest& rest);
    void waitForWork(std::unique_lock<std::mutex>& lock, Rest& rest);
    // Wakes up to `count` resting workers, and lets the lock go.
    void wakeWorkers(std::unique_lock<std::mutex>& lock, std::size_t count);
    void notifyListed(bool idle, bool awaited);
    void listAheadWhile(const Slot& awaited, std::unique_lock<std::mutex>& lock);
    // With the lock held: the next waiting folder in a slot of its own, in
    // listing; nullptr without memory for one, the folder left waiting.
    Slot* takeWaiting();
    // Without the lock: lists the slot's folder; true when descriptors ran
    // short, so that it must be listed again. Any other failure is kept in
    // the slot.
    bool list(Slot& slot);
    void listHere(NodeId folder, TFolderListing& listing);
    bool retireWorkers();

    const TNodeNames tree_;
    TFolderSource& source_;
    const unsigned threadCount_;
    const std::size_t maxAhead_;

    std::mutex mutex_;
    std::vector<Rest> rests_;       // one per worker thread, until they are joined
    std::vector<Rest*> resting_;    // room for every worker
    std::condition_variable slotReady_;
    std::condition_variable idle_;
    std::deque<NodeId> waiting_;  // queue order, after every active slot
    std::deque<Slot> active_;     // being listed or ready, in queue order
    std::vector<std::unique_ptr<TFolderListing>> spares_;
    TFolderListing ownListing_;   // for folders no worker had reached
    bool tookOwn_ = false;
    unsigned busy_ = 0;
    bool full_ = false;  // maxAhead_ slots; cleared when half are taken
    bool stopping_ = false;
    bool retired_ = false;  // workers list nothing more
    bool begun_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kelvast
