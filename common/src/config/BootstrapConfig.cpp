/*
 * Reads, writes and deletes single values in the user's preferences domains through the platform
 * layer. The overloads for text and numbers all pass through ReadRegistryValue and
 * WriteRegistryValue, which exchange values as text and check their kind. The domain is resolved
 * first; when none can be found, reads give empty text, and writes and deletions fail. No state is
 * kept between calls.
 */
#include "config/BootstrapConfig.h"

#include "config/BundleInfo.h"
#include "platform/Preferences.h"

#include <cmath>
#include <limits>

using platform::PlistDict;

wxString BootstrapConfig::ResolveDomain(const wxString& domain)
{
    return domain.empty() ? GetMainBundleIdentifier() : domain;
}

wxString BootstrapConfig::ReadRegistryValue(const wxString& key, const wxString& domain, int kind)
{
    const wxString name = ResolveDomain(domain);
    if (name.empty())
        return wxString();
    const PlistDict::Value value = platform::ReadPreference(name, key);
    if (kind == KIND_STRING)
        return value.kind == PlistDict::Kind::String ? value.text : wxString();
    if (kind != KIND_NUMBER)
        return wxString();

    // Parsing and printing again normalises the text; one that is not a whole decimal number falls
    // through to the empty result.
    if (value.kind == PlistDict::Kind::Integer)
    {
        long long number = 0;
        if (value.text.Strip(wxString::both).ToLongLong(&number, 10))
            return wxString::Format("%lld", number);
    }
    else if (value.kind == PlistDict::Kind::Real)
    {
        // Only a whole number that a long holds converts without loss.
        double number = 0;
        // The upper bound is exclusive because the largest 64-bit long has no exact double and
        // rounds up to 2^63, which the cast could not hold. So 3.0 reads as "3", while 3.5 gives
        // empty text.
        if (value.text.Strip(wxString::both).ToCDouble(&number) && std::isfinite(number) &&
            number == std::trunc(number) &&
            number >= static_cast<double>(std::numeric_limits<long>::min()) &&
            number < static_cast<double>(std::numeric_limits<long>::max()))
            return wxString::Format("%ld", static_cast<long>(number));
    }
    return wxString();
}

bool BootstrapConfig::GetRegistryKeyValue(const wxString& key, const wxString& domain,
                                          wxString& value)
{
    // The output is overwritten even on failure, and a stored empty string counts as missing.
    value = ReadRegistryValue(key, domain, KIND_STRING);
    return !value.empty();
}

bool BootstrapConfig::GetRegistryKeyValue(const wxString& key, const wxString& domain, long& value)
{
    const wxString text = ReadRegistryValue(key, domain, KIND_NUMBER);
    // Parsed into a local first, so the caller's value stays untouched when the result is false.
    long number = 0;
    if (text.empty() || !text.ToLong(&number, 10))
        return false;
    value = number;
    return true;
}

bool BootstrapConfig::WriteRegistryValue(const wxString& key, const wxString& domain,
                                         const wxString& value, int kind)
{
    const wxString name = ResolveDomain(domain);
    if (name.empty())
        return false;
    PlistDict::Value stored;
    stored.text = value;
    if (kind == KIND_STRING)
        stored.kind = PlistDict::Kind::String;
    else if (kind == KIND_NUMBER)
    {
        // Text that is not a decimal number is refused before anything is written; "007" is stored
        // as "7".
        long number = 0;
        if (!value.ToLong(&number, 10))
            return false;
        stored.kind = PlistDict::Kind::Integer;
        stored.text = wxString::Format("%ld", number);
    }
    else
        return true; // nothing to write: every change is on disk already
    return platform::WritePreference(name, key, &stored);
}

bool BootstrapConfig::SetRegistryKeyValue(const wxString& key, const wxString& domain,
                                          const wxString& value)
{
    return WriteRegistryValue(key, domain, value, KIND_STRING);
}

bool BootstrapConfig::SetRegistryKeyValue(const wxString& key, const wxString& domain, long value)
{
    return WriteRegistryValue(key, domain, wxString::Format("%ld", value), KIND_NUMBER);
}

bool BootstrapConfig::DeleteRegistryKey(const wxString& key, const wxString& domain)
{
    const wxString name = ResolveDomain(domain);
    // A null value asks the platform layer to remove the key.
    return !name.empty() && platform::WritePreference(name, key, nullptr);
}

void BootstrapConfig::RemoveRegistry(const wxString&)
{
    // Only takes a suite out of the domain's search list; no value and no file goes.
    // The preferences here have no suites, so there is nothing to do.
}

wxString BootstrapConfig::GetRegistryPath(const wxString& domain)
{
    const wxString name = ResolveDomain(domain);
    return name.empty() ? wxString() : platform::PreferencesFile(name);
}
