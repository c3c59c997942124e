#pragma once

// Stand-in for the UTAU voicebank probe: whether a folder is a voicebank
// (an "oto.ini" in it or in a folder below it, found without following any
// link out of it), named after the folder. The voicebank's character data
// (its own name, author and image) and its pitch folders are not read yet:
// those fields stay empty. The UTAU engine's scanner replaces it under the
// same names. Any thread; a probe reads folder listings only.

#include <juce_core/juce_core.h>

namespace UTAU
{
struct VoicebankInfo
{
    juce::String name; // empty: no voicebank
    juce::String path;
    juce::String author;
    juce::String image;
    juce::StringArray pitchFolders;
    bool multiPitch = false;
    juce::String pitchRange;
};

class VoicebankScanner
{
public:
    static VoicebankInfo probeVoicebank (const juce::File& folder);
};
} // namespace UTAU
