#pragma once

// What the clip editing area asks of the program around it beyond the notes
// model and the notes and links area: undo steps, the track controller lanes
// that clip edits move points between, and the tempo an audio clip's source
// offset follows. The processor implements it; a test can with plain values.
//
// Threads: the message thread, as the area's calls.

#include "model/MidiCCAutomation.h"

#include <juce_core/juce_core.h>

class ClipEditingHooks
{
public:
    virtual ~ClipEditingHooks() = default;

    // One undo step, taken before an edit; takes the note lock itself.
    virtual void saveUndoState (const juce::String& description) = 0;
    // The controller lanes of the track with this id (a set of no lanes that
    // belongs to no track for an unknown id). Take the entry's lock to read
    // or change its lanes.
    virtual MidiCC::TrackCCAutomation& trackCCAutomation (int trackId) = 0;
    // The program's own tempo in beats per minute (0 or below: unknown).
    virtual float previewBpm() const = 0;
};
