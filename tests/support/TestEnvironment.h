#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tessel_test {

// Gives the current process a private HOME, XDG folders and TMPDIR under a fresh
// temporary root, LANG=C.UTF-8 and no proxy variables; restores everything and
// removes the root when destroyed.
class IsolatedEnvironment
{
public:
    IsolatedEnvironment();
    ~IsolatedEnvironment();

    IsolatedEnvironment(const IsolatedEnvironment&) = delete;
    IsolatedEnvironment& operator=(const IsolatedEnvironment&) = delete;

    const std::string& Root() const { return m_root; }
    const std::string& Home() const { return m_home; }
    std::string ConfigHome() const { return m_root + "/config"; }
    std::string DataHome() const { return m_root + "/data"; }
    std::string TempDir() const { return m_root + "/tmp"; }

    // Sets a variable for the life of this object (restored afterwards).
    void Set(const std::string& name, const std::string& value);
    void Unset(const std::string& name);

private:
    void Remember(const std::string& name);

    std::string m_root;
    std::string m_home;
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Base fixture: every test runs in its own IsolatedEnvironment.
class TesselTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    IsolatedEnvironment& Env() { return *m_env; }

private:
    std::unique_ptr<IsolatedEnvironment> m_env;
};

// Writes a file (creating its folders); returns false on failure.
bool WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

} // namespace tessel_test
