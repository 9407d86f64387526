#pragma once

#include "engine/BootstrapStateBase.h"

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/string.h>

// State 2: downloads the package manifest, chooses the newest suitable package and,
// when verification is on, fetches the package's MD5 file. Runs synchronously.
class BootstrapStepPackageSelect : public BootstrapStateBase
{
public:
    // One "install" entry of the manifest.
    struct InstallPkgInfo
    {
        InstallPkgInfo() : url(wxString()), md5(wxString()), version(0), active(false) {}

        wxString url;
        wxString md5;
        long version;
        bool active;
    };

    BootstrapStepPackageSelect();
    ~BootstrapStepPackageSelect() override;

    int GetStateType() const override;
    void ExecuteStep(BootstrapContext* context) override;
    void Unexecute(BootstrapContext* context) override;

    bool DoProcessConfigXML(const wxString& path);
    bool DoGetMd5Hash();
    void DetectInstallationUrlType();

    const InstallPkgInfo& GetChosenPackage() const { return m_package; }
    void SetTestBuild(bool on) { m_useTestBuild = on; }

    // The MD5 file's name and address for a package URL; empty address when the URL
    // has no file name.
    static wxString Md5FileName(const wxString& packageFileName);
    static wxString Md5Address(const wxString& packageUrl, wxString* fileName = nullptr);

private:
    void Fail(const wxString& text);

    BootstrapContext* m_context;
    bool m_useTestBuild;
    wxFileName m_localXml;
    wxArrayString m_requiredElements;
    bool m_verifyMd5;
    InstallPkgInfo m_package;
};

// Orders entries by version, lowest first.
bool inst_sort_key(const BootstrapStepPackageSelect::InstallPkgInfo& a,
                   const BootstrapStepPackageSelect::InstallPkgInfo& b);
