// The package manifest the package-selection step downloads: which entry it chooses,
// with and without test builds.
#include "FuzzSupport.h"
#include "steps/BootstrapStepPackageSelect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const std::string path = fuzz::TempFolder() + "/installer.xml";
    fuzz::WriteBytes(path, data, size);
    for (bool testBuild : {false, true})
    {
        BootstrapStepPackageSelect step;
        step.SetTestBuild(testBuild);
        if (step.DoProcessConfigXML(wxString::FromUTF8(path)))
        {
            const BootstrapStepPackageSelect::InstallPkgInfo& chosen = step.GetChosenPackage();
            FUZZ_CHECK(testBuild || chosen.active, "a release run chooses an active entry");
            BootstrapStepPackageSelect::Md5Address(chosen.url);
        }
    }
    return 0;
}
