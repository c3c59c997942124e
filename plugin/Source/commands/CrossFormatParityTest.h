#pragma once

// The format round-trip self-test on the live project: the state document
// (path A), the native project file written to a scratch file and imported
// back into the project (path B), and, on the message thread only, the state
// document restored into a second processor (path C). Returns a plain-text
// report of PASS and FAIL lines. Path B replaces the live project by what the
// file gave back, with one undo step.
//
// Threads: any thread that may wait. Paths A and B (and the counts above
// them) run through hop, which runs them on the message thread, so they never
// meet an edit made there; path C is skipped unless the caller is the
// message thread.

#include "model/Note.h"

#include <juce_core/juce_core.h>

#include <functional>

class ProcessorFacets;

namespace CrossFormatParityTest
{
// Runs work where the project may be edited and waits for it; false when it
// could not run.
using Hop = std::function<bool (const std::function<void()>& work)>;

// An empty hop runs the work on the calling thread.
juce::String runSmokeTest (ProcessorFacets& processor, const Hop& hop = {});

// One line per differing field, "  name: a vs b", in a fixed order; empty
// when the notes agree within 0.001 on their float fields.
juce::String diffNotes (const Sonvale::Note& a, const Sonvale::Note& b);

// A new, empty, hidden ".zibro" file in folder with a name no one can guess,
// readable by this user only, made without following a planted link; {}
// when none could be made.
juce::File createScratchFile (const juce::File& folder);
} // namespace CrossFormatParityTest
