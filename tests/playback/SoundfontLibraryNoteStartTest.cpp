// A track whose instrument is a preset of an SFZ library: the note start asks
// the sound-font library's loader thread for the track's own member bank and
// plays nothing until that bank is loaded; later notes play it.

#include "PlaybackFixture.h"

#include "processor/TrackInstruments.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "processor/ProcessorFacets.h"
#include "sampler/sf2/Sf2Fixture.h"
#include "userdata/ZibroPaths.h"
#include "sampler/SoundfontSynth.h"

#include <gtest/gtest.h>

using namespace playbacktest;

namespace
{
std::vector<SoundfontSynth::VoiceState> activeVoices (ProcessorFacets& p)
{
    std::vector<SoundfontSynth::VoiceState> active;
    for (int v = 0; v < SoundfontSynth::kNumVoiceSlots; ++v)
        if (auto s = p.getTrackInstruments().getSoundfontSynth().getVoiceState (v); s.active)
            active.push_back (s);
    return active;
}
} // namespace

TEST (SoundfontLibraryNoteStart, LibraryPresetPlaysItsTracksMemberOnceLoaded)
{
    Rig rig;
    const auto kits = ZibroPaths::getDataDirectory().getChildFile ("Soundfonts/Kits");
    ASSERT_TRUE (kits.createDirectory());
    for (const char* name : { "k0.sf2", "k1.sf2" })
        sf2test::writeFile (kits.getChildFile (name).getFullPathName().toStdString(), sf2test::build (sf2test::standardBank()));
    auto& registry = rig.p().getTrackInstruments().getSoundfontRegistry();
    registry.loadAllSoundfonts (false, false);
    ASSERT_TRUE (registry.isSfzLibraryEntry ("Kits"));

    rig.track (0).soundfontName = "Kits";
    rig.track (0).soundfontPreset = 1;
    const auto first = rig.note (60, 0.0f, 1.0f);
    rig.play (first);
    EXPECT_TRUE (activeVoices (rig.p()).empty()) << "nothing plays before the member bank is ready";

    registry.waitForLoaderIdle();
    const auto bank = "k1|t" + std::to_string (rig.track (0).id);
    EXPECT_TRUE (rig.p().getTrackInstruments().getSoundfontSynth().isSoundfontLoaded (bank));
    const auto second = rig.note (64, 1.0f, 1.0f);
    rig.play (second);
    const auto active = activeVoices (rig.p());
    ASSERT_EQ (active.size(), 1u);
    EXPECT_EQ (active[0].bankName, bank);
    EXPECT_EQ (active[0].presetIndex, 0);
}
