#pragma once

#include "TestEnvironment.h"

#include <wx/string.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// A test whose PATH holds only its own (empty) bin folder and JAVA_HOME unset, so
// the Java probe finds nothing unless the test puts a program there. The hit
// endpoint is reset afterwards.
class AnalyticsTest : public tessel_test::TesselTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::string BinDir() const { return m_bin; }

private:
    std::string m_bin;
};

using QueryList = std::vector<std::pair<std::string, std::string>>;

// The name=value pairs of a URL's query, in order, values as sent (still encoded).
QueryList QueryOf(const std::string& url);
QueryList QueryOf(const wxString& url);
std::vector<std::string> NamesOf(const QueryList& query);
// The value of the first parameter of that name; "<missing>" when there is none.
std::string ValueOf(const QueryList& query, const std::string& name);

// key=value lines of an ini file at its root.
std::map<std::string, std::string> ReadIniEntries(const std::string& path);

// An executable script that appends a line to countFile and exits with exitCode.
void WriteCountingProgram(const std::string& path, int exitCode, const std::string& countFile);
size_t CountLines(const std::string& path);

bool IsDecimal(const std::string& text);

// Readable failure messages for the toolkit's strings.
inline void PrintTo(const wxString& text, std::ostream* os)
{
    *os << '"' << text.utf8_str() << '"';
}
