// The processor's answer to host parameter changes: clamped values, ids
// that address nothing, paused callbacks, sets beyond the track count and
// changes from the host's automation thread.

#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "processor/TrackParameterMirrors.h"
#include "processor/BlockRenderContext.h"

#include "support/ScopedTempHome.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <thread>

#include <juce_events/juce_events.h>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

TEST (ProcessorParameters, ChangeEdges)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    // A reference to the live list, so each check below sees what the call just before it wrote.
    const auto& tracks = p.getTrackSettings().getTracks();

    // Ids count tracks from 1 while the list counts from 0, so "t3_vol" is checked at index 2. The
    // rows also record which fields clamp: volume, reverb and filter values are held to their
    // range, while the envelope times 12.0 and -3.0 arrive in the record as they were sent.
    struct Case
    {
        const char* id;
        float value;
        int track;
        // A pointer to member lets a single loop check a different field of the track in each row.
        float Sonvale::Track::*field;
        float expected;
    } cases[] = {
        { "t3_vol", 1.7f, 2, &Sonvale::Track::volume, 1.0f },
        { "t3_vol", -0.2f, 2, &Sonvale::Track::volume, 0.0f },
        { "t2_atk", 12.0f, 1, &Sonvale::Track::adsrAttack, 12.0f },
        { "t2_rel", -3.0f, 1, &Sonvale::Track::adsrRelease, -3.0f },
        { "t4_rvb_size", 2.0f, 3, &Sonvale::Track::reverbSize, 1.0f },
        { "t4_rvb_mix", -1.0f, 3, &Sonvale::Track::reverbMix, 0.0f },
        { "t1_dx7_cutoff", 5.0f, 0, &Sonvale::Track::dx7FilterCutoff, 20.0f },
        { "t1_dx7_cutoff", 30000.0f, 0, &Sonvale::Track::dx7FilterCutoff, 20000.0f },
        { "t16_dx7_reso", 1.5f, 15, &Sonvale::Track::dx7FilterResonance, 1.0f },
        { "t16_dx7_drive", 0.25f, 15, &Sonvale::Track::dx7FilterDrive, 0.25f },
    };
    for (const auto& c : cases)
    {
        p.parameterChanged (c.id, c.value);
        EXPECT_FLOAT_EQ (tracks[(size_t) c.track].*c.field, c.expected) << c.id << " " << c.value;
    }
    // The last "t3_vol" row sent -0.2, which clamps to 0. The mirror must hold the clamped value,
    // not the raw one.
    EXPECT_FLOAT_EQ (p.getTrackParameterMirrors().getTrackParameterMirror (2).volume.load(), 0.0f);
    // Masked with the envelope bit because other changes may set further bits in the same word.
    // The attack and release rows for "t2" are what raise it here.
    EXPECT_NE (p.getTrackParameterMirrors().getTrackParameterMirror (1).pending.load() & TrackParameterMirror::envelopeChanged, 0u);

    struct HarmonicCase
    {
        float value;
        int expected;
    } harmonics[] = { { 200.4f, 128 }, { 0.2f, 1 }, { 26.5f, 27 }, { 64.0f, 64 } };
    // Fractions are rounded before use and the result is kept within 1 to 128: 26.5 becomes 27,
    // 0.2 rounds to 0 and is lifted to 1, and 200.4 is cut to 128.
    for (const auto& h : harmonics)
    {
        p.parameterChanged ("maxHarmonics", h.value);
        EXPECT_EQ (p.getHarmonicLimit(), h.expected) << h.value;
    }

    p.parameterChanged ("masterVolume", 1.5f);
    EXPECT_FLOAT_EQ (p.getRenderContext().getMasterVolumeTarget(), 1.0f);
    p.parameterChanged ("masterVolume", -1.0f);
    EXPECT_FLOAT_EQ (p.getRenderContext().getMasterVolumeTarget(), 0.0f);

    // Ids that address no track, or no field, change nothing.
    const auto before = tracks;
    // The ids cover a number below the first set, one above the sixteenth, a missing number, a
    // letter, an unknown field, a negative number, a number too large for an int, and a name
    // without the track pattern. The list was copied just before, as the reference would change
    // along with the tracks.
    for (const char* id : { "t0_vol", "t17_vol", "t_vol", "tx_vol", "t1_nope", "t-1_vol", "t99999999999_vol", "tempo" })
        p.parameterChanged (id, 0.123f);
    for (size_t i = 0; i < tracks.size(); ++i)
        EXPECT_FLOAT_EQ (tracks[i].volume, before[i].volume);

    // While the processor writes its own values, changes do not come back.
    p.setSuppressParameterCallbacks (true);
    // Both ids are ordinary ones that would take effect without the pause. The master volume was
    // left at 0 by the step above, so reading 0 afterwards shows that 0.5 was dropped and not held
    // back until the pause ended.
    p.parameterChanged ("t5_vol", 0.9f);
    p.parameterChanged ("masterVolume", 0.5f);
    p.setSuppressParameterCallbacks (false);
    EXPECT_FLOAT_EQ (tracks[4].volume, before[4].volume);
    EXPECT_FLOAT_EQ (p.getRenderContext().getMasterVolumeTarget(), 0.0f);

    // Pauses nest: the outer one still holds once the inner one ends.
    {
        // Each pause lasts as long as its object. A plain on/off flag would be cleared when the
        // inner object goes and let the next change through; the same call only succeeds after the
        // outer scope has closed.
        const ProcessorFacets::ParameterCallbackPause outer (p);
        {
            const ProcessorFacets::ParameterCallbackPause inner (p);
        }
        p.parameterChanged ("masterVolume", 0.5f);
        EXPECT_FLOAT_EQ (p.getRenderContext().getMasterVolumeTarget(), 0.0f);
    }
    p.parameterChanged ("masterVolume", 0.5f);
    EXPECT_FLOAT_EQ (p.getRenderContext().getMasterVolumeTarget(), 0.5f);
}

