#pragma once

// Installed DiffSinger voices and the three ways a track's voice string is
// matched against them (the voice setter and server start, the render
// context, the speaker curves each use their own).
//
// Pure functions; any thread.

#include <juce_core/juce_core.h>

#include <vector>

namespace DiffSinger
{
struct VoicebankInfo
{
    juce::String name; // display name
    juce::String path; // voice folder
    juce::StringArray speakers;
};
} // namespace DiffSinger

namespace zibro::vocal
{
enum class VoiceRule
{
    // folder name equals, or display name contains (any case)
    setterAndServer,
    // display or folder name equals, display name contains, or the string contains the folder name (any case)
    renderContext,
    // display or folder name equals
    speakerCurves
};

// Index of the first voice in list order that matches `voice` under `rule`;
// -1 for none. An empty voice string matches no voice.
int findVoice (const std::vector<DiffSinger::VoicebankInfo>& voices, const juce::String& voice, VoiceRule rule);
} // namespace zibro::vocal
