#include "platform/librarySearch.h"

namespace platform {

// The dynamic loader never searches the program's folder or the current one
// unless the environment or the program's own run path asks for it.
bool hardenLibrarySearch()
{
    return true;
}

} // namespace platform
