#include "analysis/ReadAhead.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>

namespace kelvast {

TReadAhead::TReadAhead(TNodeNames tree, TFolderSource& source, unsigned workers)
    : tree_(tree), source_(source), threadCount_(workers > 1 ? workers : 0), maxAhead_(MaxAhead(workers)),
      rests_(threadCount_)
{
    resting_.reserve(threadCount_);
}

TReadAhead::~TReadAhead()
{
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        wakeWorkers(lock, threadCount_);
    }
    for (auto& t : threads_)
        t.join();
    if (begun_)
        source_.End();
}

void TReadAhead::Start(const std::string& rootPath)
{
    source_.Begin(rootPath);
    begun_ = true;
    threads_.reserve(threadCount_);
    for (unsigned i = 0; i < threadCount_; ++i) {
        try {
            threads_.emplace_back([this, &rest = rests_[i]] { work(rest); });
        } catch (const std::system_error&) {
            // No more threads to be had (a limit on processes, or no address
            // space for another stack): fewer list ahead, down to none.
            break;
        }
    }
}

void TReadAhead::Queue(NodeId first, std::size_t count)
{
    if (count == 0)
        return;
    std::unique_lock lock(mutex_);
    // A lone next folder is listed by the scan itself sooner than a worker
    // could be woken for it (a deep chain of single folders, say). Resting
    // workers are woken by Done.
    const std::size_t backlog = full_ ? 0 : waiting_.empty() ? count - 1 : count;
    for (std::size_t i = 0; i < count; ++i)
        waiting_.push_back(static_cast<NodeId>(first + i));
    wakeWorkers(lock, backlog);
}

// Lists on the scan's thread. When descriptors run short even here, the
// workers stop listing and give back theirs, and the folder is tried once
// more: only a folder that cannot be opened with no worker at work ends the
// analysis.
void TReadAhead::listHere(NodeId folder, TFolderListing& listing)
{
    try {
        source_.List(tree_, folder, listing);
    } catch (const TDescriptorShortage&) {
        if (!retireWorkers())
            throw;
        source_.List(tree_, folder, listing);
    }
}

// Stops the workers for the rest of the analysis and waits until none is
// listing; false when they were stopped already or there were none.
bool TReadAhead::retireWorkers()
{
    std::unique_lock lock(mutex_);
    if (retired_ || threads_.empty())
        return false;
    retired_ = true;
    wakeWorkers(lock, threadCount_);
    lock.lock();
    idle_.wait(lock, [&] { return busy_ == 0; });
    return true;
}

TFolderListing& TReadAhead::Take(NodeId folder)
{
    std::unique_lock lock(mutex_);
    if (active_.empty()) {
        // No worker has reached it: list it here rather than wait.
        if (waiting_.empty() || waiting_.front() != folder)
            throw std::logic_error("Folders must be taken in the order they were queued.");
        waiting_.pop_front();
        lock.unlock();
        tookOwn_ = true;
        listHere(folder, ownListing_);
        return ownListing_;
    }
    Slot& slot = active_.front();
    if (slot.folder != folder)
        throw std::logic_error("Folders must be taken in the order they were queued.");
    listAheadWhile(slot, lock);
    slotReady_.wait(lock, [&] { return slot.state != State::Listing; });
    if (slot.error) {
        const std::exception_ptr error = slot.error;
        active_.pop_front();
        std::rethrow_exception(error);
    }
    if (slot.state == State::HandedBack) {
        lock.unlock();
        listHere(folder, *slot.listing);
    }
    return *slot.listing;
}

// While a worker lists the folder the scan waits for, the scan lists the
// next waiting ones itself rather than sleep and be woken: its thread is
// free, and each wait costs two system calls.
void TReadAhead::listAheadWhile(const Slot& awaited, std::unique_lock<std::mutex>& lock)
{
    while (awaited.state == State::Listing && !full_ && !retired_ && !waiting_.empty()) {
        Slot* const slot = takeWaiting();
        if (!slot)
            return;
        lock.unlock();
        // A folder short of descriptors is listed again once taken, as a worker's would be.
        const bool shortage = list(*slot);
        lock.lock();
        slot->state = shortage ? State::HandedBack : State::Ready;
        if (--busy_ == 0)
            idle_.notify_all();
    }
}

