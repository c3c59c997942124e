/*
 * Renders the built-in instruments over a few blocks and measures the audio: pitch, level, fades,
 * pan, filtering, meters and sustain. A typical test adds notes to a rig, links one to another
 * where a just ratio is wanted, starts a voice with play and collects the channels with run. Notes
 * must be linked or bent before the blocks that are measured. Measurements skip the first samples,
 * where the attack would falsify level and pitch, and some tests look at the voices themselves for
 * what audio alone cannot show.
 */
#include "processor/BlockRenderContext.h"
#include "processor/NotesAndLinks.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "PlaybackFixture.h"

#include "playback/MidiGenerator.h"
#include "model/AutomationClip.h"
#include "model/AutomationLane.h"
#include "model/Clip.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <limits>

using namespace playbacktest;

TEST (InstrumentRender, SineFallbackPlaysTheSolvedFrequencyWithTenMillisecondRamps)
{
    for (const int velocity : { 127, 64 })
    {
        Rig r;
        const auto a = r.note (69, 0.0f, 4.0f, 0, velocity);
        const auto b = r.note (76, 0.0f, 4.0f, 0, velocity);
        // Makes b sound at 3/2 of a: 440 Hz becomes 660 Hz. Key 76 in equal temperament would be
        // 659.26 Hz, outside the tolerance of 0.05, so the test tells the two apart. Note a is not
        // played and serves as the reference.
        r.link (b.id, a.id, 3, 2);
        r.play (b);

        std::vector<float> left, right;
        r.run (40, &left, &right);
        // Full velocity gives 0.3, velocity 64 about 0.151. Measured from sample 2400, which is
        // five time constants in, the ramp is within 0.7 percent of its end.
        const float level = 0.3f * (float) velocity / 127.0f;
        EXPECT_NEAR (frequencyOf (left, 2400, rate), 660.0, 0.05) << velocity;
        EXPECT_NEAR (peakOf (left, 2400), level, level * 0.01f);
        EXPECT_EQ (left, right);
        // One time constant (10 ms) in: 1 - 1/e of the level.
        EXPECT_NEAR (peakOf (left, 440, 520), level * (1.0f - std::exp (-1.0f)), level * 0.03f);
        // The first millisecond: 1 - exp(-0.1) is 0.095 of the level, just under the limit, so a
        // voice that starts at full level fails.
        EXPECT_LT (peakOf (left, 0, 48), level * 0.1f);

        r.p().getTunedOutput().stopInternalSynthVoice (b.id);
        std::vector<float> tail;
        r.run (40, &tail);
        EXPECT_GT (peakOf (tail, 0, 240), level * 0.3f); // fades, no click
        // From 20 ms on, two time constants, about exp(-2) = 0.135 of the level is left.
        EXPECT_LT (peakOf (tail, 960, 1200), level * 0.2f);
        // Exactly zero, where a plain exponential would still leave a trace: the voice is cut off
        // and its slot freed once it has faded.
        EXPECT_EQ (peakOf (tail, 4000), 0.0f);
        for (const auto& v : r.p().getTunedOutput().getInternalVoices().slots())
            EXPECT_FALSE (v.active);
    }
}

// A sine at or above Nyquist would fold back as an audible alias; such a voice
// stays silent while one below it on the same track sounds.
TEST (InstrumentRender, SineFallbackSilencesVoicesAtOrAboveNyquist)
{
    // The first value is Nyquist itself at 48 kHz, the edge that must already be silent.
    for (const float hz : { 24000.0f, 25087.7f, 40000.0f, std::numeric_limits<float>::infinity() })
    {
        Rig r;
        const auto high = r.note (127, 0.0f, 4.0f);
        // Started directly with a frequency, so the pitch does not come from the note's key or a
        // link.
        r.p().getTunedOutput().startInternalSynthVoice (high.id, hz, high.trackId, 0);
        std::vector<float> left;
        r.run (20, &left);
        EXPECT_EQ (peakOf (left), 0.0f) << hz;

        const auto low = r.note (69, 0.0f, 4.0f);
        r.p().getTunedOutput().startInternalSynthVoice (low.id, 12000.0f, low.trackId, 0);
        std::vector<float> both;
        r.run (20, &both);
        EXPECT_NEAR (frequencyOf (both, 2400, rate), 12000.0, 1.0) << hz;
        EXPECT_GT (peakOf (both, 2400), 0.2f) << hz;
        // An infinite frequency could turn a phase into NaN and spoil the sum of all voices. The
        // assertion stops at the first bad sample instead of reporting thousands.
        for (const float x : both)
            ASSERT_TRUE (std::isfinite (x)) << hz;
    }
}

