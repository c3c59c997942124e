// Screenshots of the velocity lane in its three modes, automation rows under
// it with the chip row, the chip row wrapped in a narrow panel and the
// single-lane editor on a DiffSinger expression lane with its inferred curve.
// Shots land in $ZIBRO_LANES_SHOTS (default: lanes-shots in the working folder).

#include "LanesRig.h"

#include "lanes/AutomationPanelComponent.h"
#include "model/Track.h"
#include "processor/NotesAndLinks.h"
#include "processor/VocalTracks.h"
#include "support/MessagePump.h"
#include "support/NoteBuilders.h"
#include "vocal/VocalCurveStores.h"

#include <cmath>

using lanestest::LanesRig;
using lanestest::laneId;

namespace
{
juce::File shotsFolder()
{
    // The variable wins when it is set; otherwise the pictures go into a folder below the working
    // directory.
    const auto env = juce::SystemStats::getEnvironmentVariable ("ZIBRO_LANES_SHOTS", {});
    auto dir = env.isNotEmpty() ? juce::File (env) : juce::File::getCurrentWorkingDirectory().getChildFile ("lanes-shots");
    dir.createDirectory();
    return dir;
}

// Sixteen notes in two voices with varied velocity, pan and expression; every fourth selected.
std::set<int> addNotes (LanesRig& r, int track)
{
    std::set<int> selected;
    for (int i = 0; i < 16; ++i)
    {
        const auto n = zibrotest::addStoredNote (*r.p, i % 2 == 0 ? 60 + i : 48 + i, 0.5f * (float) i, i % 2 == 0 ? 1.0f : 0.25f, track);
        // The lock is held while the stored note is changed through its pointer and is released at
        // the end of each round, before the next note is added.
        auto held = r.p->getNotesAndLinks().lockNotes();
        auto* stored = r.p->getNotesAndLinks().findNoteForEdit (n.id);
        // The remainders keep each value within 0 to 127 and spread them out: velocity runs from
        // 20 to 127, expression from 38 to 127. For i = 4 the velocity is 20 + 116 % 108 = 28.
        stored->velocity = 20 + (i * 29) % 108;
        stored->pan = (i * 17) % 128;
        stored->expression = 127 - (i * 7) % 90;
        if (i % 4 == 0)
            selected.insert (n.id);
    }
    return selected;
}
} // namespace

TEST (LaneRowsShots, VelocityModesAutomationRowsAndChips)
{
    LanesRig r;
    const int t = r.trackId (0);
    auto& panel = *r.panel;
    panel.currentTrackId = t;
    r.p->getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::DiffSinger;
    const Sonvale::editing::NoteSelection selected = addNotes (r, t);
    // The panel is given a pointer, so the set must stay alive for as long as the panel paints
    // from it.
    panel.selectedNotesSource = &selected;
    panel.setScrollAndZoom (0, 60.0f, 4, 4, 0, 0.0f, true, 4);

    auto cutoff = laneId (6, t, 0);
    cutoff.vst3Name = "Synth: Cutoff";
    auto& store = r.p->getRecording().getAutomationStore();
    // Seventeen points half a beat apart, ending at beat 8.
    for (int i = 0; i <= 16; ++i)
        store.getLane (cutoff).addPoint ({ 0.5f * (float) i, 0.5f + 0.4f * std::sin (0.6f * (float) i), 0.0f, 0.0f });
    auto& tension = store.getLane (laneId (4, t, 2));
    tension.addPoint ({ 0.0f, 0.2f, 0.0f, 0.0f });
    tension.addPoint ({ 4.0f, 0.9f, 0.5f, 0.0f });
    tension.addPoint ({ 8.0f, 0.4f, 0.0f, 0.6f });
    panel.addVST3Lane (cutoff);
    panel.addVST3Lane (laneId (4, t, 2));
    panel.addVST3Lane (laneId (0, t));
    panel.addLane (1);
    // Done before the height is asked for, because a folded lane takes up a chip and not a row of
    // its own.
    panel.ccLaneExpanded[1] = false; // folded: a chip
    panel.setSize (900, panel.getDesiredHeight());

    const char* names[] = { "velocityLaneVel.png", "velocityLanePan.png", "velocityLaneExpr.png" };
    juce::Image shots[3];
    for (int mode = 0; mode < 3; ++mode)
    {
        // Only the field changes; the snapshot on the next line paints the panel afresh and so
        // shows the new mode.
        panel.velocityLaneMode = mode;
        shots[mode] = panel.createComponentSnapshot (panel.getLocalBounds());
        zibrotest::savePng (shots[mode], shotsFolder().getChildFile (names[mode]));
    }
    // The modes draw different bars (in the velocity lane's band).
    bool differs = false;
    // Compares the first two modes, every second pixel, right of the 60 px header and within the
    // 80 px of the velocity lane, so the rows below cannot make the difference.
    for (int x = 60; x < 900 && ! differs; x += 2)
        for (int y = 0; y < 80 && ! differs; y += 2)
            differs = shots[0].getPixelAt (x, y) != shots[1].getPixelAt (x, y);
    EXPECT_TRUE (differs);
    // The rows' curves are drawn: the Cutoff row's body is not flat.
    const int rowTop = 80;
    int coloured = 0;
    // The column is at beat 1.5 (90 px at 60 px per beat). The fourth Cutoff point is there with
    // 0.5 + 0.4 * sin (1.8) = 0.89, about 9 px below the row's top.
    for (int y = rowTop; y < rowTop + 80; ++y)
        coloured += shots[0].getPixelAt (60 + 90, y) != shots[0].getPixelAt (60 + 600, rowTop + 2) ? 1 : 0;
    EXPECT_GT (coloured, 5);
}