TReadAhead::Slot* TReadAhead::takeWaiting()
{
    try {
        active_.emplace_back(Slot{waiting_.front(), State::Listing, nullptr, nullptr});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    Slot& slot = active_.back();
    waiting_.pop_front();
    full_ = active_.size() >= maxAhead_;
    ++busy_;
    if (!spares_.empty()) {
        slot.listing = std::move(spares_.back());
        spares_.pop_back();
    }
    return &slot;
}

bool TReadAhead::list(Slot& slot)
{
    try {
        if (!slot.listing)
            slot.listing = std::make_unique<TFolderListing>();
        source_.List(tree_, slot.folder, *slot.listing);
    } catch (const TDescriptorShortage&) {
        return true;
    } catch (...) {
        slot.error = std::current_exception();
    }
    return false;
}

void TReadAhead::Done()
{
    if (tookOwn_) {
        tookOwn_ = false;
        return;
    }
    std::unique_lock lock(mutex_);
    Slot& slot = active_.front();
    // A big folder's buffers are not kept: many such spares would hold
    // memory the size of several big folders for the rest of the scan.
    if (slot.listing && spares_.size() < maxAhead_ && slot.listing->Capacity() <= MaxSpareCapacity) {
        slot.listing->Clear();
        spares_.push_back(std::move(slot.listing));
    }
    active_.pop_front();
    // Workers that found the slots full rest until half of them are taken,
    // then all start again: one wake-up per many folders instead of one per
    // folder while the scan is the slower side.
    if (full_ && active_.size() <= maxAhead_ / 2) {
        full_ = false;
        wakeWorkers(lock, threadCount_);
    }
}

void TReadAhead::StopReading() noexcept
{
    retireWorkers();
}

void TReadAhead::work(Rest& rest)
{
    std::unique_lock lock(mutex_);
    // What the last folder listed here wants told once the lock is let go:
    // both in the one time it is held between two folders.
    bool wasIdle = false, wasAwaited = false;
    for (;;) {
        if (!(stopping_ || retired_ || (!full_ && !waiting_.empty())) && (wasIdle || wasAwaited)) {
            lock.unlock();
            notifyListed(wasIdle, wasAwaited);
            wasIdle = wasAwaited = false;
            lock.lock();
        }
        waitForWork(lock, rest);
        if (stopping_ || retired_) {
            lock.unlock();
            notifyListed(wasIdle, wasAwaited);
            return;
        }
        // Without memory for another slot this worker stops (nothing may
        // escape a thread); the folder stays queued and the scan lists it
        // itself once the slots before it are taken.
        Slot* const slot = takeWaiting();
        if (!slot) {
            lock.unlock();
            notifyListed(wasIdle, wasAwaited);
            return;
        }
        lock.unlock();
        notifyListed(wasIdle, wasAwaited);
        // Too many threads hold descriptors: this one stops, and the scan
        // lists the folder on its own thread.
        const bool shortage = list(*slot);
        lock.lock();
        slot->state = shortage ? State::HandedBack : State::Ready;
        wasIdle = --busy_ == 0;
        // The scan only ever waits for the oldest slot.
        wasAwaited = &active_.front() == slot;
        // Woken while the lock is still held, the scan would only wait again
        // for the lock; the slot may be gone once it is released, so it is
        // told after.
        if (shortage) {
            lock.unlock();
            notifyListed(wasIdle, wasAwaited);
            return;
        }
    }
}

void TReadAhead::waitForWork(std::unique_lock<std::mutex>& lock, Rest& rest)
{
    while (!(stopping_ || retired_ || (!full_ && !waiting_.empty()))) {
        rest.woken = false;
        resting_.push_back(&rest);
        rest.wake.wait(lock, [&] { return rest.woken; });
    }
}

void TReadAhead::wakeWorkers(std::unique_lock<std::mutex>& lock, std::size_t count)
{
    // Told a few at a time after the lock is let go, so that none wakes only
    // to wait for it; the Rests stay until the workers are joined.
    for (;;) {
        std::array<Rest*, 8> woken;
        std::size_t n = 0;
        for (; n < woken.size() && n < count && !resting_.empty(); ++n) {
            woken[n] = resting_.back();
            resting_.pop_back();
            woken[n]->woken = true;
        }
        count -= n;
        const bool more = count > 0 && !resting_.empty();
        lock.unlock();
        for (std::size_t i = 0; i < n; ++i)
            woken[i]->wake.notify_one();
        if (!more)
            return;
        lock.lock();
    }
}

void TReadAhead::notifyListed(bool idle, bool awaited)
{
    if (idle)
        idle_.notify_all();
    if (awaited)
        slotReady_.notify_all();
}

}  // namespace kelvast