TEST (InstrumentRender, InternalSynthSwitchedOffLeavesTheBufferAndStartsNothing)
{
    Rig r;
    const auto n = r.note (69, 0.0f, 1.0f);
    r.setParameter ("useInternalSynth", 0.0f);
    r.play (n);
    for (const auto& v : r.p().getTunedOutput().getInternalVoices().slots())
        EXPECT_FALSE (v.active);

    juce::AudioBuffer<float> buffer (2, blockSize);
    // A buffer that is already filled shows both mistakes: clearing it would give 0, adding a
    // voice would move it off 0.25.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, blockSize);
    r.generator().renderInternalSynthAudio (r.p().getRenderContext(), buffer);
    EXPECT_EQ (buffer.getSample (0, 0), 0.25f);
    EXPECT_EQ (buffer.getSample (1, blockSize - 1), 0.25f);
}

namespace
{
// The defaults describe the reference sound: key 69, one unison voice, no filter and no
// automation. A test changes just the fields it is about.
struct FmSetup
{
    float beat = 0.0f;
    bool panLaneLeft = false;
    bool volumeClip = false;
    bool muted = false;
    bool filter = false;
    int unison = 1;
    int midi = 69;
};

// Renders one FM note for 20 blocks at a fixed block beat.
std::pair<std::vector<float>, std::vector<float>> renderFm (const FmSetup& s)
{
    Rig r;
    r.makeFm (0, s.unison);
    auto& track = r.track (0);
    track.muted = s.muted;
    track.dx7FilterEnabled = s.filter;
    track.dx7FilterCutoff = 300.0f;
    if (s.panLaneLeft)
    {
        // Lane type 1 is pan and its values run from 0, so the single point at 0 means hard left.
        // The clip below uses type 0, volume.
        Automation::LaneId id;
        id.type = 1;
        id.trackId = track.id;
        r.p().getRecording().getAutomationStore().getLane (id).addPoint ({ 0.0f, 0.0f, 0.0f, 0.0f });
    }
    if (s.volumeClip)
    {
        Sonvale::AutomationClip clip;
        clip.trackId = track.id;
        clip.startBeat = 4.0f;
        clip.lengthBeats = 4.0f;
        Sonvale::AutomationClipPoint p;
        p.laneId = { 0, 0, track.id, -1, {} };
        p.value = 0.25f;
        clip.points.push_back (p);
        track.automationClips.push_back (clip);
    }
    // The playhead is placed but no transport is started, so the 20 blocks all read the automation
    // at the same beat.
    r.p().getTransport().setPreviewPlayheadBeat (s.beat);
    r.play (r.note (s.midi, 0.0f, 64.0f));
    std::vector<float> left, right;
    r.run (20, &left, &right);
    return { left, right };
}
} // namespace

