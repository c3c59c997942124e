// The editor's refresh tick, driven by calling timerCallback: what a scroll
// of each view repaints and marks, the roll's zoom pushed into the shared
// state, timeline growth, groove and signature reaching the views, the tempo
// fields by whole beats per minute, a restored state, the first ticks and the
// sub-rates. What the tick brings to the panels and buttons is beside it.

#include "EditorWiringRig.h"
#include "support/MessagePump.h"
#include "support/SpawnProgram.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "model/Track.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/EditorLink.h"
#include "processor/ProjectSession.h"
#include "processor/Transport.h"
#include "settings/SettingsMenuComponent.h"
#include "store/StoreWindowing.h"
#include "support/HostParameters.h"
#include "theme/ColorPalette.h"
#include "video/MediaClipOperations.h"

namespace
{
using namespace editortest;

void settle (SonvaleEditor& e)
{
    for (int i = 0; i < 3; ++i)
        e.timerCallback();
    zibrotest::pumpUntil ([] { return false; }, 300);
}

TEST (EditorRefresh, ScrollOfEachViewRepaintsWhatItMustAndTheRollsZoomReachesTheSharedState)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    settle (e);

    // The arranger is drawn at once; of the flags only the ruler's is set.
    e.setArrangerViewVisible (true);
    e.timerCallback();
    r.clearFlags();
    e.arrangerView.setSize (20000, e.arrangerView.getHeight());
    e.arrangerViewport.setViewPosition (300, 0);
    e.syncViewportScrollState();
    EXPECT_EQ (e.sharedTimeline.scrollX, 300);
    const std::array<std::uint8_t, 6> rulerOnly { 0, 0, 1, 0, 0, 0 };
    EXPECT_EQ (e.viewRefreshFlags, rulerOnly);

    // The roll waits for the dispatch: roll and ruler.
    e.setArrangerViewVisible (false);
    e.timerCallback();
    r.clearFlags();
    e.pianoRollViewport.setViewPosition (500, e.pianoRollViewport.getViewPositionY());
    e.syncViewportScrollState();
    EXPECT_EQ (e.viewRefreshFlags[0], 1);
    EXPECT_EQ (e.viewRefreshFlags[2], 1);

    // The roll's own zoom is clamped into the shared state and comes back to the roll.
    for (auto [asked, shared] : { std::pair { 2.0f, 4.0f }, std::pair { 250.0f, 200.0f }, std::pair { 80.0f, 80.0f } })
    {
        SCOPED_TRACE (asked);
        e.pianoRoll.pixelsPerBeat = asked;
        e.timerCallback();
        EXPECT_FLOAT_EQ (e.sharedTimeline.pixelsPerBeat, shared);
        e.timerCallback();
        EXPECT_FLOAT_EQ (e.pianoRoll.pixelsPerBeat, shared);
        EXPECT_FLOAT_EQ (e.beatRuler.pixelsPerBeat, shared);
    }
}

TEST (EditorRefresh, TheTimelineGrowsByEightBarsNearItsEnd)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    settle (e);
    for (auto [num, growth] : { std::pair { 4, 32 }, std::pair { 3, 24 } })
    {
        SCOPED_TRACE (num);
        r.p().getTransport().setBaseTimeSignature (num, 4);
        e.timerCallback();
        ASSERT_EQ (e.pianoRoll.getBeatsPerBar(), num);
        const int before = e.pianoRoll.totalBeats;
        const float ppb = e.pianoRoll.pixelsPerBeat;
        // Two bars from the end is not yet past it.
        const int edge = (int) ((float) before * ppb) - (int) (2.0f * (float) num * ppb);
        e.pianoRollViewport.setViewPosition (edge - e.pianoRollViewport.getViewWidth(), e.pianoRollViewport.getViewPositionY());
        e.timerCallback();
        ASSERT_EQ (e.pianoRoll.totalBeats, before);
        e.pianoRollViewport.setViewPosition (edge - e.pianoRollViewport.getViewWidth() + 1, e.pianoRollViewport.getViewPositionY());
        r.clearFlags();
        e.extendTimelineIfNearEdge();
        EXPECT_EQ (e.pianoRoll.totalBeats, before + growth);
        EXPECT_EQ (e.pianoRoll.getWidth(), (int) ((float) (before + growth) * ppb));
        EXPECT_EQ (e.viewRefreshFlags[0], 1);
        EXPECT_EQ (e.viewRefreshFlags[2], 1);
    }
}

