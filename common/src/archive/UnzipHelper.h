#pragma once

#include "archive/ArchiveDestination.h"
#include "archive/ArchiveObserver.h"
#include "record/InstallerLogWriter.h"

#include <wx/string.h>
#include <wx/weakref.h>

#include "archive/TarCatalog.h"

#include <atomic>
#include <string>
#include <vector>

class LogFuncTracer;
class TarStream;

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

    // Zip files made on Unix keep their permission bits (0777 at most, under the
    // umask) instead of the default mode. Off for packages.
    void KeepZipModes(bool keep) { m_keepZipModes = keep; }

    // Module name of the archive code in the log.
    static constexpr const char* kLogModule = "ArchiveHelper";

    // How much is written or inflated between two data-progress calls.
    static constexpr size_t kChunkSize = 4 * 1024 * 1024;

private:
    bool DoExtract_TarGz(int input, const wxString& destination);
    bool DoExtract_Tar(int input, const wxString& destination);
    bool DoExtract_Zip(int input, const wxString& destination);
    void PrepareTarFolders(const TarCatalog& catalogue, ArchiveDestination& destination);
    wxString MakeDestinationDir(const wxString& destination);

    // A tar extraction in two passes over the same archive: the catalogue from the
    // first stream, then the data from the second. False when the first could not be
    // read because the compressed data is damaged or the user cancelled.
    bool ExtractTar(TarStream& headers, TarStream& data, bool compressed, const wxString& destination,
                    LogFuncTracer& tracer);
    enum WriteResult
    {
        WRITE_DONE,
        WRITE_STOPPED
    };
    // Writes the data of a file entry under each of the names given (the entry's own
    // and its hard links'), reporting each.
    WriteResult WriteTarFile(const TarReader::Entry& entry,
                             const std::vector<const TarReader::Entry*>& named, TarStream& data,
                             ArchiveDestination& out, int& done, int total, LogFuncTracer& tracer);

    bool IsCancelled() const { return m_cancel.load(std::memory_order_relaxed); }
    void Started(int count, ArchiveObserver::ArchiveStatus status);
    // An archive that cannot be read at all: logged, reported as an error, false.
    bool StreamFailed(LogFuncTracer& tracer, const std::string& readerError);
    // True when a name (or hard-link target) of the catalogue could reach outside the
    // destination: logged and reported as an error before anything is written.
    bool NamesRefused(LogFuncTracer& tracer, const std::vector<ArchiveDestination::NamedEntry>& names);
    void Progress(int done, int total, ArchiveObserver::ArchiveStatus status);
    void DataProgress(wxFileOffset done, wxFileOffset total);
    void Finish(int done, int total, LogFuncTracer& tracer);
    // An entry that could not be extracted: logged as a warning and reported.
    void EntryFailed(LogFuncTracer& tracer, int done, int total,
                     ArchiveObserver::ArchiveStatus status, const wxString& message);
    friend class ZipEntrySink;
    friend class TarProgress;

    void RecordFile(const wxString& path);
    void RecordFileUtf8(const std::string& path);
    void RecordFolder(const wxString& path);
    void RecordFolderUtf8(const std::string& path);

    wxWeakRef<ArchiveObserver> m_observer;
    std::atomic<bool> m_cancel;
    wxString m_archivePath;
    wxWeakRef<InstallerLogWriter> m_logWriter;
    bool m_keepZipModes = false;
};
