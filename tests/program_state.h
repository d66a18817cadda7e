// program_state.h — a fresh virtual PC and the program's state zero-filled, as the start-up
// code leaves it: the one way tests and benchmarks start a routine from a clean slate.
#pragma once

#include "platform/platform.h"
#include "platform/sim/sim.h"

namespace program_state {

inline void Fresh() {
    sim::Reset();
    sim::ClearProgramState();
}

}  // namespace program_state
