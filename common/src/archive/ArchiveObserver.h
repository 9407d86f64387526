#pragma once

#include <wx/filefn.h>
#include <wx/tracker.h>

// What an archive extraction tells its caller. Held by weak reference, so a deleted
// observer is simply no longer called. Calls arrive on the extracting thread.
class ArchiveObserver : public wxTrackable
{
public:
    enum ArchiveStatus
    {
        ARCHIVE_ERROR = -1,
        ARCHIVE_STARTED = 0,
        ARCHIVE_ENTRY_DONE = 1,
        ARCHIVE_EMPTY = 2,
        ARCHIVE_ENTRY_OPEN_FAILED = 3,
        ARCHIVE_DIR_REMOVE_FAILED = 4,
        ARCHIVE_DIR_CREATE_FAILED = 5,
        ARCHIVE_WRITE_FAILED = 6,
        ARCHIVE_FINISHED = 7,
        ARCHIVE_CANCELLED = 8
    };

    virtual void VStartedExtracting(int count, ArchiveStatus status) = 0;
    virtual void VExtractProgress(int done, int total, ArchiveStatus status) = 0;
    virtual ~ArchiveObserver() {}

    // Called every few MiB while a large entry (or the inflation of a compressed tar)
    // is being written, so a progress dialog can let events through and the user's
    // cancel can reach the extractor. total is -1 when it is not known.
    virtual void VDataProgress(wxFileOffset done, wxFileOffset total)
    {
        wxUnusedVar(done);
        wxUnusedVar(total);
    }
};
