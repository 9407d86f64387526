// The engine saves its run state after every step report and resumes an interrupted
// run from the file at the next start.
#include "EngineFixture.h"

#include <wx/xml/xml.h>

#include <algorithm>
#include <filesystem>


namespace fs = std::filesystem;

namespace {

// One state element of the saved file. Id and status stay text, so they compare directly with what
// the attributes hold.
struct SavedState
{
    std::string id;
    std::string status;
    std::string md5; // PackageMd5Hash as saved, "" when absent
};

struct SavedFile
{
    // Stays false for a missing or malformed file. A file that loads but lacks an attribute has ok
    // set and an empty string in that field.
    bool ok = false;
    std::string lastRunStatus, lastRunState, nextState;
    std::vector<SavedState> states;
};

SavedFile ReadSaved(const std::string& path)
{
    SavedFile file;
    if (!fs::exists(path))
        return file;
    // Silences wxWidgets' own messages about a malformed file until the function returns, so that
    // reading the file here adds nothing to a log the test captures.
    wxLogNull quiet;
    wxXmlDocument doc;
    if (!doc.Load(path) || !doc.GetRoot())
        return file;
    file.ok = true;
    wxXmlNode* root = doc.GetRoot();
    file.lastRunStatus = root->GetAttribute("LastRunStatus").ToStdString();
    file.lastRunState = root->GetAttribute("LastRunState").ToStdString();
    file.nextState = root->GetAttribute("NextState").ToStdString();
    for (wxXmlNode* n = root->GetChildren(); n; n = n->GetNext())
    {
        // Passes over text, comments and other elements, so that only state elements are counted.
        if (n->GetType() != wxXML_ELEMENT_NODE || n->GetName() != "state")
            continue;
        SavedState state{n->GetAttribute("id").ToStdString(), n->GetAttribute("status").ToStdString(), ""};
        for (wxXmlNode* p = n->GetChildren(); p; p = p->GetNext())
            if (p->GetName() == "prop" && p->GetAttribute("name") == "PackageMd5Hash")
                state.md5 = p->GetNodeContent().ToStdString();
        file.states.push_back(state);
    }
    return file;
}

// Keeps file order and duplicates, so comparing the result also shows in which order states were
// saved and that none was saved twice.
std::vector<std::string> Ids(const SavedFile& file)
{
    std::vector<std::string> ids;
    for (const SavedState& s : file.states)
        ids.push_back(s.id);
    return ids;
}

// A file as an earlier run left it: root attributes as given (null for absent) and one
// state per entry, each carrying PackageMd5Hash.
std::string MakeFile(const char* status, const char* state, const char* next,
                     const std::vector<std::pair<int, const char*>>& states)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<bootstrap";
    // Null leaves the attribute out altogether, which is a different case from "-1". Values are
    // inserted without escaping, so callers must pass text that is valid inside XML.
    if (status)
        xml += std::string(" LastRunStatus=\"") + status + "\"";
    if (state)
        xml += std::string(" LastRunState=\"") + state + "\"";
    if (next)
        xml += std::string(" NextState=\"") + next + "\"";
    xml += ">\n";
    // Each state also carries IsApplicationInstalled 0. The unset value is -1, so a step that sees
    // 0 must have got it from the file.
    for (const auto& s : states)
        xml += "    <state id=\"" + std::to_string(s.first) +
               "\" status=\"1\">\n        <object class=\"class\" uniqId=\"1\"/>\n"
               "        <prop name=\"PackageMd5Hash\" type=\"string\">" + s.second +
               "</prop>\n        <prop name=\"IsApplicationInstalled\" type=\"long\">0</prop>\n"
               "    </state>\n";
    return xml + "</bootstrap>\n";
}

