// The tar reader of UnzipHelper.
#include "archive/UnzipHelper.h"

#include "archive/ArchiveDestination.h"
#include "archive/ArchiveWriterPool.h"
#include "log/LogHelper.h"
#include "archive/TarStream.h"

#include <wx/stream.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <unordered_map>

namespace {

// Files up to this size are written by a few worker threads, with at most this much
// data and this many entries waiting to be reported.
const size_t kWriterThreads = 4;
const size_t kWriterFileSize = UnzipHelper::kChunkSize;
const size_t kWriterBytes = 8 * 1024 * 1024;
const size_t kWriterItems = 4096;

bool IsRegularType(char type)
{
    return type == '0' || type == '7';
}

mode_t FolderMode(unsigned long archiveMode)
{
    // The owner must be able to fill the folder, whatever the archive says.
    return ArchiveDestination::SafeMode(archiveMode) | S_IRWXU;
}

std::string CatalogueKey(const std::string& rawName, const ArchiveDestination::Components& parts)
{
    if (rawName.empty())
        return std::string();
    if (parts.empty())
        return ".";
    return ArchiveDestination::Join(parts, parts.size());
}

std::string CatalogueKey(const std::string& rawName)
{
    ArchiveDestination::Components parts;
    ArchiveDestination::SplitEntryName(rawName, parts);
    return CatalogueKey(rawName, parts);
}

} // namespace

// Cancel checks and data progress for every piece a tar stream passes on.
class TarProgress : public TarStream::Monitor
{
public:
    explicit TarProgress(UnzipHelper& helper) : m_helper(helper) {}
    bool KeepGoing(size_t pieceSize) override
    {
        if (m_helper.IsCancelled())
            return false;
        m_done += static_cast<wxFileOffset>(pieceSize);
        if (m_done >= m_next)
        {
            m_helper.DataProgress(m_done, -1);
            m_next = m_done + static_cast<wxFileOffset>(UnzipHelper::kChunkSize);
        }
        return !m_helper.IsCancelled();
    }

private:
    UnzipHelper& m_helper;
    wxFileOffset m_done = 0;
    wxFileOffset m_next = static_cast<wxFileOffset>(UnzipHelper::kChunkSize);
};

void UnzipHelper::PrepareTarFolders(const TarCatalog& catalogue, ArchiveDestination& destination)
{
    LogFuncTracer tracer(kLogModule, wxLOG_Trace, "../src/Archive", "PrepareTarFolders", 559);
    // By name: parents before their sub-folders, and neighbours side by side, so that
    // emptying a parent never undoes a sub-folder just made, and the walk from one
    // folder to the next stays short however deep the tree.
    std::vector<const TarCatalog::value_type*> folders;
    for (const auto& item : catalogue)
        if (!item.second.name.empty() && item.second.typeFlag == '5' && item.first != ".")
            folders.push_back(&item); // "./": the destination itself is never emptied
    std::sort(folders.begin(), folders.end(),
              [](const TarCatalog::value_type* a, const TarCatalog::value_type* b) { return a->first < b->first; });
    ArchiveDestination::Components parts;
    for (const TarCatalog::value_type* folder : folders)
    {
        const TarReader::Entry& entry = folder->second;
        ArchiveDestination::SplitEntryName(entry.name, parts);
        if (destination.FolderExists(parts))
        {
            const ArchiveDestination::Content content = destination.InspectFolder(parts);
            if (content == ArchiveDestination::CONTENT_UNREADABLE)
                tracer.Log(wxLOG_Warning, "Can not open directory");
            else if (content == ArchiveDestination::CONTENT_HAS_FILE && !destination.RemoveFolder(parts))
                tracer.Log(wxLOG_Warning, "Can not remove directory with content: %s", destination.FullPath(parts));
        }
        if (!destination.MakeFolder(parts, FolderMode(entry.mode)))
            tracer.Log(wxLOG_Warning, "Can not make directory: %s", destination.FullPath(parts));
    }
}

bool UnzipHelper::DoExtract_Tar(int input, const wxString& destination)
{
    LogFuncTracer tracer(kLogModule, wxLOG_Trace, "DoExtract_Tar");
    FileTarStream headers(input), data(input);
    ExtractTar(headers, data, false, destination, tracer);
    return true;
}

