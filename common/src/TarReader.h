#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Reads the headers of a tar file (ustar, pax extended headers, GNU long names) and
// says where each entry's data lies. Every header's checksum and the end-of-archive
// marker are checked, and no entry may claim data beyond the end of the file, so a
// damaged or cut-off archive is known before anything is extracted.
class TarReader
{
public:
    struct Entry
    {
        std::string name;
        std::string linkName;
        char typeFlag = '0';
        unsigned long mode = 0;
        off_t size = 0;
        off_t dataOffset = 0;
    };

    // Reads every header of the open file; false with Error() when it is damaged.
    bool ReadHeaders(int fd, std::vector<Entry>& entries);
    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& error);

    std::string m_error;
};
