#pragma once

// File steps shared by the processor's writers of rendered audio (export,
// note bounce, consolidation): a finished temporary (made by
// safeio::createTemporaryBeside) is moved into place in one step.
// Any thread except the audio thread.

#include <juce_core/juce_core.h>

namespace zibro::processorfiles
{
// rename(2): replaces target in one step, so it never goes missing.
bool replaceWith (const juce::File& temporary, const juce::File& target);

// Moves temporary to target only when no file of that name exists (never over
// one, even one that appeared a moment ago). False, temporary kept, when the
// name is taken or the move fails; `taken` tells which.
bool moveIntoPlaceIfAbsent (const juce::File& temporary, const juce::File& target, bool* taken = nullptr);

// Flushes the file's data to the disk. False when it cannot be opened or synced.
bool syncToDisk (const juce::File& file);
} // namespace zibro::processorfiles
