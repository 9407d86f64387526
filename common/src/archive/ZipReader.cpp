/*
 * Lists a zip file from its end record backwards, then unpacks single entries by reading at
 * absolute offsets. ReadDirectory has to come first on the same file: it stores the file size that
 * ReadData uses for its bounds check, and fills the entries whose sizes, CRC and offset ReadData
 * relies on. Data goes to the sink in pieces, with Continue asked before each one. The CRC is
 * known only after the last piece, so a caller must discard what the sink received unless the
 * result is DATA_OK. The buffers belong to the reader, so one object can serve only one ReadData
 * call at a time.
 */
#include "archive/ZipReader.h"

#include "platform/FileIo.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// Size of each buffer, and so the most data handled between two Continue calls. It also keeps
// piece lengths within zlib's uInt.
const size_t kPiece = 1024 * 1024;
// Signatures as U32 reads them, lowest byte first: this one is stored as 50 4B 05 06.
const uint32_t kEndRecord = 0x06054b50;
const uint32_t kZip64EndRecord = 0x06064b50;
const uint32_t kZip64Locator = 0x07064b50;
const uint32_t kCentralHeader = 0x02014b50;
const uint32_t kLocalHeader = 0x04034b50;

// Zip numbers are little-endian. Building them from bytes works for any alignment and host byte
// order: 34 12 gives 0x1234.
uint16_t U16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t U32(const unsigned char* p)
{
    // The bytes are widened before shifting, since a top byte of 0x80 or more would not fit a
    // signed int after a shift by 24.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t U64(const unsigned char* p)
{
    return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32);
}

} // namespace

bool ZipReader::Fail(const std::string& error)
{
    m_error = error;
    return false;
}

