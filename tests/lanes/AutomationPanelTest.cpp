// The single-lane automation editor: the lanes its selector offers per track
// (fixed items, sung expressions and speakers of a fake DiffSinger client,
// UTAU, hosted instrument and effect parameters, tempo), and its gestures on
// the stored lane: a press adds and drags, the hidden pointer moves by steps
// and warps back from the window's edge, the tempo map follows a tempo drag
// and the state is marked on release, double clicks straighten; painting
// creates the lane and shows a DiffSinger lane's inferred curve behind it.

#include "LanesRig.h"

#include "effects/EffectChain.h"
#include "lanes/AutomationPanelComponent.h"
#include "model/Track.h"
#include "processor/DirtyMarks.h"
#include "processor/PluginHosting.h"
#include "processor/TrackEffectChains.h"
#include "processor/Transport.h"
#include "processor/VocalTracks.h"
#include "support/NullProcessor.h"
#include "support/ParamPlugin.h"
#include "vocal/ExpressionCurves.h"
#include "vocal/VocalCurveStores.h"
#include "vocal/pipelines/DiffSingerSidecar.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace
{
// A client whose one voice has three speakers, two of them named.
struct FakeDiffSinger final : DiffSingerSidecar
{
    std::vector<DiffSinger::VoicebankInfo> getInstalledVoices() const override
    {
        return { { "Other", "/voices/other", { "solo" } }, { "Choir", "/voices/choir_v2", { "sop", "alt", "ten" } } };
    }
    ModelCapabilities getModelCapabilities() override
    {
        ModelCapabilities c;
        c.speakerDisplayNames = { { "sop", "Soprano" }, { "alt", "" } };
        return c;
    }
};

struct PanelRig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> p = createProcessor (ProcessorFlavour::standaloneProgram());
    std::unique_ptr<AutomationPanelComponent> panel;
    std::vector<juce::Point<float>> warps;

    PanelRig()
    {
        p->getTrackSettings().initializeTracks (2);
        panel = std::make_unique<AutomationPanelComponent> (*p);
        panel->setSize (800, 122); // a 100 px lane under the 22 px header
        panel->windowScreenBounds = [] { return juce::Rectangle<int> (0, 0, 1000, 600); };
        panel->moveMouseTo = [this] (juce::Point<float> at) { warps.push_back (at); };
        panel->currentTrackId = id (0);
        panel->populateLaneSelector();
    }

    int id (int position) const { return p->getTrackSettings().getTracks()[(std::size_t) position].id; }

    juce::StringArray texts() const
    {
        juce::StringArray out;
        for (int i = 0; i < panel->laneSelector.getNumItems(); ++i)
            out.add (panel->laneSelector.getItemText (i));
        return out;
    }

    void select (const juce::String& text)
    {
        for (int i = 0; i < panel->laneSelector.getNumItems(); ++i)
            if (panel->laneSelector.getItemText (i) == text)
                return panel->laneSelector.setSelectedId (panel->laneSelector.getItemId (i), juce::sendNotificationSync);
        FAIL() << "no item " << text;
    }

    Automation::AutomationLane& lane() { return panel->getActiveLane(); }

    // Local y of a lane value.
    static int yFor (float value) { return 22 + (int) std::lround (100.0f * (1.0f - value)); }
};

const juce::StringArray fixedItems { "Volume", "Pan", "Mod Wheel (CC1)", "Expression (CC11)", "Sustain (CC64)",
                                     "Cutoff (CC74)", "Resonance (CC71)" };
} // namespace