TEST (InstrumentRender, FmTrackFollowsTheLinkAndTakesVolumeAndPanAutomation)
{
    const auto reference = renderFm ({});
    ASSERT_GT (rmsOf (reference.first, 512), 0.01);
    EXPECT_EQ (reference.first, reference.second); // unison 1: mono on both sides, centred
    EXPECT_NEAR (frequencyOf (reference.first, 512, rate), 440.0, 0.05);

    const double refRms = rmsOf (reference.first, 512);
    const double stored = Sonvale::Track::defaultVolume;
    struct Case
    {
        float beat;
        double level;
    };
    // The clip answers from its start through its end (inclusive), the stored volume outside.
    for (const auto c : { Case { 3.0f, stored }, Case { 4.0f, 0.25 }, Case { 5.0f, 0.25 }, Case { 8.0f, 0.25 },
                          Case { 8.01f, stored } })
    {
        FmSetup s;
        s.beat = c.beat;
        s.volumeClip = true;
        s.panLaneLeft = true;
        const auto out = renderFm (s);
        // The reference is centred, where each side gets 0.7071 of the signal, while hard left
        // passes it whole. Hence the division: at the stored volume the left side is 1.414 times
        // the reference, under the clip it is 0.25 / stored times that.
        EXPECT_NEAR (rmsOf (out.first, 512) / refRms, c.level / stored / 0.70710677, 1e-3) << c.beat;
        EXPECT_EQ (peakOf (out.second), 0.0f) << c.beat; // pan -1: left only
    }

    FmSetup muted;
    muted.muted = true;
    EXPECT_EQ (peakOf (renderFm (muted).first), 0.0f);
}

TEST (InstrumentRender, FmLinkedNoteSoundsItsSolvedPitch)
{
    Rig r;
    r.makeFm (0);
    const auto a = r.note (69, 0.0f, 8.0f);
    const auto b = r.note (76, 0.0f, 8.0f);
    r.link (b.id, a.id, 3, 2);
    r.play (b);
    std::vector<float> left;
    r.run (20, &left);
    EXPECT_NEAR (frequencyOf (left, 512, rate), 660.0, 0.1);
}

TEST (InstrumentRender, FmFilterRunsOnePairPerChannelAndUnisonRendersStereo)
{
    FmSetup plain;
    plain.midi = 93; // 1760 Hz, well above the cutoff
    FmSetup filtered = plain;
    filtered.filter = true;
    const auto dry = renderFm (plain);
    const auto wet = renderFm (filtered);
    // The note lies about two and a half octaves above the cutoff of 300 Hz, so most of it must
    // go. The next check makes sure the filter does not simply silence the track.
    EXPECT_LT (rmsOf (wet.first, 512), rmsOf (dry.first, 512) * 0.3);
    EXPECT_GT (rmsOf (wet.first, 512), 0.0);
    // Same input on both sides through filters of their own gives equal sides;
    // one filter shared across the channels would not.
    EXPECT_EQ (wet.first, wet.second);

    FmSetup wide;
    wide.unison = 2;
    const auto stereo = renderFm (wide);
    EXPECT_GT (rmsOf (stereo.first, 512), 0.005);
    EXPECT_GT (rmsOf (stereo.second, 512), 0.005);
}

TEST (InstrumentRender, FmBendCurveIsFollowedWhileTheHostPlays)
{
    Rig r;
    r.makeFm (0);
    FakePlayHead head;
    head.bpm = 960.0; // 4 beats in 0.25 s
    r.p().setPlayHead (&head);
    auto n = r.note (69, 0.0f, 4.0f);
    {
        const auto held = r.p().getNotesAndLinks().lockNotes();
        auto* stored = r.p().getNotesAndLinks().findNoteForEdit (n.id);
        // The first number is a fraction of the note's length, so the bend climbs 12 semitones
        // over 4 beats. Were it in beats, the note would reach 880 Hz after one beat and miss the
        // late window's 831 Hz. The local copy n has no points, so the curve can come just from
        // the stored note.
        stored->pitchBendPoints = { { 0.0f, 0.0f }, { 1.0f, 12.0f } };
        r.p().getNotesAndLinks().markNoteLinkDataChanged (false);
    }
    r.play (n);
    std::vector<float> left;
    // At 960 bpm 90 blocks are 3.84 beats, so the note is still sounding at the end.
    r.run (90, &left);
    EXPECT_NEAR (r.generator().getBlockBpm(), 960.0, 1e-9);
    // The published beat is that of the block's start, so the last of 90 blocks has 89 behind it.
    EXPECT_NEAR (r.generator().getBlockBeat(), 89.0 * blockSize / rate * 16.0, 1e-9);
    const double early = frequencyOf (std::vector<float> (left.begin(), left.begin() + 1200), 200, rate);
    const double late = frequencyOf (std::vector<float> (left.begin() + 10000, left.begin() + 11400), 0, rate);
    EXPECT_NEAR (early, 440.0 * std::exp2 (0.05), 15.0);  // about 0.6 semitone in at the window's middle
    EXPECT_NEAR (late, 440.0 * std::exp2 (11.0 / 12.0), 30.0);
    r.p().setPlayHead (nullptr);
}

