/*
 * Spreads the writing of small files over several threads and gives the results back in the order
 * they were handed in. Submit keeps the item in m_order and may put a plain pointer to it, with a
 * serial number, in one worker's queue; Run writes the file and sets the flag of that serial in
 * m_done; TakeOldest removes the front of both lists once the flag is set. m_lock guards the
 * queues, loads, quit flags and m_done, while m_order and the byte count have no lock, so Submit
 * and TakeOldest must be called from one thread.
 */
#include "archive/ArchiveWriterPool.h"

#include <algorithm>
#include <chrono>

namespace {

// How long one wait lasts before it looks again; every wait ends on its own anyway,
// as the workers write local files.
const std::chrono::milliseconds kWaitSlice(200);

} // namespace

struct ArchiveWriterPool::Worker
{
    explicit Worker(const wxString& folder) : destination(folder) {}

    ArchiveDestination destination;
    std::condition_variable wake;
    std::deque<std::pair<Item*, size_t>> queue; // with its serial; under m_lock
    size_t load = 0;                            // queued or being written; under m_lock
    bool quit = false;                          // under m_lock
    Item* current = nullptr;                    // the worker's own
    std::thread thread;
};

ArchiveWriterPool::ArchiveWriterPool(const wxString& folder, size_t threads, const std::atomic<bool>& cancel)
    : m_cancel(cancel)
{
    m_ready = threads > 0;
    for (size_t i = 0; i < threads && m_ready; ++i)
    {
        m_workers.emplace_back(new Worker(folder));
        Worker& worker = *m_workers.back();
        m_ready = worker.destination.IsOpen();
        // Runs on the worker's thread inside WriteWholeFile, while current is set. For a/b/c.txt
        // with both folders new it records 1 and 2.
        worker.destination.SetFolderCreatedParts(
            [&worker](const ArchiveDestination::Components&, size_t count) {
                worker.current->foldersMade.push_back(count);
            });
        if (!m_ready)
            break;
        try
        {
            worker.thread = std::thread(&ArchiveWriterPool::Run, this, std::ref(worker));
        }
        catch (...)
        {
            m_ready = false;
        }
    }
}

ArchiveWriterPool::~ArchiveWriterPool()
{
    {
        // Items still queued are dropped unwritten, but a file being written is finished before
        // the join. m_order is destroyed after this body, so the workers' pointers stay valid
        // until then.
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto& worker : m_workers)
            worker->quit = true;
    }
    for (auto& worker : m_workers)
    {
        worker->wake.notify_all();
        if (worker->thread.joinable())
            worker->thread.join();
    }
}

void ArchiveWriterPool::Run(Worker& worker)
{
    for (;;)
    {
        Item* item = nullptr;
        size_t serial = 0;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            while (!worker.quit && worker.queue.empty())
                worker.wake.wait_for(hold, kWaitSlice);
            if (worker.quit)
                return;
            item = worker.queue.front().first;
            serial = worker.queue.front().second;
            worker.queue.pop_front();
        }
        try
        {
            // A cancelled item is still marked done below, with written left false, so TakeOldest
            // does not wait for it without end.
            if (!m_cancel.load(std::memory_order_relaxed))
            {
                worker.current = item;
                item->result = worker.destination.WriteWholeFile(item->parts, item->data.data(), item->data.size(),
                                                                 item->mode, item->besideName);
                item->written = item->result == ArchiveDestination::WHOLE_WRITTEN ||
                                item->result == ArchiveDestination::WHOLE_WRITTEN_BESIDE;
            }
        }
        catch (...)
        {
            // Reported to the owner as a file that could not be written.
            item->written = false;
            item->result = ArchiveDestination::WHOLE_NOT_WRITTEN;
        }
        worker.current = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // Serial 7 with m_firstSerial 5 is slot 2; the slot exists because TakeOldest removes
            // none before its flag is set. Once the lock is released the owner may take and
            // destroy the item, so the worker must not touch it again.
            m_done[serial - m_firstSerial] = true;
            --worker.load;
        }
        m_itemDone.notify_all();
    }
}

void ArchiveWriterPool::Submit(std::unique_ptr<Item> item)
{
    Worker* chosen = nullptr;
    // An item without components has no parent folder, and size() - 1 would wrap round.
    if (item->onWorker && m_ready && !item->parts.empty())
    {
        const size_t folderSize = item->parts.size() - 1;
        const bool sameFolder =
            m_lastFolder.size() == folderSize &&
            std::equal(m_lastFolder.begin(), m_lastFolder.end(), item->parts.begin());
        std::lock_guard<std::mutex> hold(m_lock);
        if (!sameFolder)
        {
            // Loads of 3, 1 and 1 choose worker 1, as a tie goes to the lower index.
            size_t best = 0;
            for (size_t i = 1; i < m_workers.size(); ++i)
                if (m_workers[i]->load < m_workers[best]->load)
                    best = i;
            m_lastWorker = best;
            m_lastFolder.assign(item->parts.begin(), item->parts.end() - 1);
        }
        chosen = m_workers[m_lastWorker].get();
        chosen->queue.emplace_back(item.get(), m_nextSerial);
        ++chosen->load;
        m_done.push_back(false);
    }
    else
    {
        // Clearing onWorker leaves the item to the owner; its flag is set at once, so it only
        // holds its place in the order.
        item->onWorker = false;
        std::lock_guard<std::mutex> hold(m_lock);
        m_done.push_back(true);
    }
    ++m_nextSerial;
    m_bytes += item->data.size();
    m_order.push_back(std::move(item));
    if (chosen)
        chosen->wake.notify_one();
}

std::unique_ptr<ArchiveWriterPool::Item> ArchiveWriterPool::TakeOldest(bool wait)
{
    if (m_order.empty())
        return nullptr;
    {
        std::unique_lock<std::mutex> hold(m_lock);
        while (!m_done.front())
        {
            if (!wait)
                return nullptr;
            m_itemDone.wait_for(hold, kWaitSlice);
        }
        m_done.pop_front();
        ++m_firstSerial;
    }
    std::unique_ptr<Item> item = std::move(m_order.front());
    m_order.pop_front();
    m_bytes -= item->data.size();
    return item;
}