// Scripts a chain of steps that record, on starting, the properties and the file they find. Both
// records grow with each run in a test, so a test that looks at the first entry of a later run
// must clear them in between.
class RunStateTest : public EngineTest
{
protected:
    // Every step notes what it saw and leaves a property of its own, so that each
    // report has something to save.
    void ScriptChain(int stopAt = 0)
    {
        // Steps 1 to 8 each name the next one, and the last reports done with no next state. The
        // step given as stopAt makes no report, so the chain halts there; the default 0 matches no
        // step.
        for (int id = STATE_REQS_CHECK; id <= STATE_LAUNCH_APP; ++id)
        {
            Action action;
            action.status = id == STATE_LAUNCH_APP ? STATUS_DONE : STATUS_OK;
            action.next = id == STATE_LAUNCH_APP ? STATE_NONE : id + 1;
            action.reports = id == stopAt ? 0 : 1;
            // The id is copied because the lambda runs long after the loop has ended, when a
            // reference to it would dangle.
            action.work = [this, id](BootstrapContext* context) {
                m_seen.push_back(std::to_string(id) + " md5=" +
                                 context->GetPackageMd5Hash().ToStdString() + " installed=" +
                                 std::to_string(context->GetIsApplicationInstalled()));
                // Read while the step is still at work, so the entry shows what the previous
                // report left and nothing of this step.
                m_onDisk.push_back(ReadSaved(StatusFile()));
                context->SetXmlAddrInfoInst(wxString::Format("step %d", id));
            };
            g_script[id] = action;
        }
    }

    std::vector<std::string> m_seen;
    std::vector<SavedFile> m_onDisk; // the file as each step found it when it started
};

TEST_F(RunStateTest, SavedAfterEveryReportButTheLast)
{
    ScriptChain();
    RunChain();
    ASSERT_EQ(m_onDisk.size(), 8u);
    EXPECT_FALSE(m_onDisk[0].ok) << "a fresh run has no file before the first report";
    // Step id finds what report id - 1 wrote: step 4 reads LastRunState 3, NextState 4 and three
    // states. The index is one lower, since step 1 fills entry 0.
    for (int id = 2; id <= 8; ++id)
    {
        SCOPED_TRACE(id);
        const SavedFile& file = m_onDisk[id - 1];
        ASSERT_TRUE(file.ok);
        EXPECT_EQ(file.lastRunStatus, "4");
        EXPECT_EQ(file.lastRunState, std::to_string(id - 1));
        EXPECT_EQ(file.nextState, std::to_string(id));
        EXPECT_EQ(file.states.size(), static_cast<size_t>(id - 1));
    }
    const SavedFile last = ReadSaved(StatusFile());
    // Step 8's report ends the run without a save, so the file keeps the picture of report 7 and
    // still names 8 as the next state.
    EXPECT_EQ(Ids(last), (Journal{"1", "2", "3", "4", "5", "6", "7"})) << "DONE is not saved";
    EXPECT_EQ(last.lastRunState, "7");
    EXPECT_EQ(last.nextState, "8");
    for (const auto& entry : fs::directory_iterator(fs::path(StatusFile()).parent_path()))
        EXPECT_EQ(entry.path().filename(), "bootstrap.xml") << "no temporary file is left";
}

TEST_F(RunStateTest, ErrorAndCancelReportsAreSavedToo)
{
    for (int status : {static_cast<int>(STATUS_ERROR), static_cast<int>(STATUS_CANCELLED)})
    {
        SCOPED_TRACE(status);
        ResetScript();
        m_outcomes.clear();
        // Both passes use the same path. Removing the file makes the second pass start from
        // nothing instead of from what the first one saved.
        fs::remove(StatusFile());
        ScriptChain();
        // Must follow ScriptChain, which overwrites the entry of every step.
        g_script[3].status = status;
        g_script[3].next = STATE_NONE;
        RunChain();
        const SavedFile file = ReadSaved(StatusFile());
        EXPECT_EQ(Ids(file), (Journal{"1", "2", "3"}));
        EXPECT_EQ(file.states.back().status, std::to_string(status));
        // The failure shows in step 3's own status and in the next state of -1, while the status
        // of the run stays at 4, the same as after a good report.
        EXPECT_EQ(file.lastRunStatus, "4");
        EXPECT_EQ(file.lastRunState, "3");
        EXPECT_EQ(file.nextState, "-1");
    }
}