TEST (InstrumentRender, VaTrackFollowsTheLinkAndStaysBelowFullScale)
{
    Rig r;
    auto& va = r.makeVa (0);
    const auto a = r.note (69, 0.0f, 8.0f);
    const auto b = r.note (76, 0.0f, 8.0f);
    r.link (b.id, a.id, 3, 2);
    r.play (b);
    std::vector<float> left, right;
    r.run (20, &left, &right);
    EXPECT_GT (rmsOf (left, 512), 0.001);
    EXPECT_LE (peakOf (left), 1.0f);
    // Without this flag the loop would pass when no voice is active at all.
    bool found = false;
    for (const auto& v : va.voices)
        if (v.active)
        {
            found = true;
            EXPECT_NEAR (v.targetFrequency, 660.0, 1e-2);
        }
    EXPECT_TRUE (found);
}

TEST (InstrumentRender, MetersAndSidechainCaptureFollowTheRenderedTracks)
{
    Rig r (2);
    r.makeFm (0);
    // An instrument without a note is skipped, so its meter stays at zero and it offers no
    // sidechain source, just as an unknown track id does not.
    r.makeFm (1); // no note: not rendered
    r.play (r.note (69, 0.0f, 8.0f));
    r.run (4);
    EXPECT_GT (r.p().getRenderContext().getOutputMeters().getTrackMeter (0).peakL.load(), 0.0f);
    EXPECT_EQ (r.p().getRenderContext().getOutputMeters().getTrackMeter (1).peakL.load(), 0.0f);
    const float* left = nullptr;
    const float* right = nullptr;
    // Asked by track id, not by index. The pointers are set by the call and give one block of
    // samples per side.
    ASSERT_TRUE (r.generator().getSidechainSource (r.track (0).id, left, right));
    EXPECT_GT (peakOf (std::vector<float> (left, left + blockSize)), 0.0f);
    EXPECT_FALSE (r.generator().getSidechainSource (r.track (1).id, left, right));
    EXPECT_FALSE (r.generator().getSidechainSource (12345, left, right));
}

TEST (InstrumentRender, SustainControllerHoldsAndReleasesVoices)
{
    Rig r;
    Sonvale::Clip clip;
    clip.kind = Sonvale::Clip::kindMidi;
    clip.lengthBeats = 8.0f;
    clip.ccAutomation = { { 64, 0.0f, 64 }, { 64, 2.0f, 63 } }; // 64 holds, 63 does not
    r.track (0).clips.push_back (clip);
    const auto n = r.note (69, 0.0f, 8.0f);
    r.play (n);
    // A reference, so the checks below see the slot's flags change as blocks run. The single note
    // played takes the first slot.
    const auto& slot = r.p().getTunedOutput().getInternalVoices().slots()[0];

    r.p().getTransport().setPreviewPlayheadBeat (1.0);
    r.run (1);
    EXPECT_TRUE (r.p().getTunedOutput().getInternalVoices().isSustainHeld (0));
    // With the pedal held, stopping the voice marks it as sustained and puts off its release.
    r.p().getTunedOutput().stopInternalSynthVoice (n.id);
    EXPECT_TRUE (slot.sustained);
    EXPECT_FALSE (slot.released);

    r.p().getTransport().setPreviewPlayheadBeat (3.0);
    // At beat 3 the lane's value is 63, so this block lifts the pedal and the waiting voice is
    // released: its target gain drops to 0 and the fade begins.
    r.run (1);
    EXPECT_FALSE (r.p().getTunedOutput().getInternalVoices().isSustainHeld (0));
    EXPECT_TRUE (slot.released);
    EXPECT_FALSE (slot.sustained);
    EXPECT_EQ (slot.targetGain, 0.0f);
}
