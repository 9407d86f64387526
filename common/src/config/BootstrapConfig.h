#pragma once

#include <wx/string.h>

// The installer's "registry": single values in the user's preferences domains. An
// empty domain is the running application's own (its bundle identifier). Every
// operation takes the key first, then the domain.
class BootstrapConfig
{
public:
    enum ValueKind
    {
        KIND_NUMBER = 0,
        KIND_STRING = 1
    };

    // The stored value as text; empty when missing or of another kind than asked.
    static wxString ReadRegistryValue(const wxString& key, const wxString& domain, int kind);
    static bool GetRegistryKeyValue(const wxString& key, const wxString& domain, wxString& value);
    static bool GetRegistryKeyValue(const wxString& key, const wxString& domain, long& value);

    // True only when the value is on disk.
    static bool WriteRegistryValue(const wxString& key, const wxString& domain,
                                   const wxString& value, int kind);
    static bool SetRegistryKeyValue(const wxString& key, const wxString& domain,
                                    const wxString& value);
    static bool SetRegistryKeyValue(const wxString& key, const wxString& domain, long value);

    // True when the key is gone afterwards.
    static bool DeleteRegistryKey(const wxString& key, const wxString& domain);
    static void RemoveRegistry(const wxString& domain);

    // The property-list file of the domain; empty when the domain is empty and the
    // application has no bundle identifier.
    static wxString GetRegistryPath(const wxString& domain);

private:
    static wxString ResolveDomain(const wxString& domain);
};
