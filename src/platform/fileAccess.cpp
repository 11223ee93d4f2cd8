/*
 * Maps each kind of replaced file to a fixed English phrase; the nothing case and values outside
 * the enum share the final return.
 */
#include "platform/fileAccess.h"

namespace platform {

const char *ownFileReplacedText(ownFileReplaced what)
{
    switch (what) {
    case ownFileReplaced::symbolicLink:
        return "a symbolic link";
    case ownFileReplaced::hardLink:
        return "a hard link to a file with another name";
    case ownFileReplaced::notPlainFile:
        return "not a plain file";
    case ownFileReplaced::nothing:
        break;
    }
    return "the client's own file";
}

} // namespace platform
