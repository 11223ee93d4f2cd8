#include "platform/librarySearch.h"
#include "platform/win/winSupport.h"

namespace platform {

bool hardenLibrarySearch()
{
    // Takes the current folder out of the search of LoadLibrary as well as
    // of the older search order that SetDefaultDllDirectories replaces.
    SetDllDirectoryW(L"");
    return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}

} // namespace platform
