// The tar reader of UnzipHelper.
#include "UnzipHelper.h"

#include "ArchiveDestination.h"
#include "LogHelper.h"

#include <sys/stat.h>

namespace {

const char* const kModule = "ArchiveHelper";

// Type '\0' is how old tar files mark a regular file, and '7' is a contiguous file, which is read
// like any other.
bool IsRegularType(char type)
{
    return type == '0' || type == '\0' || type == '7';
}

// The owner's bits are added after SafeMode, so that SafeMode cannot take them away again.
mode_t FolderMode(unsigned long archiveMode)
{
    // The owner must be able to fill the folder, whatever the archive says.
    return ArchiveDestination::SafeMode(archiveMode) | S_IRWXU;
}

// Gives the key under which an entry stands in the catalogue. An empty name keeps an empty key, a
// name without parts such as "./" becomes ".", and others are joined from their parts. Entries and
// hard link targets must both go through here, or a link would not find its target.
std::string CatalogueKey(const std::string& rawName, const ArchiveDestination::Components& parts)
{
    if (rawName.empty())
        return std::string();
    if (parts.empty())
        return ".";
    return ArchiveDestination::Join(parts, parts.size());
}

} // namespace

// Clears and creates the archive's folders before any file is written, so that removing an old
// folder cannot take freshly extracted files with it. Failures are only logged here; DoExtract_Tar
// calls MakeFolder again for each folder and reports to the observer what still fails.
void UnzipHelper::PrepareTarFolders(const TarCatalog& catalogue, ArchiveDestination& destination)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "../src/Archive", "PrepareTarFolders", 559);
    ArchiveDestination::Components parts;
    for (const auto& item : catalogue)
    {
        const TarReader::Entry& entry = item.second;
        if (entry.name.empty() || entry.typeFlag != '5')
            continue;
        ArchiveDestination::SplitEntryName(entry.name, parts);
        if (parts.empty())
            continue; // "./": the destination itself is never emptied
        const wxString path = destination.FullPath(parts);
        if (destination.FolderExists(parts))
        {
            // Only CONTENT_HAS_FILE leads to removal; a folder with any other result is kept, and
            // MakeFolder is called on it all the same.
            const ArchiveDestination::Content content = destination.InspectFolder(parts);
            if (content == ArchiveDestination::CONTENT_UNREADABLE)
                tracer.Log(wxLOG_Warning, "Can not open directory");
            else if (content == ArchiveDestination::CONTENT_HAS_FILE && !destination.RemoveFolder(parts))
                tracer.Log(wxLOG_Warning, "Can not remove directory with content: %s", path);
        }
        if (!destination.MakeFolder(parts, FolderMode(entry.mode)))
            tracer.Log(wxLOG_Warning, "Can not make directory: %s", path);
    }
}

