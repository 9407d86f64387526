/*
 * Loads the application's configuration from a given bundle and supplies a list of named
 * factories, one per dialog kind. LoadShippedConfiguration comes first, because the factories read
 * the device name from ApplicationConfig when they run. Listing the kinds builds no window: a
 * dialog comes into being when its make function is called, and whoever calls it must delete the
 * result.
 */
#include "ShippedDialogs.h"

#include "config/ApplicationConfig.h"
#include "messages/LocMessages.h"
#include "dialogs/QenMessageDialog.h"
#include "dialogs/QenMessageEulaDialog.h"
#include "dialogs/QenProgressDialog.h"
#include "platform/MainBundle.h"

#include <wx/image.h>

bool LoadShippedConfiguration(const wxString& bundleRoot)
{
    // Looking the handler up first lets this function run once per test without registering PNG
    // twice; wxImage owns the handler it is given.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler());
    // Pinning comes first, and a failure here returns before any setting is touched.
    if (!platform::PinMainBundleRoot(bundleRoot))
        return false;
    wxArrayString groups;
    for (const char* group : {"/vendor/", "/assets/", "/bootstrap/", "/packages/"})
        groups.push_back(group);
    if (!ApplicationConfig::SetAndCheckConfigFile("cfg/bootstrap.ini", groups, false))
        return false;
    ApplicationConfig::SetVersion(0, 6, 5);
    // The name is read from the configuration itself, so this has to follow the successful load
    // above.
    ApplicationConfig::SetAppName(ApplicationConfig::ReadString("bootstrap_app_name", "/bootstrap/"));
    return true;
}

// Each lambda captures by value, so it holds its own copies of title and resourcesDir and can
// outlive this call. The title is fetched once, here; the other texts are fetched each time make
// runs.
std::vector<ShippedDialog> ShippedDialogKinds(const wxString& resourcesDir)
{
    const wxString title = MsgAppTitle();
    return {
        {"message-question",
         [=]() -> wxDialog* {
             QenMessageDialog* dialog = new QenMessageDialog(title, wxString(), BTN_YES | BTN_NO,
                                                             LAYOUT_FOOTER_BETWEEN);
             dialog->SetBannerText(MsgInstallationHeader());
             dialog->SetMessage(wxString::Format(MsgInstallQuestion(), ApplicationConfig::GetDeviceName()));
             return dialog;
         }},
        {"message-notice-link",
         [=]() -> wxDialog* {
             QenMessageDialog* dialog =
                 new QenMessageDialog(title, wxString(), BTN_CLOSE, LAYOUT_FOOTER_BETWEEN);
             dialog->SetBannerText(MsgInstallationHeader());
             dialog->SetMessage(MsgNoInternetConnection());
             dialog->AddLink("Help: ", "downloads.velmomobile.com", "https://downloads.velmomobile.com/");
             return dialog;
         }},
        {"licence",
         [=]() -> wxDialog* {
             QenMessageEulaDialog* dialog = new QenMessageEulaDialog(
                 title, wxString(), MsgEulaAccept(), wxString(), BTN_YES | BTN_NO, LAYOUT_FOOTER_FIRST);
             dialog->SetBannerText(MsgInstallationHeader());
             dialog->SetMessage(wxString::Format(MsgInstallQuestion(), ApplicationConfig::GetDeviceName()));
             // The text is read when make runs, not when the list is built, so resourcesDir must
             // still exist by then.
             dialog->LoadEulaFromFile(resourcesDir + "/eula.txt");
             return dialog;
         }},
        {"progress-download",
         [=]() -> wxDialog* {
             QenProgressDialog* dialog = new QenProgressDialog(
                 title, "Downloading...", 100, nullptr,
                 PROGRESS_CAN_ABORT | PROGRESS_SMOOTH | PROGRESS_NO_WAIT_AT_END | PROGRESS_NO_YIELD);
             dialog->SetBannerText(MsgInstallationHeader());
             // Bar and text get the same progress: 42 out of the maximum of 100, and 42.0 as the
             // percentage in the message.
             dialog->Update(42, wxString::Format(MsgDownloadingProgress(), 42.0));
             return dialog;
         }},
        {"progress-finished",
         [=]() -> wxDialog* {
             QenProgressDialog* dialog = new QenProgressDialog(
                 title, "Installing...", 100, nullptr,
                 PROGRESS_CAN_ABORT | PROGRESS_SMOOTH | PROGRESS_NO_WAIT_AT_END | PROGRESS_NO_YIELD);
             dialog->SetBannerText(MsgInstallationHeader());
             // 100 equals the maximum given to the constructor, so the dialog is captured at the
             // end of its range.
             dialog->Update(100);
             return dialog;
         }},
        {"progress-no-cancel",
         [=]() -> wxDialog* {
             // Unlike the two progress kinds above, this one leaves out PROGRESS_CAN_ABORT and
             // asks for no cancel button, which gives the footer a different content to lay out.
             QenProgressDialog* dialog = new QenProgressDialog(
                 title, "Validating installation...", 100, nullptr,
                 PROGRESS_SMOOTH | PROGRESS_NO_WAIT_AT_END | PROGRESS_NO_CANCEL_BUTTON);
             dialog->SetBannerText(MsgInstallationHeader());
             dialog->Update(70);
             return dialog;
         }},
    };
}
