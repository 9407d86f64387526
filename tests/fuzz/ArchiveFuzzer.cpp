// Archives through the install step's extraction, one target per reader (the reader
// is chosen by the file name's ending, given at build time). Whatever the archive,
// nothing is written outside the destination folder and progress stays in range.
#include "archive/ArchiveObserver.h"
#include "FuzzSupport.h"
#include "archive/UnzipHelper.h"

#include <wx/weakref.h>

#include <filesystem>

#ifndef TESSEL_FUZZ_ARCHIVE_NAME
#error "TESSEL_FUZZ_ARCHIVE_NAME names the archive file, e.g. \"package.tar.gz\""
#endif

namespace {

class Observer : public ArchiveObserver
{
public:
    void VStartedExtracting(int, ArchiveStatus) override { ++started; }
    void VExtractProgress(int done, int total, ArchiveStatus status) override
    {
        FUZZ_CHECK(done >= 0 && (total < 0 || done <= total || status == ARCHIVE_ERROR),
                   "progress out of range");
    }
    int started = 0;
};

size_t CountEntries(const std::string& folder)
{
    size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    // The archive and the destination sit side by side in one work folder; a sibling
    // folder catches anything written outside the destination.
    const std::string work = fuzz::FreshFolder("work");
    const std::string archive = work + "/" + TESSEL_FUZZ_ARCHIVE_NAME;
    const std::string destination = work + "/dest";
    const std::string outside = work + "/outside";
    std::filesystem::create_directories(outside);
    fuzz::WriteBytes(archive, data, size);

    Observer observer;
    {
        UnzipHelper helper(wxWeakRef<ArchiveObserver>(&observer), nullptr);
        helper.UnzipFile(wxString::FromUTF8(archive), wxString::FromUTF8(destination));
    }
    FUZZ_CHECK(CountEntries(outside) == 0, "written outside the destination");
    size_t top = 0;
    for (const auto& entry : std::filesystem::directory_iterator(work))
    {
        (void)entry;
        ++top;
    }
    FUZZ_CHECK(top <= 3, "a new entry beside the destination");
    return 0;
}
