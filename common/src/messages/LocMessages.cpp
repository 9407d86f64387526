/*
 * Looks up each user-facing text through wxGetTranslation at the moment of the call, so a text
 * follows the translations loaded by then. The English literal is the lookup key: changing even
 * one letter, space or newline in it makes existing translations miss, and the English text
 * appears instead.
 */
#include "messages/LocMessages.h"

#include <wx/translation.h>

// wxGetTranslation with no domain: every loaded catalogue is asked.
wxString MsgAppAlreadyInstalled()
{
    return wxGetTranslation("Application is already installed.");
}

wxString MsgDownloadingProgress()
{
    // With 42.0 the width of 3 gives "Downloading... ( 42%)"; the doubled percent sign prints one,
    // and the padding keeps the length steady up to 100.
    return wxGetTranslation("Downloading... (%3.0lf%%)");
}

wxString MsgInstallingProgress()
{
    return wxGetTranslation("Installing... (%3.0lf%%)");
}

wxString MsgInstallationSuccessful()
{
    return wxGetTranslation("Installation successfull.");
}

wxString MsgInstallQuestion()
{
    // The adjacent literals join into one key, so where they are split does not matter, but a
    // translation has to keep the %s for the device name.
    return wxGetTranslation("Tessel Installer helps to install the latest available beta "
                            "software on a %s and return back to the latest official software. "
                            "Install?\n");
}

wxString MsgNoInternetConnection()
{
    return wxGetTranslation("No Internet connection.\n\nPlease check your Internet connection "
                            "settings.\n\nInstallation aborted.");
}

wxString MsgHardwareDetectionError()
{
    return wxGetTranslation("Hardware detection error:\n\n%s\n\nInstallation aborted.");
}

wxString MsgDownloadCancelled()
{
    return wxGetTranslation("The download was cancelled.\n");
}

wxString MsgDownloadError()
{
    return wxGetTranslation("Error occured during download.\n\nInstallation aborted.");
}

wxString MsgChecksumMismatch()
{
    return wxGetTranslation("Error corrupted checksum for download does not match the expected "
                            "value.\n\nInstallation aborted.");
}

wxString MsgInstallationCancelled()
{
    return wxGetTranslation("The installation was cancelled.\n");
}

wxString MsgInstallationError()
{
    return wxGetTranslation("Error occured during installation.\n\nInstallation aborted.");
}

wxString MsgDownloadNoInternet()
{
    return wxGetTranslation("Error occured during download. Reason No internet connection");
}

wxString MsgInstallationHeader()
{
    return wxGetTranslation("Installation");
}

wxString MsgEulaAccept()
{
    return wxGetTranslation("Clicking Yes means you accept the following terms and conditions:");
}

wxString MsgAppTitle()
{
    return wxGetTranslation("Tessel Installer");
}
