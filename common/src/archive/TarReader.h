#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

class TarStream;

// Reads the headers of a tar archive (ustar, pax extended headers, GNU long names,
// GNU sparse files) and says where each entry's data lies in the stream. Every
// header's checksum and the end-of-archive marker are checked, and no entry may claim
// data beyond the end, so a damaged or cut-off archive is known before anything is
// extracted.
class TarReader
{
public:
    struct Entry
    {
        std::string name;
        std::string linkName;
        char typeFlag = '0'; // an old-style folder ("name/" of a regular type) reads '5'
        unsigned long mode = 0;
        off_t size = 0;       // data bytes stored in the archive
        off_t dataOffset = 0; // position of those bytes in the stream
        size_t index = 0;     // the header's place in the archive
        // A sparse file: where each stored piece goes (offset, length), and the
        // file's whole size; the rest are holes.
        bool sparse = false;
        std::vector<std::pair<off_t, off_t>> segments;
        off_t realSize = 0;
    };

    // Reads every header to the end marker; false with Error() when the archive is
    // damaged or uses what this reader does not understand.
    bool ReadHeaders(TarStream& stream, std::vector<Entry>& entries);
    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& error);

    std::string m_error;
};
