// The editor's keys (through keyPressed, default bindings), the follow-playhead
// key overlay on the rig's clock, and the follow-playhead view step.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "harmony/IntervalSettings.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/EditorLink.h"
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
    const bool links = e.pianoRoll.showLinks;
    EXPECT_TRUE (e.keyPressed (key ('k')));
    EXPECT_EQ (transport.getShuttleRate(), 0.0);
    EXPECT_EQ (e.pianoRoll.showLinks, links) << "the arranger's K is the shuttle's";

    e.setArrangerViewVisible (false);
    EXPECT_TRUE (e.keyPressed (key ('K')));
    EXPECT_NE (e.pianoRoll.showLinks, links);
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
    const bool ghosts = e.pianoRoll.showGhostNotes;
    e.keyPressed (key ('G'));
    EXPECT_EQ (e.pianoRoll.showGhostNotes, ghosts) << "G is no longer bound";
    EXPECT_TRUE (e.keyPressed (key (juce::KeyPress::F7Key)));
    EXPECT_NE (e.pianoRoll.showGhostNotes, ghosts);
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
    e.pianoRoll.selectedNoteIds = { a, b };

    const auto trackOf = [&] (int id) {
        for (const auto& n : notes.getNotes())
            if (n.id == id)
                return n.trackId;
        return -100;
    };
    EXPECT_TRUE (e.keyPressed (key ('W', ctrlShift)));
    EXPECT_EQ (trackOf (a), 9);
    EXPECT_EQ (trackOf (b), 9);
    EXPECT_EQ (r.tracks().getSelectedTrackId(), 9);
    EXPECT_TRUE (e.keyPressed (key ('S', ctrlShift)));
    EXPECT_EQ (trackOf (a), 0) << "down from the last wraps to the first";
    EXPECT_TRUE (e.keyPressed (key ('S', ctrlShift)));
    EXPECT_EQ (trackOf (a), 3);
    EXPECT_EQ (r.tracks().getSelectedTrackId(), 3);
}

