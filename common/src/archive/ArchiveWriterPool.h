#pragma once

#include "archive/ArchiveDestination.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Writes the small files of one extraction on a few threads of its own, so that file
// creation, which is nearly all kernel time, runs in several folders side by side.
// The owner hands over items in archive order and takes them back in that order;
// items it handles itself travel with the others to keep their place. The workers
// never record or report anything; they stop at once when the cancel flag is set,
// and the destructor joins them.
class ArchiveWriterPool
{
public:
    struct Item
    {
        // Set by the owner.
        bool onWorker = false;
        size_t index = 0; // the owner's own reference
        ArchiveDestination::Components parts;
        std::vector<unsigned char> data;
        mode_t mode = 0;

        // Set by the worker.
        bool written = false; // false also when skipped after a cancel
        ArchiveDestination::WholeFileResult result = ArchiveDestination::WHOLE_NOT_CREATED;
        std::string besideName;
        // Folders made on the way, each as its first count of parts.
        std::vector<size_t> foldersMade;
    };

    ArchiveWriterPool(const wxString& folder, size_t threads, const std::atomic<bool>& cancel);
    ~ArchiveWriterPool();

    ArchiveWriterPool(const ArchiveWriterPool&) = delete;
    ArchiveWriterPool& operator=(const ArchiveWriterPool&) = delete;

    // False when a worker could not open the destination or start: use none.
    bool IsReady() const { return m_ready; }

    // Files of one folder go to the worker already writing that folder, a new
    // folder to the least busy worker.
    void Submit(std::unique_ptr<Item> item);
    // The oldest item once it is done, waiting for it when wait is set; null when
    // there is none (or, without wait, it is not done yet).
    std::unique_ptr<Item> TakeOldest(bool wait);

    size_t Count() const { return m_order.size(); }
    size_t Bytes() const { return m_bytes; }

private:
    struct Worker;
    void Run(Worker& worker);

    const std::atomic<bool>& m_cancel;
    std::mutex m_lock;
    std::condition_variable m_itemDone;
    std::deque<std::unique_ptr<Item>> m_order; // owner's thread only
    std::deque<bool> m_done;                   // under m_lock, beside m_order
    size_t m_firstSerial = 0;                  // serial of m_order.front()
    size_t m_nextSerial = 0;
    size_t m_bytes = 0;
    std::vector<std::unique_ptr<Worker>> m_workers;
    size_t m_lastWorker = 0;
    ArchiveDestination::Components m_lastFolder;
    bool m_ready = false;
};
