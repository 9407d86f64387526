// Property-list files (preferences, launch agents, Info.plist). A loaded file that gets
// one value written and is saved reads back with that value and with every value it
// had before unchanged.
#include "FuzzSupport.h"
#include "platform/PlistDict.h"

namespace {

const char* const kKeys[] = {"InstallPath", "Installed", "CFBundleIdentifier", "Label", "a", "k"};

bool Same(const platform::PlistDict::Value& a, const platform::PlistDict::Value& b)
{
    return a.kind == b.kind && a.text == b.text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const std::string path = fuzz::TempFolder() + "/fuzz.plist";
    fuzz::WriteBytes(path, data, size);

    platform::PlistDict dict;
    if (dict.Load(wxString::FromUTF8(path)) != platform::PlistDict::LoadResult::Loaded)
        return 0;
    platform::PlistDict::Value before[sizeof kKeys / sizeof kKeys[0]];
    for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i)
        before[i] = dict.Get(kKeys[i]);

    const wxString written = wxString::FromUTF8("caf\xc3\xa9 \xe2\x82\xac <&> \"x\"");
    dict.SetString("k", written);
    dict.SetInteger("Installed", 7);
    if (!dict.SaveAtomically(wxString::FromUTF8(path), 0600))
        return 0; // a document that cannot be written whole is refused, not cut

    platform::PlistDict again;
    FUZZ_CHECK(again.Load(wxString::FromUTF8(path)) == platform::PlistDict::LoadResult::Loaded,
               "saved file does not load");
    FUZZ_CHECK(again.Get("k").kind == platform::PlistDict::Kind::String && again.Get("k").text == written,
               "written string");
    FUZZ_CHECK(again.Get("Installed").kind == platform::PlistDict::Kind::Integer &&
                   again.Get("Installed").text == "7",
               "written integer");
    for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i)
    {
        const std::string key = kKeys[i];
        if (key != "k" && key != "Installed")
            FUZZ_CHECK(Same(before[i], again.Get(kKeys[i])), key);
    }
    return 0;
}
