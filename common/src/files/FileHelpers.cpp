/*
 * Removes empty folder trees, splits name and value pairs, hashes files, reads small text files
 * and measures path depth. Hashing alone uses a second thread: GetFileMd5 takes pieces from a
 * PieceReader with Next, hashes them and gives each back with Release, while the reader's thread
 * fills the free slots. m_mutex guards the counters and flags the two sides share, and m_changed
 * wakes whichever side waits.
 */
#include "files/FileHelpers.h"

#include "log/LogHelper.h"
#include "platform/Digest.h"
#include "platform/FileIo.h"
#include "platform/FileOpen.h"

#include <wx/convauto.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/txtstrm.h>
#include <wx/wfstream.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Collects sub-folders as the walk reaches them, so a folder comes before the
// folders inside it. The walk lists no files.
class DirsTraverserSimple : public wxDirTraverser
{
public:
    explicit DirsTraverserSimple(wxArrayString& folders) : m_folders(folders) {}

    // Never reached: the walk asks for folders only.
    wxDirTraverseResult OnFile(const wxString&) override { return wxDIR_CONTINUE; }

    wxDirTraverseResult OnDir(const wxString& dirname) override
    {
        m_folders.Add(dirname);
        return wxDIR_CONTINUE;
    }

private:
    wxArrayString& m_folders;
};

// Reads a descriptor ahead on its own thread into a small ring of pieces.
class PieceReader
{
public:
    struct Piece
    {
        const unsigned char* data = nullptr;
        size_t size = 0;
        bool failed = false;
    };

    // The thread starts inside this initialiser, so m_thread must stay the last member: Run uses
    // the slots, mutex and flags, which have to exist by then.
    explicit PieceReader(int fd) : m_fd(fd), m_thread([this] { Run(); }) {}
    ~PieceReader() { Stop(); }

    // The next piece (size 0 at the end), valid until Release.
    Piece Next()
    {
        // Nothing is consumed here: m_head moves in Release, so calling Next twice without it
        // gives the same piece.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_filled > 0 || m_ended; });
        // Tested before the failure flag is looked at, so pieces read before an error are still
        // handed out first.
        if (m_filled == 0)
        {
            Piece end;
            end.failed = m_failed;
            return end;
        }
        Slot& slot = m_slots[m_head];
        Piece piece;
        piece.data = slot.data.data();
        piece.size = slot.size;
        return piece;
    }

    // Call once after a Next that returned data, and not at the end: m_filled is unsigned, so
    // lowering it from 0 would wrap to a huge count.
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_head = (m_head + 1) % kSlots;
        --m_filled;
        m_changed.notify_all();
    }

    // Lets a read already under way finish, then joins. A second call finds nothing to join, so
    // the destructor may follow an explicit Stop.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    static constexpr size_t kSlots = 4;
    static constexpr size_t kPieceSize = 1024 * 1024;

    struct Slot
    {
        std::vector<unsigned char> data = std::vector<unsigned char>(kPieceSize);
        size_t size = 0;
    };

    // Nothing thrown leaves the thread: the reader then sees a failed read.
    void Run() noexcept
    {
        try
        {
            ReadAhead();
        }
        catch (...)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_failed = true;
            m_ended = true;
            m_changed.notify_all();
        }
    }

    // Fills slots in ring order until the end of the file, an error or Stop. With 4 slots, tail
    // runs 0, 1, 2, 3, 0, and waiting while m_filled is 4 keeps it from overwriting a piece not
    // yet released.
    void ReadAhead()
    {
        size_t tail = 0;
        for (;;)
        {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_filled < kSlots || m_stop; });
                if (m_stop)
                    break;
            }
            // The lock is not held during the read: a slot beyond the filled ones belongs to this
            // thread until m_filled counts it.
            Slot& slot = m_slots[tail];
            size_t got = 0;
            const bool failed = !platform::ReadUpTo(m_fd, slot.data.data(), kPieceSize, got);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (failed || got == 0)
            {
                m_failed = failed;
                m_ended = true;
                m_changed.notify_all();
                break;
            }
            slot.size = got;
            tail = (tail + 1) % kSlots;
            ++m_filled;
            m_changed.notify_all();
        }
    }

    int m_fd;
    Slot m_slots[kSlots];
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_head = 0;
    size_t m_filled = 0;
    bool m_ended = false;
    bool m_failed = false;
    bool m_stop = false;
    std::thread m_thread;
};

void RemoveEmptyTree(const wxString& folder)
{
    wxFileName::Rmdir(folder, wxPATH_RMDIR_FULL);
}

} // namespace

