/*
 * Runs the unzip helper and judges the result from its return value together with the statuses it
 * reports to an observer on the way.
 */
#include "steps/SidecarExtraction.h"

#include "archive/ArchiveObserver.h"
#include "archive/UnzipHelper.h"

namespace {

// Remembers whether the extraction finished and whether any entry failed.
class ExtractionOutcome : public ArchiveObserver
{
public:
    void VStartedExtracting(int, ArchiveStatus status) override { Note(status); }
    void VExtractProgress(int, int, ArchiveStatus status) override { Note(status); }

    bool Succeeded() const { return m_finished && !m_failed; }

private:
    void Note(ArchiveStatus status)
    {
        // An empty archive counts as finished. Any status not listed marks a failure that a later
        // ARCHIVE_FINISHED does not undo, so Succeeded stays false.
        switch (status)
        {
        case ARCHIVE_STARTED:
        case ARCHIVE_ENTRY_DONE:
            break;
        case ARCHIVE_EMPTY:
        case ARCHIVE_FINISHED:
            m_finished = true;
            break;
        default:
            m_failed = true;
            break;
        }
    }

    bool m_finished = false;
    bool m_failed = false;
};

} // namespace

bool ExtractSidecarArchive(const wxString& archive, const wxString& folder)
{
    // Declared before the helper, which holds a weak reference to it, and so destroyed after it.
    ExtractionOutcome outcome;
    UnzipHelper unzip(wxWeakRef<ArchiveObserver>(&outcome), nullptr);
    // The tool it replaces kept modes: the Sidecar must stay executable.
    unzip.KeepZipModes(true);
    return unzip.UnzipFile(archive, folder) && outcome.Succeeded();
}
