#include "app/startup.h"
#include "platform/librarySearch.h"

int main(int argc, char **argv)
{
    // Before anything is loaded by name: system libraries from the system's
    // folder only.
    platform::hardenLibrarySearch();
    return runApplication(argc, argv);
}
