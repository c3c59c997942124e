#pragma once

// Writes a recorded take as a 24-bit stereo WAV. The file must not exist yet:
// a take is never written over another file. A failed write leaves no file
// behind and says why, so the caller can keep the take and try again.

#include "recording/InputTakeBuffer.h"

#include <juce_core/juce_core.h>

namespace zibro::recording
{
// Message thread. True when every sample reached the file; otherwise the
// error (when given) holds the user-facing reason.
bool writeTakeAsWav (const juce::File& target, const RecordedTake& take, juce::String* error);
} // namespace zibro::recording
