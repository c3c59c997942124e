// The preset entry's hover preview on a real processor and a stepped clock:
// the 200 ms delay, the sweep while the bank loads (the load held by the
// test), leaving early, the track swapped and given back (FM patch, other
// kinds), the transport playing, no target, a click that keeps the choice,
// the star and the menu, and the note itself in offline blocks.

#include "BrowserRig.h"

#include "instrumentbrowser/BrowserPages.h"
#include "instrumentbrowser/ContentPanel.h"
#include "instrumentbrowser/PreviewButton.h"

#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "processor/Transport.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "processor/UserSettings.h"
#include "sampler/SoundfontSynth.h"
#include "sampler/registry/SoundfontLoadWorker.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "sampler/sf2/Sf2Fixture.h"
#include "userdata/ZibroPaths.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>

using Type = Sonvale::SynthType;
using InstrumentBrowser::PreviewButton;

namespace
{
using browsertest::mouseAt;

// The browser on the track with Alpha's page shown; the entry of its preset "Sine".
struct PreviewRig
{
    // With target false the rig still has its track, but the browser is opened on id -1, the value
    // for no target.
    explicit PreviewRig (bool target = true)
    {
        rig.addBanks ({ "Alpha.sf2" });
        trackId = target ? rig.trackId (0) : -1;
        rig.open (trackId);
        showPage();
    }
    // Filling the page again replaces its entries, so a sine pointer from an earlier call no
    // longer holds and the entry is looked up anew. The text must be equal, which keeps "Sine
    // Decay" out; without a match sine stays null.
    void showPage()
    {
        auto& c = rig.container();
        InstrumentBrowser::populateSoundfontContent (&c, rig.p(), c.trackId, "Alpha", nullptr, {});
        sine = nullptr;
        for (const auto& g : dynamic_cast<InstrumentBrowser::ContentPanel*> (c.contentViewport.getViewedComponent())->getGroups())
            for (auto* b : g.buttons)
                if (dynamic_cast<juce::Button*> (b)->getButtonText() == "Sine")
                    sine = dynamic_cast<PreviewButton*> (b);
    }
    // Reads the first track whatever the target is, so a test without a target can still check
    // that it stays as it was.
    Sonvale::Track& track() { return rig.track (rig.trackId (0)); }
    void enter() { sine->mouseEnter (mouseAt (*sine, { 20, 5 })); }
    void exit() { sine->mouseExit (mouseAt (*sine, { -5, -5 })); }
    // Waits for the worker first and pumps second: what a finished load hands to the message
    // thread is delivered by the pump. In the other order the pump could run before the load had
    // ended.
    void settle()
    {
        rig.p().getTrackInstruments().getBrowserLoadWorker().waitUntilIdle();
        zibrotest::pumpPending();
    }
    bool noteSounds() { return rig.p().getTrackInstruments().getSoundfontSynth().getVoiceState (PreviewButton::previewVoice).active; }

