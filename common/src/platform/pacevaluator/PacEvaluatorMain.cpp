// Evaluates one proxy auto-configuration script for one URL. It runs as a child of the
// installer so that a script that never returns can be killed without taking the
// installer's threads with it.
//
//   tessel-pac-eval <url> <host>
//
// The script comes on standard input; the answer of FindProxyForURL goes to standard
// output. Exit status 0 with an answer, 1 when the script fails, 2 on misuse.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pacparser.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr size_t kMaxScriptSize = 1u << 20;

std::string g_errors;

int CollectError(const char* format, va_list args)
{
    char text[512];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    if (g_errors.size() < 4096)
        g_errors.append(text);
    return length;
}

// The address myIpAddress() reports, taken from the interfaces so that the script
// never makes the evaluator look up the host name.
std::string LocalIpv4Address()
{
    std::string address = "127.0.0.1";
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return address;
    for (ifaddrs* it = list; it; it = it->ifa_next)
    {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || (it->ifa_flags & IFF_LOOPBACK) ||
            !(it->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
        {
            address = text;
            break;
        }
    }
    freeifaddrs(list);
    return address;
}

bool ReadScript(std::string& script)
{
    char piece[16384];
    for (;;)
    {
        const ssize_t got = read(STDIN_FILENO, piece, sizeof piece);
        if (got == 0)
            return true;
        if (got < 0)
            return false;
        script.append(piece, static_cast<size_t>(got));
        if (script.size() > kMaxScriptSize)
            return false;
    }
}

int Evaluate(const char* url, const char* host)
{
    std::string script;
    if (!ReadScript(script))
    {
        std::fputs("The script could not be read or is too large\n", stderr);
        return 1;
    }
    pacparser_set_error_printer(&CollectError);
    bool ok = pacparser_init() != 0;
    std::string answer;
    if (ok)
    {
        const std::string myIp = LocalIpv4Address();
        pacparser_setmyip(myIp.c_str());
        ok = pacparser_parse_pac_string(script.c_str()) != 0;
    }
    if (ok)
    {
        const char* found = pacparser_find_proxy(url, host);
        if (found)
            answer = found;
        else
            ok = false;
    }
    pacparser_cleanup();
    if (!ok)
    {
        std::fputs(g_errors.empty() ? "The script did not give an answer\n" : g_errors.c_str(), stderr);
        return 1;
    }
    std::fputs(answer.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Never outlive the installer, whatever ends it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc != 3)
    {
        std::fputs("usage: tessel-pac-eval <url> <host> (script on standard input)\n", stderr);
        return 2;
    }
    try
    {
        return Evaluate(argv[1], argv[2]);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
    }
    catch (...)
    {
    }
    return 1;
}
