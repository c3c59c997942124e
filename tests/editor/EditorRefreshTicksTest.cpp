// The editor's refresh tick, driven by calling timerCallback: the tempo
// fields by whole beats per minute, the first ticks and the sub-rates.

#include "EditorWiringRig.h"

#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "processor/Transport.h"
#include "settings/SettingsMenuComponent.h"

#include "support/HostParameters.h"

namespace
{
using namespace editortest;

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
        EXPECT_EQ (e.settingsMenu.tempoField.getText(), juce::String (juce::roundToInt (juce::String (s.shown).getDoubleValue())));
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
        EXPECT_EQ (e.getName(), standalone ? "Zibro" : "editor");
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

TEST (EditorRefresh, SubRatesAndEveryTickCallsRunOnTheirCounts)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ticks = [&] (int n) {
        for (int i = 0; i < n; ++i)
            e.timerCallback();
    };
    // Suggestions and the hint text follow every tick: a shown chord panel
    // takes the (empty) selection on the next one.
    e.chordPanelVisible = true;
    e.setHintOverride ("Override", {});
    for (int i = 0; i < 5; ++i)
    {
        e.lastChordSuggestionSelection = { 9999 };
        ticks (1);
        EXPECT_TRUE (e.lastChordSuggestionSelection.empty()) << i;
    }
    EXPECT_EQ (e.hintBar.text, "Override");
    e.clearHintOverride();
    ticks (1);
    EXPECT_EQ (e.hintBar.text, "[Pointer] ");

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
    EXPECT_FLOAT_EQ (e.circleOfFifths.playheadBeat, 5.0f);
    r.p().getTransport().setPreviewPlayheadBeat (5.008);
    e.timerCallback();
    EXPECT_FLOAT_EQ (e.circleOfFifths.playheadBeat, 5.0f);
    r.p().getTransport().setPreviewPlayheadBeat (5.02);
    e.timerCallback();
    EXPECT_FLOAT_EQ (e.circleOfFifths.playheadBeat, 5.02f);
    e.circleOfFifthsShown = false;

    // The video helper's timeline every 60th tick, only while the helper exists.
    RecordingMediaOperations ops (e);
    auto syncs = [&] {
        int n = 0;
        for (const auto& call : ops.recordedCalls())
            n += call.startsWith ("sync") ? 1 : 0;
        return n;
    };
    ticks (120);
    EXPECT_EQ (syncs(), 0);
    ops.setVideoHelperExists (true);
    ticks (120);
    EXPECT_EQ (syncs(), 2);
    ops.detach();
}
} // namespace
