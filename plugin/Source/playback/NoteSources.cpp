// Note sources of the block cycle whose full behaviour is built with their
// own features (DAW playback, the preview transport, ghost notes, live MIDI
// input, note previews). Each does the least the cycle needs until then.

#include "playback/MidiGenerator.h"

#include "processor/SonvaleProcessor.h"

// Audio thread. Schedules nothing yet: timeline notes reach the instruments
// once DAW playback starts and stops voices from the render snapshot.
void MidiGenerator::generateDAWPlaybackMidi (SonvaleProcessor&, double, double, double, double, int, bool, bool, bool,
                                             bool, bool) noexcept
{
}

// Audio thread. The preview transport emits nothing yet.
void MidiGenerator::generatePreviewTransportMidi (SonvaleProcessor&, double, double, int, bool) noexcept {}

// Audio thread. Ghost notes emit nothing yet.
void MidiGenerator::generateGhostPreviewMidi (SonvaleProcessor&, double, double, double, double, int) noexcept {}

// Audio thread. Passes the incoming MIDI through to the output unchanged
// (no channel remapping, no voices, no recording yet).
void MidiGenerator::processIncomingMidi (SonvaleProcessor&, const juce::MidiBuffer& input) noexcept
{
    workingMidi.addEvents (input, 0, -1, 0);
}

// Audio thread. Note previews play nothing yet.
void MidiGenerator::handlePreviewNotes (SonvaleProcessor&) noexcept {}
