// The zip reader of UnzipHelper.
#include "archive/UnzipHelper.h"

#include "archive/ArchiveDestination.h"
#include "log/LogHelper.h"
#include "archive/ZipReader.h"

#include <unistd.h>

#include <unordered_set>

namespace {

// A gzip file holds no zip entries: its first bytes say what it is.
bool IsGzip(int fd)
{
    // Reading at offset 0 with pread leaves the descriptor's own position alone. A file shorter
    // than two bytes answers false.
    unsigned char magic[2] = {};
    return ::pread(fd, magic, sizeof(magic), 0) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

// Notes the folders this extraction made or wrote into: their content is its own.
void NoteWritten(const ArchiveDestination::Components& parts, size_t count,
                 std::unordered_set<std::string>& written)
{
    // Every leading part of the path is noted, not just the whole: three parts with a count of 2
    // give one key for the first folder and one for the first two. The count may exceed the number
    // of parts.
    for (size_t i = 1; i <= count && i <= parts.size(); ++i)
        written.insert(ArchiveDestination::Join(parts, i));
}

} // namespace

// Writes an entry into its output file, with cancel checks and data progress.
class ZipEntrySink : public ZipReader::Sink
{
public:
    // Helper and file are only borrowed, so the sink must not outlive them. The size is the
    // entry's declared one and serves only as the total in progress reports.
    ZipEntrySink(UnzipHelper& helper, ArchiveDestination::OutputFile& file, uint64_t size)
        : m_helper(helper), m_file(file), m_size(size)
    {
    }
    bool Write(const void* data, size_t size) override { return m_file.Write(data, size); }
    bool Continue(uint64_t written) override
    {
        // Cancelling is tested before the progress report and again after it, so a cancel that
        // arrives during DataProgress stops the entry before its next piece.
        if (m_helper.IsCancelled())
            return false;
        if (written >= m_next)
        {
            if (written > 0)
                m_helper.DataProgress(static_cast<wxFileOffset>(written),
                                      static_cast<wxFileOffset>(m_size));
            // The next threshold counts from the bytes written, not from the old threshold, so a
            // piece spanning several chunks gives one report instead of a burst. Entries smaller
            // than the first threshold give none.
            m_next = written + UnzipHelper::kChunkSize;
        }
        return !m_helper.IsCancelled();
    }

private:
    UnzipHelper& m_helper;
    ArchiveDestination::OutputFile& m_file;
    uint64_t m_size;
    uint64_t m_next = UnzipHelper::kChunkSize;
};

// Runs in two stages: the whole archive is listed and its names are checked first, then the
// entries are written in directory order. Once extraction has started the result is true, even
// after a cancel or failed entries; those are told through EntryFailed and the counts given to
// Finish.
bool UnzipHelper::DoExtract_Zip(int input, const wxString& destination)
{
    LogFuncTracer tracer(kLogModule, wxLOG_Trace, "DoExtract_Zip");
    const wxString folder = MakeDestinationDir(destination);
    ArchiveDestination out(folder);
    // Set before the first entry is handled, so that folders `out` reports while writing entries
    // are recorded too.
    out.SetFolderCreated([this](const wxString& made) { RecordFolder(made); });
    ZipReader reader;
    std::vector<ZipReader::Entry> entries;
    const bool listed = out.IsOpen() && reader.ReadDirectory(input, entries);
    // Asked only after listing has failed, so a file that has a readable zip directory is
    // extracted whatever its first bytes are. A gzip file is reported as empty, not as a broken
    // stream.
    if (!listed && out.IsOpen() && IsGzip(input))
    {
        tracer.Log(wxLOG_Info, "entries found: %d", 0);
        Started(0, ArchiveObserver::ARCHIVE_EMPTY);
        return false;
    }
    if (!listed)
        return StreamFailed(tracer, reader.Error());
    const int total = static_cast<int>(entries.size());
    tracer.Log(wxLOG_Info, "entries found: %d", total);
    if (total == 0)
    {
        Started(0, ArchiveObserver::ARCHIVE_EMPTY);
        return false;
    }
    // These hold pointers to the names inside `entries`, so that vector must stay unchanged while
    // they are in use. Checking every name before Started means that a refused archive has none of
    // its entries written.
    std::vector<ArchiveDestination::NamedEntry> names;
    for (const ZipReader::Entry& entry : entries)
        names.push_back({&entry.name, entry.isLink, nullptr});
    if (NamesRefused(tracer, names))
        return false;

    Started(total, ArchiveObserver::ARCHIVE_STARTED);
    // Counts the passes that reach their end. A file entry that fails leaves by `break` and is not
    // counted: one damaged file among five gives Finish 4 of 5. Skipped links do count.
    int done = 0;
    ArchiveDestination::Components parts;
    std::unordered_set<std::string> written;
    for (const ZipReader::Entry& entry : entries)
    {
        // One pass per entry; `break` leaves it for the cancel test below.
        do
        {
            if (entry.name.empty())
            {
                EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_EMPTY,
                            "Empty zip archive entry occured");
                break;
            }
            tracer.Log(wxLOG_Info, "entry name: %s", wxString::FromUTF8(entry.name));
            ArchiveDestination::SplitEntryName(entry.name, parts);
            const wxString path = out.FullPath(parts);
            if (parts.empty() || entry.isLink)
            {
                // "./" is the destination itself; links are never made.
            }
            else if (entry.isFolder)
            {
                // Old content of an existing folder goes; what this extraction put
                // there (a folder entry after its files, or listed twice) stays.
                if (!written.count(ArchiveDestination::Join(parts, parts.size())) && out.FolderExists(parts))
                {
                    // An empty folder is kept as it is; only one with content is removed, to be
                    // made anew below. A failure here is reported but does not end the pass, so
                    // MakeFolder is still tried.
                    const ArchiveDestination::Content content = out.InspectFolder(parts);
                    if (content == ArchiveDestination::CONTENT_UNREADABLE)
                        EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_ENTRY_OPEN_FAILED,
                                    "Can not open directory");
                    else if (content != ArchiveDestination::CONTENT_EMPTY && !out.RemoveFolder(parts))
                        EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_DIR_REMOVE_FAILED,
                                    wxString::Format("Can not remove directory with content: %s", path));
                }
                if (out.MakeFolder(parts, ArchiveDestination::kImpliedFolder))
                {
                    RecordFolder(path);
                    NoteWritten(parts, parts.size(), written);
                }
                else
                    EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_DIR_CREATE_FAILED,
                                wxString::Format("Can not make directory: %s", path));
            }
            else
            {
                // Its scope is this one entry, so each `break` below drops the file before the
                // next entry starts. Only Commit keeps it.
                ArchiveDestination::OutputFile file;
                if (!out.CreateFile(parts, true, file))
                {
                    EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_WRITE_FAILED,
                                wxString::Format("Output file stream error: %s", path));
                    break;
                }
                ZipEntrySink sink(*this, file, entry.size);
                const ZipReader::DataResult result = reader.ReadData(input, entry, sink);
                if (result == ZipReader::DATA_STOPPED)
                    break; // cancelled: the half-written file goes with `file`
                if (result == ZipReader::DATA_UNREADABLE)
                {
                    EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_ENTRY_OPEN_FAILED,
                                "Can not open archive entry");
                    break;
                }
                if (result == ZipReader::DATA_DAMAGED)
                {
                    EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_ENTRY_OPEN_FAILED,
                                wxString::Format("Archive entry data is damaged: %s", path));
                    break;
                }
                // The archive's mode is used only if it is wanted and has some permission bit set.
                // With m_keepZipModes, 0100755 is passed on whole to SafeMode; an entry not made
                // on Unix has mode 0 and gets 0666.
                const unsigned long mode = m_keepZipModes && (entry.unixMode & 0777) ? entry.unixMode : 0666;
                // The order matters: after a failed write, Commit is not called. By now ReadData
                // has matched length and CRC for any other result, so damaged data is never
                // committed.
                if (result == ZipReader::DATA_WRITE_FAILED || !file.Commit(ArchiveDestination::SafeMode(mode)))
                {
                    EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_WRITE_FAILED,
                                wxString::Format("Output file stream error: %s", path));
                    break;
                }
                RecordFile(path);
                // Only the folders above the file are noted, here all parts but the last. A later
                // entry for one of them then finds it in `written` and does not delete this file.
                // The subtraction cannot wrap, because empty paths were handled above.
                NoteWritten(parts, parts.size() - 1, written);
            }
            ++done;
            Progress(done, total, ArchiveObserver::ARCHIVE_ENTRY_DONE);
        } while (false);
        if (IsCancelled())
            break;
    }
    Finish(done, total, tracer);
    return true;
}
