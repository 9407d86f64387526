/*
 * Opens an archive, picks a reader by the end of its name and carries the shared work of
 * extraction: inflating gzip, copying tar data, reporting and recording. UnzipFile owns the input
 * descriptor and hands it to one of the DoExtract methods; a tar.gz is first inflated whole into
 * an unnamed temporary file, which is then read as a plain tar. The observer and the install
 * record are held by weak references, so either may vanish while an extraction runs. Cancel only
 * sets a flag, which the loops poll, and Finish turns the flag and the counts into the final
 * status.
 */
#include "UnzipHelper.h"

#include "ArchiveIo.h"
#include "LogHelper.h"
#include "platform/UserFolders.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stream.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

const char* const kModule = "ArchiveHelper";
// Size of both the input and the output buffer of the inflate loop, and so the most compressed
// data handled between two cancel checks there.
const size_t kInflateBuffer = 1024 * 1024;

// The inflated tar goes to the temporary folder, never into the destination, and has
// no name from the start, so it disappears on every path (a crash included).
int CreateAnonymousFile()
{
    const wxString folder = wxFileName::GetTempDir();
    // O_TMPFILE makes a file without a name, but not every file system supports it; when it fails,
    // mkostemp makes a named file instead. If both fail, the caller gets -1.
    int fd = ::open(folder.fn_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string pattern = std::string(folder.fn_str()) + "/tessel-archive-XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable, zero-terminated copy
    // of the pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    // Once unlinked, the data lives on until the descriptor is closed.
    if (fd >= 0)
        ::unlink(name.data());
    return fd;
}

} // namespace

UnzipHelper::UnzipHelper(const wxWeakRef<ArchiveObserver>& observer, InstallerLogWriter* writer)
    : m_observer(observer), m_cancel(false), m_logWriter(writer)
{
}

// Relaxed order is enough because the flag publishes no other data; the loops see it at their next
// check. UnzipFile does not clear it, so a helper once cancelled stays cancelled.
void UnzipHelper::Cancel()
{
    LogFuncSimple().LogSimple(kModule, wxLOG_Info, "Cancelling unzip");
    m_cancel.store(true, std::memory_order_relaxed);
}

void UnzipHelper::Started(int count, ArchiveObserver::ArchiveStatus status)
{
    // The weak reference yields null once the observer is destroyed, and the report is then
    // dropped. The other reporting and recording methods work the same way.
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

void UnzipHelper::RecordFolder(const wxString& path)
{
    if (InstallerLogWriter* writer = m_logWriter.get())
        writer->AddFolder(path);
}

// Cancelling is tested first, so a run cancelled after its last entry still ends as cancelled.
// Otherwise only done == total counts as finished and flushes the install record; with 9 of 10
// entries done the observer gets ARCHIVE_ERROR and both numbers.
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
    // The message is passed as an argument, not as the format, because it may hold a path with a
    // percent sign.
    tracer.Log(wxLOG_Warning, "%s", message);
    Progress(done, total, status);
}

// Returns the destination with a trailing separator. Whether the folder could be made is not
// looked at here; the tar and zip readers test IsOpen on their ArchiveDestination instead. A
// tar.gz comes through here twice, and the second call finds the folder in place.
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

// False means that the file could not be opened, is not a regular file or did not inflate. How the
// extraction itself went is told to the observer, not by the result.
bool UnzipHelper::UnzipFile(const wxString& archive, const wxString& destination)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "UnzipFile");
    m_archivePath = archive;
    int input = ::open(archive.fn_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0)
    {
        tracer.Log(wxLOG_Error, "Can not create input stream");
        Started(0, ArchiveObserver::ARCHIVE_ERROR);
        return false;
    }
    struct stat st {};
    if (::fstat(input, &st) != 0 || !S_ISREG(st.st_mode))
    {
        tracer.Log(wxLOG_Error, "Input stream error");
        ::close(input);
        Started(0, ArchiveObserver::ARCHIVE_ERROR);
        return false;
    }

    const wxString lower = archive.Lower();
    // This test must come before the one for ".gz" below, which would send a tar.gz to the zip
    // reader.
    if (lower.EndsWith("tar.gz") || lower.EndsWith("tar.gzip"))
    {
        int tarFile = -1;
        const bool inflated = DoExtract_TarGz(input, destination, tarFile);
        ::close(input);
        if (!inflated)
        {
            tracer.Log(wxLOG_Error, "DoExtract_TarGz returned error abort extracting");
            // DoExtract_TarGz sends the observer nothing but data progress, so the closing status
            // for a failed or cancelled inflate is sent here.
            if (IsCancelled())
                Progress(0, 0, ArchiveObserver::ARCHIVE_CANCELLED);
            else
                Started(0, ArchiveObserver::ARCHIVE_ERROR);
            return false;
        }
        m_archivePath = archive + ".tar";
        // The descriptor now belongs to this method; closing it below also frees the space of the
        // unnamed file.
        DoExtract_Tar(tarFile, destination);
        ::close(tarFile);
        return true;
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
    ::close(input);
    return true;
}

