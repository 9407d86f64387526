/*
 * Lists the entries of a tar stream by reading its headers and skipping the file data. ReadHeaders
 * goes through the stream once in 512-byte blocks: extended headers (pax records, GNU long names)
 * are collected first, applied to the next real entry and then cleared. Number, Decimal and the
 * sparse helpers turn header text into checked values, so sizes and offsets stay within 2^62
 * before they become off_t. For a sparse file the list of stored pieces is gathered from the
 * header, the pax records or the start of the data, and must agree with the entry's size. The
 * first problem ends the reading through Fail.
 */
#include "archive/TarReader.h"

#include "archive/TarStream.h"

#include <cstring>

namespace {

const size_t kBlock = 512;

// A field that fills its whole width has no closing NUL, so the length is bounded by size.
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
        // The first byte is only a marker here and adds nothing to the value; a field ending in
        // the bytes 1 and 0 after zeros gives 256.
        if (data[0] != 0x80) // negative or more than 64 bits: not a size or mode
            return false;
        for (size_t i = 1; i < size; ++i)
        {
            // The next shift would push a used top byte out of the 64 bits.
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
        // "0000644" gives 420. The widest field read here has 12 octal digits, or 36 bits, so this
        // cannot overflow.
        value = (value << 3) | static_cast<unsigned>(data[i] - '0');
        digits = true;
    }
    // Only spaces and NULs may follow the digits, so "12x" is refused, while a blank field counts
    // as zero.
    for (; i < size; ++i)
        if (data[i] != ' ' && data[i] != 0)
            return false;
    return digits || value == 0;
}

