/*
 * Checks how a track's reverb and envelope settings are resolved when more than one place can
 * answer. Reverb values come from the track record until the track's effect chain holds a built-in
 * effect named "Reverb", which then answers for the parameters it has. Envelope values left unset
 * are filled from the instrument the track names, either an SFZ file or a SoundFont 2 preset, both
 * written to a temporary folder by the test. A further test checks that effect chains stay with
 * their tracks when one is removed.
 */
#include <filesystem>
#include <gtest/gtest.h>

#include "../sampler/sf2/Sf2Fixture.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "sampler/SoundfontSynth.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "processor/ProjectSession.h"
#include "support/ScopedTempHome.h"
#include "effects/BuiltInEffect.h"
#include "effects/EffectChain.h"
#include "support/HostParameters.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fstream>

namespace
{
// A built-in effect that only keeps its parameters.
struct FakeEffect final : zibro::fx::BuiltInEffect
{
    FakeEffect (juce::String n, int count) : name (std::move (n)), numParameters (count) {}
    juce::String getName() const override { return name; }
    int getNumParameters() const override { return numParameters; }
    // The index is not checked, so it must stay below 4. It may lie beyond numParameters, which
    // lets a test watch a slot the effect does not claim to have.
    float getParameter (int index) const override { return values[index]; }
    void setParameter (int index, float value) override { values[index] = value; }
    void setSampleRate (double) override {}
    void processReplacing (float**, float**, int) noexcept override {}

    juce::String name;
    int numParameters;
    float values[4] {};
};

// Appends a fake effect and returns a plain pointer for reading and setting its values. The chain
// owns the effect, so the pointer is good only as long as the entry stays in the chain.
FakeEffect* addBuiltIn (AirwindowsEffectChain& chain, const juce::String& name, int numParameters)
{
    AirwindowsEffectChain::Entry entry;
    auto effect = std::make_unique<FakeEffect> (name, numParameters);
    // Taken before the move, which leaves effect empty.
    auto* raw = effect.get();
    entry.builtIn = std::move (effect);
    chain.addEffect (std::move (entry));
    return raw;
}

// The host parameter's value in its own range, by track position counted from 0 and not by track
// id.
float hostValue (ProcessorFacets& p, int position, const char* suffix)
{
    return zibrotest::rawParameter (p, ProcessorFacets::trackParamId (position, suffix));
}
} // namespace

