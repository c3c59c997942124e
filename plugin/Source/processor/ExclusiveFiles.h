#pragma once

// File steps shared by the processor's writers of rendered audio (export,
// note bounce, consolidation): temporaries are created exclusively under
// unpredictable names, so a name planted in advance (a symlink) is never
// written through, and a finished temporary is moved into place in one step.
// Any thread except the audio thread.

#include <juce_core/juce_core.h>

namespace zibro::processorfiles
{
// 16 hexadecimal digits from the system's random device.
juce::String randomToken();

// A new empty file folder/<prefix><random token><suffix>, created with O_EXCL
// and O_NOFOLLOW; tries fresh names a few times. {} when none could be made.
juce::File createExclusive (const juce::File& folder, const juce::String& prefix, const juce::String& suffix);

// rename(2): replaces target in one step, so it never goes missing.
bool replaceWith (const juce::File& temporary, const juce::File& target);

// Moves temporary to target only when no file of that name exists (never over
// one, even one that appeared a moment ago). False, temporary kept, when the
// name is taken or the move fails; `taken` tells which.
bool moveIntoPlaceIfAbsent (const juce::File& temporary, const juce::File& target, bool* taken = nullptr);

// Flushes the file's data to the disk. False when it cannot be opened or synced.
bool syncToDisk (const juce::File& file);
} // namespace zibro::processorfiles
