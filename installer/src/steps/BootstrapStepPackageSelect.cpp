/*
 * Decides which package the installer will download. ExecuteStep fetches an XML list of packages
 * into a temporary folder, DoProcessConfigXML picks one entry from it into m_package, and, when
 * verification is switched on, DoGetMd5Hash fetches the checksum file whose address is derived
 * from the package's. Only after all of this has worked are the address and checksum handed to the
 * context and the download state requested. Each failure goes through Fail, which ends the run
 * with an error.
 */
#include "steps/BootstrapStepPackageSelect.h"

#include "config/ApplicationConfig.h"
#include "engine/BootstrapContext.h"
#include "base/CommonSingleton.h"
#include "files/FileHelpers.h"
#include "log/LogHelper.h"
#include "engine/StateFactory.h"
#include "steps/StepHelpers.h"
#include "connection/ConnectionManager.h"
#include "platform/UserFolders.h"

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/uri.h>
#include <wx/wfstream.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <vector>

namespace {

const char* const kModule = "StepPackageSelect";
const long kErrorStyle = wxICON_ERROR | wxCLOSE | wxCENTRE;

StateCreatorImpl<BootstrapStepPackageSelect> s_creator(STATE_PACKAGE_SELECT);

// Looks at the first child node only, so an element that begins with a comment or a nested element
// yields an empty text. The text is not trimmed.
wxString ElementText(const wxXmlNode* element)
{
    const wxXmlNode* first = element->GetChildren();
    if (first && (first->GetType() == wxXML_TEXT_NODE || first->GetType() == wxXML_CDATA_SECTION_NODE))
        return first->GetContent();
    return wxString();
}

// Tests presence alone: an empty element counts as found, which is why DoProcessConfigXML checks
// the texts again.
bool HasChildElement(const wxXmlNode* node, const wxString& name)
{
    for (const wxXmlNode* child = node->GetChildren(); child; child = child->GetNext())
        if (child->GetType() == wxXML_ELEMENT_NODE && child->GetName() == name)
            return true;
    return false;
}

} // namespace

// Ascending order, so the highest version ends up at the back of the sorted list.
bool inst_sort_key(const BootstrapStepPackageSelect::InstallPkgInfo& a,
                   const BootstrapStepPackageSelect::InstallPkgInfo& b)
{
    return a.version < b.version;
}

// The names added here are the child elements an install entry must have to be considered. md5hash
// is not among them and stays optional.
BootstrapStepPackageSelect::BootstrapStepPackageSelect()
    : m_context(nullptr), m_useTestBuild(false), m_verifyMd5(false)
{
    m_requiredElements.Add("version");
    m_requiredElements.Add("url");
    m_requiredElements.Add("active");
}

BootstrapStepPackageSelect::~BootstrapStepPackageSelect()
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "~BootstrapStepPackageSelect");
}

int BootstrapStepPackageSelect::GetStateType() const
{
    return STATE_PACKAGE_SELECT;
}

// Needs m_context to be set. It does not stop the caller, which has to return right after it; an
// empty text ends the step without a message.
void BootstrapStepPackageSelect::Fail(const wxString& text)
{
    if (!text.empty())
        step_helpers::ShowPlainMessage(text, kErrorStyle);
    ReturnStatus(m_context, STATE_PACKAGE_SELECT, STATE_NONE, STATUS_ERROR);
}

void BootstrapStepPackageSelect::ExecuteStep(BootstrapContext* context)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, __FILE__, "ExecuteStep", __LINE__);
    m_context = context;
    m_verifyMd5 = ApplicationConfig::ReadBool("verify_md5", "/bootstrap/");

    const wxString xmlUrl = context->GetXmlAddrInfoInst();
    // The literal text "null" is treated like a missing address.
    if (xmlUrl.empty() || xmlUrl == "null")
    {
        tracer.Log(wxLOG_Error, "Couldnt get xml address path");
        Fail(wxString());
        return;
    }

    const wxFileName folder = context->GetTempFolder("tessel_installer_tmp_dwn_pkg", true);
    const wxString downloadFailed =
        wxGetTranslation("Error occured during download.\n\nCan't download installation configuration "
                         "file.\nInstallation aborted.");
    if (!folder.IsOk())
    {
        Fail(downloadFailed);
        return;
    }
    // Kept in a member so that Unexecute can find the file if the step ends before deleting it.
    m_localXml = wxFileName(folder.GetPath(),
                            step_helpers::UrlFileName(xmlUrl, "velmo_norvel_tessel_tool_install.xml"));

    ConnectionManager* manager = CommonSingleton<ConnectionManager>::Instance();
    if (!manager || manager->DownloadFileSync(xmlUrl, m_localXml.GetFullPath()) != CM_OK)
    {
        Fail(downloadFailed);
        return;
    }

    m_useTestBuild = ApplicationConfig::ReadBool("tl_use_test_build", "/packages/");
    if (!DoProcessConfigXML(m_localXml.GetFullPath()))
    {
        Fail(wxGetTranslation("Cannot download installation metadata.\n\nCorrupted installation "
                              "configuration file.\nInstallation aborted."));
        return;
    }
    // The choice is in m_package by now. When parsing fails this line is not reached, and the file
    // is left for Unexecute.
    wxRemoveFile(m_localXml.GetFullPath());

    if (m_verifyMd5 && !DoGetMd5Hash())
    {
        Fail(wxGetTranslation("Cannot download installation verification file.\n\nCorrupted "
                              "installation configuration file.\nInstallation aborted."));
        return;
    }

    // Set only once the checks above have passed, so a failed step does not leave a new package
    // address in the context.
    context->SetPackageInstallNetAddr(m_package.url);
    if (m_verifyMd5)
        context->SetPackageMd5Hash(m_package.md5);
    DetectInstallationUrlType();
    ReturnStatus(context, STATE_PACKAGE_SELECT, STATE_DOWNLOAD, STATUS_OK);
}

