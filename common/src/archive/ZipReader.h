#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Reads a zip file's central directory (Zip64 included) and the data of its entries
// (stored or deflated), checking every entry's length and CRC-32.
class ZipReader
{
public:
    struct Entry
    {
        std::string name; // as stored: '/' separated, a folder ends with '/'
        bool isFolder = false;
        bool isLink = false; // made on Unix with a symbolic-link mode
        uint32_t unixMode = 0; // the entry's mode when made on Unix, else 0
        uint16_t flags = 0;
        uint16_t method = 0;
        uint32_t crc = 0;
        uint64_t compressedSize = 0;
        uint64_t size = 0;
        uint64_t headerOffset = 0;
    };

    // False with Error() when the directory is missing or damaged.
    bool ReadDirectory(int fd, std::vector<Entry>& entries);
    const std::string& Error() const { return m_error; }

    enum DataResult
    {
        DATA_OK,
        DATA_UNREADABLE, // bad local header, unknown method or encrypted
        DATA_DAMAGED,    // wrong length or CRC, or cut off
        DATA_WRITE_FAILED,
        DATA_STOPPED
    };

    // Where the data is written, piece by piece; false stops with DATA_WRITE_FAILED.
    struct Sink
    {
        virtual ~Sink() {}
        virtual bool Write(const void* data, size_t size) = 0;
        // Called between pieces; false stops with DATA_STOPPED.
        virtual bool Continue(uint64_t written) = 0;
    };

    DataResult ReadData(int fd, const Entry& entry, Sink& sink);

private:
    bool Fail(const std::string& error);

    std::string m_error;
    off_t m_fileSize = 0;
    // Reused by every entry: most entries are small, and fresh buffers would cost
    // more than their data.
    std::vector<unsigned char> m_in, m_out;
};
