#pragma once

// Stand-in for the UTAU engine's voicebank scanner: finds the voicebanks of
// the user's voicebank folders and reads what the browser shows of each. A
// folder is a voicebank when an "oto.ini" lies in it or in a folder below it
// (found without following any link out of it); its name, author and image
// come from its "character.txt" (UTF-8, else Shift-JIS), the name falling
// back to the folder's; its pitch folders are the direct subfolders that hold
// an "oto.ini". The UTAU engine's scanner replaces it under the same names.
// Any thread; a probe reads folder listings and the one small text file.

#include <juce_core/juce_core.h>

#include <vector>

namespace UTAU
{
struct VoicebankInfo
{
    juce::String name; // empty: no voicebank
    juce::String path;
    juce::String author;
    juce::String image;
    juce::StringArray pitchFolders;
    juce::String pitchRange;
    bool multiPitch = false;
};

class VoicebankScanner
{
public:
    // The data folder's voicebank folder (made when missing), then ~/.utau/voice.
    static juce::StringArray getScanDirectories();
    // Every voicebank directly inside the scan folders that exist (links
    // followed, a folder met twice by its full path probed once), sorted by
    // name ignoring case; a bank in both folders is listed twice.
    static std::vector<VoicebankInfo> scan();
    static VoicebankInfo probeVoicebank (const juce::File& folder);
    // "" for none, the one name for one, else the lowest and the highest by
    // note name ("C3 - C5"); names that are no note name count only when none is.
    static juce::String buildPitchRange (const juce::StringArray& pitchFolders);
};
} // namespace UTAU
