// The editor's keys (through keyPressed, default bindings): the shuttle, links,
// rebindings, track keys, the docked video editor, the circle, step input, the
// chord panel and musical typing.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "harmony/IntervalSettings.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProgramServices.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "score/PianoKeyboardComponent.h"
#include "settings/ShortcutManager.h"
#include "video/VideoViews.h"

#include <cmath>

namespace
{
using namespace editortest;

juce::KeyPress key (int code, int mods = 0) { return juce::KeyPress (code, juce::ModifierKeys (mods), 0); }
constexpr int ctrlShift = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier;

TEST (EditorKeyboard, KStopsTheShuttleInTheArrangerAndTogglesLinksInTheRoll)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& transport = r.p().getTransport();

    e.setArrangerViewVisible (true);
    EXPECT_TRUE (e.keyPressed (key ('L')));
    EXPECT_GT (transport.getShuttleRate(), 0.0);
    const bool links = rollFields (e.pianoRoll).showLinks;
    EXPECT_TRUE (e.keyPressed (key ('k')));
    EXPECT_EQ (transport.getShuttleRate(), 0.0);
    EXPECT_EQ (rollFields (e.pianoRoll).showLinks, links) << "the arranger's K is the shuttle's";

    e.setArrangerViewVisible (false);
    EXPECT_TRUE (e.keyPressed (key ('K')));
    EXPECT_NE (rollFields (e.pianoRoll).showLinks, links);
    // J in the roll: the circle's stacked option, not the shuttle.
    const bool stacked = r.p().getProgramServices().getEditorLink().stackedLinkMode;
    EXPECT_TRUE (e.keyPressed (key ('J')));
    EXPECT_NE (r.p().getProgramServices().getEditorLink().stackedLinkMode, stacked);
    EXPECT_EQ (transport.getShuttleRate(), 0.0);
}

TEST (EditorKeyboard, ARebindingMovesTheAction)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    ShortcutManager::Binding b;
    b.defaultKey = ShortcutManager::defaultKeyFor ("toggle_ghosts");
    b.customKey = { juce::KeyPress::F7Key, 0, 0 };
    r.p().getProgramServices().getShortcutManager().setBinding ("toggle_ghosts", b);
    const bool ghosts = rollFields (e.pianoRoll).showGhostNotes;
    e.keyPressed (key ('G'));
    EXPECT_EQ (rollFields (e.pianoRoll).showGhostNotes, ghosts) << "G is no longer bound";
    EXPECT_TRUE (e.keyPressed (key (juce::KeyPress::F7Key)));
    EXPECT_NE (rollFields (e.pianoRoll).showGhostNotes, ghosts);
}

// Tracks of ids 0, 3 and 9: ids only grow, so steps go by list position.
struct GappedTracks : WiringRig
{
    GappedTracks()
    {
        const auto ids = trackIds (10);
        for (int id : ids)
            if (id != 0 && id != 3 && id != 9)
                tracks().removeTrack (id);
    }
    std::vector<int> ids()
    {
        std::vector<int> out;
        for (const auto& t : tracks().getTracks())
            out.push_back (t.id);
        return out;
    }
};

TEST (EditorKeyboard, NotesMovedUpFromTheFirstTrackLandOnTheLast)
{
    EDITOR_NEEDS_DISPLAY();
    GappedTracks r;
    ASSERT_EQ (r.ids(), (std::vector<int> { 0, 3, 9 }));
    auto& e = r.e();
    auto& notes = r.p().getNotesAndLinks();
    const int a = notes.addNoteWithParams (60, 0.0f, 1.0f, 100, 0);
    const int b = notes.addNoteWithParams (64, 0.0f, 1.0f, 100, 0);
    e.syncMainTrackSelection (0, true);
    rollFields (e.pianoRoll).selectedNoteIds = { a, b };

    const auto trackOf = [&] (int id) {
        for (const auto& n : notes.getNotes())
            if (n.id == id)
                return n.trackId;
        return -100;
    };
    EXPECT_TRUE (e.keyPressed (key ('W', ctrlShift)));
    EXPECT_EQ (trackOf (a), 9);
    EXPECT_EQ (trackOf (b), 9);
    EXPECT_EQ (selectedTrackId (r.p()), 9);
    EXPECT_TRUE (e.keyPressed (key ('S', ctrlShift)));
    EXPECT_EQ (trackOf (a), 0) << "down from the last wraps to the first";
    EXPECT_TRUE (e.keyPressed (key ('S', ctrlShift)));
    EXPECT_EQ (trackOf (a), 3);
    EXPECT_EQ (selectedTrackId (r.p()), 3);
}

TEST (EditorKeyboard, TrackKeysCycleThroughTheMasterByPosition)
{
    EDITOR_NEEDS_DISPLAY();
    GappedTracks r;
    auto& e = r.e();
    e.syncMainTrackSelection (0, true);
    const auto up = [&] {
        EXPECT_TRUE (e.keyPressed (key ('W')));
        return selectedTrackId (r.p());
    };
    const auto down = [&] {
        EXPECT_TRUE (e.keyPressed (key ('S')));
        return selectedTrackId (r.p());
    };
    EXPECT_EQ (up(), -1) << "up from the first is the master";
    EXPECT_EQ (up(), 9) << "and up from the master the last track";
    EXPECT_EQ (up(), 3);
    EXPECT_EQ (down(), 9);
    EXPECT_EQ (down(), -1) << "down from the last is the master";
    EXPECT_EQ (down(), 0);
}