// Reads all headers and checks all names before the first entry is written, so a damaged archive
// or an unsafe name leaves nothing but the destination folder. True means that the entries were
// gone through, not that all of them succeeded; Finish reports that.
bool UnzipHelper::DoExtract_Tar(int input, const wxString& destination)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "DoExtract_Tar");
    const wxString folder = MakeDestinationDir(destination);
    ArchiveDestination out(folder);
    TarReader reader;
    std::vector<TarReader::Entry> entries;
    if (!out.IsOpen() || !reader.ReadHeaders(input, entries))
        return StreamFailed(tracer, reader.Error());
    std::vector<ArchiveDestination::NamedEntry> names;
    // These are pointers into entries, so the list must not be used once entries is cleared below.
    // Hard link targets are checked too, since they are looked up as paths.
    for (const TarReader::Entry& entry : entries)
        names.push_back({&entry.name, entry.typeFlag == '2',
                         entry.typeFlag == '1' ? &entry.linkName : nullptr});
    std::string offending;
    if (!ArchiveDestination::NamesAreSafe(names, offending))
    {
        tracer.Log(wxLOG_Error, "Unsafe archive entry refused: %s",
                   ArchiveDestination::Printable(offending));
        Started(0, ArchiveObserver::ARCHIVE_ERROR);
        return false;
    }

    const int total = static_cast<int>(entries.size());
    if (total == 0)
    {
        Started(0, ArchiveObserver::ARCHIVE_EMPTY);
        return false;
    }
    TarCatalog catalogue;
    ArchiveDestination::Components parts;
    for (const TarReader::Entry& entry : entries)
    {
        ArchiveDestination::SplitEntryName(entry.name, parts);
        // The catalogue holds copies of its own, which is why entries can be cleared afterwards.
        catalogue[CatalogueKey(entry.name, parts)] = entry;
    }
    entries.clear();

    Started(total, ArchiveObserver::ARCHIVE_STARTED);
    PrepareTarFolders(catalogue, out);

    int done = 0;
    for (const auto& item : catalogue)
    {
        if (IsCancelled())
            break;
        const TarReader::Entry& entry = item.second;
        // This failure, like the others in this loop, skips ++done, so done stays below total and
        // Finish reports an error unless the run was cancelled.
        if (entry.name.empty())
        {
            EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_EMPTY,
                        wxString("Empty archive entry occured"));
            continue;
        }
        tracer.Log(wxLOG_Info, "entry name: %s", wxString::FromUTF8(entry.name));
        ArchiveDestination::SplitEntryName(entry.name, parts);
        const wxString path = out.FullPath(parts);

        if (parts.empty())
        {
            // "./": the destination itself, which exists.
        }
        else if (entry.typeFlag == '5')
        {
            // PrepareTarFolders has normally made the folder already; this second call finds out
            // whether it is really there, and only then is it recorded.
            if (!out.MakeFolder(parts, FolderMode(entry.mode)))
            {
                EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_DIR_CREATE_FAILED,
                            wxString::Format("Can not make directory: %s", path));
                continue;
            }
            RecordFolder(path);
        }
        else if (IsRegularType(entry.typeFlag) || entry.typeFlag == '1')
        {
            const TarReader::Entry* source = &entry;
            if (entry.typeFlag == '1')
            {
                // A hard link gets its target's data (the target may come later).
                ArchiveDestination::Components target;
                // Only a regular entry will do as the target: a link to another link, or to a name
                // not in the archive, leaves source null and is reported below.
                ArchiveDestination::SplitEntryName(entry.linkName, target);
                auto found = catalogue.find(CatalogueKey(entry.linkName, target));
                source = found != catalogue.end() && IsRegularType(found->second.typeFlag)
                             ? &found->second
                             : nullptr;
            }
            // The branch for empty parts above guarantees at least one part here, so end() - 1 is
            // valid. For a file at the top level the parent is empty.
            const ArchiveDestination::Components parent(parts.begin(), parts.end() - 1);
            if (!out.MakeFolder(parent, ArchiveDestination::kImpliedFolder))
            {
                tracer.Log(wxLOG_Error, "Couldnt create dir: %s", out.FullPath(parent));
                continue;
            }
            if (!source)
            {
                EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_ENTRY_OPEN_FAILED,
                            wxString("Couldn't open archive entry"));
                continue;
            }
            ArchiveDestination::OutputFile file;
            if (!out.CreateFile(parts, false, file))
            {
                EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_WRITE_FAILED,
                            wxString::Format("Output file stream error: %s", path));
                continue;
            }
            // For a hard link the offset and size are those of its target, so the same data may be
            // read more than once and in any order.
            const CopyResult copied =
                CopyTarData(input, source->dataOffset, source->size, file.Descriptor());
            if (copied == COPY_CANCELLED)
                break; // the half-written file goes with `file`
            if (copied == COPY_READ_FAILED)
            {
                EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_ENTRY_OPEN_FAILED,
                            wxString("couldnt read entire item from tar stream"));
                continue;
            }
            if (copied == COPY_WRITE_FAILED)
            {
                EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_WRITE_FAILED,
                            wxString::Format("Output file stream error: %s", path));
                continue;
            }
            // A hard link also takes the mode of its target. Every earlier way out leaves the file
            // uncommitted.
            if (!file.Commit(ArchiveDestination::SafeMode(source->mode)))
            {
                EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_WRITE_FAILED,
                            wxString("Can not close tar entry"));
                continue;
            }
            // Recorded only after Commit has succeeded, so the install record does not list files
            // that failed.
            RecordFile(path);
        }
        // Symbolic links, devices and FIFOs are not written; they still count.
        ++done;
        Progress(done, total, ArchiveObserver::ARCHIVE_ENTRY_DONE);
    }
    Finish(done, total, tracer);
    return true;
}