TEST (LaneRowsShots, TheChipRowWrapsInANarrowPanel)
{
    LanesRig r;
    const int t = r.trackId (0);
    auto& panel = *r.panel;
    panel.currentTrackId = t;
    r.p->getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::DiffSinger;
    panel.velocityExpanded = false;
    // The chips wrap by width, so the width is set before the height is asked for. The 100 is
    // provisional and is replaced by the result.
    panel.setSize (260, 100);
    const int height = panel.getDesiredHeight();
    EXPECT_EQ (height, 60); // three rows of chips
    panel.setSize (260, height);
    const auto shot = panel.createComponentSnapshot (panel.getLocalBounds());
    zibrotest::savePng (shot, shotsFolder().getChildFile ("chipsWrapped.png"));
    // The last row holds something: the chips reach the row's bottom.
    bool inLastRow = false;
    // 10 px above the bottom is the middle of the last 20 px row. The rightmost column serves as
    // the empty background to compare with.
    for (int x = 4; x < 260 && ! inLastRow; ++x)
        inLastRow = shot.getPixelAt (x, height - 10) != shot.getPixelAt (259, height - 10);
    EXPECT_TRUE (inLastRow);
}

TEST (LaneRowsShots, TheSingleLaneEditorOnADiffSingerLane)
{
    LanesRig r;
    const int t = r.trackId (0);
    r.p->getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::DiffSinger;
    ExpressionCurves::ExpressionCurveStore::PhraseCurves phrase;
    phrase.offsetSec = 0.5;
    // A frame is 512 / 44100 s, about 11.6 ms, so 600 frames last just under 7 s and the phrase
    // covers 0.5 s to about 7.5 s.
    phrase.hopSize = 512;
    phrase.sampleRate = 44100;
    for (int i = 0; i < 600; ++i)
        phrase.inferred[1].push_back (0.5f + 0.3f * std::sin (0.03f * (float) i));
    // As long as the inferred curve, with NaN in the frames that carry no user value. Only frames
    // 300 to 419, roughly 4.0 s to 5.4 s, get one.
    phrase.user[1].assign (600, std::numeric_limits<float>::quiet_NaN());
    for (int i = 300; i < 420; ++i)
        phrase.user[1][(std::size_t) i] = 0.15f;
    r.p->getVocalTracks().getExpressionCurveStore().setPhrases ({ phrase });

    AutomationPanelComponent editor (*r.p);
    editor.currentTrackId = t;
    // Called after the synth type and the track are set, so the selector can offer that track's
    // lanes.
    editor.populateLaneSelector();
    editor.setSize (800, 120);
    // Looks the entry up by its text, so the test does not depend on ids or order. The synchronous
    // notification lets the editor switch lanes before the next statement runs.
    for (int i = 0; i < editor.laneSelector.getNumItems(); ++i)
        if (editor.laneSelector.getItemText (i) == "DS Breathiness")
            editor.laneSelector.setSelectedId (editor.laneSelector.getItemId (i), juce::sendNotificationSync);
    // Stops the test here if the switch did not happen, before points go into some other lane.
    ASSERT_EQ (editor.currentLane.type, 4);
    auto& lane = editor.getActiveLane();
    lane.addPoint ({ 1.0f, 0.3f, 0.0f, 0.0f });
    lane.addPoint ({ 6.0f, 0.8f, 0.4f, 0.0f });
    lane.addPoint ({ 12.0f, 0.5f, 0.0f, 0.5f });
    const auto shot = editor.createComponentSnapshot (editor.getLocalBounds());
    zibrotest::savePng (shot, shotsFolder().getChildFile ("automationPanelDiffSinger.png"));
    EXPECT_NE (shot.getPixelAt (40, 60), shot.getPixelAt (700, 5));
}
