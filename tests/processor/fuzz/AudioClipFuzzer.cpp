// A file dropped onto a track as an audio clip, its length not known
// beforehand (as while a file is dragged over the arranger): the first byte
// picks the extension the formats go by, the rest are the file's bytes. It
// goes through ClipEditing::addAudioClipFromFile and so through the guarded
// audio reader. A clip made has a finite, positive length in beats and in
// seconds, and the file's own frames give its seconds.

#include "support/NotesAndLinksRig.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static zibrotest::NotesAndLinksRig rig (2);
    if (size < 1)
        return 0;
    static const char* const extensions[] = { ".wav", ".aiff", ".flac", ".ogg", ".wave", ".aif" };
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                          .getChildFile ("zibro-fuzz-audio-clip")
                          .getChildFile (juce::String ("drop") + extensions[data[0] % std::size (extensions)]);
    file.getParentDirectory().createDirectory();
    if (! file.replaceWithData (data + 1, size - 1))
        return 0;

    const int id = rig.getClipEditing().addAudioClipFromFile (file.getFullPathName(), 1, 0.0f, 0.0, 0.0);
    auto& clips = rig.tracksForEdit()[1].clips;
    if (id >= 0)
    {
        if (clips.size() != 1)
            std::abort();
        const auto& clip = clips.front();
        if (! std::isfinite (clip.lengthBeats) || ! (clip.lengthBeats > 0.0f) || ! std::isfinite (clip.audioSourceDurationSec)
            || ! (clip.audioSourceDurationSec > 0.0f) || clip.audioSourceDurationSec > 1.0e9f)
            std::abort();
    }
    else if (! clips.empty())
        std::abort();
    clips.clear();
    file.deleteFile();
    return 0;
}