TEST_F(RunStateTest, ResumesAtTheSavedNextStateWithTheSavedProperties)
{
    // LastRunState selects the state whose properties are restored and NextState the step to start
    // with: here the hash comes from state 2, not state 1, and step 3 runs first.
    ASSERT_TRUE(tessel_test::WriteFile(StatusFile(),
                                       MakeFile("4", "2", "3", {{1, "from-1"}, {2, "from-2"}})));
    ScriptChain();
    RunChain();
    ASSERT_FALSE(m_seen.empty());
    EXPECT_EQ(m_seen[0], "3 md5=from-2 installed=0");
    EXPECT_EQ(tessel_test::StandInJournal({"exec"}).front(), "exec 3");
    EXPECT_EQ(m_outcomes[0].runStatus, BootstrapEvent::DONE);

    // The resumed run's states follow the earlier ones, carrying the restored values on.
    const SavedFile file = ReadSaved(StatusFile());
    EXPECT_EQ(Ids(file), (Journal{"1", "2", "3", "4", "5", "6", "7"}));
    // Index 2 is state 3. No step in this run sets the hash, so its value can only be the one
    // restored from state 2 and saved again.
    EXPECT_EQ(file.states[2].md5, "from-2");
}

TEST_F(RunStateTest, FailedResumedRunUndoesTheInterruptedRunsStepsToo)
{
    // The first run stops in step 4 after steps 1 to 3 left what their undo needs.
    ScriptChain(STATE_INSTALL);
    // The '\0' turns off wxSplit's escape character, so the text is split at the newline alone.
    // The list has two entries and a path with spaces, to show that both survive being saved and
    // read.
    const wxArrayString paths = wxSplit("/a folder/with a file\n/another", '\n', '\0');
    // Replaces the work ScriptChain gave step 2. The list is saved with that step's report, which
    // is where the later undo has to find it.
    g_script[2].work = [&](BootstrapContext* context) { context->SetUndoList("FakeUndo", paths); };
    // Started without waiting for an outcome, since step 4 never reports and none will come.
    StartChain();
    ASSERT_TRUE(m_outcomes.empty());
    m_context.reset(); // the process is gone, the file stays
    ASSERT_NE(tessel_test::ReadFile(StatusFile()).find("NextState=\"4\""), std::string::npos);

    // The resumed run fails in step 6: every step of both runs is undone, backwards,
    // each restored one with what its own run saved.
    ResetScript();
    m_outcomes.clear();
    // Steps 4 and 5 keep the action ResetScript gives them, which the journal below shows moving
    // on to the next step.
    g_script[6] = Action{STATUS_ERROR, STATE_NONE};
    wxArrayString restored;
    // The list is taken only when step 2 is undone as a restored step. It would stay empty
    // otherwise, so the comparison with paths also proves that the flag was set.
    g_script[2].undo = [&](BootstrapContext* context, bool fromFile) {
        if (fromFile)
            restored = context->GetUndoList("FakeUndo");
    };
    RunChain();
    // Step 4 had started but not reported, so it was not in the file: it is executed again rather
    // than restored. The undo begins with step 6, the one that failed.
    EXPECT_EQ(tessel_test::StandInJournal({"restore"}), (Journal{"restore 1", "restore 2", "restore 3"}));
    EXPECT_EQ(tessel_test::StandInJournal({"exec"}), (Journal{"exec 4", "exec 5", "exec 6"}));
    EXPECT_EQ(tessel_test::StandInJournal({"undo"}), (Journal{"undo 6", "undo 5", "undo 4", "undo 3", "undo 2", "undo 1"}));
    EXPECT_EQ(restored, paths);
    EXPECT_EQ(m_outcomes[0].runStatus, BootstrapEvent::STEP_EXECUTION_ERROR);
}

