/*
 * Gives tests throwaway folders and environment variables, with helpers that read and write whole
 * files. IsolatedEnvironment passes its variable changes through Remember, which keeps the value
 * from before the first change for the destructor to put back. TesselTest creates one in SetUp and
 * drops it in TearDown, so a derived SetUp must call the base version before it uses Env().
 * Environment variables belong to the whole process, so objects that overlap must be destroyed in
 * reverse order.
 */
#include "TestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace tessel_test {
namespace {

const char* const kProxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",   "ALL_PROXY",  "no_proxy",    "NO_PROXY",
                                       "ftp_proxy",   "FTP_PROXY"};

std::string MakeTempRoot()
{
    // Read before the constructor points TMPDIR into the new root; an unset or empty value means
    // /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tessel-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp replaces the X characters in place, so it needs a writable buffer that ends in a
    // null.
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return std::string();
    return buf.data();
}

} // namespace

IsolatedEnvironment::IsolatedEnvironment()
{
    m_root = MakeTempRoot();
    m_home = m_root + "/home";
    for (const char* sub : {"/home", "/config", "/data", "/cache", "/tmp"})
        fs::create_directories(m_root + sub);
    Set("HOME", m_home);
    Set("XDG_CONFIG_HOME", ConfigHome());
    Set("XDG_DATA_HOME", DataHome());
    Set("XDG_CACHE_HOME", m_root + "/cache");
    Set("TMPDIR", TempDir());
    Set("LANG", "C.UTF-8");
    Unset("LC_ALL");
    Unset("LANGUAGE");
    for (const char* name : kProxyVariables)
        Unset(name);
}

IsolatedEnvironment::~IsolatedEnvironment()
{
    for (const auto& entry : m_saved)
    {
        // An empty optional marks a variable that did not exist, which is removed rather than set
        // to an empty text.
        if (entry.second)
            setenv(entry.first.c_str(), entry.second->c_str(), 1);
        else
            unsetenv(entry.first.c_str());
    }
    std::error_code ec;
    if (!m_root.empty())
    {
        // Tests may leave read-only folders behind; make them removable first.
        for (auto it = fs::recursive_directory_iterator(m_root, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        {
            // Symbolic links are left out because changing permissions follows them and could
            // reach outside the root.
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(m_root, ec);
    }
}

void IsolatedEnvironment::Remember(const std::string& name)
{
    // A second save would take the test's own value for the original.
    if (m_saved.count(name))
        return;
    const char* value = std::getenv(name.c_str());
    m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

void IsolatedEnvironment::Set(const std::string& name, const std::string& value)
{
    Remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void IsolatedEnvironment::Unset(const std::string& name)
{
    Remember(name);
    unsetenv(name.c_str());
}

void TesselTest::SetUp()
{
    m_env = std::make_unique<IsolatedEnvironment>();
    ASSERT_FALSE(m_env->Root().empty()) << "could not create a temporary root";
}

void TesselTest::TearDown()
{
    m_env.reset();
}

bool WriteFile(const std::string& path, const std::string& content)
{
    std::error_code ec;
    // The error code is not read: without the folder, opening the file fails and the result is
    // false.
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string, just as an empty file does.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace tessel_test
