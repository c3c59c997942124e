// A note preview on a sample-player track plays what the track's own notes
// play: the track's bank and preset (for a preset of an SFZ library, the
// track's member bank once the loader has it), on a voice tagged with the
// track, so it sounds through the track's own output.

#include "processor/NotePreviews.h"
#include "processor/TrackInstruments.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "processor/TunedOutput.h"
#include "processor/ProcessorFacets.h"
#include "PlaybackFixture.h"

#include "sampler/sf2/Sf2Fixture.h"
#include "userdata/ZibroPaths.h"
#include "model/Track.h"
#include "playback/preview/PreviewTypes.h"
#include "sampler/SoundfontSynth.h"

#include <gtest/gtest.h>

using namespace playbacktest;

namespace
{
std::vector<std::pair<int, SoundfontSynth::VoiceState>> activeVoices (ProcessorFacets& p)
{
    std::vector<std::pair<int, SoundfontSynth::VoiceState>> active;
    for (int v = 0; v < SoundfontSynth::kNumVoiceSlots; ++v)
        if (auto s = p.getTrackInstruments().getSoundfontSynth().getVoiceState (v); s.active)
            active.emplace_back (v, s);
    return active;
}
} // namespace

TEST (PreviewNoteBank, APreviewPlaysTheBankAndPresetOfItsTracksOwnNotes)
{
    Rig rig (2);
    const auto fonts = ZibroPaths::getDataDirectory().getChildFile ("Soundfonts");
    ASSERT_TRUE (fonts.getChildFile ("Kits").createDirectory());
    for (const char* name : { "Alpha.sf2", "Beta.sf2", "Kits/k0.sf2", "Kits/k1.sf2" })
        sf2test::writeFile (fonts.getChildFile (name).getFullPathName().toStdString(),
                            sf2test::build (sf2test::standardBank()));
    auto& registry = rig.p().getTrackInstruments().getSoundfontRegistry();
    registry.loadAllSoundfonts (false, false);
    ASSERT_TRUE (registry.isSfzLibraryEntry ("Kits"));

    struct Case
    {
        const char* bank;
        int preset;
    };
    // Both plain banks, so one of them is not the sample player's current
    // bank; and a library preset, whose member bank differs from its name.
    for (const auto& c : { Case { "Alpha", 1 }, Case { "Beta", 2 }, Case { "Kits", 1 } })
    {
        SCOPED_TRACE (c.bank);
        auto& track = rig.track (1);
        track.synthType = Sonvale::SynthType::SoundFont;
        track.soundfontName = c.bank;
        track.soundfontPreset = c.preset;
        const int trackId = track.id;

        // What a note of the track plays (a library member loads first).
        const auto first = rig.note (60, 0.0f, 1.0f, 1);
        rig.play (first, 1);
        registry.waitForLoaderIdle();
        rig.p().getTunedOutput().stopInternalSynthVoice (first.id);
        const auto own = rig.note (62, 0.0f, 1.0f, 1);
        rig.play (own, 1);
        auto voices = activeVoices (rig.p());
        ASSERT_EQ (voices.size(), 1u);
        const auto expected = voices[0].second;
        EXPECT_EQ (expected.trackId, trackId);
        rig.p().getTunedOutput().stopInternalSynthVoice (own.id);
        ASSERT_TRUE (activeVoices (rig.p()).empty());

        rig.p().getNotePreviews().triggerMidiNotePreview (64, 100, trackId);
        rig.run (1);
        const auto active = rig.p().getNotePreviews().getQueues().withRequests (
            [] (const auto&, const std::vector<Sonvale::preview::PreviewNote>& sounding) { return sounding; });
        ASSERT_EQ (active.size(), 1u);
        const int channel = active[0].channel;
        voices = activeVoices (rig.p());
        ASSERT_EQ (voices.size(), 1u);
        EXPECT_EQ (voices[0].first, channel + 200);
        EXPECT_EQ (voices[0].second.bankName, expected.bankName);
        EXPECT_EQ (voices[0].second.presetIndex, expected.presetIndex);
        EXPECT_EQ (voices[0].second.trackId, trackId);
        EXPECT_EQ (voices[0].second.midiNote, 64);

        rig.p().getNotePreviews().stopAllPreviews();
        rig.run (1);
        ASSERT_TRUE (activeVoices (rig.p()).empty());
    }
}
