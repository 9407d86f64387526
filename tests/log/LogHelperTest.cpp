#include "log/LogHelper.h"
#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <wx/thread.h>

#include <regex>
#include <thread>

using tessel_test::ScopedLogCapture;

namespace {

// The end lines carry a time; replace it so whole lines can be compared.
std::string Timeless(const std::string& line)
{
    return std::regex_replace(line, std::regex("\\(\\d+ ms\\)"), "(T ms)");
}

std::vector<std::string> TimelessTexts(const tessel_test::CapturingLog& log)
{
    std::vector<std::string> out;
    for (const std::string& t : log.Texts())
        out.push_back(Timeless(t));
    return out;
}

TEST(LogFuncTracer, BeginEndAndMessageLinesWithNestingDots)
{
    ScopedLogCapture capture;
    {
        LogFuncTracer outer("Context", wxLOG_Trace, "../src/BootstrapContext", "Run", 202);
        outer.Log("plain %s %s", "a", "b");
        {
            LogFuncTracer inner("Property", wxLOG_Trace, "Save");
            inner.Log(wxLOG_Info, "level %d %s", 5, const_cast<char*>("x"));
        }
        outer.Log(wxLOG_Error, "%s and %s", wxString("still"), wxString("two dots"));
    }
    {
        LogFuncTracer again("Context", wxLOG_Trace, "file.cpp", "Again", 0);
    }
    const std::vector<std::string> expected = {
        "[Context] [../src/BootstrapContext: 202] .. Run -->> begin",
        "[Context] .. Run --> plain a b",
        "[Property] ... Save -->> begin",
        "[Property] ... Save --> level 5 x",
        "[Property] ... Save <<-- end (T ms)",
        "[Context] .. Run --> still and two dots",
        "[Context] [../src/BootstrapContext: 202] .. Run <<-- end (T ms)",
        "[Context] .. Again -->> begin",
        "[Context] .. Again <<-- end (T ms)",
    };
    EXPECT_EQ(TimelessTexts(capture.Log()), expected);
    EXPECT_EQ(log_private::NestingCounter(), 1u);
}

TEST(LogFuncTracer, LevelsAndSourceOperationsAreHandedThrough)
{
    ScopedLogCapture capture;
    {
        LogFuncTracer tracer("M", wxLOG_Trace, "F");
        tracer.Log(wxLOG_Warning, "w");
        tracer.Log("t");
    }
    LogFuncSimple().LogSimple("Mod", wxLOG_Info, "%ld %s", 12L, const_cast<char*>("y"));
    const auto lines = capture.Log().Lines();
    ASSERT_EQ(lines.size(), 5u);
    const std::pair<wxLogLevel, const char*> expected[] = {
        {wxLOG_Trace, "Init"},
        {wxLOG_Warning, "DoTypeLogWchar"},
        {wxLOG_Trace, "DoLogWchar"},
        {wxLOG_Trace, "~LogFuncTracer"},
        {wxLOG_Info, "DoLogSimpleWchar"},
    };
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ(lines[i].level, expected[i].first) << i;
        EXPECT_EQ(lines[i].func, expected[i].second) << i;
    }
    EXPECT_EQ(lines[4].text, "[Mod] > 12 y");
}

TEST(LogFuncSimple, StandAloneLines)
{
    ScopedLogCapture capture;
    LogFuncSimple().LogSimple("", wxLOG_Info, "no module");
    LogFuncSimple().LogSimple(nullptr, wxLOG_Info, "%s", const_cast<char*>("null module"));
    LogFuncSimple().LogSimple("Net", wxLOG_Error, "%s %s %s", wxString("a"), wxString("b"),
                              wxString("c"));
    EXPECT_EQ(capture.Log().Texts(),
              (std::vector<std::string>{"[ ] > no module", "[ ] > null module", "[Net] > a b c"}));
}

