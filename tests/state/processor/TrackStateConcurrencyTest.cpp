// The track list of the state document restored while the audio thread
// runs blocks, by the session's restore and by the host's.

#include "processor/ProcessorFacets.h"
#include "editing/TrackChangeHandshake.h"
#include "processor/TrackSettings.h"

#include "state/processor/TrackStateRig.h"
#include "support/ScopedTempHome.h"
#include "model/Track.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

using zibrotest::restoreText;
} // namespace

TEST (TrackStateConcurrency, RestoreParksRunningAudioWhileTheListResizes)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    p.prepareToPlay (44100.0, 256);
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            p.processBlock (buffer, midi);
            std::this_thread::yield();
        }
    });
    juce::String many;
    for (int i = 0; i < 40; ++i)
        many << "<Track id=\"" << i << "\" synthType=\"" << (i % 2 == 0 ? 1 : 4) << "\"/>";
    for (int round = 0; round < 4; ++round)
    {
        const auto before = p.getTrackSettings().getTrackChangeHandshake().requestCount();
        restoreText (p, round % 2 == 0 ? "<Tracks>" + many + "</Tracks>" : juce::String ("<Tracks><Track/><Track/></Tracks>"));
        EXPECT_GT (p.getTrackSettings().getTrackChangeHandshake().requestCount(), before);
        EXPECT_EQ (p.getTrackSettings().getTracks().size(), round % 2 == 0 ? 40u : 2u);
    }
    stop.store (true);
    audio.join();
    p.releaseResources();
}

// A host restores after prepareToPlay before it runs any block (or while the
// plug-in is suspended), or while its audio thread runs blocks: the whole
// document applies at once either way, the track list included.
TEST (TrackStateConcurrency, HostRestoreAfterPrepareAppliesTheTrackListWithOrWithoutBlocks)
{
    for (const bool blocksRun : { false, true })
    {
        SCOPED_TRACE (blocksRun ? "blocks running on another thread" : "no block after prepareToPlay");
        zibrotest::ScopedTempHome home;
        // The standalone program's own default state: one track.
        juce::MemoryBlock oneTrack;
        {
            auto standalone = createProcessor (ProcessorFlavour::standaloneProgram());
            ASSERT_EQ (standalone->getTrackSettings().getTracks().size(), 1u);
            standalone->getStateInformation (oneTrack);
        }
        auto owned = createProcessor (plugin());
        auto& p = *owned;
        juce::MemoryBlock ownDefault;
        p.getStateInformation (ownDefault);
        const auto defaultCount = p.getTrackSettings().getTracks().size();
        ASSERT_GT (defaultCount, 1u);
        p.prepareToPlay (44100.0, 256);

        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::thread audio;
        if (blocksRun)
        {
            audio = std::thread ([&] {
                juce::AudioBuffer<float> buffer (2, 256);
                juce::MidiBuffer midi;
                while (! stop.load())
                {
                    p.processBlock (buffer, midi);
                    blocks.fetch_add (1);
                    std::this_thread::yield();
                }
            });
            while (blocks.load() < 3)
                std::this_thread::yield();
        }

        p.setStateInformation (oneTrack.getData(), (int) oneTrack.getSize());
        EXPECT_EQ (p.getTrackSettings().getTracks().size(), 1u);
        EXPECT_FALSE (p.getTrackSettings().getTrackChangeHandshake().isChanging());
        // And back to the processor's own default list.
        p.setStateInformation (ownDefault.getData(), (int) ownDefault.getSize());
        EXPECT_EQ (p.getTrackSettings().getTracks().size(), defaultCount);

        if (blocksRun)
        {
            // Blocks go on rendering after the restore.
            const int seen = blocks.load();
            while (blocks.load() < seen + 3)
                std::this_thread::yield();
            stop = true;
            audio.join();
        }
        p.releaseResources();
    }
}
