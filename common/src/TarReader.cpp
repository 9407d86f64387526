/*
 * Builds a list of entries from a tar archive by reading its headers at explicit offsets and
 * stepping over the file data. ReadHeaders checks each 512-byte header, then either remembers an
 * extended header for the next entry or adds an entry with its name, link, mode, size and data
 * position. The static helpers decode fields and report malformed input by returning false, which
 * ReadHeaders turns into an error text through Fail. The file descriptor must support positioned
 * reads, and the file size from fstat bounds each step.
 */
#include "TarReader.h"

#include "ArchiveIo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const size_t kBlock = 512;

// A field that fills its whole width has no terminating NUL, so the search for one is limited to
// size.
std::string Field(const char* data, size_t size)
{
    return std::string(data, strnlen(data, size));
}

// Octal with optional spaces/NULs, or base-256 when the top bit of the first byte
// is set (GNU form for large values).
bool Number(const unsigned char* data, size_t size, unsigned long long& value)
{
    value = 0;
    if (data[0] & 0x80)
    {
        if (data[0] != 0x80) // negative or more than 64 bits: not a size or mode
            return false;
        for (size_t i = 1; i < size; ++i)
        {
            // Another byte would push set bits out of the 64-bit value. In a 12-byte field, 0x80,
            // six zero bytes and 02 00 00 00 00 give 8589934592, or 8 GiB.
            if (value >> 56)
                return false;
            value = (value << 8) | data[i];
        }
        return true;
    }
    size_t i = 0;
    while (i < size && data[i] == ' ')
        ++i;
    bool digits = false;
    for (; i < size && data[i] >= '0' && data[i] <= '7'; ++i)
    {
        // Each octal digit adds three bits: "00000001750" gives 1000.
        value = (value << 3) | static_cast<unsigned>(data[i] - '0');
        digits = true;
    }
    // Only padding may follow the digits. A field made up of padding alone counts as 0.
    for (; i < size; ++i)
        if (data[i] != ' ' && data[i] != 0)
            return false;
    return digits || value == 0;
}

// The checksum field at 148 to 155 is summed as if it held spaces, because the sum was taken
// before it was filled in. Both unsigned and signed byte sums are accepted, since some old tar
// programs added signed characters.
bool ChecksumMatches(const unsigned char* header)
{
    unsigned long long stored = 0;
    if (!Number(header + 148, 8, stored))
        return false;
    unsigned long long sum = 0;
    long long signedSum = 0;
    for (size_t i = 0; i < kBlock; ++i)
    {
        const unsigned char c = (i >= 148 && i < 156) ? ' ' : header[i];
        sum += c;
        signedSum += static_cast<signed char>(c);
    }
    return stored == sum || static_cast<long long>(stored) == signedSum;
}

bool IsZeroBlock(const unsigned char* header)
{
    for (size_t i = 0; i < kBlock; ++i)
        if (header[i])
            return false;
    return true;
}

// Rounds up to whole blocks: 0 stays 0, 512 stays 512 and 513 becomes 1024.
off_t Padded(off_t size)
{
    return (size + static_cast<off_t>(kBlock) - 1) / static_cast<off_t>(kBlock) *
           static_cast<off_t>(kBlock);
}

// Types whose size field does not announce data blocks.
bool HasNoData(char type)
{
    return type == '1' || type == '2' || type == '3' || type == '4' || type == '5' || type == '6';
}

// Records of a pax extended header: "<length> <key>=<value>\n".
bool ParsePax(const std::string& data, std::string& path, std::string& linkPath, bool& hasSize,
              unsigned long long& size)
{
    size_t pos = 0;
    while (pos < data.size())
    {
        // A NUL where a record should start is taken as padding and ends the list.
        if (data[pos] == '\0')
            break;
        const size_t space = data.find(' ', pos);
        if (space == std::string::npos)
            return false;
        unsigned long long length = 0;
        for (size_t i = pos; i < space; ++i)
        {
            // Testing length before each multiplication keeps a long run of digits from
            // overflowing it.
            if (data[i] < '0' || data[i] > '9' || length > data.size())
                return false;
            length = length * 10 + static_cast<unsigned>(data[i] - '0');
        }
        // The length counts its own digits, the space and the newline, so it must reach past the
        // space and end on a newline inside the data.
        if (length <= space - pos + 1 || pos + length > data.size() || data[pos + length - 1] != '\n')
            return false;
        // For "12 path=a/b" plus its newline, space is 2 and the record is the 8 characters from
        // position 3.
        const std::string record = data.substr(space + 1, pos + length - space - 2);
        const size_t equals = record.find('=');
        if (equals == std::string::npos)
            return false;
        const std::string key = record.substr(0, equals);
        const std::string value = record.substr(equals + 1);
        if (key == "path")
            path = value;
        else if (key == "linkpath")
            linkPath = value;
        else if (key == "size")
        {
            size = 0;
            // Eighteen digits always fit in 64 bits, so the loop below cannot overflow.
            if (value.empty() || value.size() > 18)
                return false;
            for (char c : value)
            {
                if (c < '0' || c > '9')
                    return false;
                size = size * 10 + static_cast<unsigned>(c - '0');
            }
            hasSize = true;
        }
        pos += length;
    }
    return true;
}

} // namespace