TEST(UrlForLog, EveryUrlLosesItsUserInformation)
{
    const struct
    {
        const char* text;
        const char* shown;
    } cases[] = {
        {"https://user:secret@host/a?b=c@d", "https://host/a?b=c@d"},
        {"http://user@host:8080", "http://host:8080"},
        {"from 'http://u:p@a/x' and http://b:c@d/y.", "from 'http://a/x' and http://d/y."},
        {"https://host/path@not-user-info", "https://host/path@not-user-info"},
        {"mail me@example.com, no url", "mail me@example.com, no url"},
        {"http://p%40ss:w@rd@host/x", "http://host/x"},
        {"://@", "://"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlForLog(c.text), c.shown) << c.text;

    // The same for every line written.
    ScopedLogCapture capture;
    LogFuncSimple().LogSimple("Net", wxLOG_Error, "Download %s failed", wxString("https://user:secret@host/p"));
    LogFuncTracer("Net", wxLOG_Info, "Fetch").Log("from %s", "http://user:secret@host/q");
    for (const std::string& line : capture.Log().Texts())
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(capture.Log().Texts().front(), "[Net] > Download https://host/p failed");
}

TEST(LogFuncTracer, DisabledLoggingDropsLinesButKeepsTheCount)
{
    ScopedLogCapture capture;
    {
        wxLogNull off;
        LogFuncTracer hidden("M", wxLOG_Trace, "Hidden");
        LogFuncSimple().LogSimple("M", wxLOG_Error, "hidden too");
        {
            wxLog::EnableLogging(true);
            LogFuncTracer visible("M", wxLOG_Trace, "Visible");
            wxLog::EnableLogging(false);
        }
    }
    EXPECT_EQ(TimelessTexts(capture.Log()),
              (std::vector<std::string>{"[M] ... Visible -->> begin"}));
    EXPECT_EQ(log_private::NestingCounter(), 1u);
}

TEST(LogFuncTracer, LevelAboveTheLogLevelIsDropped)
{
    ScopedLogCapture capture;
    wxLog::SetLogLevel(wxLOG_Info);
    {
        LogFuncTracer tracer("M", wxLOG_Trace, "F");
        tracer.Log(wxLOG_Info, "kept");
    }
    wxLog::SetLogLevel(wxLOG_Max);
    EXPECT_EQ(capture.Log().Texts(), (std::vector<std::string>{"[M] .. F --> kept"}));
}

// The nesting counter is one number for the whole process: a tracer open on one
// thread deepens the dots of a tracer built meanwhile on another.
TEST(LogFuncTracer, CounterIsSharedBetweenThreads)
{
    ScopedLogCapture capture;
    wxSemaphore outerOpen, innerDone;
    std::thread worker([&] {
        wxLog::SetThreadActiveTarget(&capture.Log());
        outerOpen.Wait();
        {
            LogFuncTracer inner("W", wxLOG_Trace, "Worker");
        }
        wxLog::SetThreadActiveTarget(nullptr);
        innerDone.Post();
    });
    {
        LogFuncTracer outer("Main", wxLOG_Trace, "Main");
        outerOpen.Post();
        innerDone.Wait();
    }
    worker.join();
    EXPECT_EQ(TimelessTexts(capture.Log()),
              (std::vector<std::string>{"[Main] .. Main -->> begin", "[W] ... Worker -->> begin",
                                        "[W] ... Worker <<-- end (T ms)",
                                        "[Main] .. Main <<-- end (T ms)"}));

    // Many threads at once: every begin has its end and the counter returns to 1.
    capture.Log().Clear();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            wxLog::SetThreadActiveTarget(&capture.Log());
            for (int i = 0; i < 200; ++i)
            {
                LogFuncTracer a("T", wxLOG_Trace, "A");
                LogFuncTracer b("T", wxLOG_Trace, "B");
            }
            wxLog::SetThreadActiveTarget(nullptr);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(capture.Log().Lines().size(), 8u * 200u * 4u);
    EXPECT_EQ(log_private::NestingCounter(), 1u);
}

} // namespace