bool ZipReader::ReadDirectory(int fd, std::vector<Entry>& entries)
{
    // A reader can be used again for another file. After a failure the list may hold the entries
    // parsed so far, so it counts only when the result is true.
    entries.clear();
    m_error.clear();
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Fail("cannot read the archive");
    m_fileSize = st.st_size;
    // An end record without a comment takes 22 bytes. This also keeps the search start below from
    // going negative.
    if (m_fileSize < 22)
        return Fail("no end of central directory");

    // The end record lies within the last 64 KiB + 22 bytes (its comment comes last).
    const off_t tailSize = std::min<off_t>(m_fileSize, 65535 + 22);
    std::vector<unsigned char> tail(static_cast<size_t>(tailSize));
    if (!platform::ReadAt(fd, tail.data(), tail.size(), m_fileSize - tailSize))
        return Fail("cannot read the archive");
    off_t endAt = -1;
    // Searches backwards, so the match nearest the end of the file wins. A signature counts only
    // if its comment fits in the file: with a 10-byte comment, the record starts 32 bytes before
    // the end.
    for (off_t i = tailSize - 22; i >= 0; --i)
    {
        const unsigned char* p = tail.data() + i;
        if (U32(p) == kEndRecord && i + 22 + U16(p + 20) <= tailSize)
        {
            // Turns the tail index into a file offset. For a file of 100000 bytes the tail starts
            // at 34443, so index 65535 gives 99978.
            endAt = m_fileSize - tailSize + i;
            break;
        }
    }
    if (endAt < 0)
        return Fail("no end of central directory");
    const unsigned char* end = tail.data() + (endAt - (m_fileSize - tailSize));
    uint64_t total = U16(end + 10);
    uint64_t directorySize = U32(end + 12);
    uint64_t directoryOffset = U32(end + 16);

    // A field of all ones means that its real value is in the Zip64 record. That record is found
    // through a 20-byte locator standing directly before the end record.
    if (total == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
    {
        unsigned char locator[20];
        unsigned char record[56];
        if (endAt < 20 || !platform::ReadAt(fd, locator, sizeof(locator), endAt - 20) ||
            U32(locator) != kZip64Locator)
            return Fail("no Zip64 end of central directory");
        const uint64_t recordAt = U64(locator + 8);
        if (recordAt + sizeof(record) > static_cast<uint64_t>(m_fileSize) ||
            !platform::ReadAt(fd, record, sizeof(record), static_cast<off_t>(recordAt)) ||
            U32(record) != kZip64EndRecord)
            return Fail("bad Zip64 end of central directory");
        total = U64(record + 32);
        directorySize = U64(record + 40);
        directoryOffset = U64(record + 48);
    }
    // The directory has to end before the end record, and its size is capped before memory is
    // taken for it. Each header needs at least 46 bytes, so a directory of 460 bytes can hold no
    // more than 10 entries.
    if (directoryOffset + directorySize > static_cast<uint64_t>(endAt) ||
        directorySize > 512ull * 1024 * 1024 || total > directorySize / 46)
        return Fail("bad central directory bounds");

    std::vector<unsigned char> directory(static_cast<size_t>(directorySize));
    if (directorySize &&
        !platform::ReadAt(fd, directory.data(), directory.size(), static_cast<off_t>(directoryOffset)))
        return Fail("cannot read the central directory");
    size_t pos = 0;
    for (uint64_t n = 0; n < total; ++n)
    {
        if (pos + 46 > directory.size() || U32(&directory[pos]) != kCentralHeader)
            return Fail("bad central directory entry");
        const unsigned char* h = &directory[pos];
        const size_t nameLength = U16(h + 28), extraLength = U16(h + 30), commentLength = U16(h + 32);
        // The header's three variable parts must lie inside the directory before the name and
        // extra field are read from it.
        if (pos + 46 + nameLength + extraLength + commentLength > directory.size())
            return Fail("bad central directory entry");
        Entry entry;
        const unsigned madeBy = U16(h + 4) >> 8;
        entry.flags = U16(h + 8);
        entry.method = U16(h + 10);
        entry.crc = U32(h + 16);
        entry.compressedSize = U32(h + 20);
        entry.size = U32(h + 24);
        entry.headerOffset = U32(h + 42);
        entry.name.assign(reinterpret_cast<const char*>(h + 46), nameLength);
        entry.isFolder = !entry.name.empty() && entry.name.back() == '/';
        // The upper half of the external attributes holds the Unix mode, which means something
        // only when the host byte is 3. For example, 0x81ED0000 gives 0100755.
        const uint32_t unixMode = U32(h + 38) >> 16;
        entry.isLink = madeBy == 3 && S_ISLNK(unixMode);
        entry.unixMode = madeBy == 3 ? unixMode : 0;

        // Zip64 extra field: the 64-bit values of the fields that read all ones.
        const unsigned char* extra = h + 46 + nameLength;
        for (size_t e = 0; e + 4 <= extraLength;)
        {
            const uint16_t id = U16(extra + e), length = U16(extra + e + 2);
            if (e + 4 + length > extraLength)
                return Fail("bad extra field");
            if (id == 0x0001)
            {
                const unsigned char* v = extra + e + 4;
                size_t used = 0;
                // The block holds values only for fields that are all ones, packed in a fixed
                // order, so the three calls below must keep theirs. If only headerOffset is all
                // ones, the first 8 bytes belong to it. An ordinary field uses up nothing.
                auto take = [&](uint64_t& field) {
                    if (field != 0xFFFFFFFF)
                        return true;
                    if (used + 8 > length)
                        return false;
                    field = U64(v + used);
                    used += 8;
                    return true;
                };
                if (!take(entry.size) || !take(entry.compressedSize) || !take(entry.headerOffset))
                    return Fail("bad Zip64 extra field");
            }
            e += 4 + length;
        }
        if (entry.headerOffset + 30 > directoryOffset)
            return Fail("entry outside the archive");
        entries.push_back(entry);
        pos += 46 + nameLength + extraLength + commentLength;
    }
    return true;
}

ZipReader::DataResult ZipReader::ReadData(int fd, const Entry& entry, Sink& sink)
{
    unsigned char local[30];
    // Bit 0 of the flags marks encryption; methods 0 and 8 are stored and deflated data.
    if (!platform::ReadAt(fd, local, sizeof(local), static_cast<off_t>(entry.headerOffset)) ||
        U32(local) != kLocalHeader || (entry.flags & 1) || (entry.method != 0 && entry.method != 8))
        return DATA_UNREADABLE;
    // The lengths come from the local header because its extra field may differ from the one in
    // the directory. An offset of 100, a 5-byte name and 28 extra bytes put the data at 163.
    const uint64_t dataAt = entry.headerOffset + 30 + U16(local + 26) + U16(local + 28);
    if (dataAt + entry.compressedSize > static_cast<uint64_t>(m_fileSize))
        return DATA_DAMAGED;

    if (m_in.empty())
    {
        m_in.resize(kPiece);
        m_out.resize(kPiece);
    }
    std::vector<unsigned char>& in = m_in;
    uint32_t crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
    uint64_t written = 0;
    uint64_t offset = dataAt;
    uint64_t left = entry.compressedSize;

    if (entry.method == 0)
    {
        // Stored data is its own output, so both sizes must agree. Checking this first leaves only
        // the CRC to compare after the loop.
        if (entry.compressedSize != entry.size)
            return DATA_DAMAGED;
        while (left > 0)
        {
            if (!sink.Continue(written))
                return DATA_STOPPED;
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, kPiece));
            if (!platform::ReadAt(fd, in.data(), piece, static_cast<off_t>(offset)))
                return DATA_DAMAGED;
            crc = static_cast<uint32_t>(crc32(crc, in.data(), static_cast<uInt>(piece)));
            if (!sink.Write(in.data(), piece))
                return DATA_WRITE_FAILED;
            written += piece;
            offset += piece;
            left -= piece;
        }
        return crc == entry.crc ? DATA_OK : DATA_DAMAGED;
    }

    z_stream zs {};
    // Negative window bits select raw deflate data, which is how zip stores it, without the zlib
    // header and trailer.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return DATA_UNREADABLE;
    // Frees the inflate state on every return below. It is made only after a successful init.
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
    std::vector<unsigned char>& out = m_out;
    int rc = Z_OK;
    while (rc != Z_STREAM_END)
    {
        if (!sink.Continue(written))
            return DATA_STOPPED;
        if (zs.avail_in == 0)
        {
            if (left == 0)
                return DATA_DAMAGED; // the deflate stream does not end where it should
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, kPiece));
            if (!platform::ReadAt(fd, in.data(), piece, static_cast<off_t>(offset)))
                return DATA_DAMAGED;
            offset += piece;
            left -= piece;
            zs.next_in = in.data();
            zs.avail_in = static_cast<uInt>(piece);
        }
        // Each round offers the whole output buffer again, so what inflate produced is its size
        // less the space left over.
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            return DATA_DAMAGED;
        const size_t produced = out.size() - zs.avail_out;
        // Tested before writing, so a stream that expands beyond its declared size never hands the
        // sink more than that size.
        if (written + produced > entry.size)
            return DATA_DAMAGED;
        crc = static_cast<uint32_t>(crc32(crc, out.data(), static_cast<uInt>(produced)));
        if (produced && !sink.Write(out.data(), produced))
            return DATA_WRITE_FAILED;
        written += produced;
    }
    // Catches a stream that ended properly but too short, as well as content that does not match
    // its CRC.
    return written == entry.size && crc == entry.crc ? DATA_OK : DATA_DAMAGED;
}
