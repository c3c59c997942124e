// A hosted instrument that gives a NaN or an infinity: the block is silenced
// before it reaches the track's effects and the mix, the slot is muted and
// says why, and a restart lets it play again from a reset (in process). The
// sandboxed and node-graph cases are in ProcessorHostedNonFiniteSandboxTest.cpp.
#include "processor/PluginHosting.h"
#include "processor/TrackSettings.h"
#include "HostingTestRig.h"

#include "model/Track.h"
#include "support/NullProcessor.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace hostingtest;

namespace
{
using Phase = PluginHosting::HostedSlotStatus::Phase;

constexpr int blockSize = 128;

// A steady 0.25 on both sides; on its block `blowAt` (0-based) one sample
// is `bad` instead.
class BlowingInstrument final : public zibrotest::NullProcessor<juce::AudioPluginInstance>
{
public:
    BlowingInstrument (float badValue, int blowAtBlock)
        : NullProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          bad (badValue), blowAt (blowAtBlock)
    {
    }
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = "Blower";
        d.pluginFormatName = "VST3";
        d.isInstrument = true;
    }
    const juce::String getName() const override { return "Blower"; }
    bool acceptsMidi() const override { return true; }
    // Only counts: blocks is left alone, so a restarted instrument does not come to its bad block
    // a second time.
    void reset() override { ++resets; }
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer&) override
    {
        for (int k = 0; k < audio.getNumChannels(); ++k)
            juce::FloatVectorOperations::fill (audio.getWritePointer (k), 0.25f, audio.getNumSamples());
        // The count is compared before it is raised. With blowAt 3, the calls that find 0, 1 and 2
        // are clean, and the fourth writes the bad sample and leaves blocks at 4. The write needs
        // a second channel and at least 18 samples.
        if (blocks++ == blowAt)
            audio.setSample (1, 17, bad);
    }

    const float bad;
    const int blowAt;
    int blocks = 0;
    int resets = 0;
};

// The largest absolute sample of the first two channels, so the buffer must have both.
float peakOf (const juce::AudioBuffer<float>& buffer)
{
    return std::max (buffer.getMagnitude (0, 0, buffer.getNumSamples()), buffer.getMagnitude (1, 0, buffer.getNumSamples()));
}
} // namespace

TEST (HostedInstrumentNonFinite, ANaNOrInfinityIsSilencedMutesTheSlotAndARestartPlaysAgain)
{
    // A NaN compares false with everything, while the infinities compare like very large numbers
    // of either sign, so a test against a limit could catch one of these and miss another.
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() };
    for (const float bad : values)
    {
        SCOPED_TRACE (bad);
        zibrotest::ScopedTempHome home;
        auto owned = createProcessor (plugin());
        auto& p = *owned;
        // With a single track the mix holds nothing but this slot, which is why an exact 0 can be
        // asked of it once muted.
        p.getTrackSettings().initializeTracks (1);
        auto& track = p.getTrackSettings().getTracksForEdit()[0];
        track.useExternalInstrument = false;
        track.synthType = Sonvale::SynthType::HostedVST3;
        const int trackId = track.id;
        p.prepareToPlay (48000.0, blockSize);
        auto instance = std::make_unique<BlowingInstrument> (bad, 3);
        // Hosting owns the instance from the install on. The plain pointer is for reading the
        // counters, and relies on the mute and the restart keeping the same instance.
        auto* blower = instance.get();
        auto& hosting = p.getPluginHosting();
        // Takes the track's index, where the status and restart calls below take its id.
        hosting.installVST3Instrument (0, std::move (instance));

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto block = [&] {
            buffer.clear();
            midi.clear();
            p.processBlock (buffer, midi);
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (k, i)))
                        return false;
            return true;
        };
        // Blocks 0 to 2 of the instrument, all before the bad one at 3.
        for (int b = 0; b < 3; ++b)
            ASSERT_TRUE (block()) << b;
        EXPECT_GT (peakOf (buffer), 0.01f) << "it sounds before";
        EXPECT_EQ (hosting.getHostedInstrumentStatus (trackId).phase, Phase::running);
        EXPECT_FALSE (hosting.restartHostedInstrument (trackId)) << "nothing to restart";

        // The first of these six carries the bad sample and must already come out finite; the
        // other five are played with the slot muted.
        for (int b = 0; b < 6; ++b)
            ASSERT_TRUE (block()) << "the mix stays finite, block " << b;
        EXPECT_EQ (peakOf (buffer), 0.0f) << "the slot is muted";
        // Three clean calls and the bad one make 4; without the mute the count would be 9.
        EXPECT_EQ (blower->blocks, 4) << "and no longer called";
        const auto status = hosting.getHostedInstrumentStatus (trackId);
        EXPECT_EQ (status.phase, Phase::failed);
        EXPECT_EQ (status.message, "Blower gave a non-finite output (NaN or infinity) and was muted");
        EXPECT_TRUE (status.canRestart);
        EXPECT_EQ (hosting.getTrackHostedStatus (trackId).message, status.message);

        // Counted from here, since other calls, such as those preparing the instrument, may reset
        // it as well.
        const int resetsBefore = blower->resets;
        ASSERT_TRUE (hosting.restartHostedInstrument (trackId));
        EXPECT_EQ (blower->resets, resetsBefore + 1);
        EXPECT_EQ (hosting.getHostedInstrumentStatus (trackId).phase, Phase::running);
        // The same instance goes on with its blocks 4 to 6, past the bad one, so the slot stays
        // unmuted.
        for (int b = 0; b < 3; ++b)
            ASSERT_TRUE (block()) << b;
        EXPECT_GT (peakOf (buffer), 0.01f) << "it sounds again";
        p.releaseResources();
    }
}