// Always returns false, so a caller can set the error and leave in one statement.
bool TarReader::Fail(const std::string& error)
{
    m_error = error;
    return false;
}

// On failure, entries keeps what was read before the error, so the result has to be checked before
// the list is used.
bool TarReader::ReadHeaders(int fd, std::vector<Entry>& entries)
{
    entries.clear();
    m_error.clear();
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Fail("cannot read the archive");
    const off_t fileSize = st.st_size;

    std::string longName, longLink, paxPath, paxLink;
    bool paxHasSize = false, pending = false;
    unsigned long long paxSize = 0;
    off_t offset = 0;
    unsigned char header[kBlock];

    for (;;)
    {
        // A valid archive ends at a zero block, so running out of file before one is an error even
        // when the entries were complete.
        if (offset + static_cast<off_t>(kBlock) > fileSize ||
            !archive_io::ReadAt(fd, header, kBlock, offset))
            return Fail("the archive ends without its end marker");
        offset += kBlock;
        if (IsZeroBlock(header))
        {
            // One zero block is enough to finish, but not while a long name still waits for its
            // entry.
            if (pending)
                return Fail("an extended header is not followed by an entry");
            return true;
        }
        if (!ChecksumMatches(header))
            return Fail("bad header checksum");

        const char type = static_cast<char>(header[156]);
        unsigned long long size = 0, mode = 0;
        if (!Number(header + 124, 12, size) || !Number(header + 100, 8, mode))
            return Fail("bad number in a header");

        const off_t dataOffset = offset;
        const off_t dataSize = HasNoData(type) ? 0 : static_cast<off_t>(size);
        // A size too large for off_t turns negative and is caught first. Comparing with fileSize
        // before padding keeps the sums from overflowing.
        if (dataSize < 0 || dataSize > fileSize || dataOffset + Padded(dataSize) > fileSize)
            return Fail("the archive is cut off inside an entry");

        if (type == 'x' || type == 'g' || type == 'L' || type == 'K')
        {
            // Limits the memory that a size taken from the archive can make the next line
            // allocate.
            if (dataSize > 16 * 1024 * 1024)
                return Fail("extended header too large");
            std::string data(static_cast<size_t>(dataSize), '\0');
            if (dataSize && !archive_io::ReadAt(fd, &data[0], data.size(), dataOffset))
                return Fail("cannot read an extended header");
            offset += Padded(dataSize);
            if (type == 'g')
                continue; // global attributes: nothing here depends on them
            // Extended headers may follow one another, such as 'K' and then 'L'; what they set is
            // kept until a normal entry uses it.
            pending = true;
            if (type == 'L')
                longName = Field(data.data(), data.size());
            else if (type == 'K')
                longLink = Field(data.data(), data.size());
            else if (!ParsePax(data, paxPath, paxLink, paxHasSize, paxSize))
                return Fail("bad extended header");
            continue;
        }

        Entry entry;
        entry.typeFlag = type;
        entry.mode = static_cast<unsigned long>(mode);
        // A pax path takes precedence over a GNU long name, and both over the 100-byte header
        // field. An empty pax path counts as none.
        if (!paxPath.empty())
            entry.name = paxPath;
        else if (!longName.empty())
            entry.name = longName;
        else
        {
            entry.name = Field(reinterpret_cast<const char*>(header), 100);
            const bool ustar = std::memcmp(header + 257, "ustar", 5) == 0;
            const std::string prefix = ustar ? Field(reinterpret_cast<const char*>(header) + 345, 155)
                                             : std::string();
            // GNU headers use those bytes for times; only POSIX ustar has a prefix.
            if (!prefix.empty() && std::memcmp(header + 257, "ustar\0", 6) == 0)
                entry.name = prefix + "/" + entry.name;
        }
        entry.linkName = !paxLink.empty()   ? paxLink
                         : !longLink.empty() ? longLink
                                             : Field(reinterpret_cast<const char*>(header) + 157, 100);
        off_t realSize = dataSize;
        // The pax size replaces the header's, which matters for the position of the next header as
        // well as for the entry. Types without data ignore it.
        if (paxHasSize && !HasNoData(type))
        {
            realSize = static_cast<off_t>(paxSize);
            // The pax size has at most 18 digits, so padding it and adding the offset stays within
            // 64 bits.
            if (realSize < 0 || dataOffset + Padded(realSize) > fileSize)
                return Fail("the archive is cut off inside an entry");
        }
        // Old archives mark a folder by a trailing '/' on a regular entry.
        if ((type == '0' || type == '\0') && !entry.name.empty() && entry.name.back() == '/')
            entry.typeFlag = '5';
        entry.size = realSize;
        entry.dataOffset = dataOffset;
        offset = dataOffset + Padded(realSize);
        entries.push_back(entry);

        // Extended values belong to one entry only; left set, they would rename or resize the next
        // one.
        longName.clear();
        longLink.clear();
        paxPath.clear();
        paxLink.clear();
        paxHasSize = false;
        pending = false;
    }
}
