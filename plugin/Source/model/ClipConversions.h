#pragma once

// Pure functions on clips for the clip editing operations, the arranger and
// the video operations: audio clip + transcribed notes -> MIDI clip, CC
// automation unrolled onto the timeline, arranger items, cutting a track's
// free notes into two clips, and the crossfade region of an incoming media
// clip. (Clip::mapDisplayBeatToVideoSourceSec is defined here too.)
//
// Any thread; values in, values out.

#include "model/Clip.h"
#include "model/Note.h"
#include "model/Track.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Sonvale
{
struct TranscribedClipNoteEvent
{
    int32_t midiNote = 60;
    double startSec = 0.0; // from the start of the audio clip's source region
    double endSec = 0.0;
    int32_t velocity = 100;
};

struct ArrangerTimelineItem
{
    int32_t kind = 0; // 0 free-note region, 1 clip
    int32_t trackId = 0;
    int32_t clipId = -1;
    int32_t clipKind = 0;
    juce::String name;
    float startBeat = 0.0f;
    float lengthBeats = 0.0f;
    int32_t loopCount = 1;
    float loopStartBeat = 0.0f;
    float loopLengthBeats = 0.0f;
    int32_t noteCount = 0;
};

enum class MediaCrossfadeMode : int32_t
{
    Audio = 0,
    Video = 1
};

struct MediaCrossfadeRegion
{
    int32_t outgoingClipId = -1;
    int32_t incomingClipId = -1;
    float startBeat = 0.0f;
    float endBeat = 0.0f;
    bool found = false;
};

Clip convertAudioClipToMidiClip (const Clip& audioClip, const std::vector<TranscribedClipNoteEvent>& events,
                                 int& nextNoteId, double bpm);

std::vector<ClipCCAutomationEvent> unrollClipCCAutomation (const Clip& clip);
std::vector<ClipCCAutomationEvent> dissolveClipCCAutomation (const std::vector<Clip>& clips);

std::vector<ArrangerTimelineItem> buildArrangerTimelineItems (const std::vector<Note>& freeNotes,
                                                              const std::vector<Track>& tracks);

MediaCrossfadeRegion findIncomingMediaCrossfadeRegion (const std::vector<Clip>& clips, const Clip& incoming,
                                                       MediaCrossfadeMode mode);

// The notes of `trackId` cut at `beat` into a left and a right MIDI clip;
// nothing when the notes do not straddle `beat`. `nextNoteId` gives the ids
// of the right halves of notes that are cut in two.
std::optional<std::pair<Clip, Clip>> cutNotesAtBeat (const std::vector<Note>& notes, int trackId, float beat,
                                                     int leftClipId, int rightClipId, int& nextNoteId);
} // namespace Sonvale
