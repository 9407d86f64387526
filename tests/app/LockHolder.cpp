// Holds the toolkit's single-instance lock of a name until its standard input closes,
// standing in for an installer that is already running.
#include <wx/init.h>
#include <wx/snglinst.h>

#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    wxInitializer init;
    wxSingleInstanceChecker checker;
    if (!checker.Create(wxString::FromUTF8(argv[1])))
        return 3;
    std::puts("locked");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0)
    {
    }
    return 0;
}
