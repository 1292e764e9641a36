// The tables of table.h, filled from Google Benchmark's runs: every benchmark sets the counter
// of frames per iteration, from which the reporter in main.cpp turns each repetition into ns per
// sample frame.
#pragma once

#include "table.h"

#include <benchmark/benchmark.h>

namespace wvbench {

// Sets the counter from which the table reads frames per iteration.
void SetFramesPerIteration(benchmark::State& state, double frames);

} // namespace wvbench