bool UnzipHelper::ExtractTar(TarStream& headers, TarStream& data, bool compressed,
                             const wxString& destination, LogFuncTracer& tracer)
{
    const wxString folder = MakeDestinationDir(destination);
    ArchiveDestination out(folder);
    out.SetFolderCreatedParts([this, &out](const ArchiveDestination::Components& made, size_t count) {
        RecordFolderUtf8(out.FullPathUtf8(made, count));
    });
    TarReader reader;
    std::vector<TarReader::Entry> entries;
    TarProgress progress(*this);
    headers.SetMonitor(&progress);
    // A compressed archive is read to its end, so that its CRC is checked before
    // anything is written.
    if (!out.IsOpen() || !reader.ReadHeaders(headers, entries) || (compressed && !headers.Drain()))
    {
        if (headers.Stopped())
        {
            tracer.Log(wxLOG_Info, "Unzipping was cancelled");
            Started(0, ArchiveObserver::ARCHIVE_STARTED);
            Progress(0, 0, ArchiveObserver::ARCHIVE_CANCELLED);
            return false;
        }
        if (compressed && headers.Failed())
        {
            tracer.Log(wxLOG_Error, "Error occured during extracting gzip: %d", int(wxSTREAM_READ_ERROR));
            Started(0, ArchiveObserver::ARCHIVE_ERROR);
            return false;
        }
        StreamFailed(tracer, reader.Error());
        return true;
    }
    std::vector<ArchiveDestination::NamedEntry> names;
    for (const TarReader::Entry& entry : entries)
        names.push_back({&entry.name, entry.typeFlag == '2',
                         entry.typeFlag == '1' ? &entry.linkName : nullptr});
    if (NamesRefused(tracer, names))
        return true;

    // A later entry of a name replaces the earlier one (an appended archive, "./x"
    // beside "x"), so the total is what the catalogue holds.
    TarCatalog catalogue;
    for (const TarReader::Entry& entry : entries)
        catalogue[CatalogueKey(entry.name)] = entry;
    const int total = static_cast<int>(catalogue.size());
    if (total == 0)
    {
        Started(0, ArchiveObserver::ARCHIVE_EMPTY);
        return true;
    }
    if (entries.size() > catalogue.size())
        tracer.Log(wxLOG_Info, "entries replaced by a later one of the same name: %d",
                   static_cast<int>(entries.size() - catalogue.size()));

    // The data comes in archive order; a hard link is written with the entry whose
    // data it shares, wherever either stands. A link to its own name ("x" made a
    // link to "./x") shares the data of the entry it replaced.
    std::vector<const TarReader::Entry*> order(entries.size(), nullptr);
    for (const auto& item : catalogue)
        order[item.second.index] = &item.second;
    std::unordered_map<size_t, std::vector<const TarReader::Entry*>> linksOf;
    std::vector<bool> linked(entries.size(), false);
    std::unordered_map<std::string, size_t> lastFile;
    for (const TarReader::Entry& header : entries)
    {
        const std::string key = CatalogueKey(header.name);
        const TarReader::Entry* entry = order[header.index];
        if (entry && entry->typeFlag == '1' && !entry->name.empty() && !entry->linkName.empty())
        {
            const std::string targetKey = CatalogueKey(entry->linkName);
            auto target = catalogue.find(targetKey);
            if (targetKey == key)
            {
                auto earlier = lastFile.find(key);
                if (earlier != lastFile.end())
                {
                    linksOf[earlier->second].push_back(entry);
                    linked[entry->index] = true;
                }
            }
            else if (target != catalogue.end() && IsRegularType(target->second.typeFlag))
            {
                linksOf[target->second.index].push_back(entry);
                linked[entry->index] = true;
            }
        }
        if (IsRegularType(header.typeFlag))
            lastFile[key] = header.index;
    }
    // Of the replaced entries, only those whose data a link still needs are kept.
    std::unordered_map<size_t, TarReader::Entry> replaced;
    for (TarReader::Entry& header : entries)
        if (!order[header.index] && linksOf.count(header.index))
            replaced[header.index] = std::move(header);
    const size_t headerCount = entries.size();
    std::vector<TarReader::Entry>().swap(entries);

    Started(total, ArchiveObserver::ARCHIVE_STARTED);
    PrepareTarFolders(catalogue, out);

    data.SetMonitor(&progress);
    int done = 0;
    ArchiveDestination::Components parts;
    // Entries other than files are handled at their turn, after every file before
    // them has been reported.
    auto handleOther = [&](const TarReader::Entry& entry) {
        if (entry.name.empty())
        {
            EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_EMPTY, wxString("Empty archive entry occured"));
            return;
        }
        tracer.Log(wxLOG_Info, "entry name: %s", wxString::FromUTF8(entry.name));
        ArchiveDestination::SplitEntryName(entry.name, parts);
        if (parts.empty())
        {
            // "./": the destination itself, which exists.
        }
        else if (entry.typeFlag == '5')
        {
            if (!out.MakeFolder(parts, FolderMode(entry.mode)))
            {
                EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_DIR_CREATE_FAILED,
                            wxString::Format("Can not make directory: %s", out.FullPath(parts)));
                return;
            }
            RecordFolderUtf8(out.FullPathUtf8(parts));
        }
        else if (entry.typeFlag == '1')
        {
            // Its target is missing or not a file.
            EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_ENTRY_OPEN_FAILED,
                        wxString("Couldn't open archive entry"));
            return;
        }
        // Symbolic links, devices, FIFOs and entries without a type are not written;
        // they still count.
        ++done;
        Progress(done, total, ArchiveObserver::ARCHIVE_ENTRY_DONE);
    };
    // A file a worker wrote, reported at its turn. After a cancel nothing more is
    // reported, and what was written past the last report is taken back.
    auto reportFile = [&](ArchiveWriterPool::Item& item, const TarReader::Entry& entry) {
        const bool cancelled = IsCancelled();
        if (!cancelled && LogFuncTracer::IsLevelEnabled(wxLOG_Info))
            tracer.Log(wxLOG_Info, "entry name: %s", wxString::FromUTF8(entry.name));
        for (size_t count : item.foldersMade)
            RecordFolderUtf8(out.FullPathUtf8(item.parts, count));
        if (cancelled)
        {
            if (item.written)
                out.Discard(item.parts, item.besideName.empty() ? item.parts.back() : item.besideName);
            return;
        }
        switch (item.result)
        {
        case ArchiveDestination::WHOLE_NO_FOLDER:
            tracer.Log(wxLOG_Error, "Couldnt create dir: %s",
                       out.FullPath(ArchiveDestination::Components(item.parts.begin(), item.parts.end() - 1)));
            return;
        case ArchiveDestination::WHOLE_NOT_CREATED:
        case ArchiveDestination::WHOLE_NOT_WRITTEN:
            EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_WRITE_FAILED,
                        wxString::Format("Output file stream error: %s", out.FullPath(item.parts)));
            return;
        case ArchiveDestination::WHOLE_WRITTEN_BESIDE:
            if (!out.PutInPlace(item.parts, item.besideName))
            {
                // The finished file could not be put under its name.
                EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_WRITE_FAILED,
                            wxString::Format("Couldnt find file %s", out.FullPath(item.parts)));
                return;
            }
            break;
        case ArchiveDestination::WHOLE_WRITTEN:
            break;
        }
        RecordFileUtf8(out.FullPathUtf8(item.parts));
        ++done;
        Progress(done, total, ArchiveObserver::ARCHIVE_ENTRY_DONE);
    };

    // Small files are read here and written by the workers; the rest is done here,
    // in turn with the workers' results.
    ArchiveWriterPool writers(folder, kWriterThreads, m_cancel);
    auto reportOldest = [&](bool wait) {
        std::unique_ptr<ArchiveWriterPool::Item> item = writers.TakeOldest(wait);
        if (!item)
            return false;
        if (item->onWorker)
            reportFile(*item, *order[item->index]);
        else if (!IsCancelled())
            handleOther(*order[item->index]);
        return true;
    };
    // Everything handed over so far (wait), or what is ready.
    auto report = [&](bool wait) {
        while (reportOldest(wait))
        {
        }
    };
    auto handOver = [&](std::unique_ptr<ArchiveWriterPool::Item> item) {
        writers.Submit(std::move(item));
        while ((writers.Bytes() > kWriterBytes || writers.Count() > kWriterItems) && reportOldest(true))
        {
        }
        report(false);
    };
    for (size_t index = 0; index < headerCount; ++index)
    {
        const TarReader::Entry* item = order[index];
        auto links = linksOf.find(index);
        if (IsCancelled())
            break;
        if (!item)
        {
            // Replaced by a later entry, but still the data of a link.
            if (links == linksOf.end())
                continue;
            report(true);
            if (WriteTarFile(replaced[index], links->second, data, out, done, total, tracer) == WRITE_STOPPED)
                break;
            continue;
        }
        if (item->typeFlag == '1' && linked[index])
            continue;
        const TarReader::Entry& entry = *item;
        std::unique_ptr<ArchiveWriterPool::Item> next(new ArchiveWriterPool::Item);
        next->index = index;
        ArchiveDestination::SplitEntryName(entry.name, next->parts);
        if (!entry.name.empty() && IsRegularType(entry.typeFlag) && next->parts.empty())
        {
            // A file named as the destination itself ("."): nowhere to write it.
            report(true);
            tracer.Log(wxLOG_Info, "entry name: %s", wxString::FromUTF8(entry.name));
            EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_WRITE_FAILED,
                        wxString::Format("Output file stream error: %s", out.FullPath(next->parts)));
            continue;
        }
        if (!entry.name.empty() && IsRegularType(entry.typeFlag) && writers.IsReady() && !entry.sparse &&
            links == linksOf.end() && entry.size <= static_cast<off_t>(kWriterFileSize))
        {
            next->onWorker = true;
            next->mode = ArchiveDestination::SafeMode(entry.mode);
            next->data.resize(static_cast<size_t>(entry.size));
            if (!data.SkipTo(entry.dataOffset) || !data.Read(next->data.data(), next->data.size()))
            {
                if (data.Stopped())
                    break;
                report(true);
                tracer.Log(wxLOG_Info, "entry name: %s", wxString::FromUTF8(entry.name));
                EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_ENTRY_OPEN_FAILED,
                            wxString("couldnt read entire item from tar stream"));
                continue;
            }
            handOver(std::move(next));
            continue;
        }
        if (!entry.name.empty() && IsRegularType(entry.typeFlag))
        {
            report(true);
            std::vector<const TarReader::Entry*> outputs(1, &entry);
            if (links != linksOf.end())
                outputs.insert(outputs.end(), links->second.begin(), links->second.end());
            if (WriteTarFile(entry, outputs, data, out, done, total, tracer) == WRITE_STOPPED)
                break;
            continue;
        }
        handOver(std::move(next));
    }
    report(true);
    Finish(done, total, tracer);
    return true;
}

