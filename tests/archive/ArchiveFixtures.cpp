/*
 * Runs inline Python scripts for the archive tests and turns a folder tree into a list of strings
 * that can be compared as a whole. The walk adds one entry for each thing it meets and goes down
 * into folders; the list is sorted once at the end, because readdir promises no order.
 */
#include "ArchiveFixtures.h"

#include "TestEnvironment.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace archive_test {

int Python(const std::string& script, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
}

namespace {
void Walk(const std::string& root, const std::string& rel, std::vector<std::string>& out)
{
    DIR* dir = ::opendir((root + rel).c_str());
    if (!dir)
        return;
    while (dirent* e = ::readdir(dir))
    {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string child = rel + "/" + name;
        // lstat does not follow links, so a link is listed with its target and the walk cannot
        // circle through one.
        struct stat st {};
        ::lstat((root + child).c_str(), &st);
        char mode[16];
        std::snprintf(mode, sizeof(mode), "%o", st.st_mode & 07777);
        if (S_ISDIR(st.st_mode))
        {
            // A folder bin with mode 0755 gives "/bin:dir:755".
            out.push_back(child + ":dir:" + mode);
            Walk(root, child, out);
        }
        else if (S_ISLNK(st.st_mode))
        {
            char target[4096] = {};
            ::readlink((root + child).c_str(), target, sizeof(target) - 1);
            out.push_back(child + ":link:" + target);
        }
        else
            out.push_back(child + ":file:" + mode + ":" + tessel_test::ReadFile(root + child));
    }
    ::closedir(dir);
}
} // namespace

std::vector<std::string> Snapshot(const std::string& root)
{
    std::vector<std::string> out;
    Walk(root, "", out);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace archive_test
