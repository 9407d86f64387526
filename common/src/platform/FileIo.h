#pragma once

#include <sys/types.h>

#include <cstddef>

// Whole reads and writes on descriptors: retried on interruption and short counts,
// false on any failure (an error, or the end of the file before size bytes).
namespace platform {

bool ReadAt(int fd, void* buffer, size_t size, off_t offset);
bool WriteAll(int fd, const void* data, size_t size);
// Reads up to size bytes from the current position, fewer only at the end of the file;
// false on an error, with got what was read before it.
bool ReadUpTo(int fd, void* buffer, size_t size, size_t& got);

} // namespace platform
