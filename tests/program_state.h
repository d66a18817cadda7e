// program_state.h — a fresh virtual PC and the program's state zero-filled, as the start-up
// code leaves it: the one way tests and benchmarks start a routine from a clean slate.
#pragma once

#include <cstring>

#include "platform/platform.h"
#include "platform/sim/sim.h"

// The program's state, gathered by the linker into one section; weak, so that a test program
// without state links too.
extern "C" __attribute__((weak)) u8 __start_selfdisk_state[];
extern "C" __attribute__((weak)) u8 __stop_selfdisk_state[];

namespace program_state {

inline void Fresh() {
    sim::Reset();
    if (__start_selfdisk_state && __stop_selfdisk_state)
        std::memset(__start_selfdisk_state, 0, __stop_selfdisk_state - __start_selfdisk_state);
}

}  // namespace program_state
