/*
 * Hands the process arguments to wxEntry, which creates and runs BootstrapApp.
 */
#include "app/bootstrap.h"

wxIMPLEMENT_APP_NO_MAIN(BootstrapApp);

int main(int argc, char** argv)
{
    return wxEntry(argc, argv);
}
