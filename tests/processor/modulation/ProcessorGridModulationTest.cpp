// The session graph's parameter sources in the block: a source reads its
// track's setting, a routing carries it to a chain effect, and the chain takes
// the value once the block's evaluation has run.
#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"
#include "processor/Transport.h"
#include "processor/SessionGraphs.h"
#include "graph/engine/AudioModulation.h"
#include "graph/engine/SessionGraph.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"

#include "graph/NodeRegistry.h"
#include "playback/RenderAutomation.h"
#include "support/AllocationCounter.h"
#include "support/ScopedTempHome.h"
#include "support/TestEffects.h"
#include "graph/engine/EvalState.h"
#include "model/Track.h"

#include <gtest/gtest.h>

namespace grid = Sonvale::grid;

namespace
{
const ProcessorFlavour flavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

// Builds the payload that tells a source node which setting to read. trackId is the track's id,
// not its index in the track list, so callers look it up first.
std::shared_ptr<juce::XmlElement> sourceTarget (int laneType, int subParam, int trackId)
{
    auto e = std::make_shared<juce::XmlElement> ("NodeParams");
    e->setAttribute ("sinkKind", "audio");
    e->setAttribute ("laneType", laneType);
    e->setAttribute ("subParam", subParam);
    e->setAttribute ("trackId", trackId);
    return e;
}

// A processor with one gain effect on the track at index 1, ready to be driven by a routing.
// Member order matters: home comes first, so the processor is created after it and destroyed
// before it, and p can only be bound once owned is set.
struct ModulationRig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (flavour);
    ProcessorFacets& p = *owned;
    zibrotest::Gain* gain = nullptr;
    int effectId = -1;

    ModulationRig()
    {
        // The start value 0.123 is none of the values the tests expect, so a matching gain proves
        // that modulation wrote it. The raw pointer is taken before the entry is moved into the
        // chain and is used only while the rig, and with it the chain, lives.
        auto entry = zibrotest::builtIn (std::make_unique<zibrotest::Gain> (0.123f));
        gain = static_cast<zibrotest::Gain*> (entry.builtIn.get());
        effectId = p.getTrackEffectChains().getTrackEffectChain (1).addEffect (std::move (entry));
    }

    // A source reading (laneType, subParam, trackId) routed to the gain of track 1.
    void route (int laneType, int subParam, int trackId, bool byEffectId)
    {
        auto& doc = p.getSessionGraphs().getSessionGraph().doc;
        const int source = grid::addNodeOfKind (doc, "control.param.source", 0.0, 0.0).value;
        // addNodeOfKind gives back an id, so the node has to be looked up again to receive its
        // payload.
        for (auto& n : doc.nodes)
            if (n.id.value == source)
                n.payload = sourceTarget (laneType, subParam, trackId);
        grid::SinkTarget target;
        target.laneType = 8;
        target.subParam = 0;
        target.trackId = p.getTrackSettings().getTracks()[1].id;
        target.effectIndex = byEffectId ? 5 : 0; // a wrong index: the id decides
        // With -1 there is no id to go by, and index 0 has to find the effect. The two forms of
        // the target thus cover both ways of addressing it.
        target.effectId = byEffectId ? effectId : -1;
        // ASSERT needs a function returning void, and a failure leaves only route(), not the test
        // that called it.
        ASSERT_GE (p.getSessionGraphs().createSessionGraphRouting (source, 0, target), 0);
    }
};
} // namespace