// On success the open descriptor of the inflated tar passes to the caller through tarFile. On
// failure it is closed here and tarFile stays -1.
bool UnzipHelper::DoExtract_TarGz(int input, const wxString& destination, int& tarFile)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "DoExtract_TarGz");
    tarFile = -1;
    MakeDestinationDir(destination);
    const int output = CreateAnonymousFile();
    if (output < 0)
    {
        tracer.Log(wxLOG_Error, "Cant write out stream from gzip");
        return false;
    }

    struct stat st {};
    ::fstat(input, &st);
    z_stream zs {};
    // 16 + window bits: gzip framing, whose CRC and length zlib checks at the end.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
    {
        ::close(output);
        tracer.Log(wxLOG_Error, "Error occured during extracting gzip: %d", int(wxSTREAM_READ_ERROR));
        return false;
    }
    std::vector<unsigned char> in(kInflateBuffer), out(kInflateBuffer);
    int error = wxSTREAM_NO_ERROR;
    bool streamEnded = false;
    wxFileOffset consumed = 0, sinceProgress = 0;
    for (;;)
    {
        if (IsCancelled())
        {
            error = wxSTREAM_READ_ERROR;
            break;
        }
        const ssize_t got = ::read(input, in.data(), in.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            error = wxSTREAM_READ_ERROR;
            break;
        }
        // The end of the input is good only if the last gzip member was complete. An empty file
        // also arrives here with streamEnded still false, and fails.
        if (got == 0)
        {
            if (!streamEnded)
                error = wxSTREAM_READ_ERROR; // cut off before the gzip trailer
            break;
        }
        consumed += got;
        zs.next_in = in.data();
        zs.avail_in = static_cast<uInt>(got);
        // One block of input can inflate to many times its size, so the output buffer is emptied
        // after each inflate call until the input is used up.
        while (zs.avail_in > 0 && error == wxSTREAM_NO_ERROR)
        {
            if (streamEnded)
            {
                // Another gzip member follows (as gzip itself concatenates them).
                inflateReset(&zs);
                streamEnded = false;
            }
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            const int rc = inflate(&zs, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            {
                error = wxSTREAM_READ_ERROR;
                break;
            }
            const size_t produced = out.size() - zs.avail_out;
            if (!archive_io::WriteAll(output, out.data(), produced))
            {
                error = wxSTREAM_WRITE_ERROR;
                break;
            }
            sinceProgress += static_cast<wxFileOffset>(produced);
            if (rc == Z_STREAM_END)
                streamEnded = true;
            else if (rc == Z_BUF_ERROR)
                error = wxSTREAM_READ_ERROR; // input left but no way forward

        }
        if (error != wxSTREAM_NO_ERROR)
            break;
        // The interval counts inflated bytes, but the figures reported are compressed bytes read
        // against the compressed file's size, as the inflated size is not known in advance.
        if (sinceProgress >= static_cast<wxFileOffset>(kChunkSize))
        {
            sinceProgress = 0;
            DataProgress(consumed, st.st_size);
        }
    }
    inflateEnd(&zs);
    if (error != wxSTREAM_NO_ERROR)
    {
        if (!IsCancelled())
            tracer.Log(wxLOG_Error, "Error occured during extracting gzip: %d", error);
        ::close(output);
        return false;
    }
    tarFile = output;
    return true;
}

// Reads the input at explicit offsets, so its file position does not matter, while the output is
// written at its current position. An entry of 10 MiB goes in pieces of 4, 4 and 2 MiB, with a
// cancel check before each and a progress call after it. A size of 0 gives COPY_OK at once.
UnzipHelper::CopyResult UnzipHelper::CopyTarData(int input, off_t offset, off_t size, int output)
{
    off_t done = 0;
    bool kernelCopy = true;
    std::vector<char> buffer;
    while (done < size)
    {
        if (IsCancelled())
            return COPY_CANCELLED;
        const size_t piece = static_cast<size_t>(std::min<off_t>(size - done, kChunkSize));
        size_t copied = 0;
        while (copied < piece)
        {
            ssize_t got = -1;
            if (kernelCopy)
            {
                loff_t from = offset + done + static_cast<off_t>(copied);
                got = ::copy_file_range(input, &from, output, nullptr, piece - copied, 0);
                // With these errors the kernel cannot copy between the two files, for instance
                // across file systems, and the rest of the entry goes through the buffer. Bytes
                // already copied stay counted, as the output position has moved on with them.
                if (got < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                                errno == EOPNOTSUPP || errno == EBADF))
                {
                    kernelCopy = false;
                    continue;
                }
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    return COPY_WRITE_FAILED;
                // Zero means the input ended before the piece was complete; without this test the
                // loop would spin forever.
                if (got == 0)
                    return COPY_READ_FAILED;
            }
            else
            {
                if (buffer.empty()) // small entries get small buffers
                    buffer.resize(static_cast<size_t>(std::min<off_t>(size, 1024 * 1024)));
                const size_t want = std::min(buffer.size(), piece - copied);
                got = ::pread(input, buffer.data(), want, offset + done + static_cast<off_t>(copied));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    return COPY_READ_FAILED;
                if (!archive_io::WriteAll(output, reinterpret_cast<unsigned char*>(buffer.data()),
                              static_cast<size_t>(got)))
                    return COPY_WRITE_FAILED;
            }
            copied += static_cast<size_t>(got);
        }
        done += static_cast<off_t>(piece);
        if (size > static_cast<off_t>(kChunkSize))
            DataProgress(done, size);
    }
    return COPY_OK;
}

// The reader's error is empty when the destination could not be opened, as the headers were then
// not read; only the general line is logged.
bool UnzipHelper::StreamFailed(LogFuncTracer& tracer, const std::string& readerError)
{
    tracer.Log(wxLOG_Error, "Archive stream error occured");
    if (!readerError.empty())
        tracer.Log(wxLOG_Error, "%s", wxString::FromUTF8(readerError));
    Started(0, ArchiveObserver::ARCHIVE_ERROR);
    return false;
}
