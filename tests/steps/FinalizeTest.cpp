// The finalisation step resumed at its state: uninstall information, permissions,
// links, launch agents and preferences, the hand-over to the launch, and the undo.
#include "StepsFixture.h"

#include "config/BootstrapConfig.h"
#include "steps/BootstrapStepFinalize.h"

#include <wx/filefn.h>
#include <wx/xml/xml.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace steps_test {
namespace {

// Holds XML special characters, both kinds of quotes and spaces. It has to come through the
// property list, the login entry and the program start as one argument, unchanged.
const char* const kArguments = "--hidden <&> \"q\" 'x y'";

class Finalize : public StepsTest
{
protected:
    // Lays out an install folder as the earlier steps would leave it, so the finalisation can be
    // resumed without them. The base set-up comes first because the paths used here come from its
    // environment.
    void SetUp() override
    {
        StepsTest::SetUp();
        RealStepsAroundStandIns();
        // The package left the executables without their execute bits.
        Recorder().MakeAppBundle(InstallFolder(), "Tessel Tool.app", "tessel-tool", 0644);
        ASSERT_TRUE(tessel_test::WriteFile(InstallFolder() + "/bin/helper", "#!/bin/sh\n"));
        ASSERT_EQ(chmod((InstallFolder() + "/bin/helper").c_str(), 0644), 0);
        // A link in the package that leads out of the install folder.
        ASSERT_TRUE(tessel_test::WriteFile(Env().Root() + "/outside", "not the installer's"));
        ASSERT_EQ(chmod((Env().Root() + "/outside").c_str(), 0644), 0);
        // If the permission change followed links, it would reach this target. Its mode of 0644 is
        // compared after the run.
        fs::create_symlink(Env().Root() + "/outside", Bundle() + "/Contents/MacOS/outside");
    }

    // The settings shared by most tests, returned by value so that a test can chain further Set
    // calls to change single entries. Link entries read "bundle=link name", and autostart entries
    // read "bundle=arguments". The empty Desktop folder name puts the link directly on the
    // Desktop, whereas the menu link goes into a subfolder. The port "80a" and the empty last
    // application are there as unusable entries.
    static Ini Config()
    {
        Ini ini;
        ini.Set("packages/links", "set_perm_for_apps[0]", "Tessel Tool.app")
            .Set("packages/links", "set_perm_for_apps[1]", "bin/helper")
            .Set("packages/links", "set_start_menu_lnk_folder", "Velmo")
            .Set("packages/links", "set_start_menu_lnk[0]", "Tessel Tool.app=Tessel Tool.app")
            .Set("packages/links", "set_desktop_lnk_folder", "")
            .Set("packages/links", "set_desktop_lnk[0]", "Tessel Tool.app=Tessel Tool")
            .Set("packages/links", "set_autostart_apps[0]", std::string("Tessel Tool.app=\"") + kArguments + "\"")
            .Set("uninstall", "uninstaller_check_ports[0]", "8080")
            .Set("uninstall", "uninstaller_check_ports[1]", "80a")
            .Set("uninstall", "uninstaller_kill_process[0]", "tessel-tool")
            .Set("uninstall", "uninstaller_check_process[0]", "velmo-sidecar")
            .Set("uninstall", "uninstaller_uninst_app[0]", "Velmo Mobile Sidecar.app")
            .Set("uninstall", "uninstaller_uninst_app[1]", "");
        return ini;
    }

    std::string Home() { return Env().Home(); }
    std::string Bundle() { return InstallFolder() + "/Tessel Tool.app"; }
    std::string Executable() { return Bundle() + "/Contents/MacOS/tessel-tool"; }
    // The name comes from the executable, "tessel-tool", and not from the bundle, "Tessel
    // Tool.app". The login entry below uses the same stem.
    std::string Agent() { return Home() + "/Library/LaunchAgents/velmomobile.tessel-tool.plist"; }
    std::string AutostartEntry() { return Env().ConfigHome() + "/autostart/velmomobile.tessel-tool.desktop"; }

