#pragma once

#include "engine/BootstrapContext.h"
#include "engine/BootstrapStateBase.h"
#include "ConnectionTestSupport.h"
#include "engine/StepReturnEvent.h"
#include "WxTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace steps_test {

struct Report
{
    int from;
    int next;
    int status;
};

// A step run against a real engine object whose reports the test collects, in a
// bundle of its own with a themed configuration, the loopback server running and
// every log line captured.
class StepTest : public tessel_test::ConnectionTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the themed configuration followed by the given groups.
    bool LoadIni(const std::string& groups);

    // Executes the step and runs the event loop until it has reported once, then a
    // little longer so that a second report would show.
    Report Execute(BootstrapStateBase& step, int timeoutMs = 30000);
    BootstrapContext& Context() { return *m_context; }
    const std::vector<Report>& Reports() const { return m_reports; }

    // Top-level windows still open.
    size_t OpenWindows() const;

    std::string Resources() const { return m_bundle + "/Contents/Resources"; }

private:
    void OnReport(StepReturnEvent& event);

    std::string m_bundle;
    std::unique_ptr<BootstrapContext> m_context;
    std::vector<Report> m_reports;
};

// Whether a captured line holds the text.
bool Logged(tessel_test::ScopedLogCapture& log, const std::string& text);

// Makes a bundle folder (Contents/MacOS/app, Info.plist, a resource file).
std::string MakeBundle(const std::string& path);

// Code-signing identities made once per program with the project's scripts:
// "good" (trusted), "other" (not trusted); the anchors trust "good" only.
class SigningKeys
{
public:
    static SigningKeys& Get();
    bool Make();
    void Remove();
    int Sign(const std::string& bundle, const std::string& identity) const;
    std::string Anchors() const { return m_folder + "/anchors.pem"; }

private:
    std::string m_folder;
};

} // namespace steps_test
