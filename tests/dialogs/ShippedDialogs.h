#pragma once

#include <wx/string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxDialog;

// Every kind of dialog the installer shows, built as its step builds it, with the
// shipped texts. Used by the layout test and the screenshot program.
struct ShippedDialog
{
    std::string name;                         // also the screenshot's file name
    std::function<wxDialog*()> make;          // a new, not yet shown dialog
};

std::vector<ShippedDialog> ShippedDialogKinds(const wxString& resourcesDir);

// Loads the bundle's own configuration the way the application does.
bool LoadShippedConfiguration(const wxString& bundleRoot);