TEST (EditorKeyboard, TrackKeysCycleThroughTheMasterByPosition)
{
    EDITOR_NEEDS_DISPLAY();
    GappedTracks r;
    auto& e = r.e();
    e.syncMainTrackSelection (0, true);
    const auto up = [&] {
        EXPECT_TRUE (e.keyPressed (key ('W')));
        return r.tracks().getSelectedTrackId();
    };
    const auto down = [&] {
        EXPECT_TRUE (e.keyPressed (key ('S')));
        return r.tracks().getSelectedTrackId();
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
    const bool links = e.pianoRoll.showLinks;
    e.keyPressed (key ('K'));
    ASSERT_FALSE (e.musicalTyping.calls.empty());
    EXPECT_EQ (e.musicalTyping.calls.front(), "handleKeyPress");
    e.musicalTyping.enabled = false;
    e.musicalTyping.calls.clear();
    EXPECT_NE (e.pianoRoll.showLinks, links) << "the stand-in typing takes nothing, so K still reaches its action";
    e.keyPressed (key ('K'));
    EXPECT_TRUE (e.musicalTyping.calls.empty());
}

// --- the key overlay ---

struct OverlayRig : WiringRig
{
    std::set<int> down;
    juce::ModifierKeys mods;
    OverlayRig()
    {
        e().keyDownProbe = [this] (int code) { return down.count (code) != 0; };
        e().modifierProbe = [this] { return mods; };
        e().toggleFollowPlayhead();
    }
};

TEST (EditorKeyboard, OverlayNamesKeysUpperCaseWithModifiersFirst)
{
    EDITOR_NEEDS_DISPLAY();
    OverlayRig r;
    auto& e = r.e();
    e.keyPressed (key ('a'));
    EXPECT_EQ (e.heldKeysText, "A");

    r.now += 1000.0;
    r.mods = juce::ModifierKeys (ctrlShift);
    r.down = { 'x' };
    e.keyPressed (key ('x', ctrlShift));
    EXPECT_EQ (e.heldKeysText, "Ctrl + Shift + X");

    struct Name
    {
        int code;
        const char* text;
    };
    for (const auto& [code, text] : { Name { 8, "Backspace" }, Name { 32, "Space" }, Name { '?', "?" },
                                      Name { juce::KeyPress::pageDownKey, "Page Down" },
                                      Name { juce::KeyPress::numberPad7, "Numpad 7" },
                                      Name { juce::KeyPress::numberPadMultiply, "Numpad *" },
                                      Name { juce::KeyPress::F35Key, "F35" }, Name { juce::KeyPress::playKey, "" } })
        EXPECT_EQ (SonvaleEditor::getYoutubeShortcutKeyName (code), text) << code;
}

TEST (EditorKeyboard, OverlayGoesSevenHundredMsAfterReleasePlusUpTo120)
{
    EDITOR_NEEDS_DISPLAY();
    OverlayRig r;
    auto& e = r.e();
    r.down = { 'a' };
    e.keyPressed (key ('a'));
    r.now += 5000.0;
    e.refreshYoutubeShortcutOverlay();
    EXPECT_EQ (e.heldKeysText, "A") << "held keys stay however long";

    r.down.clear();
    r.now += 1.0; // released: its press was long ago, but the text was shown a moment ago
    e.refreshYoutubeShortcutOverlay();
    EXPECT_EQ (e.heldKeysText, "A") << "within 120 ms of the last shown text";
    r.now += 121.0;
    e.refreshYoutubeShortcutOverlay();
    EXPECT_EQ (e.heldKeysText, "");

    // A tap: shown for 700 ms, then gone within 120 ms more.
    e.keyPressed (key ('b'));
    r.now += 700.0;
    e.refreshYoutubeShortcutOverlay();
    EXPECT_EQ (e.heldKeysText, "B");
    r.now += 1.0;
    e.refreshYoutubeShortcutOverlay();
    EXPECT_EQ (e.heldKeysText, "B");
    r.now += 120.0;
    e.refreshYoutubeShortcutOverlay();
    EXPECT_EQ (e.heldKeysText, "");

    e.keyPressed (key ('c'));
    ASSERT_EQ (e.heldKeysText, "C");
    e.toggleFollowPlayhead();
    EXPECT_EQ (e.heldKeysText, "");
    EXPECT_TRUE (e.youtubeOverlayKeys.empty()) << "mode off clears the overlay";
}

// --- the follow-playhead view ---

struct FollowRig : WiringRig
{
    FollowRig()
    {
        e().pianoRollViewport.setBounds (100, 100, 800, 420);
        e().pianoRoll.multiTrackEdit = true;
    }
    float step (double beat = 0.0)
    {
        bool a = false, b = false;
        e().applyYoutubeModeFollowFor (e().pianoRollViewport, e().pianoRoll, e().pianoKeyboard, a, b, beat);
        return e().pianoRoll.noteHeight;
    }
    int y() { return e().pianoRollViewport.getViewPositionY(); }
    void setRowHeight (float h)
    {
        e().pianoRoll.noteHeight = h;
        e().resizeRollToContent (e().pianoRoll);
    }
};

TEST (EditorKeyboard, FollowZoomsOneNoteTowardFiftyPixelRowsByAtMostAThirdAndALittle)
{
    EDITOR_NEEDS_DISPLAY();
    FollowRig r;
    // Tall enough that the padded note stays under 0.72 of the room up to 50 px rows.
    r.e().pianoRollViewport.setBounds (100, 0, 800, 1100);
    r.p().getNotesAndLinks().addNoteWithParams (60, 0.0f, 1.0f, 100, 0);
    r.setRowHeight (27.0f);
    EXPECT_NEAR (r.step(), 27.35f, 1.0e-4f);
    float h = 0.0f;
    for (int i = 0; i < 200; ++i)
        h = r.step();
    EXPECT_FLOAT_EQ (h, 50.0f);
    EXPECT_FLOAT_EQ (r.e().pianoKeyboard.noteHeight, 50.0f);
    EXPECT_EQ (r.e().pianoKeyboard.viewY, r.y());
}

TEST (EditorKeyboard, FollowZoomsAWideRangeTowardTheFitButNeverBelowTwelve)
{
    EDITOR_NEEDS_DISPLAY();
    FollowRig r;
    auto& notes = r.p().getNotesAndLinks();
    notes.addNoteWithParams (20, 0.0f, 1.0f, 100, 0);
    notes.addNoteWithParams (110, 0.5f, 1.0f, 100, 0);
    notes.addNoteWithParams (60, 500.0f, 1.0f, 100, 0); // out of the beat window: ignored
    r.setRowHeight (27.0f);
    EXPECT_NEAR (r.step(), 26.55f, 1.0e-4f);
    float h = 0.0f;
    for (int i = 0; i < 200; ++i)
        h = r.step();
    EXPECT_FLOAT_EQ (h, 12.0f);
}

TEST (EditorKeyboard, FollowPlacesANoteFiftyCentsSharpHalfARowUp)
{
    EDITOR_NEEDS_DISPLAY();
    // The same start twice, once with the note 50 cents sharp; the only
    // difference in the scroll target is half a row.
    const auto settle = [] (bool sharp) {
        FollowRig r;
        auto& notes = r.p().getNotesAndLinks();
        const int id = notes.addNoteWithParams (60, 0.0f, 1.0f, 100, 0);
        if (sharp)
            notes.setTimelineNotePitchForLinkMutation (id, 60, 50.0f);
        r.setRowHeight (50.0f);
        r.e().pianoRollViewport.setViewPosition (0, 0);
        for (int i = 0; i < 400; ++i)
            r.step();
        return std::pair { r.y(), r.e().pianoRoll.noteHeight };
    };
    const auto [plain, rowH] = settle (false);
    const auto [sharp, sharpRowH] = settle (true);
    ASSERT_FLOAT_EQ (rowH, sharpRowH);
    EXPECT_NEAR (plain - sharp, rowH / 2.0f, 1.5f);
}

TEST (EditorKeyboard, FollowScrollStepsAreFastMediumOrNone)
{
    EDITOR_NEEDS_DISPLAY();
    FollowRig r;
    r.p().getNotesAndLinks().addNoteWithParams (60, 0.0f, 1.0f, 100, 0); // row 67
    const int h = r.e().pianoRollViewport.getViewHeight();
    const double room = h - 78.0;
    const float rowH = (float) (0.9 * room / 13.0); // a large padded span: the zoom stays
    r.setRowHeight (rowH);
    const double target = std::round ((61.0 + 74.0) * rowH / 2.0 - (h - 2) / 2.0);
    struct Case
    {
        const char* what;
        double offset; // start y - target
        double gain;
        int cap;
    };
    for (const auto& c : { Case { "notes far below the band: fast", -1000.0, 0.18, 42 },
                           Case { "notes just outside: fast", -(0.5 * room + 2.0 * rowH), 0.18, 42 },
                           Case { "only the padding outside: medium", -(0.05 * room + 3.0 * rowH), 0.08, 18 },
                           Case { "all inside: none", -(0.04 * room), 0.0, 0 } })
    {
        const int start = (int) juce::jmax (0.0, target + c.offset);
        r.e().pianoRollViewport.setViewPosition (0, start);
        ASSERT_EQ (r.y(), start) << c.what;
        r.step();
        const double d = target - start;
        const int expected = c.cap == 0 ? 0 : juce::jlimit (-c.cap, c.cap, (int) std::round (d * c.gain));
        EXPECT_FLOAT_EQ (r.e().pianoRoll.noteHeight, rowH) << c.what;
        EXPECT_EQ (r.y() - start, expected) << c.what;
    }
}

TEST (EditorKeyboard, FollowMovesTheArrangerFromTwoPixels)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.setArrangerViewVisible (true);
    e.sharedTimeline.beatWidth = 20.0f;
    e.arrangerView.setSize (20000, e.arrangerView.getHeight());
    const int half = e.arrangerViewport.getViewWidth() / 2;
    e.arrangerViewport.setViewPosition (1000, 0);
    e.applyYoutubeModeFollow ((1000.0 + half + 1) / 20.0);
    EXPECT_EQ (e.arrangerViewport.getViewPositionX(), 1000) << "1 px is ignored";
    e.applyYoutubeModeFollow ((1000.0 + half + 2) / 20.0);
    EXPECT_EQ (e.arrangerViewport.getViewPositionX(), 1002);
    EXPECT_EQ (e.sharedTimeline.scrollX, 1002);
    EXPECT_EQ (e.beatRuler.scrollX, 1002);
}
} // namespace
