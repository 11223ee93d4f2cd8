#pragma once

// Where the process looks for the libraries it loads by name. Windows looks
// in the program's own folder and the current folder before the system's, so
// a library planted beside a downloaded program would be loaded in place of
// the system's. The program is linked statically; everything it loads by
// name at run time is a system library.
//
// Thread contract: call once, first thing in main, before any other thread
// starts or any library is loaded by name.

namespace platform {

// Windows: only System32 is searched from now on, the current folder never.
// Elsewhere nothing needs changing. False when the system refused.
bool hardenLibrarySearch();

} // namespace platform