UnzipHelper::WriteResult UnzipHelper::WriteTarFile(const TarReader::Entry& entry,
                                                   const std::vector<const TarReader::Entry*>& named,
                                                   TarStream& data, ArchiveDestination& out, int& done,
                                                   int total, LogFuncTracer& tracer)
{
    struct Output
    {
        const TarReader::Entry* entry;
        ArchiveDestination::Components parts;
        wxString path;
        ArchiveDestination::OutputFile file;
    };
    std::deque<Output> outputs;
    std::vector<int> descriptors;
    const mode_t mode = ArchiveDestination::SafeMode(entry.mode);
    for (const TarReader::Entry* item : named)
    {
        tracer.Log(wxLOG_Info, "entry name: %s", wxString::FromUTF8(item->name));
        outputs.emplace_back();
        Output& output = outputs.back();
        output.entry = item;
        ArchiveDestination::SplitEntryName(item->name, output.parts);
        output.path = out.FullPath(output.parts);
        const ArchiveDestination::Components parent(output.parts.begin(), output.parts.end() - 1);
        if (!out.MakeFolder(parent, ArchiveDestination::kImpliedFolder))
        {
            tracer.Log(wxLOG_Error, "Couldnt create dir: %s", out.FullPath(parent));
            outputs.pop_back();
            continue;
        }
        if (!out.CreateFile(output.parts, false, output.file, mode))
        {
            EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_WRITE_FAILED,
                        wxString::Format("Output file stream error: %s", output.path));
            outputs.pop_back();
            continue;
        }
        descriptors.push_back(output.file.Descriptor());
    }
    if (outputs.empty())
        return WRITE_DONE;

    TarStream::CopyResult copied = TarStream::COPY_OK;
    if (!data.SkipTo(entry.dataOffset))
        copied = data.Stopped() ? TarStream::COPY_STOPPED : TarStream::COPY_READ_FAILED;
    else if (!entry.sparse)
        copied = data.CopyTo(descriptors, entry.size);
    else
    {
        // Each stored piece goes to its place; what lies between stays a hole.
        for (const auto& segment : entry.segments)
        {
            for (int fd : descriptors)
                if (::lseek(fd, segment.first, SEEK_SET) != segment.first)
                    copied = TarStream::COPY_WRITE_FAILED;
            if (copied == TarStream::COPY_OK)
                copied = data.CopyTo(descriptors, segment.second);
            if (copied != TarStream::COPY_OK)
                break;
        }
        for (int fd : descriptors)
            if (copied == TarStream::COPY_OK && ::ftruncate(fd, entry.realSize) != 0)
                copied = TarStream::COPY_WRITE_FAILED;
    }
    if (copied == TarStream::COPY_STOPPED)
        return WRITE_STOPPED; // the half-written files go with `outputs`

    for (Output& output : outputs)
    {
        if (copied == TarStream::COPY_READ_FAILED)
        {
            EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_ENTRY_OPEN_FAILED,
                        wxString("couldnt read entire item from tar stream"));
            continue;
        }
        if (copied == TarStream::COPY_WRITE_FAILED)
        {
            EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_WRITE_FAILED,
                        wxString::Format("Output file stream error: %s", output.path));
            continue;
        }
        if (!output.file.Commit(mode))
        {
            // The finished file could not be put under its name.
            EntryFailed(tracer, done, total, ArchiveObserver::ARCHIVE_WRITE_FAILED,
                        wxString::Format("Couldnt find file %s", output.path));
            continue;
        }
        RecordFile(output.path);
        ++done;
        Progress(done, total, ArchiveObserver::ARCHIVE_ENTRY_DONE);
    }
    return WRITE_DONE;
}