TEST_F(RunStateTest, WhatTheSavedStatusDecides)
{
    // firstSeen is the note of the first step executed: its id, the hash and the installed flag.
    // "null" and -1 mean nothing was restored. With "restart with next", LastRunState 2 and
    // NextState 4 give step 4 the hash of state 2. A LastRunState that is not in the file loses
    // the properties but not the place: the run still starts at step 3. Of two states with one id,
    // the first is used.
    struct Case
    {
        const char* name;
        std::string file;
        std::string firstSeen;
        const char* logLine; // expected in the log, or null
    } cases[] = {
        {"error starts over", MakeFile("3", "2", "3", {{2, "old"}}), "1 md5=null installed=-1",
         "State was ERROR and will be executed from last OK state"},
        {"status missing", MakeFile(nullptr, "2", "3", {{2, "old"}}), "1 md5=null installed=-1",
         "attribute name not found in the root :LastRunStatus"},
        {"restart without next", MakeFile("1", "2", nullptr, {{2, "old"}}),
         "1 md5=null installed=-1", "Wrong state id: '-1' ... state will be not Restored !!"},
        {"restart with next", MakeFile("1", "2", "4", {{2, "old"}}), "4 md5=old installed=0",
         "last known State was RESTART and will be restored from state 4"},
        {"running without next", MakeFile("4", "2", "-1", {{2, "old"}}), "1 md5=null installed=-1",
         nullptr},
        {"done starts over", MakeFile("5", "2", "3", {{2, "old"}}), "1 md5=null installed=-1",
         nullptr},
        {"saved state missing", MakeFile("4", "6", "3", {{2, "old"}}), "3 md5=null installed=-1",
         "Cant find state to restore '6'"},
        {"two states of one id", MakeFile("4", "2", "3", {{2, "first"}, {2, "second"}}),
         "3 md5=first installed=0", nullptr},
    };
    // The cases share one path and one fixture. Each writes its file before the run and clears the
    // records, or m_seen[0] would still be the first case's.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResetScript();
        m_outcomes.clear();
        m_seen.clear();
        ASSERT_TRUE(tessel_test::WriteFile(StatusFile(), c.file));
        // A new capture for each case, so that a line logged in an earlier one cannot satisfy this
        // search.
        tessel_test::ScopedLogCapture capture;
        ScriptChain();
        RunChain();
        ASSERT_FALSE(m_seen.empty());
        EXPECT_EQ(m_seen[0], c.firstSeen);
        if (c.logLine)
        {
            const auto texts = capture.Log().Texts();
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
                return t.find(c.logLine) != std::string::npos;
            })) << c.logLine;
        }
        // Step ids have one digit here, so the first character is the step the run began with, and
        // '1' marks the cases that start over.
        if (c.firstSeen[0] == '1')
        {
            // A run that starts over replaces the old run's states.
            const SavedFile file = ReadSaved(StatusFile());
            EXPECT_EQ(Ids(file), (Journal{"1", "2", "3", "4", "5", "6", "7"}));
            // No step in this chain sets the hash, so any value found here would have leaked from
            // the old file. It also shows that an unset hash is not saved as "null".
            for (const SavedState& s : file.states)
                EXPECT_EQ(s.md5, "") << "state " << s.id;
        }
    }
}

TEST_F(RunStateTest, RestoredNextStateWithoutStepFailsAtOnce)
{
    // The last step is 8, so the saved 9 names none. No step runs, and the outcome is RUNNING with
    // the error flag, not a step error; the application ends its loop on that pair and leaves the
    // exit code alone.
    ASSERT_TRUE(tessel_test::WriteFile(StatusFile(), MakeFile("4", "2", "9", {{2, "old"}})));
    ScriptChain();
    RunChain();
    EXPECT_TRUE(m_seen.empty());
    EXPECT_EQ(m_outcomes[0].runStatus, BootstrapEvent::RUNNING);
    EXPECT_TRUE(m_outcomes[0].error);
}

// A run that is interrupted after starting over must resume with its own values, not
// with those of the run before it.
TEST_F(RunStateTest, ResumeAfterAFreshStartUsesTheNewRunsProperties)
{
    // Status 3 makes the run start over, although the file holds a state 2 with a hash. Step 3 is
    // the one that never reports, so the new run leaves states 1 and 2 and a next state of 3.
    ASSERT_TRUE(tessel_test::WriteFile(StatusFile(), MakeFile("3", "2", "-1", {{2, "old"}})));
    ScriptChain(3);
    // Sets the hash in the very state the resumed run will restore. Had the old state 2 stayed in
    // the file ahead of the new one, the first match would win and "old" would come back.
    g_script[2].work = [](BootstrapContext* context) { context->SetPackageMd5Hash("new"); };
    StartChain();
    EXPECT_EQ(tessel_test::StandInJournal({"exec"}), (Journal{"exec 1", "exec 2", "exec 3"}));
    m_context.reset(); // the process ends while step 3 runs

    ResetScript();
    m_seen.clear();
    ScriptChain();
    RunChain();
    ASSERT_FALSE(m_seen.empty());
    // The installed flag is -1 because the new run never set it. A 0 would have come from the old
    // file.
    EXPECT_EQ(m_seen[0], "3 md5=new installed=-1");
}

