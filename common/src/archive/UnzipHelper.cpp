#include "archive/UnzipHelper.h"

#include "log/LogHelper.h"
#include "platform/FileDescriptor.h"
#include "archive/TarStream.h"
#include "platform/UserFolders.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stream.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

UnzipHelper::UnzipHelper(const wxWeakRef<ArchiveObserver>& observer, InstallerLogWriter* writer)
    : m_observer(observer), m_cancel(false), m_logWriter(writer)
{
}

void UnzipHelper::Cancel()
{
    LogFuncSimple().LogSimple(kLogModule, wxLOG_Info, "Cancelling unzip");
    m_cancel.store(true, std::memory_order_relaxed);
}

void UnzipHelper::Started(int count, ArchiveObserver::ArchiveStatus status)
{
    if (ArchiveObserver* observer = m_observer.get())
        observer->VStartedExtracting(count, status);
}

void UnzipHelper::Progress(int done, int total, ArchiveObserver::ArchiveStatus status)
{
    if (ArchiveObserver* observer = m_observer.get())
        observer->VExtractProgress(done, total, status);
}

void UnzipHelper::DataProgress(wxFileOffset done, wxFileOffset total)
{
    if (ArchiveObserver* observer = m_observer.get())
        observer->VDataProgress(done, total);
}

void UnzipHelper::RecordFile(const wxString& path)
{
    if (InstallerLogWriter* writer = m_logWriter.get())
        writer->AddFile(path);
}

void UnzipHelper::RecordFileUtf8(const std::string& path)
{
    if (InstallerLogWriter* writer = m_logWriter.get())
        writer->AddFileUtf8(path);
}

void UnzipHelper::RecordFolderUtf8(const std::string& path)
{
    if (InstallerLogWriter* writer = m_logWriter.get())
        writer->AddFolderUtf8(path);
}

void UnzipHelper::RecordFolder(const wxString& path)
{
    if (InstallerLogWriter* writer = m_logWriter.get())
        writer->AddFolder(path);
}

void UnzipHelper::Finish(int done, int total, LogFuncTracer& tracer)
{
    if (IsCancelled())
    {
        tracer.Log(wxLOG_Info, "Unzipping was cancelled");
        Progress(done, total, ArchiveObserver::ARCHIVE_CANCELLED);
    }
    else if (done == total)
    {
        if (InstallerLogWriter* writer = m_logWriter.get())
            writer->Flush();
        Progress(total, total, ArchiveObserver::ARCHIVE_FINISHED);
    }
    else
    {
        tracer.Log(wxLOG_Error, "total elements in archive: %d, unzipped: %d", total, done);
        Progress(done, total, ArchiveObserver::ARCHIVE_ERROR);
    }
}

void UnzipHelper::EntryFailed(LogFuncTracer& tracer, int done, int total,
                              ArchiveObserver::ArchiveStatus status, const wxString& message)
{
    tracer.Log(wxLOG_Warning, "%s", message);
    Progress(done, total, status);
}

wxString UnzipHelper::MakeDestinationDir(const wxString& destination)
{
    wxString folder = destination;
    if (!folder.EndsWith(wxFileName::GetPathSeparator()))
        folder += wxFileName::GetPathSeparator();
    if (!wxFileName::DirExists(folder))
    {
        platform::MakeFolderPath(folder);
    }
    return folder;
}

bool UnzipHelper::UnzipFile(const wxString& archive, const wxString& destination)
{
    LogFuncTracer tracer(kLogModule, wxLOG_Trace, "UnzipFile");
    m_archivePath = archive;
    const platform::FileDescriptor file(::open(archive.fn_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
    {
        tracer.Log(wxLOG_Error, "Can not create input stream");
        Started(0, ArchiveObserver::ARCHIVE_ERROR);
        return false;
    }
    const int input = file.Get();
    struct stat st {};
    if (::fstat(input, &st) != 0 || !S_ISREG(st.st_mode))
    {
        tracer.Log(wxLOG_Error, "Input stream error");
        Started(0, ArchiveObserver::ARCHIVE_ERROR);
        return false;
    }

    const wxString lower = archive.Lower();
    if (lower.EndsWith("tar.gz") || lower.EndsWith("tar.gzip"))
    {
        const bool inflated = DoExtract_TarGz(input, destination);
        if (!inflated)
            tracer.Log(wxLOG_Error, "DoExtract_TarGz returned error abort extracting");
        return inflated;
    }
    if (lower.EndsWith(".tar"))
        DoExtract_Tar(input, destination);
    else if (lower.EndsWith(".gz") || lower.EndsWith(".gzip") || lower.EndsWith(".zip"))
        DoExtract_Zip(input, destination);
    else
    {
        tracer.Log(wxLOG_Error, "Unknown archive type: %s", archive);
        Started(0, ArchiveObserver::ARCHIVE_ERROR);
    }
    return true;
}

bool UnzipHelper::DoExtract_TarGz(int input, const wxString& destination)
{
    LogFuncTracer tracer(kLogModule, wxLOG_Trace, "DoExtract_TarGz");
    // Inflated twice instead of into a temporary tar: the second inflation starts at
    // once on its own thread and runs ahead while the files are written.
    GzipTarStream headers(input);
    ReadAheadTarStream data(std::unique_ptr<TarStream>(new GzipTarStream(input)));
    return ExtractTar(headers, data, true, destination, tracer);
}

bool UnzipHelper::NamesRefused(LogFuncTracer& tracer, const std::vector<ArchiveDestination::NamedEntry>& names)
{
    std::string offending;
    if (ArchiveDestination::NamesAreSafe(names, offending))
        return false;
    tracer.Log(wxLOG_Error, "Unsafe archive entry refused: %s", ArchiveDestination::Printable(offending));
    Started(0, ArchiveObserver::ARCHIVE_ERROR);
    return true;
}

bool UnzipHelper::StreamFailed(LogFuncTracer& tracer, const std::string& readerError)
{
    tracer.Log(wxLOG_Error, "Archive stream error occured");
    if (!readerError.empty())
        tracer.Log(wxLOG_Error, "%s", wxString::FromUTF8(readerError));
    Started(0, ArchiveObserver::ARCHIVE_ERROR);
    return false;
}
