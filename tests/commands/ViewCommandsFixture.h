#pragma once

// What the view command tests share: the served session with the skins and
// the export dialog's factory put back after each test, files in a
// temporary folder, and the renders folder the pictures land in.

#include "ServedSession.h"

#include <filesystem>
#include <juce_core/juce_core.h>

namespace commandstest
{
inline const juce::File rendersDir (ZIBRO_COMMANDS_RENDER_DIR);

inline juce::String paramsWithPath (const juce::File& file, const juce::String& more = {})
{
    return "{\"path\": " + juce::JSON::toString (file.getFullPathName()) + more + "}";
}

inline juce::String errorOf (const juce::var& reply) { return reply.getProperty ("error", "<none>").toString(); }

// The id of the first track; an FM synth on a track; a new track playing a
// SoundFont, its id. Compiled once, so the tests need not parse the track areas.
int firstTrackIdOf (const ProcessorFacets& p);
void makeFmTrack (ProcessorFacets& p, int trackId);
int addSoundFontTrack (ProcessorFacets& p);

class ViewCommands : public ServedSession
{
protected:
    void TearDown() override;
    juce::File scratch (const juce::String& name) const { return tmp.getChildFile (name); }

    zibrotest::ScopedTempDir tmpDir;
    juce::File tmp { juce::String (tmpDir.path().string()) };
};
} // namespace commandstest
