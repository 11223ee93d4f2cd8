#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Which monitor the Windows sources record, and where desktop duplication
// finds it. Both sources record the primary monitor; the duplication looks
// for the output that shows it across every adapter (a hybrid-GPU laptop
// drives its screens from two), so the evidence never silently shows
// another screen. Plain functions over the lists the system gives.

namespace platform {

// The index of the monitor whose flag says primary; when none does,
// `preferred` if the list is that long, else 0. The list must not be empty.
size_t choosePrimaryMonitor(const std::vector<bool> &primaryFlags, size_t preferred);

// One output of one adapter, as EnumAdapters1/EnumOutputs list them.
struct displayOutput
{
    uint32_t adapter = 0;
    uint32_t output = 0;
    uintptr_t monitor = 0; // DXGI_OUTPUT_DESC.Monitor
    bool attached = false; // DXGI_OUTPUT_DESC.AttachedToDesktop
};

struct outputChoice
{
    bool found = false;
    uint32_t adapter = 0;
    uint32_t output = 0;
};

// The attached output that shows `monitor`, first in adapter order.
outputChoice findOutputOfMonitor(const std::vector<displayOutput> &outputs, uintptr_t monitor);

} // namespace platform
