#pragma once

// What the block benchmarks of a processor share: a home of their own, the
// thread's CPU clock, and a project of held notes beside many later ones.

#include "editing/NoteStore.h"
#include "processor/ProcessorFacets.h"
#include "support/TempHome.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

#include <time.h>

namespace zibrobench
{
// HOME and the XDG folders in a temporary folder, the same for the whole run.
inline void useTempHome()
{
    runTempHome();
}

inline double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// heldPerTrack notes on each of the first `tracks` tracks, held from beat 0
// on, then quarter notes from beat 4096 on, round the tracks, until the
// project holds `total`. Gives the notes made.
int addHeldAndLaterNotes (ProcessorFacets& p, int tracks, int heldPerTrack, int total);
} // namespace zibrobench