TEST (EditorRefresh, GrooveAndSignatureReachEveryViewAndTheFieldsKeepWhatIsTyped)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& t = r.p().getTransport();
    settle (e);

    t.restoreGridSwing (-1.5f, true, 3);
    r.clearFlags();
    e.timerCallback();
    for (auto [name, amount, division] :
         { std::tuple { "roll", e.pianoRoll.getGridSwingAmount(), e.pianoRoll.getGridSwingDivision() },
           std::tuple { "ruler", e.beatRuler.swingAmount, e.beatRuler.swingDivision },
           std::tuple { "arranger", e.arrangerView.swingAmount, e.arrangerView.swingDivision } })
    {
        SCOPED_TRACE (name);
        EXPECT_FLOAT_EQ (amount, -1.0f);
        EXPECT_EQ (division, 4);
    }
    EXPECT_EQ (e.swingField.getText(), "-150%");
    EXPECT_EQ (e.swingRateCombo.getSelectedId(), 4);
    EXPECT_EQ (e.allViewRefreshRequests > 0, true);

    // A focused field is never rewritten.
    e.timeSigField.setText ("7/", juce::dontSendNotification);
    e.timeSigField.setVisible (true);
    e.timeSigField.setBounds (10, 10, 60, 20);
    // Without a window manager the window has the X input focus only when it takes it.
    if (auto* peer = e.getPeer())
        peer->grabFocus();
    zibrotest::pumpUntil ([&] { return e.getPeer() != nullptr && e.getPeer()->isFocused(); }, 2000);
    e.timeSigField.grabKeyboardFocus();
    zibrotest::pumpUntil ([&] { return e.timeSigField.hasKeyboardFocus (true); }, 2000);
    if (! e.timeSigField.hasKeyboardFocus (true))
        GTEST_SKIP() << "the display gives the window no keyboard focus";
    t.setBaseTimeSignature (5, 4);
    e.timerCallback();
    EXPECT_EQ (e.pianoRoll.getBeatsPerBar(), 5);
    EXPECT_EQ (e.beatRuler.timeSigNumerator, 5);
    EXPECT_EQ (e.settingsMenu.timeSigField.getText(), "5/4");
    EXPECT_EQ (e.timeSigField.getText(), "7/");
    e.grabKeyboardFocus();
}

TEST (EditorRefresh, TempoFieldsChangeWithTheWholeNumberOfThePreviewTempo)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    struct Step
    {
        float bpm;
        const char* shown;
    };
    // 120.2 seeds the cache; 120.7 keeps it; 121.0 rewrites.
    const Step steps[] = { { 120.2f, "120.2" }, { 120.7f, "120.2" }, { 121.0f, "121.0" } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.bpm);
        zibrotest::setRawParameter (r.p(), "previewBpm", s.bpm);
        e.timerCallback();
        EXPECT_EQ (e.tempoField.getText(), s.shown);
        EXPECT_EQ (e.settingsMenu.tempoField.getText(), s.shown);
    }
    EXPECT_DOUBLE_EQ (SonvaleEditor::tempoAtBeat ({}, 3.0), 120.0);
    const std::vector<std::pair<double, double>> points { { 0.0, 100.0 }, { 4.0, 140.0 }, { 8.0, 60.0 } };
    for (auto [beat, bpm] : { std::pair { -1.0, 100.0 }, std::pair { 2.0, 120.0 }, std::pair { 6.0, 100.0 }, std::pair { 9.0, 60.0 } })
        EXPECT_DOUBLE_EQ (SonvaleEditor::tempoAtBeat (points, beat), bpm) << beat;
}

TEST (EditorRefresh, FirstTicksNameTheProgramsWindowScheduleTheWarmUpAndTheWelcomeTourOnce)
{
    EDITOR_NEEDS_DISPLAY();
    for (bool standalone : { true, false })
    {
        SCOPED_TRACE (standalone ? "program" : "plug-in");
        WiringRig r (standalone);
        auto& e = r.e();
        startupSteps().clear();
        e.setName ("editor");
        e.timerCallback();
        e.timerCallback();
        EXPECT_EQ (e.getName(), standalone ? "Wendrix (X11)" : "editor");
        int warmUps = 0;
        for (const auto& step : startupSteps())
            warmUps += step.first == SonvaleEditor::soundfontWarmupDelayMs ? 1 : 0;
        EXPECT_EQ (warmUps, 1);
        startupSteps().clear();
        EXPECT_EQ (countOf (e.windowRequests, "startTutorial welcome"), 1);
        // One user, one welcome tour: the next editor finds the preference set.
        closeEditor (r.p(), r.editor);
        r.editor = openEditor (r.p());
        r.editor->setSize (1400, 900);
        r.editor->timerCallback();
        EXPECT_EQ (countOf (r.editor->windowRequests, "startTutorial welcome"), 0);
        startupSteps().clear();
    }
}

TEST (EditorRefresh, ARestoredStateBringsItsViewOptionsToBothRolls)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.timerCallback();
    auto& view = r.p().getProjectSession().getViewSettings();
    view.viewShowLinks = false;
    view.viewShowGhostNotes = false;
    view.viewNoteColorMode = 4;
    juce::MemoryBlock state;
    r.p().getAudioProcessor().getStateInformation (state);
    r.p().getAudioProcessor().setStateInformation (state.getData(), (int) state.getSize());
    zibrotest::pumpPending();
    e.timerCallback();
    for (auto* roll : { &e.pianoRoll, &e.auxPianoRoll })
    {
        EXPECT_FALSE (roll->showLinks);
        EXPECT_FALSE (roll->showGhostNotes);
        EXPECT_EQ (roll->noteColorMode, 4);
    }
    EXPECT_FALSE (e.showLinksButton.getToggleState());
    EXPECT_EQ (e.noteColorsButton.getTooltip(), "Note Colors: Prime Limit (by highest prime)");
}

