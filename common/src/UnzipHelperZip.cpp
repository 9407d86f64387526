// The zip reader of UnzipHelper.
#include "UnzipHelper.h"

#include "ArchiveDestination.h"
#include "LogHelper.h"

#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

const char* const kModule = "ArchiveHelper";

// The internal name has forward slashes on every platform, unlike the entry's normal name; it is
// turned into UTF-8 for SplitEntryName.
std::string RawName(const wxZipEntry& entry)
{
    return std::string(entry.GetInternalName().utf8_str());
}

// Stops at the first name that SplitEntryName refuses and hands it back in offending. Empty names
// pass here because the extraction loop reports them one by one.
bool NamesAreSafe(const std::vector<std::unique_ptr<wxZipEntry>>& entries, std::string& offending)
{
    ArchiveDestination::Parts parts;
    for (const auto& entry : entries)
    {
        const std::string name = RawName(*entry);
        if (!name.empty() && !ArchiveDestination::SplitEntryName(name, parts))
        {
            offending = name;
            return false;
        }
    }
    return true;
}

} // namespace

// Lists all entries first, then checks their names, and only then writes, so a damaged directory
// or an unsafe name stops the archive before its first entry. Failures of single entries go to the
// observer while the loop carries on; true means only that the loop was reached.
bool UnzipHelper::DoExtract_Zip(int input, const wxString& destination)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "DoExtract_Zip");
    const wxString folder = MakeDestinationDir(destination);
    ArchiveDestination out(folder);
    // The stream closes its descriptor when destroyed and UnzipFile closes input as well, so the
    // stream gets a duplicate; sharing one would close it twice.
    wxFileInputStream file(::dup(input));
    std::vector<std::unique_ptr<wxZipEntry>> entries;
    int total = 0;
    bool readable = false;
    // Declared outside the block because the same stream opens each entry again further down.
    std::unique_ptr<wxZipInputStream> zip;
    {
        // The toolkit reports stream damage itself; here it becomes our own error.
        wxLogNull quiet;
        zip.reset(new wxZipInputStream(file));
        if (file.IsOk() && zip->IsOk() && out.IsOpen())
        {
            readable = true;
            total = zip->GetTotalEntries();
            // Each entry returned belongs to the caller, hence the unique_ptr. Null comes both at
            // the end and on an error, which GetLastError tells apart below.
            while (wxZipEntry* entry = zip->GetNextEntry())
                entries.emplace_back(entry);
            // Every entry of the central directory must be there, unharmed.
            readable = zip->GetLastError() == wxSTREAM_EOF &&
                       static_cast<int>(entries.size()) == total;
        }
    }
    if (!readable)
    {
        tracer.Log(wxLOG_Error, "Archive stream error occured");
        Started(0, ArchiveObserver::ARCHIVE_ERROR);
        return false;
    }
    tracer.Log(wxLOG_Info, "entries found: %d", total);
    if (total == 0)
    {
        Started(0, ArchiveObserver::ARCHIVE_EMPTY);
        return false;
    }
    std::string offending;
    if (!NamesAreSafe(entries, offending))
    {
        tracer.Log(wxLOG_Error, "Unsafe archive entry refused: %s", wxString::FromUTF8(offending));
        Started(0, ArchiveObserver::ARCHIVE_ERROR);
        return false;
    }

    Started(total, ArchiveObserver::ARCHIVE_STARTED);
    // One buffer of 1 MiB serves all entries. With full reads, every fourth one reaches kChunkSize
    // and sends data progress.
    std::vector<char> buffer(1024 * 1024);
    int done = 0;
    ArchiveDestination::Parts parts;
    for (const auto& entryPtr : entries)
    {
        wxZipEntry& entry = *entryPtr;
        // One pass of the loop per entry; `continue` goes on to the cancel test.
        do
        {
            // Without a known size the written length could not be compared below, so such an
            // entry is passed over and not counted.
            if (entry.GetSize() == wxInvalidOffset)
                break;
            const std::string name = RawName(entry);
            if (name.empty())
            {
                EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_EMPTY, wxString("Empty zip archive entry occured"));
                break;
            }
            tracer.Log(wxLOG_Info, "entry name: %s", entry.GetInternalName());
            ArchiveDestination::SplitEntryName(name, parts);
            const wxString path = out.FullPath(parts);
            if (parts.empty())
            {
                // "./" is the destination itself.
            }
            else if (entry.IsDir())
            {
                // Anything but CONTENT_EMPTY is removed here, while the tar reader removes only
                // CONTENT_HAS_FILE. A failure is reported, and MakeFolder is still tried.
                if (out.FolderExists(parts))
                {
                    const ArchiveDestination::Content content = out.InspectFolder(parts);
                    if (content == ArchiveDestination::CONTENT_UNREADABLE)
                    {
                        EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_ENTRY_OPEN_FAILED, wxString("Can not open directory"));
                    }
                    else if (content != ArchiveDestination::CONTENT_EMPTY && !out.RemoveFolder(parts))
                    {
                        EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_DIR_REMOVE_FAILED, wxString::Format("Can not remove directory with content: %s", path));
                    }
                }
                // The mode starts from a fixed 0777, and that of files below from 0666; modes
                // stored in the zip are not used.
                if (out.MakeFolder(parts, ArchiveDestination::SafeMode(0777)))
                    RecordFolder(path);
                else
                {
                    EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_DIR_CREATE_FAILED, wxString::Format("Can not make directory: %s", path));
                }
            }
            else
            {
                bool opened;
                {
                    // Toolkit messages are silenced for this one call only; the failure is
                    // reported as an entry error instead.
                    wxLogNull quiet;
                    opened = zip->OpenEntry(entry);
                }
                if (!opened)
                {
                    EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_ENTRY_OPEN_FAILED, wxString("Can not open archive entry"));
                    break;
                }
                ArchiveDestination::OutputFile output;
                if (!out.CreateFile(parts, false, output))
                {
                    EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_WRITE_FAILED, wxString::Format("Output file stream error: %s", path));
                    break;
                }
                wxFileOffset written = 0, sinceProgress = 0;
                bool writeFailed = false;
                // A break in this loop ends only the reading. The tests after it find out why it
                // stopped: a cancel, a failed write, damaged data or the proper end.
                for (;;)
                {
                    if (IsCancelled())
                        break;
                    size_t got;
                    {
                        wxLogNull quiet;
                        zip->Read(buffer.data(), buffer.size());
                        got = zip->LastRead();
                    }
                    // Nothing read may mean the end of the entry or an error in the stream;
                    // GetLastError decides that after the loop.
                    if (got == 0)
                        break;
                    if (!output.Write(buffer.data(), got))
                    {
                        writeFailed = true;
                        break;
                    }
                    written += static_cast<wxFileOffset>(got);
                    sinceProgress += static_cast<wxFileOffset>(got);
                    if (sinceProgress >= static_cast<wxFileOffset>(kChunkSize))
                    {
                        sinceProgress = 0;
                        DataProgress(written, entry.GetSize());
                    }
                }
                // This leaves the entry uncommitted and uncounted; the cancel test after the do
                // block then ends the outer loop.
                if (IsCancelled())
                    break;
                if (writeFailed)
                {
                    EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_WRITE_FAILED, wxString::Format("Output file stream error: %s", path));
                    break;
                }
                // The toolkit checks the CRC when the entry has been read to its end.
                if (zip->GetLastError() != wxSTREAM_EOF || written != entry.GetSize())
                {
                    EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_ENTRY_OPEN_FAILED, wxString::Format("Archive entry data is damaged: %s", path));
                    break;
                }
                // Commit comes last, after the checks on the stream and the length, so an entry
                // with a wrong length or a bad CRC is not committed. An entry of size 0 also gets
                // here, with written equal to 0.
                if (!output.Commit(ArchiveDestination::SafeMode(0666)))
                {
                    EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_WRITE_FAILED, wxString::Format("Output file stream error: %s", path));
                    break;
                }
                // As in the tar reader, the install record gets the path only once the file is
                // committed.
                RecordFile(path);
            }
            ++done;
            Progress(done, total, ArchiveObserver::ARCHIVE_ENTRY_DONE);
        } while (false);
        // Tested once for each entry, whichever way its pass ended, so folders and failed entries
        // are followed by a cancel check too.
        if (IsCancelled())
            break;
    }
    // Reached after a cancel as well, and Finish then reports ARCHIVE_CANCELLED with the entries
    // done so far.
    Finish(done, total, tracer);
    return true;
}
