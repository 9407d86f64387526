// The Sidecar metadata as the Sidecar step reads it: the XML store over the downloaded
// file, asked for its entries and their values. Every group and entry is walked; an
// entry written into a copy reads back after a save.
#include "FuzzSupport.h"
#include "config/wxXmlFileConfig.h"

#include <wx/uri.h>

#include <memory>

namespace {

std::unique_ptr<wxXmlFileConfig> Open(const std::string& path)
{
    return std::unique_ptr<wxXmlFileConfig>(new wxXmlFileConfig(
        wxString(), wxString(), wxString::FromUTF8(path), wxString(),
        wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE));
}

// Reads every entry below the current group, to a bounded depth.
void Walk(wxXmlFileConfig& cfg, int depth)
{
    if (depth > 8)
        return;
    cfg.GetNumberOfEntries(true);
    cfg.GetNumberOfGroups(true);
    wxString name;
    long index = 0;
    for (bool more = cfg.GetFirstEntry(name, index); more; more = cfg.GetNextEntry(name, index))
    {
        FUZZ_CHECK(cfg.HasEntry(name), std::string(name.utf8_str()));
        wxString text;
        cfg.Read(name, &text);
        long number = 0;
        cfg.Read(name, &number);
        wxMemoryBuffer buffer;
        if (!cfg.Read(name, &buffer))
            FUZZ_CHECK(buffer.GetDataLen() == 0, "a failed binary read leaves nothing");
        wxURI uri;
        uri.Create(text);
    }
    std::vector<wxString> groups;
    for (bool more = cfg.GetFirstGroup(name, index); more; more = cfg.GetNextGroup(name, index))
        groups.push_back(name);
    for (const wxString& group : groups)
    {
        const wxString old = cfg.GetPath();
        cfg.SetPath(group);
        Walk(cfg, depth + 1);
        cfg.SetPath(old.empty() ? wxString("/") : old);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const std::string path = fuzz::TempFolder() + "/sidecar.xml";
    fuzz::WriteBytes(path, data, size);
    {
        std::unique_ptr<wxXmlFileConfig> cfg = Open(path);
        if (!cfg->IsOk())
            return 0;
        for (const char* name : {"url", "download_url", "/sidecar/url", "version", "a/b/c", "/"})
            if (cfg->HasEntry(name))
                cfg->Read(name, wxString());
        Walk(*cfg, 0);

        cfg->SetPath("/");
        const wxString value = wxString::FromUTF8("http://127.0.0.1/caf\xc3\xa9 <&>.zip");
        if (!cfg->Write("/fuzz/written", value) || !cfg->Flush())
            return 0; // refused, nothing cut
    }
    std::unique_ptr<wxXmlFileConfig> again = Open(path);
    FUZZ_CHECK(again->IsOk(), "saved file does not load");
    FUZZ_CHECK(again->Read("/fuzz/written", wxString()) ==
                   wxString::FromUTF8("http://127.0.0.1/caf\xc3\xa9 <&>.zip"),
               "written entry");
    return 0;
}
