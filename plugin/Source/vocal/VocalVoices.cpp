/*
 * Finds the installed voice that a track's voice string refers to. The list is walked once and the
 * first hit is returned, so under the looser rules an earlier partial match beats a later exact
 * one.
 */
#include "vocal/VocalVoices.h"

namespace zibro::vocal
{
namespace
{
juce::String folderNameOf (const juce::String& path)
{
    // Without the trim, a path ending in a slash would give an empty name.
    return juce::File::createFileWithoutCheckingPath (path.trimCharactersAtEnd ("/")).getFileName();
}

bool matches (const DiffSinger::VoicebankInfo& v, const juce::String& s, VoiceRule rule)
{
    const auto folder = folderNameOf (v.path);
    switch (rule)
    {
        case VoiceRule::setterAndServer:
            return folder == s || v.name.containsIgnoreCase (s);
        case VoiceRule::renderContext:
            return v.name == s || folder == s || v.name.containsIgnoreCase (s)
                   || (folder.isNotEmpty() && s.containsIgnoreCase (folder));
        case VoiceRule::speakerCurves:
            return v.name == s || folder == s;
    }
    return false;
}
} // namespace

int findVoice (const std::vector<DiffSinger::VoicebankInfo>& voices, const juce::String& voice, VoiceRule rule)
{
    // Needed because every display name contains the empty string.
    if (voice.isEmpty())
        return -1;
    for (size_t i = 0; i < voices.size(); ++i)
        if (matches (voices[i], voice, rule))
            return (int) i;
    return -1;
}
} // namespace zibro::vocal
