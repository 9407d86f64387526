#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Once per process: the toolkit's base library, no log output (a log dialog or a
// line per input would only slow the run), and a private temporary folder.
void Init();

// The process's private folder, removed at exit.
const std::string& TempFolder();

// A fresh, empty folder below the temporary one.
std::string FreshFolder(const std::string& name);

bool WriteBytes(const std::string& path, const uint8_t* data, size_t size);
std::string ReadBytes(const std::string& path);

// The input as text: UTF-8 when it is, else each byte as one character.
wxString Text(const uint8_t* data, size_t size);

// A broken invariant: reported and turned into a crash the fuzzer keeps.
[[noreturn]] void Fail(const std::string& what);

} // namespace fuzz

#define FUZZ_CHECK(condition, what)                                                                \
    do                                                                                             \
    {                                                                                              \
        if (!(condition))                                                                          \
            ::fuzz::Fail(std::string(#condition) + ": " + (what));                                  \
    } while (0)