    browsertest::Rig rig;
    int trackId = -1;
    PreviewButton* sine = nullptr;
};

void setFm (Sonvale::Track& t, int patch)
{
    t.synthType = Type::FM;
    t.dx7PatchIndex = patch;
    t.soundfontName = "Before";
}

TEST (PreviewButton, NothingBefore200MsAndLeavingWhileTheBankLoadsUndoesNothingLeft)
{
    PreviewRig r;
    setFm (r.track(), 12);
    // The gate has to exist before the hover starts the load, or the bank could be ready before
    // the loading state is checked.
    browsertest::LoadGate gate (r.rig.p());
    ASSERT_NE (r.sine, nullptr);
    r.enter();
    r.rig.clock.advance (199);
    EXPECT_FALSE (r.sine->isPreviewLoading());
    EXPECT_FALSE (PreviewButton::hoverSwapped);
    r.rig.clock.advance (1);
    EXPECT_TRUE (r.sine->isPreviewLoading());
    // After the delay the button's timer runs at 40 ms for the sweep. The 80 ms below are two such
    // ticks and bring the phase to 0.3.
    EXPECT_EQ (r.rig.clock.intervalOf (*r.sine), 40);
    gate.waitForStart();
    r.rig.clock.advance (80);
    EXPECT_FLOAT_EQ (r.sine->getSweepPhase(), 0.3f);
    EXPECT_EQ (r.track().synthType, Type::FM) << "the track waits for the bank";

    // The pointer leaves while the load is held, so nothing has been swapped yet. The gate then
    // lets the bank arrive with no hover waiting for it, which must give neither a note nor a
    // change to the track.
    r.exit();
    EXPECT_FALSE (r.sine->isPreviewLoading());
    EXPECT_FALSE (r.rig.clock.isTicking (*r.sine));
    gate.release();
    r.settle();
    EXPECT_FALSE (r.noteSounds());
    EXPECT_EQ (r.track().synthType, Type::FM);
    EXPECT_EQ (r.track().dx7PatchIndex, 12);
    EXPECT_FALSE (PreviewButton::hoverSwapped);

    // A page replaced while its entry's bank loads: the continuation finds no button.
    r.enter();
    r.rig.clock.advance (200);
    r.showPage();
    r.settle();
    EXPECT_FALSE (r.noteSounds());
    // The hovered button was replaced before it got a mouseExit, so the static restore is called
    // in its place. It must leave the FM track as it is.
    PreviewButton::restoreOriginalIfNeeded();
    EXPECT_EQ (r.track().synthType, Type::FM);
}

TEST (PreviewButton, APreviewSwapsTheTrackSoundsMiddleCAndGivesTheInstrumentBack)
{
    PreviewRig r;
    auto& audio = r.rig.p().getAudioProcessor();
    // In JUCE prepareToPlay does not set the processor's stored rate and block size, so they are
    // set first. Both come before the hover, so the note starts at 48000 Hz.
    audio.setRateAndBufferSizeDetails (48000.0, 512);
    audio.prepareToPlay (48000.0, 512);
    setFm (r.track(), 12);
    r.enter();
    r.rig.clock.advance (200);
    r.settle();
    EXPECT_FALSE (r.sine->isPreviewLoading());
    EXPECT_EQ (r.track().synthType, Type::SoundFont);
    EXPECT_EQ (r.track().soundfontName, "Alpha");
    EXPECT_EQ (r.track().soundfontPreset, r.sine->getPresetIndex());
    EXPECT_TRUE (r.noteSounds());

    // Offline blocks carry the note: energy at middle C.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> left;
    for (int block = 0; block < 16; ++block)
    {
        buffer.clear();
        midi.clear();
        audio.processBlock (buffer, midi);
        // The first 4 blocks, about 43 ms, are left out to keep the start of the note away from
        // the pitch reading. The other 12 give 6144 samples, or 128 ms.
        if (block >= 4)
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }
    float peak = 0.0f;
    for (const float v : left)
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 0.01f);
    const double f = sf2test::peakFrequency (left.data(), (int) left.size(), 1, 48000.0, 261.63);
    // At 261.63 Hz, 10 cents are about 1.5 Hz.
    EXPECT_NEAR (sf2test::centsBetween (f, 261.63), 0.0, 10.0);

    r.exit();
    EXPECT_FALSE (r.noteSounds());
    EXPECT_EQ (r.track().synthType, Type::FM);
    EXPECT_EQ (r.track().dx7PatchIndex, 12);
    EXPECT_FALSE (PreviewButton::hoverSwapped);

    // Another kind gets its kind back; its font and preset keep the previewed ones.
    r.track().synthType = Type::VirtualAnalog;
    r.enter();
    r.rig.clock.advance (200);
    r.settle();
    r.exit();
    EXPECT_EQ (r.track().synthType, Type::VirtualAnalog);
    EXPECT_EQ (r.track().soundfontName, "Alpha");
    audio.releaseResources();
}

TEST (PreviewButton, WhileTheTransportPlaysNoNoteAndWithoutATargetNoTrack)
{
    {
        PreviewRig r;
        r.rig.p().getTransport().setPreviewPlaying (true);
        r.enter();
        r.rig.clock.advance (200);
        r.settle();
        EXPECT_EQ (r.track().soundfontName, "Alpha") << "the track is switched";
        EXPECT_FALSE (r.noteSounds());
        // The hover ends before the rig goes, because hoverSwapped is static and does not go away
        // with it.
        r.exit();
        r.rig.p().getTransport().setPreviewPlaying (false);
    }
    {
        PreviewRig r (false);
        const auto before = r.track();
        r.enter();
        r.rig.clock.advance (200);
        r.settle();
        EXPECT_TRUE (r.noteSounds());
        EXPECT_FALSE (PreviewButton::hoverSwapped);
        EXPECT_EQ (r.track().soundfontName, before.soundfontName);
        EXPECT_EQ (r.track().synthType, before.synthType);
        r.exit();
        EXPECT_FALSE (r.noteSounds());
    }
}

