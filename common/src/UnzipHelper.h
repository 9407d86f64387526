#pragma once

#include "ArchiveObserver.h"
#include "InstallerLogWriter.h"

#include <wx/string.h>
#include <wx/weakref.h>

#include "TarCatalog.h"

#include <atomic>
#include <string>

class ArchiveDestination;
class LogFuncTracer;

// Extracts a tar.gz, tar or zip archive into a folder, reporting to its observer and
// recording every file and folder in the install record. Shows nothing itself, so it
// also runs off the main thread; Cancel may come from any thread.
class UnzipHelper
{
public:
    UnzipHelper(const wxWeakRef<ArchiveObserver>& observer, InstallerLogWriter* writer);

    UnzipHelper(const UnzipHelper&) = delete;
    UnzipHelper& operator=(const UnzipHelper&) = delete;

    bool UnzipFile(const wxString& archive, const wxString& destination);
    void Cancel();

    // How much is copied between two cancel checks and data-progress calls.
    static constexpr size_t kChunkSize = 4 * 1024 * 1024;

private:
    bool DoExtract_TarGz(int input, const wxString& destination, int& tarFile);
    bool DoExtract_Tar(int input, const wxString& destination);
    bool DoExtract_Zip(int input, const wxString& destination);
    void PrepareTarFolders(const TarCatalog& catalogue, ArchiveDestination& destination);
    wxString MakeDestinationDir(const wxString& destination);

    enum CopyResult
    {
        COPY_OK,
        COPY_READ_FAILED,
        COPY_WRITE_FAILED,
        COPY_CANCELLED
    };
    // Copies size bytes at offset of the tar file into the output file.
    CopyResult CopyTarData(int input, off_t offset, off_t size, int output);

    bool IsCancelled() const { return m_cancel.load(std::memory_order_relaxed); }
    void Started(int count, ArchiveObserver::ArchiveStatus status);
    // An archive that cannot be read at all: logged, reported as an error, false.
    bool StreamFailed(LogFuncTracer& tracer, const std::string& readerError);
    void Progress(int done, int total, ArchiveObserver::ArchiveStatus status);
    void DataProgress(wxFileOffset done, wxFileOffset total);
    void Finish(int done, int total, LogFuncTracer& tracer);
    // An entry that could not be extracted: logged as a warning and reported.
    void EntryFailed(LogFuncTracer& tracer, int done, int total,
                     ArchiveObserver::ArchiveStatus status, const wxString& message);
    friend class ZipEntrySink;

    void RecordFile(const wxString& path);
    void RecordFolder(const wxString& path);

    wxWeakRef<ArchiveObserver> m_observer;
    std::atomic<bool> m_cancel;
    wxString m_archivePath;
    wxWeakRef<InstallerLogWriter> m_logWriter;
};