TEST (AutomationPanel, CataloguesOfferEachTracksLanes)
{
    struct Case
    {
        const char* what;
        std::function<void (PanelRig&)> setUp;
        juce::StringArray extra; // between the fixed items and "Tempo"
    };
    const Case cases[] = {
        { "a plain track", [] (PanelRig&) {}, {} },
        { "a DiffSinger track with a three-speaker voice",
          [] (PanelRig& r) {
              r.p->getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::DiffSinger;
              r.p->getVocalTracks().diffSingerClientFactory = [] { return std::make_unique<FakeDiffSinger>(); };
              r.p->getVocalTracks().ensureDiffSingerClient();
              r.p->getVocalTracks().setTrackDiffSingerVoice (r.id (0), "choir_v2");
          },
          { "DS Gender", "DS Breathiness", "DS Tension", "DS Energy", "DS Expressiveness", "DS Velocity", "DS ToneShift",
            "DS SpeakerMorph", "DS Dynamics", "DS Spkr: Soprano", "DS Spkr: alt", "DS Spkr: ten" } },
        { "a DiffSinger track whose voice has one speaker",
          [] (PanelRig& r) {
              r.p->getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::DiffSinger;
              r.p->getVocalTracks().diffSingerClientFactory = [] { return std::make_unique<FakeDiffSinger>(); };
              r.p->getVocalTracks().ensureDiffSingerClient();
              r.p->getVocalTracks().setTrackDiffSingerVoice (r.id (0), "Other");
          },
          { "DS Gender", "DS Breathiness", "DS Tension", "DS Energy", "DS Expressiveness", "DS Velocity", "DS ToneShift",
            "DS SpeakerMorph", "DS Dynamics" } },
        { "a UTAU track",
          [] (PanelRig& r) { r.p->getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::Utau; },
          { "UTAU Gender", "UTAU Breathiness", "UTAU Dynamics" } },
        { "a hosted instrument and effects",
          [] (PanelRig& r) {
              r.p->getPluginHosting().installVST3Instrument (0, std::make_unique<zibrotest::ParamPlugin> (2));
              auto* chain = r.p->getTrackEffectChains().getEffectChain (r.id (0));
              chain->addVST3Effect (std::make_unique<zibrotest::ParamPlugin> (0), "none", "Empty", "Z", {});
              chain->addVST3Effect (std::make_unique<zibrotest::ParamPlugin> (1), "one", "Verb", "Z", {});
          },
          { "null: p0", "null: p1", "FX2 Verb: p0" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PanelRig r;
        c.setUp (r);
        r.panel->populateLaneSelector();
        auto expected = fixedItems;
        expected.addArray (c.extra);
        expected.add ("Tempo");
        EXPECT_EQ (r.texts(), expected);
        ASSERT_EQ (r.panel->laneItems.size(), (std::size_t) expected.size());
        EXPECT_EQ (r.panel->laneItems.back().type, 3);
        EXPECT_EQ (r.panel->laneItems.back().trackId, -1);
    }

    // The identities behind the items.
    PanelRig r;
    r.p->getPluginHosting().installVST3Instrument (0, std::make_unique<zibrotest::ParamPlugin> (1));
    r.p->getTrackEffectChains().getEffectChain (r.id (0))->addVST3Effect (std::make_unique<zibrotest::ParamPlugin> (2), "x", "Verb", "Z", {});
    r.panel->populateLaneSelector();
    const auto& items = r.panel->laneItems;
    ASSERT_EQ (items.size(), 11u);
    EXPECT_EQ (items[2].type, 2);
    EXPECT_EQ (items[2].subParam, 1);
    EXPECT_EQ (items[7].type, 6);
    EXPECT_EQ (items[7].effectIndex, -1);
    EXPECT_EQ (items[7].vst3Name, "null: p0");
    EXPECT_EQ (items[9].effectIndex, 0);
    EXPECT_EQ (items[9].subParam, 1);
    EXPECT_EQ (items[9].vst3Name, "FX1 Verb: p1");

    // A track id past the tracks offers the fixed items and tempo.
    r.panel->currentTrackId = 7;
    r.panel->populateLaneSelector();
    EXPECT_EQ (r.texts().size(), fixedItems.size() + 1);
}

TEST (AutomationPanel, ATrackChangeReturnsTheSelectorToVolume)
{
    PanelRig r;
    r.select ("Cutoff (CC74)");
    EXPECT_EQ (r.panel->currentLane.type, 2);
    EXPECT_EQ (r.panel->currentLane.subParam, 74);
    r.panel->currentTrackId = r.id (1);
    r.panel->populateLaneSelector();
    EXPECT_EQ (r.panel->laneSelector.getSelectedId(), 1);
    EXPECT_EQ (r.panel->currentLane.type, 0);
    EXPECT_EQ (r.panel->currentLane.trackId, r.id (1));
}

TEST (AutomationPanel, APressAddsAPointAndDragsItByRelativeSteps)
{
    PanelRig r;
    r.select ("Pan");
    const auto undoBefore = lanestest::undoDepth (*r.p);
    r.panel->pressAt ({ 80, PanelRig::yFor (0.25f) }, { 500.0f, 300.0f }, false);
    ASSERT_EQ (r.lane().points.size(), 1u);
    EXPECT_FLOAT_EQ (r.lane().points[0].beat, 2.0f);
    EXPECT_NEAR (r.lane().points[0].value, 0.25f, 1e-6f);
    EXPECT_TRUE (r.panel->dragging);
    EXPECT_EQ (r.panel->draggedPoint, 0);
    EXPECT_EQ (lanestest::undoDepth (*r.p), undoBefore + 1);

    // Steps are clamped to 24 px; the pointer near the window's edge goes back to the press position.
    struct Step
    {
        juce::Point<float> screen;
        float beat, value;
        bool warped;
    };
    const Step steps[] = {
        { { 520.0f, 290.0f }, 2.5f, 0.35f, false },
        { { 600.0f, 290.0f }, 3.1f, 0.35f, false },  // 80 px counts 24
        { { 990.0f, 290.0f }, 3.7f, 0.35f, true },   // within 24 px of the right edge
        { { 510.0f, 300.0f }, 3.95f, 0.35f, false }, // measured from the press position
    };
    for (const auto& s : steps)
    {
        r.panel->dragTo (s.screen);
        ASSERT_EQ (r.panel->draggedPoint, 0);
        EXPECT_NEAR (r.lane().points[0].beat, s.beat, 1e-4f);
        EXPECT_NEAR (r.lane().points[0].value, s.value, 1e-4f);
        EXPECT_EQ (! r.warps.empty() && r.warps.back() == juce::Point<float> (500.0f, 300.0f), s.warped);
        r.warps.clear();
    }
    r.panel->release();
    EXPECT_FALSE (r.panel->dragging);
    EXPECT_EQ (r.panel->draggedPoint, -1);
    EXPECT_EQ (lanestest::undoDepth (*r.p), undoBefore + 1);
}

TEST (AutomationPanel, PressesOnPointsDragOrDeleteThemAndOutsideTheLaneNothing)
{
    PanelRig r;
    r.lane().addPoint ({ 1.0f, 0.5f, 0.0f, 0.0f });
    r.lane().addPoint ({ 3.0f, 0.5f, 0.0f, 0.0f });
    r.panel->pressAt ({ 40, 10 }, { 0, 0 }, false); // the header
    EXPECT_EQ (r.lane().points.size(), 2u);
    EXPECT_FALSE (r.panel->dragging);

    r.panel->pressAt ({ 43, PanelRig::yFor (0.5f) + 3 }, { 400.0f, 300.0f }, false); // within 8 px of beat 1
    EXPECT_EQ (r.lane().points.size(), 2u);
    EXPECT_EQ (r.panel->draggedPoint, 0);
    // Dragged past its neighbour it stays the dragged point.
    r.panel->dragTo ({ 424.0f, 300.0f });
    r.panel->dragTo ({ 448.0f, 300.0f });
    r.panel->dragTo ({ 472.0f, 300.0f });
    r.panel->dragTo ({ 496.0f, 300.0f });
    EXPECT_EQ (r.panel->draggedPoint, 1);
    EXPECT_NEAR (r.lane().points[1].beat, (43.0f + 96.0f) / 40.0f, 1e-4f);
    r.panel->release();

    r.panel->pressAt ({ 120, PanelRig::yFor (0.5f) }, { 0, 0 }, true); // right click on the point at beat 3
    ASSERT_EQ (r.lane().points.size(), 1u);
    EXPECT_NEAR (r.lane().points[0].beat, (43.0f + 96.0f) / 40.0f, 1e-4f);
    r.panel->pressAt ({ 300, PanelRig::yFor (0.5f) }, { 0, 0 }, true); // right click on nothing
    EXPECT_EQ (r.lane().points.size(), 1u);
}

TEST (AutomationPanel, ANewPointAtAnExistingPointsBeatHandsTheDragToTheFirst)
{
    PanelRig r;
    r.lane().addPoint ({ 2.5f, 0.1f, 0.0f, 0.0f });
    r.panel->pressAt ({ 100, PanelRig::yFor (0.9f) }, { 500.0f, 300.0f }, false);
    ASSERT_EQ (r.lane().points.size(), 2u);
    EXPECT_EQ (r.panel->draggedPoint, 0);
    EXPECT_NEAR (r.lane().points[0].value, 0.1f, 1e-6f);
    r.panel->dragTo ({ 500.0f, 290.0f }); // 10 px up from the press
    EXPECT_NEAR (r.lane().points[0].value, 1.0f, 1e-4f); // the old point moved
    EXPECT_NEAR (r.lane().points[1].value, 0.9f, 1e-4f);
    r.panel->release();
}

TEST (AutomationPanel, TheTempoMapFollowsADragAndTheStateIsMarkedOnRelease)
{
    PanelRig r;
    r.select ("Tempo");
    r.lane().addPoint ({ 0.0f, 0.435f, 0.0f, 0.0f }); // about 120 bpm
    r.p->getTransport().syncAutomationTempoToTempoMap (false);
    const double before = r.p->getTransport().getTempoMap().getTempoAtBeat (0.0);
    // The state's dirty mark (the undo step marks the project modified by itself).
    const auto marked = [&, mark = r.p->getDirtyMarks().getSessionEditMark()] {
        return r.p->getDirtyMarks().getSessionEditMark() != mark;
    };

    r.panel->pressAt ({ 0, PanelRig::yFor (0.435f) }, { 500.0f, 300.0f }, false);
    ASSERT_EQ (r.panel->draggedPoint, 0);
    EXPECT_FALSE (marked());
    r.panel->dragTo ({ 500.0f, 280.0f });
    EXPECT_GT (r.p->getTransport().getTempoMap().getTempoAtBeat (0.0), before + 30.0);
    EXPECT_FALSE (marked());
    r.panel->release();
    EXPECT_TRUE (marked());

    // A new point marks the state at once.
    const auto mark = r.p->getDirtyMarks().getSessionEditMark();
    r.panel->pressAt ({ 400, PanelRig::yFor (0.6f) }, { 500.0f, 300.0f }, false);
    EXPECT_NE (r.p->getDirtyMarks().getSessionEditMark(), mark);
    r.panel->release();
}

TEST (AutomationPanel, ADoubleClickStraightensTheSegmentIntoAPoint)
{
    PanelRig r;
    r.lane().addPoint ({ 0.0f, 0.0f, 0.0f, 0.0f });
    r.lane().addPoint ({ 4.0f, 1.0f, 0.6f, 0.4f });
    const auto undoBefore = lanestest::undoDepth (*r.p);
    r.panel->doubleClickAt ({ 300, PanelRig::yFor (0.5f) }); // nothing there
    EXPECT_EQ (lanestest::undoDepth (*r.p), undoBefore);
    r.panel->doubleClickAt ({ 160, PanelRig::yFor (1.0f) });
    EXPECT_EQ (r.lane().points[1].tension, 0.0f);
    EXPECT_EQ (r.lane().points[1].sCurve, 0.0f);
    EXPECT_NEAR (r.lane().interpolate (2.0f), 0.5f, 1e-6f);
    EXPECT_EQ (lanestest::undoDepth (*r.p), undoBefore + 1);
}

TEST (AutomationPanel, PaintingAddsTheSelectedLaneToTheStoreAndMarksTheState)
{
    PanelRig r;
    r.select ("Sustain (CC64)");
    auto& store = r.p->getRecording().getAutomationStore();
    store.lanes.clear();
    lanestest::clearProjectModified (*r.p);
    const auto mark = r.p->getDirtyMarks().getSessionEditMark();
    juce::Image image (juce::Image::ARGB, 800, 122, true);
    {
        juce::Graphics g (image);
        r.panel->paint (g);
    }
    ASSERT_EQ (store.lanes.size(), 1u);
    EXPECT_TRUE (store.lanes[0].laneId.sameLaneAs (r.panel->currentLane));
    EXPECT_TRUE (store.lanes[0].points.empty());
    EXPECT_GT (r.p->getDirtyMarks().getSessionEditMark(), mark);
    // Painting again finds it: nothing new.
    const auto again = r.p->getDirtyMarks().getSessionEditMark();
    {
        juce::Graphics g (image);
        r.panel->paint (g);
    }
    EXPECT_EQ (store.lanes.size(), 1u);
    EXPECT_EQ (r.p->getDirtyMarks().getSessionEditMark(), again);
}

TEST (AutomationPanel, TheCurveIsDrawnFarFromBeatZero)
{
    // 140,000 beats in at 200 px per beat a float sum of 1/200 beat no longer advances.
    PanelRig r;
    r.lane().addPoint ({ 140000.0f, 0.0f, 0.0f, 0.0f });
    r.lane().addPoint ({ 140010.0f, 0.0f, 0.0f, 0.0f });
    r.panel->pixelsPerBeat = 200.0f;
    r.panel->scrollX = 140000 * 200;
    juce::Image image (juce::Image::ARGB, 800, 122, true);
    {
        juce::Graphics g (image);
        r.panel->paint (g);
    }
    const auto background = image.getPixelAt (700, 60);
    EXPECT_NE (image.getPixelAt (700, 120), background); // the line along the bottom, at the right
}

TEST (AutomationPanel, ADiffSingerLaneShowsTheInferredCurveBehindIt)
{
    PanelRig r;
    r.p->getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::DiffSinger;
    r.panel->populateLaneSelector();
    r.select ("DS Breathiness");
    r.lane().defaultValue = 0.0f; // its flat line lies at the bottom
    const auto shot = [&] {
        juce::Image image (juce::Image::ARGB, 800, 122, true);
        juce::Graphics g (image);
        r.panel->paint (g);
        return image;
    };
    const auto plain = shot();

    // One phrase from 1 s: frames of 512 / 44100 s, inferred 0.8, the user's 0.2 on frames 100 and on.
    ExpressionCurves::ExpressionCurveStore::PhraseCurves phrase;
    phrase.offsetSec = 1.0;
    phrase.hopSize = 512;
    phrase.sampleRate = 44100;
    phrase.inferred[1].assign (400, 0.8f);
    phrase.user[1].assign (400, std::numeric_limits<float>::quiet_NaN());
    for (int i = 100; i < 400; ++i)
        phrase.user[1][(std::size_t) i] = 0.2f;
    r.p->getVocalTracks().getExpressionCurveStore().setPhrases ({ phrase });
    const auto inferred = shot();

    // At 120 bpm and 40 px per beat a second is 80 px: the phrase starts at x 80.
    const auto frameX = [] (int frame) { return (int) ((1.0 + frame * 512.0 / 44100.0) * 80.0); };
    const int y08 = PanelRig::yFor (0.8f), y02 = PanelRig::yFor (0.2f);
    EXPECT_NE (inferred.getPixelAt (frameX (50), y08), plain.getPixelAt (frameX (50), y08));
    EXPECT_NE (inferred.getPixelAt (frameX (200), y02), plain.getPixelAt (frameX (200), y02));
    EXPECT_EQ (inferred.getPixelAt (frameX (200), y08 - 3), plain.getPixelAt (frameX (200), y08 - 3));
    EXPECT_EQ (inferred.getPixelAt (40, y08), plain.getPixelAt (40, y08)); // before the phrase

    // Another lane type shows none.
    r.select ("Volume");
    const auto volumeWith = shot();
    r.p->getVocalTracks().getExpressionCurveStore().setPhrases ({});
    EXPECT_EQ (shot().getPixelAt (frameX (50), y08), volumeWith.getPixelAt (frameX (50), y08));
}
