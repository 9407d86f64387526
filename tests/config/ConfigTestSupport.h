#pragma once

#include "TestEnvironment.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <string>

// A test with its own bundle folder (pinned as the main bundle) and a fresh
// configuration object on each side of the test.
class ConfigTest : public tessel_test::TesselTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::string BundleRoot() const { return m_bundle; }
    std::string Resources() const { return m_bundle + "/Contents/Resources"; }

    // Writes <resources>/cfg/bootstrap.ini.
    void WriteIni(const std::string& text);
    // Writes the ini and loads it with the given required groups.
    bool LoadIni(const std::string& text, const wxArrayString& required = wxArrayString());

private:
    std::string m_bundle;
};

wxArrayString Groups(std::initializer_list<const char*> names);
