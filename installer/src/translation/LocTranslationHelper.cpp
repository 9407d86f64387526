#include "translation/LocTranslationHelper.h"

#include "log/LogHelper.h"
#include "platform/MainBundle.h"
#include "platform/SystemLanguage.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/translation.h>

namespace {

const char* const kModule = "TranslationHelper";

// The plain language of a language with a region (fr_CA gives fr), or
// wxLANGUAGE_UNKNOWN when there is none other than the language itself.
int BaseLanguageOf(int language)
{
    const wxLanguageInfo* info = wxLocale::GetLanguageInfo(language);
    if (!info)
        return wxLANGUAGE_UNKNOWN;
    const wxString base = info->CanonicalName.BeforeFirst('_');
    if (base.empty() || base == info->CanonicalName)
        return wxLANGUAGE_UNKNOWN;
    const wxLanguageInfo* baseInfo = wxLocale::FindLanguageInfo(base);
    if (!baseInfo || baseInfo->Language == language)
        return wxLANGUAGE_UNKNOWN;
    return baseInfo->Language;
}

} // namespace

LocTranslationHelper::LocTranslationHelper(const wxString& catalogName, const wxString& searchPath)
    : m_translations(nullptr), m_catalogName(catalogName), m_searchPath(searchPath),
      m_language(wxLANGUAGE_ENGLISH)
{
    Load();
}

LocTranslationHelper::~LocTranslationHelper()
{
    // Ours go with us, as a locale would take its translations along.
    if (m_translations && wxTranslations::Get() == m_translations)
        wxTranslations::Set(nullptr);
}

bool LocTranslationHelper::Load()
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "Load");

    int system = platform::GetSystemLanguage();
    if (system == wxLANGUAGE_UNKNOWN || system == wxLANGUAGE_DEFAULT)
        system = wxLANGUAGE_ENGLISH;
    m_language = system;
    if (const wxLanguageInfo* info = wxLocale::GetLanguageInfo(system))
        tracer.Log("found system language: name=%s, locale name=%s", info->Description,
                   info->CanonicalName);

    // Catalogues come from the bundle only; the working folder is never searched.
    const wxString resources = platform::GetMainBundleResourcesDir();
    if (!resources.empty())
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(resources);

    wxArrayString descriptions;
    wxArrayInt ids;
    wxArrayString paths;
    GetInstalledLanguages(descriptions, ids, paths);

    if (LoadLanguage(m_language, ids, paths))
        return true;

    // A language with a region uses the catalogue of its plain language (fr_CA: fr).
    const int base = BaseLanguageOf(system);
    if (base != wxLANGUAGE_UNKNOWN)
    {
        m_language = base;
        if (LoadLanguage(m_language, ids, paths))
            return true;
    }

    if (system != wxLANGUAGE_ENGLISH && !ids.empty())
    {
        m_language = wxLANGUAGE_ENGLISH;
        if (LoadLanguage(m_language, ids, paths))
            return true;
    }
    if (!ids.empty())
    {
        m_language = ids[0];
        if (LoadLanguage(m_language, ids, paths))
            return true;
    }
    return false;
}

void LocTranslationHelper::GetInstalledLanguages(wxArrayString& descriptions, wxArrayInt& ids,
                                                 wxArrayString& paths)
{
    descriptions.clear();
    ids.clear();
    paths.clear();

    const wxString resources = platform::GetMainBundleResourcesDir();
    if (resources.empty() || !wxDir::Exists(resources))
        return;
    wxDir dir(resources);
    if (!dir.IsOpened())
        return;

    LogFuncSimple simple;
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_DIRS); more; more = dir.GetNext(&name))
    {
        simple.LogSimple(kModule, wxLOG_Info, "wxTranslationHelper: Directory found = \"%s\"", name);
        const wxLanguageInfo* info = wxLocale::FindLanguageInfo(name);
        const wxString path = resources + "/" + name + "/" + m_catalogName + ".mo";
        if (info && wxFileName::FileExists(path))
        {
            descriptions.push_back(info->Description);
            ids.push_back(info->Language);
            paths.push_back(path);
        }
    }
}

bool LocTranslationHelper::LoadLanguage(int language, const wxArrayInt& ids,
                                        const wxArrayString& paths)
{
    for (size_t i = 0; i < ids.size() && i < paths.size(); ++i)
    {
        if (ids[i] != language)
            continue;
        // Only the toolkit's translations for the language: switching the C locale to
        // it would fail with a warning wherever that locale is not generated, and the
        // catalogues do not need it. The toolkit takes over the object.
        m_translations = new wxTranslations();
        wxTranslations::Set(m_translations);
        m_translations->SetLanguage(static_cast<wxLanguage>(language));
        m_translations->AddStdCatalog();

        const wxString prefix = m_searchPath.empty()
                                    ? platform::GetMainBundleResourcesDir()
                                    : wxFileName(m_searchPath).GetPath() + "/locales";
        if (!prefix.empty())
            wxFileTranslationsLoader::AddCatalogLookupPathPrefix(prefix);
        m_translations->AddCatalog(m_catalogName);
        m_catalogPath = paths[i];
        if (m_translations->IsLoaded(m_catalogName))
            return true;
    }
    return false;
}

wxString LocTranslationHelper::GetCatalogDir() const
{
    if (m_catalogPath.empty())
        return wxString();
    return wxFileName(m_catalogPath).GetPath();
}

wxString LocTranslationHelper::GetResourceText(const wxString&) const
{
    return wxString();
}