    static std::string RecordKey(std::string path)
    {
        std::string key;
        for (char c : path)
            key += c == '/' ? std::string("\\\\") : c == ' ' ? std::string("\\ ") : std::string(1, c);
        return key + "=1";
    }
};

// Permission bits including the set-id and sticky bits, or -1 when the file cannot be read. It
// uses stat, so for a link it gives the mode of the target.
int Mode(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Reads an agent file with a real XML parser, so escaped characters come back as plain text and a
// malformed file gives an empty list. The label is handed back through the second parameter, which
// stays as it was when the file has none.
std::vector<std::string> ProgramArguments(const std::string& plist, std::string& label)
{
    std::vector<std::string> arguments;
    wxXmlDocument doc;
    if (!doc.Load(plist))
        return arguments;
    // The first child of the root may be text or a comment, so the walk goes on to the first
    // element, the dict.
    wxXmlNode* dict = doc.GetRoot()->GetChildren();
    while (dict && dict->GetType() != wxXML_ELEMENT_NODE)
        dict = dict->GetNext();
    // A property list pairs a key with the element after it, so the last key seen tells what a
    // string or an array means.
    std::string lastKey;
    for (wxXmlNode* n = dict ? dict->GetChildren() : nullptr; n; n = n->GetNext())
    {
        if (n->GetName() == "key")
            lastKey = n->GetNodeContent().ToStdString();
        else if (n->GetName() == "string" && lastKey == "Label")
            label = n->GetNodeContent().ToStdString();
        else if (n->GetName() == "array" && lastKey == "ProgramArguments")
            for (wxXmlNode* s = n->GetChildren(); s; s = s->GetNext())
                if (s->GetName() == "string")
                    arguments.push_back(s->GetNodeContent().utf8_str().data());
    }
    return arguments;
}

// Returns the command of the first line that begins with "Exec=", without those five characters,
// or an empty string when there is none. The search is anchored at position 0, so "TryExec=" does
// not match.
std::string ExecOf(const std::string& entry)
{
    std::istringstream in(tessel_test::ReadFile(entry));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Exec=", 0) == 0)
            return line.substr(5);
    return std::string();
}

TEST_F(Finalize, InstallsLinksAgentsAndPreferencesThenLaunches)
{
    LoadConfig(Config());
    // Plants saved progress, so the chain starts at the finalisation. The installed flag steers
    // the run: 1 lets both the finalisation and the launch succeed, 2 makes the launch fail
    // afterwards, and 0 or -1 stops the finalisation itself.
    SaveResumePoint(STATE_INSTALL_SC, STATE_FINALIZE, 1, InstallFolder());
    // Must exist before RunChain: the success dialog is modal and would otherwise wait for a user.
    tessel_test::ModalDialogAnswerer answerer(wxID_CLOSE);
    RunChain();
    EXPECT_EQ(m_runStatus, BootstrapEvent::DONE);

    ASSERT_EQ(answerer.Records().size(), 1u);
    EXPECT_EQ(answerer.Records()[0].caption, "Tessel Installer");
    EXPECT_NE(answerer.Records()[0].text.find("Installation successfull."), std::string::npos);
    EXPECT_EQ(answerer.Records()[0].buttons, std::vector<std::string>{"Close"});

    // Executable, never writable by anyone but the owner.
    for (const std::string& file : {Executable(), InstallFolder() + "/bin/helper"})
    {
        // Execute bits for owner, group and others, on the bundle's executable and on the plain
        // file, which both started at 0644.
        EXPECT_EQ(Mode(file) & 0111, 0111) << file;
        // Also catches a missing file: Mode then gives -1, which has every bit set and would pass
        // the line above, but not this one.
        EXPECT_EQ(Mode(file) & 0022, 0) << file;
    }
    // The target of the link that leads out of the install folder keeps its mode.
    EXPECT_EQ(Mode(Env().Root() + "/outside"), 0644);

    const std::string appLink = Home() + "/Applications/Velmo/Tessel Tool.app";
    const std::string desktopLink = Home() + "/Desktop/Tessel Tool";
    for (const std::string& link : {appLink, desktopLink})
    {
        ASSERT_TRUE(IsSymlink(link)) << link;
        // The link holds the absolute path of the bundle, so it works from either folder.
        EXPECT_EQ(fs::read_symlink(link).string(), Bundle());
    }

    // The agent: a well-formed list whose one argument is the whole text, and the
    // login entry that runs the same vector.
    std::string label;
    EXPECT_EQ(ProgramArguments(Agent(), label), (std::vector<std::string>{Executable(), kArguments}));
    EXPECT_EQ(label, "velmomobile.tessel-tool");
    std::vector<std::string> exec;
    // The login entry is split back into a vector before comparing, so the test depends on what
    // would be run and not on the style of quoting.
    ASSERT_TRUE(ParseDesktopExec(ExecOf(AutostartEntry()), exec)) << ExecOf(AutostartEntry());
    EXPECT_EQ(exec, (std::vector<std::string>{Executable(), kArguments}));

    // Started once at load, once by the launch step.
    const std::vector<Launch> launches = Recorder().WaitForLaunches(2);
    ASSERT_EQ(launches.size(), 2u);
    // The two starts are told apart by their arguments. The agent's start gets the whole text as a
    // single argument, spaces and quotes included, and the other start gets none.
    EXPECT_EQ(launches[0].argc, 0);
    EXPECT_EQ(launches[1].argc, 1);
    EXPECT_EQ(launches[1].args, std::string("[") + kArguments + "]");

    wxString path;
    long flag = 0;
    EXPECT_TRUE(BootstrapConfig::GetRegistryKeyValue("InstallPath", "", path));
    EXPECT_EQ(path.ToStdString(), InstallFolder());
    EXPECT_TRUE(BootstrapConfig::GetRegistryKeyValue("Installed", "", flag));
    EXPECT_EQ(flag, 1);
    // The context keeps the path of the preferences file, so that a later undo can find it.
    EXPECT_EQ(m_context->GetInstallPackageRegistryPath().ToStdString(), PreferencesFile());

    const std::string record = InstallRecord();
    // Whatever the step creates outside the install folder has to be listed in the record,
    // including the agent, the login entry and the preferences.
    for (const std::string& file : {appLink, desktopLink, Agent(), AutostartEntry(), PreferencesFile()})
        EXPECT_NE(record.find(RecordKey(file)), std::string::npos) << file << "\n" << record;
    EXPECT_NE(record.find(RecordKey(Home() + "/Applications/Velmo")), std::string::npos) << record;
    // The subfolder made for the links is listed, but the Applications folder that holds it is
    // not.
    EXPECT_EQ(record.find(RecordKey(Home() + "/Applications") + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find("8080=1"), std::string::npos);
    // An entry that is not a whole number is left out, and the valid port beside it is still
    // recorded.
    EXPECT_EQ(record.find("80a"), std::string::npos);
    for (const char* entry : {"tessel-tool=1", "velmo-sidecar=1", "Velmo\\ Mobile\\ Sidecar.app=1"})
        EXPECT_NE(record.find(entry), std::string::npos) << entry << "\n" << record;
    EXPECT_NE(record.find("[InstallPath]"), std::string::npos) << record;
}

// The launch step fails (installed flag 2), so the engine undoes the finalisation.
TEST_F(Finalize, UndoRemovesEverythingItMadeAndNothingElse)
{
    LoadConfig(Config());
    // The user's own Desktop, with a file where a link should go.
    ASSERT_TRUE(tessel_test::WriteFile(Home() + "/Desktop/Tessel Tool", "mine"));
    SaveResumePoint(STATE_INSTALL_SC, STATE_FINALIZE, 2, InstallFolder());
    tessel_test::ModalDialogAnswerer answerer(wxID_CLOSE);
    RunChain();
    EXPECT_EQ(m_runStatus, BootstrapEvent::STEP_EXECUTION_ERROR);
    // The agent's program was started before the launch step failed. Waiting for it keeps that
    // process from still running while the files are checked.
    Recorder().WaitForLaunches(1);

    // symlink does not replace an existing file; it fails with EEXIST, number 17. The step logs
    // this and goes on, so the user's file is left as it was.
    EXPECT_TRUE(LogContains("::symlink returned: 17 - File exists"));
    EXPECT_TRUE(LogContains("Couldn't create symlink from: '" + Bundle() + "' to '" + Home() + "/Desktop/Tessel Tool'"));
    EXPECT_TRUE(LogContains("Couldnt' create symlink for: " + Bundle() + " "));

    // Whole folders are expected to be gone, not just the files in them: they did not exist before
    // the run, so they count as made by the step.
    for (const std::string& gone : {Home() + "/Applications", Home() + "/Library", Env().ConfigHome() + "/autostart",
                                    PreferencesFile()})
        EXPECT_FALSE(Exists(gone)) << gone;
    // The Desktop was there before, with the user's file in it, so both stay.
    EXPECT_EQ(tessel_test::ReadFile(Home() + "/Desktop/Tessel Tool"), "mine");
    // The undo of this step covers what it added around the install folder, not the installed
    // files themselves.
    EXPECT_TRUE(fs::exists(Executable()));
    EXPECT_TRUE(fs::exists(InstallFolder() + "/bin/helper"));
    EXPECT_TRUE(LogContains("Removing registry path: " + PreferencesFile()));
}

// Files that already stand at the step's own paths must come back with their old content and mode
// after the undo, instead of just being deleted.
TEST_F(Finalize, UndoPutsBackTheUsersSameNamedFiles)
{
    LoadConfig(Config());
    // A launch agent, a login entry and preferences of the same names are the user's.
    const std::string prefs = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                              "<key>InstallPath</key><string>/earlier</string><key>Theme</key><string>dark</string>"
                              "</dict></plist>\n";
    // The modes are narrower than 0644, so a file written anew with ordinary permissions would be
    // noticed. The preferences hold an "InstallPath" that the step overwrites and a "Theme" it has
    // no part in, and both have to return.
    const struct
    {
        std::string path;
        std::string content;
        int mode;
    } mine[] = {
        {Agent(), "<plist>the user's agent</plist>", 0640},
        {AutostartEntry(), "[Desktop Entry]\nName=mine\n", 0600},
        {PreferencesFile(), prefs, 0600},
    };
    for (const auto& file : mine)
    {
        ASSERT_TRUE(tessel_test::WriteFile(file.path, file.content));
        // Replaces the mode outright, so the result does not depend on the umask under which the
        // file was written.
        fs::permissions(file.path, static_cast<fs::perms>(file.mode));
    }
    SaveResumePoint(STATE_INSTALL_SC, STATE_FINALIZE, 2, InstallFolder());
    tessel_test::ModalDialogAnswerer answerer(wxID_CLOSE);
    RunChain();
    EXPECT_EQ(m_runStatus, BootstrapEvent::STEP_EXECUTION_ERROR);
    Recorder().WaitForLaunches(1);

    for (const auto& file : mine)
    {
        EXPECT_EQ(tessel_test::ReadFile(file.path), file.content) << file.path;
        EXPECT_EQ(Mode(file.path), file.mode) << file.path;
        const fs::path path(file.path);
        // No put-aside copy may stay beside the restored file. For the agent that name would be
        // ".velmomobile.tessel-tool.plist.tessel-kept".
        EXPECT_FALSE(fs::exists(path.parent_path() / ("." + path.filename().string() + ".tessel-kept")));
    }
}

// The user's file where the Applications folder should be: those links are skipped,
// the Desktop links are still made, and the undo leaves the file alone.
TEST_F(Finalize, ApplicationsFolderThatCannotBeMadeStillLeavesTheDesktopLinks)
{
    LoadConfig(Config());
    ASSERT_TRUE(tessel_test::WriteFile(Home() + "/Applications", "a file"));
    // Runs the step without the chain. The same context and the same step object serve both the
    // execution and the undo, so whatever either of them remembers is at hand for the undo.
    BootstrapContext context;
    context.SetApplicationInstalled(1, wxString::FromUTF8(InstallFolder()));
    BootstrapStepFinalize step;
    tessel_test::ModalDialogAnswerer answerer(wxID_CLOSE);
    step.ExecuteStep(&context);
    // A folder that cannot be made does not count as a failure of the step: the success dialog
    // still appears.
    EXPECT_EQ(answerer.Records().size(), 1u);
    EXPECT_TRUE(LogContains("Couldn't create dir"));
    EXPECT_TRUE(IsSymlink(Home() + "/Desktop/Tessel Tool"));
    Recorder().WaitForLaunches(1);

    step.Unexecute(&context);
    EXPECT_EQ(tessel_test::ReadFile(Home() + "/Applications"), "a file");
    // In this test the Desktop folder was made by the step, so it goes together with its link.
    EXPECT_FALSE(Exists(Home() + "/Desktop"));
    EXPECT_FALSE(Exists(PreferencesFile()));
}

// Two states that mean "not installed": flag 0 although a path is saved, and flag -1 without a
// path. Both must fail before anything is created and before the success dialog is shown.
TEST_F(Finalize, WithoutAnInstalledApplicationItFailsWithoutDialog)
{
    struct Case
    {
        int flag;
        bool withPath;
    } cases[] = {{0, true}, {-1, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flag);
        // The fixture lives through both rows, so the count of outcomes starts again from zero for
        // each run.
        m_outcomes = 0;
        LoadConfig(Config());
        SaveResumePoint(STATE_INSTALL_SC, STATE_FINALIZE, c.flag, c.withPath ? InstallFolder() : "");
        // A new answerer for each row, so its list of dialogs starts empty.
        tessel_test::ModalDialogAnswerer answerer(wxID_CLOSE);
        RunChain();
        EXPECT_EQ(m_runStatus, BootstrapEvent::STEP_EXECUTION_ERROR);
        EXPECT_TRUE(answerer.Records().empty());
        EXPECT_TRUE(LogContains("Application is not installed"));
        EXPECT_FALSE(Exists(Home() + "/Applications"));
        EXPECT_FALSE(Exists(PreferencesFile()));
    }
}

TEST_F(Finalize, AutostartEntryWithoutSeparatorGivesAnAgentWithoutArguments)
{
    // Takes the place of the entry that has arguments. Without a "=", the whole text is the bundle
    // name.
    LoadConfig(Config().Set("packages/links", "set_autostart_apps[0]", "Tessel Tool.app"));
    SaveResumePoint(STATE_INSTALL_SC, STATE_FINALIZE, 1, InstallFolder());
    tessel_test::ModalDialogAnswerer answerer(wxID_CLOSE);
    RunChain();
    EXPECT_EQ(m_runStatus, BootstrapEvent::DONE);
    std::string label;
    EXPECT_EQ(ProgramArguments(Agent(), label), std::vector<std::string>{Executable()});
    const std::string text = tessel_test::ReadFile(Agent());
    // The place of the argument stays in the layout as an empty line. An empty string element
    // there would be passed to the program as an extra, empty argument.
    EXPECT_NE(text.find("      <string>" + Executable() + "</string>\n\n    </array>\n"), std::string::npos) << text;
    const std::vector<Launch> launches = Recorder().WaitForLaunches(2);
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].argc, 0);
    EXPECT_EQ(launches[1].argc, 0);
}

// A name with a "/" is not a file of the install folder: it is refused with a log
// line, even where it would reach a bundle, and the other entries are still made.
TEST_F(Finalize, AutostartEntryWithASlashIsRefused)
{
    // A real bundle in a subfolder, so the first entry is refused for its slash and not because
    // nothing is there.
    Recorder().MakeAppBundle(InstallFolder() + "/sub", "Other.app", "other");
    LoadConfig(Config()
                   .Set("packages/links", "set_autostart_apps[0]", "sub/Other.app=\"-x\"")
                   .Set("packages/links", "set_autostart_apps[1]", "../Tessel Tool.app")
                   .Set("packages/links", "set_autostart_apps[2]", "Tessel Tool.app"));
    SaveResumePoint(STATE_INSTALL_SC, STATE_FINALIZE, 1, InstallFolder());
    tessel_test::ModalDialogAnswerer answerer(wxID_CLOSE);
    RunChain();
    EXPECT_EQ(m_runStatus, BootstrapEvent::DONE);
    EXPECT_TRUE(LogContains("Can't obtain application executable path: " + InstallFolder() + "/sub/Other.app"));
    EXPECT_TRUE(LogContains("Can't obtain application executable path: " + InstallFolder() + "/../Tessel Tool.app"));
    EXPECT_FALSE(Exists(Home() + "/Library/LaunchAgents/velmomobile.other.plist"));
    EXPECT_TRUE(Exists(Agent()));
    // One start comes from the remaining agent and one from the launch step; the refused entries
    // add none.
    EXPECT_EQ(Recorder().WaitForLaunches(2).size(), 2u);
}

// Pins the agent file character by character, uneven indentation included, so any change to the
// template has to be made here as well.
TEST_F(Finalize, PropertyListLayout)
{
    // Takes the executable, the name and the argument text in that order. The name gets the prefix
    // "velmomobile." in the label, so "Tool" becomes "velmomobile.Tool".
    const wxString text = BootstrapStepFinalize::BuildAgentPropertyList("/a/Tool", "Tool", "-x");
    EXPECT_EQ(text.ToStdString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "  <dict>\n"
              "    <key>Label</key>\n"
              "    <string>velmomobile.Tool</string>\n"
              "    <key>ProgramArguments</key>\n"
              "    <array>\n"
              "      <string>/a/Tool</string>\n"
              "<string>-x</string>\n"
              "    </array>\n"
              "    <key>ProcessType</key>\n"
              "       <string>Interactive</string>\n"
              "     <key>RunAtLoad</key>\n"
              "    <true/>\n"
              "       <key>KeepAlive</key>\n"
              "    <false/>\n"
              "  </dict>\n"
              "</plist>");
    // Values that would break the document are escaped.
    const wxString escaped = BootstrapStepFinalize::BuildAgentPropertyList("/a/T&<x>", "T'\"", "</string><string>-y");
    EXPECT_NE(escaped.Find("<string>/a/T&amp;&lt;x&gt;</string>"), wxNOT_FOUND);
    EXPECT_NE(escaped.Find("<string>velmomobile.T&apos;&quot;</string>"), wxNOT_FOUND);
    // An argument that contains closing and opening tags remains the text of one element and does
    // not become a second argument.
    EXPECT_NE(escaped.Find("<string>&lt;/string&gt;&lt;string&gt;-y</string>"), wxNOT_FOUND);
}

// A name that a shell would run as a command is only a name here.
TEST_F(Finalize, AgentNamesAreNeverInterpreted)
{
    // Mixes both kinds of quotes with two forms of command substitution, so a shell command line
    // built from it would run a touch whether the name was quoted or not. The file names differ,
    // so a leftover shows which form was run.
    const std::string hostile = "x'$(touch pwned)'\"`touch pwned2`\"";
    Recorder().MakeAppBundle(InstallFolder(), "Hostile.app", hostile);
    LoadConfig(Config());
    const std::string cwd = wxGetCwd().ToStdString();
    // A relative touch would create its file in the working folder, so that is moved to the root
    // of the test environment, where the loop below looks.
    ASSERT_TRUE(wxSetWorkingDirectory(Env().Root()));
    BootstrapStepFinalize step;
    step.AddToAutoStart_Mac(wxString::FromUTF8(InstallFolder() + "/Hostile.app"), "$(touch pwned3)");
    // Looking for the files makes sense once the program has started, because a command in its
    // name or arguments would have been run by then.
    const std::vector<Launch> launches = Recorder().WaitForLaunches(1);
    // Put back before the next assertion, which may leave the test early and would otherwise keep
    // later tests in this folder.
    wxSetWorkingDirectory(cwd);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].args, "[$(touch pwned3)]");
    EXPECT_TRUE(fs::exists(Home() + "/Library/LaunchAgents/velmomobile." + hostile + ".plist"));
    // The home folder is searched too, in case a shell was started there instead of in the working
    // folder.
    for (const char* name : {"pwned", "pwned2", "pwned3"})
    {
        EXPECT_FALSE(fs::exists(Env().Root() + "/" + name));
        EXPECT_FALSE(fs::exists(Home() + "/" + name));
    }
}

// An undo of a step that never wrote its preferences path must not delete a file
// named "null" in the working folder.
TEST_F(Finalize, UndoWithoutPreferencesPathDeletesNothingElse)
{
    LoadConfig(Config());
    const std::string cwd = wxGetCwd().ToStdString();
    // A relative "null" is looked up in the working folder, so the test moves to where it puts its
    // own file of that name.
    ASSERT_TRUE(wxSetWorkingDirectory(Env().Root()));
    ASSERT_TRUE(tessel_test::WriteFile(Env().Root() + "/null", "someone's file"));
    // A fresh context and step with no execution before the undo, so no preferences path has been
    // stored.
    BootstrapContext context;
    BootstrapStepFinalize step;
    step.Unexecute(&context);
    wxSetWorkingDirectory(cwd);
    EXPECT_TRUE(fs::exists(Env().Root() + "/null"));
}

} // namespace
} // namespace steps_test