void BootstrapStepPackageSelect::Unexecute(BootstrapContext* context)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "Unexecute");
    m_context = context;
    // m_localXml is still invalid if ExecuteStep never got as far as naming the file, and then
    // nothing is deleted.
    if (m_localXml.IsOk() && m_localXml.FileExists())
        wxRemoveFile(m_localXml.GetFullPath());
}

// Returns true only with a chosen package in m_package. Entries that are incomplete or for another
// platform are passed over without failing the whole file; a list with no usable entry fails.
bool BootstrapStepPackageSelect::DoProcessConfigXML(const wxString& path)
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, __FILE__, "DoProcessConfigXML", __LINE__);
    // Clears an earlier choice, so a failed call can't leave an old package behind.
    m_package = InstallPkgInfo();

    wxFFileInputStream input(path, "rb");
    if (!input.IsOk())
    {
        tracer.Log(wxLOG_Error, "Cant open xml file: %s", path);
        return false;
    }
    wxXmlDocument document;
    if (!document.Load(input, "UTF-8", wxXMLDOC_NONE) || !document.GetRoot())
    {
        tracer.Log(wxLOG_Error, "The downloaded XML file cannot be loaded.");
        return false;
    }
    const wxXmlNode* root = document.GetRoot();
    if (root->GetName() != "installer")
    {
        tracer.Log(wxLOG_Error, "Drix Update fails! Wrong XML file format.");
        return false;
    }

    const wxString platform = "osx";
    std::vector<InstallPkgInfo> entries;
    for (const wxXmlNode* node = root->GetChildren(); node; node = node->GetNext())
    {
        if (node->GetType() != wxXML_ELEMENT_NODE || node->GetName() != "install")
            continue;
        bool complete = true;
        for (const wxString& name : m_requiredElements)
            complete = complete && HasChildElement(node, name);
        const wxString entryPlatform = node->GetAttribute("platform");
        // The attribute is compared in lower case, so "OSX" matches too. An entry without the
        // attribute is skipped, not taken as fitting every platform.
        if (!complete || entryPlatform.empty() || entryPlatform.Lower() != platform)
            continue;

        InstallPkgInfo entry;
        // Tells a parsed version from an element that is present but empty, which the
        // required-elements check lets through.
        bool hasVersion = false;
        bool dropped = false;
        // If an element is repeated, its last non-empty text wins. The loop stops as soon as a
        // version can't be read.
        for (const wxXmlNode* child = node->GetChildren(); child && !dropped; child = child->GetNext())
        {
            if (child->GetType() != wxXML_ELEMENT_NODE)
                continue;
            const wxString text = ElementText(child);
            if (text.empty())
                continue;
            if (child->GetName() == "version")
            {
                // The whole text must be a decimal integer: "12" is accepted, while "1.2" drops
                // the entry.
                dropped = !text.ToLong(&entry.version, 10);
                hasVersion = !dropped;
            }
            else if (child->GetName() == "url")
                entry.url = text;
            else if (child->GetName() == "md5hash")
                entry.md5 = text;
            else if (child->GetName() == "active")
                entry.active = text.Lower() == "true";
        }
        // An entry without a version text cannot be ordered against the others, and
        // one without a url text cannot be fetched: neither may win over valid ones.
        if (!dropped && hasVersion && !entry.url.empty())
            entries.push_back(entry);
    }
    if (entries.empty())
        return false;

    // Entries of equal version keep their file order. As both choices below start from the back,
    // the later one in the file is preferred.
    std::stable_sort(entries.begin(), entries.end(), inst_sort_key);
    bool chosen = false;
    // A test build takes the highest version whether or not it is active. With versions 3
    // (active), 7 (inactive) and 5 (active), it gets 7, while the normal search passes over 7 and
    // takes 5.
    if (m_useTestBuild)
    {
        m_package = entries.back();
        chosen = true;
    }
    else
    {
        for (auto it = entries.rbegin(); it != entries.rend() && !chosen; ++it)
            if (it->active)
            {
                m_package = *it;
                chosen = true;
            }
    }
    // Without an active entry chosen is still false here, and ExecuteStep reports the file as
    // corrupted.
    tracer.Log(wxLOG_Info, "Choosed package to download: %s", m_package.url);
    return chosen;
}