TEST_F(RunStateTest, UnreadableFileIsMovedAsideAndTheRunStartsFresh)
{
    // Cut off inside a tag, after a status that would otherwise allow a resume. Nothing is taken
    // from the readable part.
    const std::string garbage = "<bootstrap LastRunStatus=\"4\"><state";
    ASSERT_TRUE(tessel_test::WriteFile(StatusFile(), garbage));
    tessel_test::ScopedLogCapture capture;
    ScriptChain();
    RunChain();

    EXPECT_EQ(m_seen[0], "1 md5=null installed=-1");
    // The contents are kept unchanged beside the old path, which is then free for the new run's
    // file.
    EXPECT_EQ(tessel_test::ReadFile(StatusFile() + ".unreadable"), garbage);
    EXPECT_EQ(Ids(ReadSaved(StatusFile())), (Journal{"1", "2", "3", "4", "5", "6", "7"}))
        << "saving works again";
    const auto texts = capture.Log().Texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find("cannot be read: moved to") != std::string::npos;
    }));
}

TEST_F(RunStateTest, NoFolderForTheFileMeansNoSaving)
{
    // A file where the vendor folder should be.
    ASSERT_TRUE(tessel_test::WriteFile(Env().DataHome() + "/Velmo", "x"));
    tessel_test::ScopedLogCapture capture;
    ScriptChain();
    RunChain();
    EXPECT_EQ(m_outcomes[0].runStatus, BootstrapEvent::DONE) << "the run goes on";
    const auto texts = capture.Log().Texts();
    // One failed save for each of the reports 1 to 7. Report 8 ends the run and is not saved, so
    // the count is 7 and not 8, and a failure does not stop later attempts.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) {
                                return t.find("cant save status to file") != std::string::npos;
                            }),
              7);
    // Neither the clearing nor the engine's destruction may remove the plain file that occupies
    // the folder's name.
    m_context->ClearSavedState(); // nothing to clear, nothing registered
    m_context.reset();
    EXPECT_TRUE(fs::is_regular_file(Env().DataHome() + "/Velmo"));
}

TEST_F(RunStateTest, ClearSavedStateRemovesTheFileAndItsEmptyFolder)
{
    ScriptChain();
    RunChain();
    const fs::path folder = fs::path(StatusFile()).parent_path();
    ASSERT_TRUE(fs::exists(StatusFile()));
    // Removal has two stages: this call deletes the file, and destroying the engine deletes the
    // folders. The checks of the folders must therefore wait for the reset.
    m_context->ClearSavedState();
    EXPECT_FALSE(fs::exists(StatusFile()));
    EXPECT_TRUE(fs::exists(folder)) << "the folder goes with the engine";
    m_context.reset();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(folder.parent_path())) << "the run made the vendor level too";

    // A folder that still holds other files stays.
    ResetScript();
    m_outcomes.clear();
    ScriptChain();
    RunChain();
    // Written after the run, so the folder is one the run created itself and only its contents
    // keep it from being removed.
    ASSERT_TRUE(tessel_test::WriteFile(folder.string() + "/other.txt", "keep"));
    m_context->ClearSavedState();
    m_context.reset();
    EXPECT_FALSE(fs::exists(StatusFile()));
    EXPECT_TRUE(fs::exists(folder.string() + "/other.txt"));

    // An empty vendor folder that was there before the run stays.
    fs::remove_all(folder.parent_path());
    // Only the vendor level is made in advance. The run creates the level below it, and that is
    // the one level it removes.
    fs::create_directories(folder.parent_path());
    ResetScript();
    m_outcomes.clear();
    ScriptChain();
    RunChain();
    m_context->ClearSavedState();
    m_context.reset();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_directory(folder.parent_path()));
}

} // namespace