TEST (ProcessorTrackMix, ReverbSettingsFollowTheChainsReverbEffect)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    const int a = p.getTrackSettings().getTracks().front().id;

    // Without a "Reverb" entry the track record answers; setters clamp, send
    // the host parameter and mark only a change.
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTrackReverbSize (a), 0.3f);
    p.getTrackSettings().setTrackReverbSize (a, 1.5f);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTrackReverbSize (a), 1.0f);
    EXPECT_NEAR (hostValue (p, 0, "rvb_size"), 1.0f, 0.001f);
    EXPECT_TRUE (p.getProjectSession().isProjectModified());
    p.getProjectSession().setProjectModified (false);
    // Neither call may mark the project: the size is already 1.0 from the clamp, and no track has
    // the id 4242.
    p.getTrackSettings().setTrackReverbSize (a, 1.0f);
    p.getTrackSettings().setTrackReverbMix (4242, 0.5f);
    EXPECT_FALSE (p.getProjectSession().isProjectModified());
    // An unknown track answers with the defaults, 0.3 for size and 0 for mix.
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTrackReverbSize (4242), 0.3f);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTrackReverbMix (4242), 0.0f);

    // The first built-in "Reverb" (after another effect) takes over: its
    // parameter 0 is the size, 1 the mix.
    auto& chain = *p.getTrackEffectChains().getEffectChain (a);
    // A different value in an effect that stands first: a lookup that took the first effect
    // whatever its name would read 0.9 as the size.
    addBuiltIn (chain, "Delay", 2)->values[0] = 0.9f;
    auto* reverb = addBuiltIn (chain, "Reverb", 2);
    // Set in the effect directly, past the setter. The track record still holds 1.0, so reading
    // 0.6 proves that the effect answers.
    reverb->values[0] = 0.6f;
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTrackReverbSize (a), 0.6f);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTrackReverbMix (a), 0.0f);
    p.getTrackSettings().setTrackReverbMix (a, -0.5f); // clamps to 0: the stored 0 is unchanged, nothing written
    p.getTrackSettings().setTrackReverbMix (a, 0.25f);
    // One setter call reaches three places: the effect, the track record and the host parameter.
    EXPECT_FLOAT_EQ (reverb->values[1], 0.25f);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTracks().front().reverbMix, 0.25f);
    EXPECT_NEAR (hostValue (p, 0, "rvb_mix"), 0.25f, 0.001f);

    // Reset: defaults into the record and the effect, not into the host parameters.
    p.getTrackSettings().resetTrackReverb (a);
    EXPECT_FLOAT_EQ (reverb->values[0], 0.3f);
    EXPECT_FLOAT_EQ (reverb->values[1], 0.0f);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTracks().front().reverbSize, 0.3f);
    // Still the 0.25 sent before the reset, although record and effect are back at 0.
    EXPECT_NEAR (hostValue (p, 0, "rvb_mix"), 0.25f, 0.001f);

    // A one-parameter "Reverb" has no mix: the stored mix answers and the
    // effect's parameter 1 is never written.
    const int b = p.getTrackSettings().addTrack (false);
    auto* small = addBuiltIn (*p.getTrackEffectChains().getEffectChain (b), "Reverb", 1);
    // A marker in the slot beyond the single parameter; it must still be 0.9 after the mix is set.
    small->values[1] = 0.9f;
    p.getTrackSettings().setTrackReverbMix (b, 0.5f);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTrackReverbMix (b), 0.5f);
    EXPECT_FLOAT_EQ (small->values[1], 0.9f);
    // Size is parameter 0, which this effect has, so it goes to both effect and record.
    p.getTrackSettings().setTrackReverbSize (b, 0.7f);
    EXPECT_FLOAT_EQ (small->values[0], 0.7f);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTracks()[1].reverbSize, 0.7f);
}

TEST (ProcessorTrackMix, ChainsMoveWithTheirTracksWhenOneIsRemoved)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    const int a = p.getTrackSettings().getTracks().front().id;
    const int b = p.getTrackSettings().addTrack (false);
    const int c = p.getTrackSettings().addTrack (false);
    // a and c get different sizes and b gets no effect, so each later reading tells whose chain
    // answered.
    addBuiltIn (*p.getTrackEffectChains().getEffectChain (a), "Reverb", 2)->values[0] = 0.1f;
    addBuiltIn (*p.getTrackEffectChains().getEffectChain (c), "Reverb", 2)->values[0] = 0.8f;

    p.getTrackSettings().removeTrack (a);
    // c has moved from index 2 to 1 and must bring its 0.8 along. b now stands at index 0, where
    // a's chain was, and must not pick up its 0.1.
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTrackReverbSize (c), 0.8f);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTrackReverbSize (b), 0.3f); // the removed track's effect went with it
    // The position freed at the end must be empty, or the next added track would inherit c's old
    // effects.
    EXPECT_TRUE (p.getTrackEffectChains().getTrackEffectChain (2).effects.empty());
    const int d = p.getTrackSettings().addTrack (false);
    EXPECT_TRUE (p.getTrackEffectChains().getEffectChain (d)->effects.empty());
}