// Keeps only the ASCII digits of the name, wherever they stand: tool_4.2.10.dmg becomes
// osx_4210.md5. Digits in the extension count as well, and a name without digits gives osx_.md5.
wxString BootstrapStepPackageSelect::Md5FileName(const wxString& packageFileName)
{
    wxString name = "osx_";
    for (wxUniChar c : packageFileName)
        if (c >= '0' && c <= '9')
            name += c;
    return name + ".md5";
}

// Builds the checksum address by exchanging the last part of the package's path and keeping
// scheme, server, port, query and fragment. Returns an empty string, with fileName untouched, when
// the package address has no file name.
wxString BootstrapStepPackageSelect::Md5Address(const wxString& packageUrl, wxString* fileName)
{
    const wxURI uri(packageUrl);
    const wxString packageName = step_helpers::UrlFileName(packageUrl);
    if (packageName.empty())
        return wxString();
    const wxString md5Name = Md5FileName(packageName);
    if (fileName)
        *fileName = md5Name;

    wxString address;
    if (uri.HasScheme())
        address << uri.GetScheme() << ":";
    if (uri.HasServer())
    {
        address << "//" << uri.GetServer();
        if (uri.HasPort())
            address << ":" << uri.GetPort();
    }
    // The search runs from the end. In /a/b/tool_1.2.zip the last slash is at 4, so /a/b is kept
    // and the slash comes back with the new name: /a/b/osx_12.md5.
    const wxString path = uri.GetPath();
    const int slash = path.Find('/', true);
    if (slash == 0)
        address << "/";
    else if (slash > 0)
        address << path.Left(slash);
    address << "/" << md5Name;
    if (uri.HasQuery())
        address << "?" << uri.GetQuery();
    if (uri.HasFragment())
        address << "#" << uri.GetFragment();
    return address;
}

// Downloads the checksum to a temporary file and reads it into m_package.md5. Needs the url that
// DoProcessConfigXML chose.
bool BootstrapStepPackageSelect::DoGetMd5Hash()
{
    LogFuncTracer tracer(kModule, wxLOG_Trace, "DoGetMd5Hash");
    if (m_package.url.empty())
        return false;

    wxString md5Name;
    const wxString address = Md5Address(m_package.url, &md5Name);
    if (address.empty())
    {
        tracer.Log(wxLOG_Error, "Installation path of Kvt package is empty");
        return false;
    }
    wxURI check;
    if (!check.Create(address))
    {
        tracer.Log(wxLOG_Error, "Invalid url for MD5: %s", address);
        return false;
    }

    // A unique name in our private temporary folder, never in the shared one.
    const wxString root = platform::GetPrivateTempRoot();
    // CreateTempFileName also creates the file, so the paths below have to delete it, including
    // the one for a failed download. Without a private root the name stays empty and the method
    // gives up, instead of building a path from md5Name alone.
    const wxString local = root.empty() ? wxString() : wxFileName::CreateTempFileName(root + "/" + md5Name);
    if (local.empty())
    {
        tracer.Log(wxLOG_Error, "Could not download MD5 from %s", address);
        return false;
    }
    tracer.Log(wxLOG_Info, "Downloading MD5 checksum from: '%s'\n\tto: '%s'", address, local);

    ConnectionManager* manager = CommonSingleton<ConnectionManager>::Instance();
    if (!manager || manager->DownloadFileSync(address, local) != CM_OK)
    {
        tracer.Log(wxLOG_Error, "Could not download MD5 from %s", address);
        wxRemoveFile(local);
        return false;
    }
    // Replaces any md5hash text taken from the XML. The content is stored as read, and an empty
    // result counts as a failure.
    m_package.md5 = ReadTextFile(local);
    wxRemoveFile(local);
    if (m_package.md5.empty())
    {
        tracer.Log(wxLOG_Error, "Cannot read MD5 file %s", local);
        return false;
    }
    return true;
}

// Records the scheme of the chosen address in the context. An address without a scheme is noted as
// "unknown"; one with a scheme other than the two tested leaves the stored type as it was.
void BootstrapStepPackageSelect::DetectInstallationUrlType()
{
    LogFuncSimple log;
    const wxURI uri(m_package.url);
    if (!uri.HasScheme())
    {
        log.LogSimple(kModule, wxLOG_Warning, "Cannot determine installation url: '%s'", m_package.url);
        if (m_context)
            m_context->SetInstallationUrlType("unknown");
        return;
    }
    // Lower case makes the comparison work for addresses written with HTTP or HTTPS in capitals.
    const wxString scheme = uri.GetScheme().Lower();
    if (scheme == "http")
    {
        log.LogSimple(kModule, wxLOG_Info, "Using HTTP installation url");
        if (m_context)
            m_context->SetInstallationUrlType("http");
    }
    else if (scheme == "https")
    {
        log.LogSimple(kModule, wxLOG_Info, "Using Secure HTTP installation url");
        if (m_context)
            m_context->SetInstallationUrlType("https");
    }
}
