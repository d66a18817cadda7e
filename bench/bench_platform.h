// bench_platform.h — the benchmark's own small host platform (see bench_platform.cpp).
#pragma once

#include "app/app.h"
#include "image/image.h"

void BenchSetProgramPath(const char* path);  // the path the environment block names
u8* BenchMemory(u16 segment, u16 offset);
