#pragma once

#include <wx/arrstr.h>
#include <wx/dynarray.h>
#include <wx/intl.h>
#include <wx/string.h>
#include <wx/translation.h>

// Picks the user's language at start-up and loads the installer's catalogue
// (<resources>/<lang>/<catalogue>.mo) for it; the texts themselves are in LocMessages.
class LocTranslationHelper
{
public:
    LocTranslationHelper(const wxString& catalogName, const wxString& searchPath);
    ~LocTranslationHelper();

    LocTranslationHelper(const LocTranslationHelper&) = delete;
    LocTranslationHelper& operator=(const LocTranslationHelper&) = delete;

    // True when a catalogue was loaded.
    bool Load();
    void GetInstalledLanguages(wxArrayString& descriptions, wxArrayInt& ids, wxArrayString& paths);
    bool LoadLanguage(int language, const wxArrayInt& ids, const wxArrayString& paths);

    // Folder of the catalogue found for the language last tried; empty when none.
    wxString GetCatalogDir() const;
    const wxString& GetCatalogPath() const { return m_catalogPath; }
    int GetLanguage() const { return m_language; }

    // Named text resources exist only on Windows.
    wxString GetResourceText(const wxString& resourceName) const;

private:
    // The toolkit's current translations when we installed them; the toolkit owns them.
    wxTranslations* m_translations;
    wxString m_catalogName;
    wxString m_searchPath;
    wxString m_catalogPath;
    int m_language;
};
