#pragma once

// The video and media clip operations the timeline views reach: a beat tap
// on a clip, a multicamera cut, the video viewport's timeline sync and the
// conversion of an audio clip to MIDI, with the two switches that arm the
// first two. Message thread.
//
// Stand-in until those operations exist: each call is recorded and changes
// nothing, so the views' keys and menus can be driven and checked now.

#include <juce_core/juce_core.h>

#include <vector>

namespace Sonvale
{
class MediaClipOperations
{
public:
    bool beatTapMode = false;    // taps place beat markers on the selected clip
    bool multicamArmed = false;  // the number keys cut between camera angles

    bool tapBeatMarkerOnClip (int trackId, int clipId)
    {
        calls.push_back ("tap " + juce::String (trackId) + " " + juce::String (clipId));
        return true;
    }
    bool multicamRecordCut (int angle, float beat)
    {
        calls.push_back ("cut " + juce::String (angle) + " " + juce::String (beat));
        return true;
    }
    void videoViewportSyncTimeline (const juce::String& reason, bool force)
    {
        calls.push_back ("sync " + reason + (force ? " force" : ""));
    }
    bool convertAudioClipToMidi (int trackId, int clipId)
    {
        calls.push_back ("to-midi " + juce::String (trackId) + " " + juce::String (clipId));
        return false;
    }

    std::vector<juce::String> calls;
};
} // namespace Sonvale