TEST (ProcessorParameters, SetsBeyondTheTrackCountAreIgnored)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    // With four tracks, "t5_vol" names a published parameter that has no record behind it. The
    // mirror at index 4 must keep its default volume, so that a later fifth track does not start
    // with a stray value.
    p.getTrackSettings().initializeTracks (4);
    p.parameterChanged ("t5_vol", 0.9f);
    EXPECT_FLOAT_EQ (p.getTrackParameterMirrors().getTrackParameterMirror (4).volume.load(), Sonvale::Track::defaultVolume);

    auto ownedStandalone = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& standalone = *ownedStandalone;
    // The standalone program starts with a single track, so already the second set has no record.
    // The change must neither add a track nor reach the mirror at index 1.
    standalone.parameterChanged ("t2_vol", 0.9f);
    EXPECT_EQ (standalone.getTrackSettings().getTracks().size(), 1u);
    EXPECT_FLOAT_EQ (standalone.getTrackParameterMirrors().getTrackParameterMirror (1).volume.load(), Sonvale::Track::defaultVolume);
}

TEST (ProcessorParameters, HostAutomationThreadReachesRecordsThroughMessageThread)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    std::thread host ([&p] { p.parameterChanged ("t2_vol", 0.25f); });
    // Joining first means the call has fully returned before the checks, so what they see does not
    // depend on timing.
    host.join();
    // The audio-thread view is immediate, the record follows on the message thread.
    EXPECT_FLOAT_EQ (p.getTrackParameterMirrors().getTrackParameterMirror (1).volume.load(), 0.25f);
    // No dispatch loop has run since the host thread's call, so the record must still hold its
    // default. A record changed here would mean that the host's thread had written it directly.
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTracks()[1].volume, Sonvale::Track::defaultVolume);
    // Running the message loop for a short while gives the pending change its chance to be copied
    // into the record.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTracks()[1].volume, 0.25f);
}
} // namespace