TEST (PreviewButton, AClickWhileThePreviewSoundsKeepsTheChoice)
{
    PreviewRig r;
    setFm (r.track(), 3);
    r.enter();
    r.rig.clock.advance (200);
    r.settle();
    // triggerClick only posts the click, so the messages have to be pumped before its effect can
    // be checked.
    r.sine->triggerClick();
    zibrotest::pumpPending();
    EXPECT_NE (r.rig.overlay(), nullptr) << "a SoundFont 2 page stays open";
    // Leaving gives the instrument back after a plain hover; after a click it must not, so FM
    // patch 3 stays replaced.
    r.exit();
    EXPECT_EQ (r.track().synthType, Type::SoundFont);
    EXPECT_EQ (r.track().soundfontName, "Alpha");
    EXPECT_EQ (r.track().soundfontPreset, r.sine->getPresetIndex());
}

TEST (PreviewButton, AStarPressNeverClicksAndTheMenuSetsTheDefaultOrTheFavourite)
{
    PreviewRig r;
    auto& prefs = r.rig.p().getUserSettings().getUserPreferences();
    r.sine->setBounds (0, 0, 150, 18);
    int clicks = 0, toggles = 0;
    // The page's own click handler is replaced by a counter, while its favourite handler is
    // wrapped and still runs, so the preferences really change with each toggle.
    r.sine->onClick = [&clicks] { ++clicks; };
    auto pageToggle = r.sine->onToggleFavorite;
    r.sine->onToggleFavorite = [&toggles, pageToggle] { ++toggles; pageToggle(); };
    const auto star = r.sine->getStarBounds().getCentre();
    // In a 150 by 18 entry the 14 pixel star ends 2 pixels from the right edge: 150 - 2 - 14 =
    // 134. Above and below it (18 - 14) / 2 = 2 remain.
    EXPECT_EQ (r.sine->getStarBounds(), juce::Rectangle<float> (134.0f, 2.0f, 14.0f, 14.0f));
    for (const auto mods : { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier })
    {
        r.sine->mouseDown (mouseAt (*r.sine, star, juce::ModifierKeys (mods)));
        // mouseUp is protected in juce::Button but public in Component. The call through the base
        // still reaches the button's override.
        static_cast<juce::Component*> (r.sine)->mouseUp (mouseAt (*r.sine, star, juce::ModifierKeys (mods)));
    }
    zibrotest::pumpPending();
    EXPECT_EQ (toggles, 2);
    EXPECT_EQ (clicks, 0);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu opened";
    EXPECT_FALSE (prefs.isFavorite ("Alpha", r.sine->getPresetIndex())) << "toggled twice";

    const auto scaled = PreviewButton::menuOptions (2.0f);
    EXPECT_EQ (scaled.getStandardItemHeight(), 48);
    EXPECT_EQ (scaled.getMinimumWidth(), 360);

    // JUCE reports 0 for a menu closed without a choice, so nothing may change. Here 1 sets the
    // default instrument and 2 toggles the favourite.
    r.sine->handleMenuResult (0);
    EXPECT_FALSE (prefs.getDefaultInstrument().isSet);
    r.sine->handleMenuResult (1);
    const auto& chosen = prefs.getDefaultInstrument();
    EXPECT_TRUE (chosen.isSet);
    EXPECT_FALSE (chosen.useExternal);
    EXPECT_EQ (chosen.soundfontName, "Alpha");
    EXPECT_EQ (chosen.presetIndex, r.sine->getPresetIndex());
    EXPECT_EQ (chosen.synthType, 0);
    // Reading the file back shows that the default was saved at once, with no messages pumped
    // since the choice.
    const auto xml = juce::parseXML (ZibroPaths::getUserPreferencesFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_NE (xml->getChildByName ("DefaultInstrument"), nullptr);
    r.sine->handleMenuResult (2);
    EXPECT_TRUE (r.sine->isFavorite);
    EXPECT_TRUE (prefs.isFavorite ("Alpha", r.sine->getPresetIndex()));
}
} // namespace