TEST (EditorRefresh, TheNativeWindowGetsOurIconOnce)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    ASSERT_NE (e.getPeer(), nullptr);
    const auto iconOf = [&] { // the size only, not the pixels
        const auto window = "0x" + juce::String::toHexString ((juce::pointer_sized_int) e.getWindowHandle());
        const auto text = zibrotest::runProgram ({ "xprop", "-len", "8", "-id", window.toStdString(), "_NET_WM_ICON" });
        return text ? juce::String (*text) : juce::String ("no xprop");
    };
    e.refreshCache.iconSet = false;
    e.timerCallback();
    EXPECT_TRUE (e.refreshCache.iconSet);
    const auto icon = iconOf();
    EXPECT_TRUE (icon.contains ("Icon (256 x 256)")) << icon.substring (0, 200);
}
} // namespace

TEST (EditorRefresh, SubRatesAndEveryTickCallsRunOnTheirCounts)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ticks = [&] (int n) {
        for (int i = 0; i < n; ++i)
            e.timerCallback();
    };
    // Suggestions and the hint text follow every tick.
    const int suggestions = e.chordSuggestionUpdates, hints = e.hintTextUpdates;
    ticks (5);
    EXPECT_EQ (e.chordSuggestionUpdates, suggestions + 5);
    EXPECT_EQ (e.hintTextUpdates, hints + 5);

    // The AI job is polled on every 8th tick it runs, never without one.
    ticks (16);
    EXPECT_EQ (e.aiJobPolls, 0);
    e.aiJobRunning = true;
    ticks (16);
    EXPECT_EQ (e.aiJobPolls, 2);
    e.aiJobRunning = false;

    // The circle's progression every 10th tick while shown; its playhead only past 0.01 beat.
    const int progressions = e.circleProgressionUpdates;
    ticks (20);
    EXPECT_EQ (e.circleProgressionUpdates, progressions);
    e.circleOfFifthsShown = true;
    r.p().getTransport().setPreviewPlayheadBeat (5.0);
    ticks (30);
    EXPECT_EQ (e.circleProgressionUpdates, progressions + 3);
    EXPECT_DOUBLE_EQ (e.circleOfFifths.playheadBeat, 5.0);
    r.p().getTransport().setPreviewPlayheadBeat (5.008);
    e.timerCallback();
    EXPECT_DOUBLE_EQ (e.circleOfFifths.playheadBeat, 5.0);
    r.p().getTransport().setPreviewPlayheadBeat (5.02);
    e.timerCallback();
    EXPECT_DOUBLE_EQ (e.circleOfFifths.playheadBeat, 5.02);
    e.circleOfFifthsShown = false;

    // The video helper's timeline every 60th tick, only while the helper exists.
    Sonvale::MediaClipOperations ops;
    e.arrangerView.mediaOperations = &ops;
    auto syncs = [&] {
        int n = 0;
        for (const auto& call : ops.recordedCalls())
            n += call.startsWith ("sync") ? 1 : 0;
        return n;
    };
    ticks (120);
    EXPECT_EQ (syncs(), 0);
    ops.videoHelperExists = true;
    ticks (120);
    EXPECT_EQ (syncs(), 2);
    e.arrangerView.mediaOperations = nullptr;
}

TEST (EditorRefresh, TheWindowBackendIsReadFromTheArgumentsThenTheEnvironment)
{
    struct Case
    {
        const char* name;
        bool standalone;
        juce::StringArray arguments;
        juce::String zibro, juceBackend;
        bool wayland;
    };
    const Case cases[] = {
        { "plug-in", false, { "--wayland" }, "wayland", "", false },
        { "x11 argument wins", true, { "--x11", "--wayland" }, "wayland", "", false },
        { "backend=x11", true, { "--backend=x11" }, "wayland", "", false },
        { "wayland argument", true, { "--backend=wayland" }, "", "", true },
        { "short wayland argument", true, { "--wayland" }, "x11", "", true },
        { "our variable, trimmed, any case", true, {}, "  WayLand ", "", true },
        { "our variable says x11", true, {}, "x11", "wayland", false },
        { "JUCE's when ours is empty", true, {}, "", "wayland", true },
        { "nothing set", true, {}, "", "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto env = [&] (const char* name) {
            return juce::String (name) == "ZIBRO_WINDOW_BACKEND" ? c.zibro
                   : juce::String (name) == "JUCE_LINUX_BACKEND" ? c.juceBackend
                                                                  : juce::String();
        };
        EXPECT_EQ (StoreWindowing::isNativeWaylandStandalone (c.standalone, c.arguments, env), c.wayland);
    }
}
