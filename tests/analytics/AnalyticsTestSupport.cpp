/*
 * Gives the analytics tests a closed environment and small parsers for what they observe. The
 * fixture points PATH at its own bin folder before each test and resets the endpoint and the OS
 * identity afterwards, ahead of the base tear-down. The free functions split a URL's query or an
 * ini file into names and undecoded values, and write a stub program whose runs can be counted
 * from the lines it appends.
 */
#include "AnalyticsTestSupport.h"

#include "analytics/AnalyticsEndpoint.h"
#include "platform/OsIdentity.h"
#include "platform/ProxyAutoConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

void AnalyticsTest::SetUp()
{
    TesselTest::SetUp();
    m_bin = Env().Root() + "/bin";
    std::filesystem::create_directories(m_bin);
    Env().Set("PATH", m_bin);
    Env().Unset("JAVA_HOME");
    platform::SetPacEvaluatorPath(TESSEL_PAC_EVALUATOR);
}

void AnalyticsTest::TearDown()
{
    analytics::ResetEndpointUrl();
    platform::ResetOsIdentity();
    TesselTest::TearDown();
}

QueryList QueryOf(const std::string& url)
{
    QueryList pairs;
    const size_t mark = url.find('?');
    if (mark == std::string::npos)
        return pairs;
    std::stringstream query(url.substr(mark + 1));
    std::string item;
    while (std::getline(query, item, '&'))
    {
        const size_t eq = item.find('=');
        // Without '=' the npos in eq makes substr take the whole item as the name, with an empty
        // value. Only the first '=' splits, so "a=b=c" gives "a" and "b=c".
        pairs.emplace_back(item.substr(0, eq), eq == std::string::npos ? std::string() : item.substr(eq + 1));
    }
    return pairs;
}

QueryList QueryOf(const wxString& url)
{
    return QueryOf(std::string(url.utf8_str()));
}

std::vector<std::string> NamesOf(const QueryList& query)
{
    std::vector<std::string> names;
    for (const auto& pair : query)
        names.push_back(pair.first);
    return names;
}

std::string ValueOf(const QueryList& query, const std::string& name)
{
    for (const auto& pair : query)
        if (pair.first == name)
            return pair.second;
    return "<missing>";
}

std::map<std::string, std::string> ReadIniEntries(const std::string& path)
{
    std::map<std::string, std::string> entries;
    std::stringstream text(tessel_test::ReadFile(path));
    std::string line;
    while (std::getline(text, line))
    {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            entries[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return entries;
}

void WriteCountingProgram(const std::string& path, int exitCode, const std::string& countFile)
{
    // A failed ASSERT_TRUE leaves only this function, so the calling test carries on.
    ASSERT_TRUE(tessel_test::WriteFile(path, "#!/bin/sh\necho ran >> '" + countFile + "'\nexit " +
                                                 std::to_string(exitCode) + "\n"));
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

size_t CountLines(const std::string& path)
{
    const std::string text = tessel_test::ReadFile(path);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool IsDecimal(const std::string& text)
{
    // The empty check is needed because all_of is true for an empty range.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}