TEST (EditorKeyboard, TabIsTakenAndDoesNothingWhileTheVideoEditorIsDocked)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.dockedVideoEditor = std::make_unique<VideoEditorContent>();
    EXPECT_TRUE (e.keyPressed (key (juce::KeyPress::tabKey)));
    EXPECT_FALSE (e.arrangerViewShown);
    e.dockedVideoEditor.reset();
    EXPECT_TRUE (e.keyPressed (key (juce::KeyPress::tabKey)));
    EXPECT_TRUE (e.arrangerViewShown);
    EXPECT_TRUE (e.keyPressed (key (juce::KeyPress::tabKey)));
    EXPECT_FALSE (e.arrangerViewShown);
}

TEST (EditorKeyboard, CircleKeyIsTakenWithoutEffectIn12TetAndOpensTheCircleOtherwise)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& intervals = r.p().getHarmonyTools().getIntervalSettings();
    intervals.set12TETOnly (true);
    ASSERT_TRUE (intervals.is12TETEffective());
    EXPECT_TRUE (e.keyPressed (key ('O')));
    EXPECT_FALSE (e.circleOfFifthsShown);

    intervals.set12TETOnly (false);
    ASSERT_FALSE (intervals.is12TETEffective());
    auto& link = r.p().getProgramServices().getEditorLink();
    link.circleRomanNumerals = true;
    EXPECT_TRUE (e.keyPressed (key ('O')));
    EXPECT_TRUE (e.circleOfFifthsShown);
    EXPECT_TRUE (e.circleOfFifths.showRomanNumerals) << "the stored option is copied in";
    EXPECT_TRUE (e.circleOfFifthsButton.getToggleState());
    const bool layout = e.circleOfFifths.threeRingLayout;
    EXPECT_TRUE (e.keyPressed (key ('D')));
    EXPECT_NE (e.circleOfFifths.threeRingLayout, layout);
    EXPECT_TRUE (e.keyPressed (key ('R', juce::ModifierKeys::shiftModifier)));
    EXPECT_FALSE (e.circleOfFifths.showRomanNumerals);
}

TEST (EditorKeyboard, StepInputKeyPlacesThePanelAndFollowsTheChordCursorRules)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& link = r.p().getProgramServices().getEditorLink();
    link.stepCursorBeat.store (7.0);
    EXPECT_TRUE (e.keyPressed (key ('I')));
    EXPECT_TRUE (link.stepInputActive.load());
    EXPECT_EQ (link.stepCursorBeat.load(), 0.0);
    const auto vp = e.pianoRollViewport.getBounds();
    EXPECT_EQ (e.stepInputPanel.getBounds(), juce::Rectangle<int> (vp.getRight() - 392, vp.getY() + 36, 380, 140));
    EXPECT_TRUE (e.stepInputPanel.isVisible());
    EXPECT_TRUE (r.p().getTunedOutput().isChordCursorEnabled());

    EXPECT_TRUE (e.keyPressed (key ('I')));
    EXPECT_FALSE (link.stepInputActive.load());
    EXPECT_FALSE (e.stepInputPanel.isVisible());
    EXPECT_FALSE (r.p().getTunedOutput().isChordCursorEnabled()) << "no chord window or circle is shown";
    EXPECT_FALSE (e.stepInputButton.getToggleState());
}

TEST (EditorKeyboard, ChordPanelKeyShowsThePanelWithTheStoredOptions)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& link = r.p().getProgramServices().getEditorLink();
    link.chordStackedInsert = true;
    link.chordCommonOnly = true;
    e.chordPanel.calls.clear();
    const int suggestionsBefore = e.chordSuggestionUpdates;
    EXPECT_TRUE (e.keyPressed (key ('C')));
    EXPECT_TRUE (e.chordWindowShown);
    EXPECT_TRUE (e.chordPanel.stackedInsert);
    EXPECT_TRUE (e.chordPanel.commonChordsOnly);
    EXPECT_EQ (countOf (e.chordPanel.calls, "buildItems"), 1) << "the insert mode changed";
    EXPECT_EQ (e.chordSuggestionUpdates, suggestionsBefore + 1);
    EXPECT_TRUE (e.chordPanelButton.getToggleState());
    EXPECT_TRUE (r.p().getTunedOutput().isChordCursorEnabled());

    EXPECT_TRUE (e.keyPressed (key ('C')));
    EXPECT_FALSE (e.chordWindowShown);
    EXPECT_FALSE (r.p().getTunedOutput().isChordCursorEnabled());
    e.chordPanel.calls.clear();
    EXPECT_TRUE (e.keyPressed (key ('C')));
    EXPECT_EQ (countOf (e.chordPanel.calls, "buildItems"), 0) << "the same mode again: the list stands";
}

TEST (EditorKeyboard, MusicalTypingGetsKeysFirstAndOthersGoToTheRoll)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.musicalTyping.enabled = true;
    const bool links = rollFields (e.pianoRoll).showLinks;
    e.keyPressed (key ('K'));
    ASSERT_FALSE (e.musicalTyping.calls.empty());
    EXPECT_EQ (e.musicalTyping.calls.front(), "handleKeyPress");
    e.musicalTyping.enabled = false;
    e.musicalTyping.calls.clear();
    EXPECT_NE (rollFields (e.pianoRoll).showLinks, links) << "the stand-in typing takes nothing, so K still reaches its action";
    e.keyPressed (key ('K'));
    EXPECT_TRUE (e.musicalTyping.calls.empty());
}

// --- the key overlay ---

} // namespace
