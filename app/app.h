// app.h — the main sequence (its exit codes are in platform/types.h, below every room).
#pragma once

#include "platform/platform.h"

void InstallBreakHandler();
// MainSequence, the entry the platform calls, is declared in platform/platform.h.