void wxRmDirIfEmpty(const wxString& folder, bool recursive)
{
    // Folders that stay (they hold a file) are the normal case, not an error to show.
    wxLogNull quiet;
    if (!wxDirExists(folder))
        return;
    wxDir dir(folder);
    if (!dir.IsOpened())
        return;
    wxString first;
    const bool hasEntry = dir.GetFirst(&first, wxEmptyString, wxDIR_DEFAULT | wxDIR_HIDDEN);
    if (hasEntry && recursive)
    {
        wxArrayString folders;
        DirsTraverserSimple traverser(folders);
        dir.Traverse(traverser, wxEmptyString, wxDIR_DIRS | wxDIR_NO_FOLLOW);
        // Parents come first in the list and may take their empty sub-folders with them; removing
        // such an entry again just fails quietly.
        for (const wxString& sub : folders)
            RemoveEmptyTree(sub);
    }
    RemoveEmptyTree(folder);
}

// In action="allow" the separator is at 6 and the quotes at 7 and 13, so the value is the 5
// characters from 8. An empty text leaves key and value as they were.
void SplitKeyValue(const wxString& text, wxUniChar separator, wxUniChar quote, wxString& key,
                   wxString& value)
{
    if (text.empty())
        return;
    key.clear();
    value.clear();
    const size_t sep = text.find(separator);
    // Without a separator, or with one in front, the whole text becomes the key and the value
    // stays empty.
    if (sep == wxString::npos || sep == 0)
    {
        key = text;
        return;
    }
    key = text.substr(0, sep);
    if (sep + 1 >= text.length())
        return;
    const size_t firstQuote = text.find(quote, sep + 1);
    if (firstQuote == wxString::npos)
        return;
    const size_t lastQuote = text.rfind(quote);
    // Covers a lone quote, where both searches find the same one, and an empty pair.
    if (lastQuote <= firstQuote + 1)
        return;
    value = text.substr(firstQuote + 1, lastQuote - firstQuote - 1);
}

wxString GetFileMd5(const wxString& path)
{
    if (!wxFileName::FileExists(path))
        return wxString();
    // Declared before the reader, so it is destroyed after it: the reading thread is joined before
    // the descriptor goes.
    const platform::FileDescriptor fd = platform::OpenForSequentialRead(path);
    if (!fd)
        return wxString();
    platform::Digest md5(platform::Digest::MD5);
    // A reader thread fills the next pieces while this one hashes, so a large package
    // hashes at least as fast as md5sum does; memory stays at a few pieces.
    PieceReader reader(fd.Get());
    bool ok = true;
    for (;;)
    {
        PieceReader::Piece piece = reader.Next();
        if (piece.failed)
        {
            ok = false; // never a digest of data that was not read
            break;
        }
        if (piece.size == 0)
            break;
        ok = md5.Update(piece.data, piece.size);
        // Only after Update: the piece points into the slot, which the thread may refill once it
        // is released.
        reader.Release();
        if (!ok)
            break;
    }
    reader.Stop();
    if (!ok)
        return wxString();
    return wxString::FromAscii(md5.FinalHex().c_str());
}

wxString ReadTextFile(const wxString& path)
{
    wxString result;
    wxStructStat info;
    if (wxStat(path, &info) != 0)
        return result;
    // A file of exactly 1048576 bytes still passes; the check in the loop below counts characters,
    // not bytes.
    if (info.st_size > ReadTextFileLimit)
    {
        LogFuncSimple().LogSimple("FileHelpers", wxLOG_Error,
                                  "File too large to read as text (%lld bytes): %s",
                                  static_cast<long long>(info.st_size), path);
        return result;
    }
    wxLogNull quiet;
    wxFileInputStream input(path);
    if (!input.IsOk())
        return result;
    wxTextInputStream text(input, " \t", wxConvAuto());
    while (input.IsOk() && !input.Eof())
    {
        result += text.ReadLine();
        // The size seen before reading does not bind a file that grows meanwhile.
        if (static_cast<long long>(result.length()) > ReadTextFileLimit)
            return wxString();
    }
    return result;
}

// Counts characters without normalising the path: /a/b/ gives 3, so a trailing or doubled
// separator adds to the depth.
size_t PathSeparatorCount(const wxString& path)
{
    size_t count = 0;
    for (wxString::const_iterator it = path.begin(); it != path.end(); ++it)
        if (*it == '/' || *it == '\\')
            ++count;
    return count;
}