bool ChecksumMatches(const unsigned char* header)
{
    unsigned long long stored = 0;
    if (!Number(header + 148, 8, stored))
        return false;
    unsigned long long sum = 0;
    long long signedSum = 0;
    for (size_t i = 0; i < kBlock; ++i)
    {
        // The checksum is defined with its own eight bytes taken as spaces. Some old tar programs
        // summed signed bytes, so both sums are kept: a byte 0xE9 adds 233 to one and takes 23
        // from the other.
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

off_t Padded(off_t size)
{
    // Rounds up to whole blocks: 0 stays 0, 1 and 512 give 512, 513 gives 1024. Callers limit size
    // to 2^62, so the addition cannot overflow.
    return (size + static_cast<off_t>(kBlock) - 1) / static_cast<off_t>(kBlock) *
           static_cast<off_t>(kBlock);
}

// Types whose size field does not announce data blocks.
bool HasNoData(char type)
{
    // In order: hard link, symbolic link, character device, block device, folder and FIFO.
    return type == '1' || type == '2' || type == '3' || type == '4' || type == '5' || type == '6';
}

bool Decimal(const std::string& text, unsigned long long& value)
{
    value = 0;
    // Eighteen digits stay below 2^63, so the loop needs no overflow check. Signs and spaces are
    // refused as well.
    if (text.empty() || text.size() > 18)
        return false;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

// What the pax extended header before an entry says about it.
struct PaxRecords
{
    std::string path, linkPath;
    bool hasSize = false;
    unsigned long long size = 0;
    // GNU sparse files (formats 0.0, 0.1 and 1.0).
    bool sparse = false;
    std::string major, minor, sparseName;
    bool hasRealSize = false, hasBlocks = false;
    unsigned long long realSize = 0, blocks = 0;
    std::vector<unsigned long long> map; // offset, length, offset, length...

    void Clear() { *this = PaxRecords(); }
};

// Takes the key without its "GNU.sparse." prefix. An unknown key fails the whole header, since a
// misread map would put data at wrong offsets.
bool ParseSparseRecord(const std::string& key, const std::string& value, PaxRecords& pax)
{
    pax.sparse = true;
    unsigned long long number = 0;
    if (key == "major")
        pax.major = value;
    else if (key == "minor")
        pax.minor = value;
    else if (key == "name")
        pax.sparseName = value;
    else if (key == "realsize" || key == "size")
    {
        if (!Decimal(value, pax.realSize))
            return false;
        pax.hasRealSize = true;
    }
    else if (key == "numblocks")
    {
        if (!Decimal(value, pax.blocks))
            return false;
        pax.hasBlocks = true;
    }
    else if (key == "offset" || key == "numbytes")
    {
        // 0.0 repeats the pair once per piece.
        if (!Decimal(value, number) || (pax.map.size() % 2 == 0) != (key == "offset"))
            return false;
        // An even count means an offset is due, an odd one its length, so two offsets in a row are
        // refused.
        pax.map.push_back(number);
    }
    else if (key == "map")
    {
        size_t start = 0;
        // "0,512,4096,904" gives two pieces. The loop also runs with start at the very end, so an
        // empty value or a trailing comma yields an empty number, which Decimal refuses.
        while (start <= value.size())
        {
            size_t comma = value.find(',', start);
            if (comma == std::string::npos)
                comma = value.size();
            if (!Decimal(value.substr(start, comma - start), number))
                return false;
            pax.map.push_back(number);
            start = comma + 1;
        }
        if (pax.map.size() % 2)
            return false;
    }
    else
        return false; // a sparse form this reader does not know
    return true;
}

// Records of a pax extended header: "<length> <key>=<value>\n".
bool ParsePax(const std::string& data, PaxRecords& pax)
{
    size_t pos = 0;
    while (pos < data.size())
    {
        if (data[pos] == '\0')
            break;
        const size_t space = data.find(' ', pos);
        if (space == std::string::npos)
            return false;
        unsigned long long length = 0;
        for (size_t i = pos; i < space; ++i)
        {
            // Stopping once length exceeds the data keeps the multiplication below from
            // overflowing on a long run of digits.
            if (data[i] < '0' || data[i] > '9' || length > data.size())
                return false;
            length = length * 10 + static_cast<unsigned>(data[i] - '0');
        }
        // The length counts its own digits, the space and the newline: "12 path=a/b\n" is 12
        // bytes. The first test makes sure the newline lies after the space, without which the
        // substr count below would wrap round.
        if (length <= space - pos + 1 || pos + length > data.size() || data[pos + length - 1] != '\n')
            return false;
        const std::string record = data.substr(space + 1, pos + length - space - 2);
        // The first '=' divides the record, so a value may itself contain '='. Keys not tested
        // below are ignored, and a repeated key such as path keeps its last value.
        const size_t equals = record.find('=');
        if (equals == std::string::npos)
            return false;
        const std::string key = record.substr(0, equals);
        const std::string value = record.substr(equals + 1);
        if (key == "path")
            pax.path = value;
        else if (key == "linkpath")
            pax.linkPath = value;
        else if (key == "size")
        {
            if (!Decimal(value, pax.size))
                return false;
            pax.hasSize = true;
        }
        else if (key.compare(0, 11, "GNU.sparse.") == 0 && !ParseSparseRecord(key.substr(11), value, pax))
            return false;
        pos += length;
    }
    return true;
}

// The pieces of a sparse file must lie in order inside the file and add up to the
// data the archive holds for it.
bool SegmentsFit(const TarReader::Entry& entry)
{
    off_t end = 0, stored = 0;
    for (const auto& segment : entry.segments)
    {
        // Comparing the length with what is left after the offset avoids adding two large numbers.
        // With a real size of 5000, the pieces (0, 512) and (4096, 904) fit and need 1416 stored
        // bytes. Pieces of length zero are allowed.
        if (segment.first < end || segment.second < 0 || segment.first > entry.realSize ||
            segment.second > entry.realSize - segment.first)
            return false;
        end = segment.first + segment.second;
        stored += segment.second;
    }
    return stored == entry.size;
}

bool ToSegments(const std::vector<unsigned long long>& map, TarReader::Entry& entry)
{
    // Keeps both casts below within a 64-bit off_t.
    const unsigned long long limit = 1ull << 62;
    entry.segments.clear();
    for (size_t i = 0; i + 1 < map.size(); i += 2)
    {
        if (map[i] > limit || map[i + 1] > limit)
            return false;
        entry.segments.emplace_back(static_cast<off_t>(map[i]), static_cast<off_t>(map[i + 1]));
    }
    return true;
}

// The map at the start of a 1.0 sparse file's data: the count of pieces, then an
// offset and a length for each, one decimal number a line, padded to whole blocks.
bool ReadDataMap(TarStream& stream, off_t available, std::vector<unsigned long long>& map,
                 off_t& mapBytes)
{
    map.clear();
    mapBytes = 0;
    unsigned long long count = 0;
    bool haveCount = false;
    // Lives outside the block loop because a number may begin in one block and end in the next.
    std::string number;
    char block[kBlock];
    for (;;)
    {
        // The map is part of the entry's data, so it may not read past it into the next header.
        if (mapBytes + static_cast<off_t>(kBlock) > available || !stream.Read(block, kBlock))
            return false;
        mapBytes += kBlock;
        for (char c : block)
        {
            if (c != '\n')
            {
                number += c;
                if (number.size() > 18)
                    return false;
                continue;
            }
            unsigned long long value = 0;
            if (!Decimal(number, value))
                return false;
            number.clear();
            if (!haveCount)
            {
                // Limits the memory that a count in the archive can claim, to about a million
                // pieces.
                if (value > 1024 * 1024)
                    return false;
                count = value;
                haveCount = true;
            }
            else
                map.push_back(value);
            // "2\n0\n512\n4096\n904\n" ends here after four numbers, and a count of 0 ends at once
            // with an empty map. The rest of the block is padding already read, so the stream
            // stands at the first piece.
            if (map.size() == 2 * count)
                return true;
        }
    }
}

} // namespace

bool TarReader::Fail(const std::string& error)
{
    m_error = error;
    return false;
}

// On failure entries holds what was read before the bad header, and m_error the reason.
bool TarReader::ReadHeaders(TarStream& stream, std::vector<Entry>& entries)
{
    entries.clear();
    m_error.clear();

    std::string longName, longLink;
    PaxRecords pax;
    bool pending = false;
    unsigned char header[kBlock];

    for (;;)
    {
        if (!stream.Read(header, kBlock))
            return Fail("the archive ends without its end marker");
        // Must come before the checksum test, which a zero block fails: the eight spaces add up to
        // 256 and the stored sum is 0. One zero block is enough to end the list.
        if (IsZeroBlock(header))
        {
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
        // Larger values would not survive the cast to off_t and the rounding in Padded.
        if (size > (1ull << 62))
            return Fail("the archive is cut off inside an entry");

        // 'x' and 'g' are pax headers for one entry and for the whole archive; 'L' and 'K' are GNU
        // headers carrying a long name and a long link target.
        if (type == 'x' || type == 'g' || type == 'L' || type == 'K')
        {
            // The content is read into memory whole, so its size is limited first.
            if (size > 16 * 1024 * 1024)
                return Fail("extended header too large");
            std::string data(static_cast<size_t>(size), '\0');
            // The padding must go too, or the next read would not start on a header: 700 bytes of
            // content leave 324 to skip.
            if ((size && !stream.Read(&data[0], data.size())) ||
                !stream.Skip(Padded(static_cast<off_t>(size)) - static_cast<off_t>(size)))
                return Fail("cannot read an extended header");
            if (type == 'g')
                continue; // global attributes: nothing here depends on them
            pending = true;
            if (type == 'L')
                longName = Field(data.data(), data.size());
            else if (type == 'K')
                longLink = Field(data.data(), data.size());
            else if (!ParsePax(data, pax))
                return Fail("bad extended header");
            continue;
        }

        Entry entry;
        entry.index = entries.size();
        entry.typeFlag = type;
        entry.mode = static_cast<unsigned long>(mode);
        // For sparse files GNU tar may put a made-up name in the path record, so the sparse name
        // wins. After it come the pax path, the GNU long name and last the header's own field.
        if (pax.sparse && !pax.sparseName.empty())
            entry.name = pax.sparseName;
        else if (!pax.path.empty())
            entry.name = pax.path;
        else if (!longName.empty())
            entry.name = longName;
        else
        {
            // Prefix "usr/share" and name "doc/a" join to "usr/share/doc/a".
            entry.name = Field(reinterpret_cast<const char*>(header), 100);
            const bool ustar = std::memcmp(header + 257, "ustar", 5) == 0;
            const std::string prefix = ustar ? Field(reinterpret_cast<const char*>(header) + 345, 155)
                                             : std::string();
            // GNU headers use those bytes for times; only POSIX ustar has a prefix.
            if (!prefix.empty() && std::memcmp(header + 257, "ustar\0", 6) == 0)
                entry.name = prefix + "/" + entry.name;
        }
        entry.linkName = !pax.linkPath.empty() ? pax.linkPath
                         : !longLink.empty()   ? longLink
                                               : Field(reinterpret_cast<const char*>(header) + 157, 100);

        // The kind comes first: it decides how much data follows. Old archives mark
        // a folder by a trailing '/' on a regular entry, and a folder carries none,
        // whatever its size field says.
        if ((type == '0' || type == '\0') && !entry.name.empty() && entry.name.back() == '/')
            entry.typeFlag = '5';
        off_t dataSize = HasNoData(entry.typeFlag) ? 0 : static_cast<off_t>(size);
        // The pax size replaces the header's, whose octal field is too small for very large files.
        if (pax.hasSize && !HasNoData(entry.typeFlag))
        {
            if (pax.size > (1ull << 62))
                return Fail("the archive is cut off inside an entry");
            dataSize = static_cast<off_t>(pax.size);
        }
        // Taken before any sparse map is read; the skip at the end of the loop counts from here.
        off_t dataStart = stream.Position();
        entry.size = dataSize;

        if (type == 'S')
        {
            // Old GNU sparse file: four pieces in the header, more in extension
            // blocks before the data.
            entry.typeFlag = '0';
            entry.sparse = true;
            unsigned long long realSize = 0;
            if (!Number(header + 483, 12, realSize))
                return Fail("bad sparse header");
            std::vector<unsigned long long> map;
            // Each slot is a 12-byte offset and a 12-byte length. Four of them from byte 386 end
            // at 482, where the "more follows" flag is; an extension block holds 21, ending at its
            // flag at 504.
            const unsigned char* slots = header + 386;
            size_t slotCount = 4;
            bool extended = header[482] != 0;
            unsigned char extension[kBlock];
            for (;;)
            {
                for (size_t i = 0; i < slotCount && slots[i * 24] != 0; ++i)
                {
                    unsigned long long offset = 0, length = 0;
                    if (!Number(slots + i * 24, 12, offset) || !Number(slots + i * 24 + 12, 12, length))
                        return Fail("bad sparse header");
                    map.push_back(offset);
                    map.push_back(length);
                }
                if (!extended)
                    break;
                if (!stream.Read(extension, kBlock))
                    return Fail("the archive is cut off inside an entry");
                // Bounds the map when a long chain of extension blocks follows.
                if (map.size() > 2 * 1024 * 1024)
                    return Fail("bad sparse header");
                slots = extension;
                slotCount = 21;
                extended = extension[504] != 0;
            }
            if (realSize > (1ull << 62) || !ToSegments(map, entry))
                return Fail("bad sparse header");
            entry.realSize = static_cast<off_t>(realSize);
            dataStart = stream.Position(); // the size field counts the data alone
        }
        else if (pax.sparse)
        {
            // Only regular files can be sparse, and '7' (a contiguous file) is treated as one. A
            // name ending in '/' has already become a folder and is refused here.
            if (entry.typeFlag != '0' && entry.typeFlag != '\0' && entry.typeFlag != '7')
                return Fail("bad sparse header");
            entry.sparse = true;
            std::vector<unsigned long long> map = pax.map;
            // Format 1.0 keeps its map at the start of the data. With 1928 bytes of data and a
            // 512-byte map, entry.size becomes 1416; dataSize stays 1928, as the padding is
            // counted over both.
            if (pax.major == "1" && pax.minor == "0")
            {
                off_t mapBytes = 0;
                if (!map.empty() || !ReadDataMap(stream, dataSize, map, mapBytes))
                    return Fail("bad sparse map");
                entry.size = dataSize - mapBytes;
            }
            else if (!(pax.major.empty() || pax.major == "0") ||
                     (pax.hasBlocks && pax.blocks != map.size() / 2))
                return Fail("unsupported sparse file format");
            if (!pax.hasRealSize || pax.realSize > (1ull << 62) || !ToSegments(map, entry))
                return Fail("bad sparse header");
            entry.realSize = static_cast<off_t>(pax.realSize);
        }
        if (entry.sparse && !SegmentsFit(entry))
            return Fail("bad sparse map");

        // For format 1.0 this lies after the map, at the first stored byte.
        entry.dataOffset = stream.Position();
        // Subtracting the position leaves out what was already read: in the 1928-byte example 2048
        // - 512 = 1536 bytes are skipped.
        if (!stream.Skip(dataStart + Padded(dataSize) - stream.Position()))
            return Fail("the archive is cut off inside an entry");
        entries.push_back(entry);

        // Extended headers hold for one entry only; left in place, they would rename the next one.
        longName.clear();
        longLink.clear();
        pax.Clear();
        pending = false;
    }
}
