/*
 * Builds a temporary application bundle from the source resources, loads its configuration, then
 * shows each dialog kind in turn and reports its layout problems.
 */
#include "LayoutCheck.h"
#include "ShippedDialogs.h"
#include "TestEnvironment.h"
#include "WxTestSupport.h"

#include "config/ApplicationConfig.h"

#include <gtest/gtest.h>

#include <wx/dialog.h>

#include <filesystem>

namespace {

class ShippedLayoutTest : public tessel_test::TesselTest
{
protected:
    void SetUp() override
    {
        TesselTest::SetUp();
        // Drops configuration left by an earlier test, so the load below starts afresh.
        ApplicationConfig::Destroy();
        m_bundle = Env().Root() + "/Tessel Installer.app";
        // This also creates Contents, which the recursive copy needs as an existing parent.
        std::filesystem::create_directories(m_bundle + "/Contents/MacOS");
        std::filesystem::copy(TESSEL_SOURCE_RESOURCES, m_bundle + "/Contents/Resources",
                              std::filesystem::copy_options::recursive);
        // A fatal failure in SetUp makes gtest skip the test body.
        ASSERT_TRUE(LoadShippedConfiguration(m_bundle))
            << ApplicationConfig::GetLastError().utf8_str().data();
    }

    void TearDown() override
    {
        ApplicationConfig::Destroy();
        TesselTest::TearDown();
    }

    std::string m_bundle;
};

} // namespace

// With the shipped look, every dialog kind lays out without clipping or overlaps.
TEST_F(ShippedLayoutTest, EveryDialogKindFitsItsContent)
{
    for (const ShippedDialog& kind : ShippedDialogKinds(m_bundle + "/Contents/Resources"))
    {
        SCOPED_TRACE(kind.name);
        wxDialog* dialog = kind.make();
        dialog->Show();
        // Lets pending size and paint events run before anything is measured.
        tessel_test::PumpEvents(100);
        // ADD_FAILURE does not stop the test, so one run lists the problems of every kind.
        for (const std::string& problem : LayoutProblems(dialog))
            ADD_FAILURE() << problem;
        EXPECT_GE(dialog->GetClientSize().x, 660);
        delete dialog;
    }
}