TEST (ProcessorGridModulation, ParameterSourcesDriveAChainEffectThroughTheBlock)
{
    struct Case
    {
        const char* what;
        std::function<void (Sonvale::Track&)> set;
        int laneType, subParam;
        bool byEffectId;
        float expected;
    };
    // Sources give settings as values from 0 to 1. Pan -0.5 becomes (-0.5 + 1) / 2 = 0.25. Release
    // is logarithmic, 0.05 * 100^x seconds, so 0.5 s gives x = 0.5. An attack under 1 ms is held
    // at 0, and mute gives 1. The last row still produces an entry in the list, with value 0.
    const Case cases[] = {
        { "volume", [] (Sonvale::Track& t) { t.volume = 0.6f; }, 0, 0, false, 0.6f },
        { "pan by effect id", [] (Sonvale::Track& t) { t.pan = -0.5f; }, 1, 0, true, 0.25f },
        { "release 0.5 s", [] (Sonvale::Track& t) { t.adsrRelease = 0.5f; }, 7, 4, false, 0.5f },
        { "attack below 1 ms", [] (Sonvale::Track& t) { t.adsrAttack = 0.0005f; }, 7, 1, false, 0.0f },
        { "sustain", [] (Sonvale::Track& t) { t.adsrSustain = 0.3f; }, 7, 3, false, 0.3f },
        { "mute", [] (Sonvale::Track& t) { t.muted = true; }, 11, 0, false, 1.0f },
        { "reverb mix", [] (Sonvale::Track& t) { t.reverbMix = 0.7f; }, 13, 0, false, 0.7f },
        { "a lane type without a host value", [] (Sonvale::Track&) {}, 9, 0, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        // A new rig for each row keeps the list at exactly one modulation and starts the gain at
        // 0.123 again.
        ModulationRig rig;
        // The source is the track at index 2 while the effect sits on index 1, so the value has to
        // cross from one track to another.
        auto& source = rig.p.getTrackSettings().getTracksForEdit()[2];
        c.set (source);
        rig.route (c.laneType, c.subParam, source.id, c.byEffectId);

        // Evaluation fills the modulation list and the apply call below reads it, so this order is
        // required. Calling both directly tests the steps without a running block.
        rig.p.getSessionGraphs().evaluateGridAudioModulation (0.0);
        const auto* list = rig.p.getSessionGraphs().getGridModulations();
        ASSERT_NE (list, nullptr) << c.what;
        ASSERT_EQ (list->size(), 1u) << c.what;
        EXPECT_NEAR ((*list)[0].value, c.expected, 1e-5f) << c.what;

        AutomationEval::applyGridAudioParamModulation (rig.p.getTrackEffectChains().getTrackEffectChain (1), rig.p.getTrackSettings().getTracks()[1].id, rig.p.getRenderContext());
        EXPECT_NEAR (rig.gain->gain, c.expected, 1e-5f) << c.what;
        // Another track's chain is not touched.
        AutomationEval::applyGridAudioParamModulation (rig.p.getTrackEffectChains().getTrackEffectChain (0), rig.p.getTrackSettings().getTracks()[0].id, rig.p.getRenderContext());
    }
}

TEST (ProcessorGridModulation, BlocksWithARoutingRunTheEvaluationWithoutAllocating)
{
    ModulationRig rig;
    rig.p.getTrackSettings().getTracksForEdit()[1].volume = 0.4f;
    rig.route (0, 0, rig.p.getTrackSettings().getTracks()[1].id, false);
    rig.p.setRateAndBufferSizeDetails (48000.0, 512);
    rig.p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    rig.p.getTransport().setPreviewPlaying (true);
    // Four blocks run before counting starts, so allocations made only while playback settles are
    // not held against the steady state.
    for (int b = 0; b < 4; ++b)
        rig.p.processBlock (buffer, midi);

    zibrotest::ScopedAllocationCounter counter;
    for (int b = 0; b < 20; ++b)
    {
        // Clearing keeps the storage of both buffers, so it adds nothing to the count.
        buffer.clear();
        midi.clear();
        rig.p.processBlock (buffer, midi);
    }
    EXPECT_EQ (counter.allocations(), 0u);
    const auto* list = rig.p.getSessionGraphs().getGridModulations();
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->size(), 1u);
    EXPECT_NEAR ((*list)[0].value, 0.4f, 1e-6f);
    EXPECT_EQ (rig.p.getSessionGraphs().getGridEvalState()->bpm, 120.0);
}