TEST (ProcessorTrackMix, EffectiveEnvelopeFillsUnsetValuesFromTheInstrument)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    const int a = p.getTrackSettings().getTracks().front().id;
    // Values no envelope would give, so an output left unwritten shows up.
    float atk = -9, dec = -9, sus = -9, rel = -9;

    // For an unknown track the answer is a neutral envelope, without the 5 ms minimum attack.
    p.getTrackSettings().getEffectiveTrackADSR (777, atk, dec, sus, rel);
    EXPECT_EQ ((std::array<float, 4> { atk, dec, sus, rel }), (std::array<float, 4> { 0.0f, 0.0f, 1.0f, 0.0f }));

    // No instrument loaded: the starting defaults, attack raised to 5 ms.
    p.getTrackSettings().setTrackADSR (a, -1.0f, -1.0f, -1.0f, 0.75f);
    p.getTrackSettings().getEffectiveTrackADSR (a, atk, dec, sus, rel);
    EXPECT_EQ ((std::array<float, 4> { atk, dec, sus, rel }), (std::array<float, 4> { 0.005f, 0.0f, 1.0f, 0.75f }));

    // An SFZ instrument's own envelope: only the unset values are taken from it.
    zibrotest::ScopedTempDir dir;
    {
        juce::WavAudioFormat wav;
        const juce::File file (juce::String ((dir.path() / "a.wav").string()));
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> buffer (1, 4410);
        buffer.clear();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    // The temporary stream closes at the end of this statement, so the file is written before it
    // is loaded. Sustain is in percent here: 50 is read back as 0.5.
    std::ofstream (dir.path() / "Pad.sfz") << "<region> sample=a.wav\nampeg_attack=0\nampeg_decay=0.2\nampeg_sustain=50\n"
                                              "ampeg_release=0.4\n";
    ASSERT_TRUE (p.getTrackInstruments().getSoundfontSynth().loadSoundfont ("Pad", (dir.path() / "Pad.sfz").string()));
    // The track finds its instrument by the name it was loaded under.
    p.getTrackSettings().getTracksForEdit().front().soundfontName = "Pad";
    p.getTrackSettings().getEffectiveTrackADSR (a, atk, dec, sus, rel);
    EXPECT_FLOAT_EQ (atk, 0.005f); // an SFZ attack of 0 still gets 5 ms
    EXPECT_FLOAT_EQ (dec, 0.2f);
    EXPECT_FLOAT_EQ (sus, 0.5f);
    // The track's own release, not the 0.4 from the file.
    EXPECT_FLOAT_EQ (rel, 0.75f);

    // A SoundFont 2 preset when the track's bank is no SFZ instrument: its
    // 1 ms attack is raised to 5 ms, decay and sustain come from the preset.
    sf2test::writeFile ((dir.path() / "std.sf2").string(), sf2test::build (sf2test::standardBank()));
    ASSERT_TRUE (p.getTrackInstruments().getSoundfontSynth().loadSoundfont ("Std", (dir.path() / "std.sf2").string()));
    p.getTrackSettings().getTracksForEdit().front().soundfontName = "Std";
    p.getTrackSettings().getTracksForEdit().front().soundfontPreset = 1;
    p.getTrackSettings().getEffectiveTrackADSR (a, atk, dec, sus, rel);
    EXPECT_FLOAT_EQ (atk, 0.005f);
    EXPECT_NEAR (dec, 1.0f, 0.01f);
    EXPECT_NEAR (sus, 0.501f, 0.001f);
    EXPECT_FLOAT_EQ (rel, 0.75f);

    // An attack of 0.1 is above the 5 ms minimum, so all four values come back exactly as set,
    // though the preset is still selected.
    p.getTrackSettings().setTrackADSR (a, 0.1f, 0.3f, 0.9f, 0.75f); // all set: the instrument is not consulted
    p.getTrackSettings().getEffectiveTrackADSR (a, atk, dec, sus, rel);
    EXPECT_EQ ((std::array<float, 4> { atk, dec, sus, rel }), (std::array<float, 4> { 0.1f, 0.3f, 0.9f, 0.75f }));
}
