// Faults on purpose after installing the crash handler, so a test can check
// the dump it leaves. Usage: crash_helper <dump folder>
#include "core/log.h"

#include <csignal>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    installCrashHandler();
    setLogDir(argv[1]);
    volatile int *nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