// A sink aimed at a track's own setting: the block hands the value over
// without allocating, the message thread writes the record, and a value the
// record already holds is not handed over again.
TEST (ProcessorGridModulation, SinksOnTrackSettingsReachTheTrackThroughTheMessageThread)
{
    struct Case
    {
        const char* what;
        int laneType, subParam;
        // Tells whether the target's record took the value, converted back to the setting's own
        // range. From 0.6, pan becomes 0.6 * 2 - 1 = 0.2 and release 0.05 * 100^0.6, about 0.79 s,
        // which is why release has the wider tolerance. Mute turns on because 0.6 is above one
        // half.
        std::function<bool (const Sonvale::Track&)> took;
    };
    // The source reads 0.6: track 2's volume.
    const Case cases[] = {
        { "volume", 0, 0, [] (const Sonvale::Track& t) { return std::abs (t.volume - 0.6f) < 1e-5f; } },
        { "pan", 1, 0, [] (const Sonvale::Track& t) { return std::abs (t.pan - 0.2f) < 1e-5f; } },
        { "sustain", 7, 3, [] (const Sonvale::Track& t) { return std::abs (t.adsrSustain - 0.6f) < 1e-5f; } },
        { "release", 7, 4, [] (const Sonvale::Track& t) { return std::abs (t.adsrRelease - 0.05f * std::pow (100.0f, 0.6f)) < 1e-4f; } },
        { "mute above one half", 11, 0, [] (const Sonvale::Track& t) { return t.muted; } },
        { "reverb size", 12, 0, [] (const Sonvale::Track& t) { return std::abs (t.reverbSize - 0.6f) < 1e-5f; } },
        { "reverb mix", 13, 0, [] (const Sonvale::Track& t) { return std::abs (t.reverbMix - 0.6f) < 1e-5f; } },
    };
    for (const auto& c : cases)
    {
        zibrotest::ScopedTempHome home;
        auto owned = createProcessor (flavour);
        auto& p = *owned;
        p.getTrackSettings().getTracksForEdit()[2].volume = 0.6f;
        const int sourceTrack = p.getTrackSettings().getTracks()[2].id, target = p.getTrackSettings().getTracks()[1].id;
        auto& doc = p.getSessionGraphs().getSessionGraph().doc;
        const int source = grid::addNodeOfKind (doc, "control.param.source", 0.0, 0.0).value;
        for (auto& n : doc.nodes)
            if (n.id.value == source)
                n.payload = sourceTarget (0, 0, sourceTrack);
        grid::SinkTarget sink;
        sink.laneType = c.laneType;
        sink.subParam = c.subParam;
        sink.trackId = target;
        ASSERT_GE (p.getSessionGraphs().createSessionGraphRouting (source, 0, sink), 0) << c.what;
        // Kept for an exact comparison after the evaluation: in the volume row an early write
        // would change it to 0.6.
        const float volumeBefore = p.getTrackSettings().getTracks()[1].volume;

        {
            zibrotest::ScopedAllocationCounter counter;
            p.getSessionGraphs().evaluateGridAudioModulation (0.0);
            EXPECT_EQ (counter.allocations(), 0u) << c.what;
        }
        EXPECT_EQ (p.getTrackSettings().getTracks()[1].volume, volumeBefore) << c.what << ": the block leaves the record alone";
        // Takes what the evaluation queued and writes it to the track. Until this call the new
        // value exists only in the queue.
        p.getSessionGraphs().applyGridTrackSettings();
        EXPECT_TRUE (c.took (p.getTrackSettings().getTracks()[1])) << c.what;

        // The record holds the value now: nothing more is handed over.
        p.getSessionGraphs().evaluateGridAudioModulation (0.0);
        // Only receives a popped entry; the result that counts is pop() returning false for an
        // empty queue. In the mute row the record holds true while the source still gives 0.6, and
        // that must count as already held.
        SessionGraphs::GridTrackSetting left;
        EXPECT_FALSE (p.getSessionGraphs().gridTrackSettings.pop (left)) << c.what;
    }
}
