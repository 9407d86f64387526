#pragma once

#include <wx/string.h>

// The installer's user-facing texts, each translated through the toolkit's current
// catalogues (the English text is the key and the fallback). Placeholders are
// printf-style and filled by the caller.
wxString MsgAppAlreadyInstalled();
wxString MsgDownloadingProgress();    // "%3.0lf%%": percentage done, a double
wxString MsgInstallingProgress();     // "%3.0lf%%": percentage done, a double
wxString MsgInstallationSuccessful();
wxString MsgInstallQuestion();        // "%s": the device name
wxString MsgNoInternetConnection();
wxString MsgHardwareDetectionError(); // "%s": what failed
wxString MsgDownloadCancelled();
wxString MsgDownloadError();
wxString MsgChecksumMismatch();
wxString MsgInstallationCancelled();
wxString MsgInstallationError();
wxString MsgDownloadNoInternet();
wxString MsgInstallationHeader();
wxString MsgEulaAccept();
wxString MsgAppTitle();
