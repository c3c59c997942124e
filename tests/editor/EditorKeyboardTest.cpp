// The editor's keys: K in the arranger and the roll, rebinding, Space's
// latch, moving notes and the selection between tracks by position, and Tab
// while the video editor is docked.

#include "EditorWiringRig.h"

#include "processor/EditorLink.h"
#include "processor/ProgramServices.h"
#include "processor/Transport.h"
#include "settings/ShortcutManager.h"
#include "video/VideoViews.h"

namespace
{
using namespace editortest;

juce::KeyPress key (int code, int mods = 0) { return juce::KeyPress (code, juce::ModifierKeys (mods), 0); }
constexpr int ctrlShift = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier;

// The same key means different things by view, so each press checks both the action that should
// happen and the one that should not. Both k and K are sent, since letter case must not matter.
TEST (EditorKeyboard, KStopsTheShuttleInTheArrangerAndTogglesLinksInTheRoll)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& transport = r.p().getTransport();

    e.setArrangerViewVisible (true);
    // L sets the shuttle going first; with the rate already at 0, the check on K would prove
    // nothing.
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

// A rebinding replaces the default key instead of adding a second one, so both keys are tried: G
// must leave the ghost notes alone and F7 must toggle them.
TEST (EditorKeyboard, ARebindingMovesTheAction)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& shortcuts = r.p().getProgramServices().getShortcutManager();
    // The binding is copied, changed in one field and set again, which keeps its other fields. The
    // dereference relies on the action being registered under this name.
    ShortcutManager::Binding b = *shortcuts.findBinding ("toggle_ghosts");
    b.customKey = { juce::KeyPress::F7Key, 0, 0 };
    shortcuts.setBinding ("toggle_ghosts", b);
    const bool ghosts = rollFields (e.pianoRoll).showGhostNotes;
    e.keyPressed (key ('G'));
    EXPECT_EQ (rollFields (e.pianoRoll).showGhostNotes, ghosts) << "G is no longer bound";
    EXPECT_TRUE (e.keyPressed (key (juce::KeyPress::F7Key)));
    EXPECT_NE (rollFields (e.pianoRoll).showGhostNotes, ghosts);
}

// The first press toggles and sets a latch, a repeat is taken without effect, and a key state
// change with nothing held frees the latch. With playback off at first, the three presses give on,
// on, off.
TEST (EditorKeyboard, SpaceTogglesOncePerPressWhileTheEditorHoldsTheFocus)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& transport = r.p().getTransport();
    const bool before = transport.isPreviewPlaying();
    // Held: the repeats change nothing more.
    EXPECT_TRUE (e.keyPressed (key (' ')));
    EXPECT_TRUE (e.keyPressed (key (' ')));
    EXPECT_NE (transport.isPreviewPlaying(), before);
    // Let go, the next press toggles again.
    e.keyStateChanged (false, &e);
    EXPECT_TRUE (e.keyPressed (key (' ')));
    EXPECT_EQ (transport.isPreviewPlaying(), before);
}

// Tracks of ids 0, 3 and 9: ids only grow, so steps go by list position.
struct GappedTracks : WiringRig
{
    // Makes tracks until there are ten and then removes all but three. The ids are copied into a
    // local list first, so removing tracks does not disturb the loop.
    GappedTracks()
    {
        const auto ids = trackIds (10);
        for (int id : ids)
            if (id != 0 && id != 3 && id != 9)
                removeTrack (p(), id);
    }
    // Read from the processor at each call, in list order, so it reflects the removals.
    std::vector<int> ids() { return trackIdList (p()); }
};

// Moving notes steps through list positions and wraps at both ends, leaving out the master. From
// track 0 at position 0, up goes to position 2, which is id 9; stepping by id would give -1, the
// master's id.
TEST (EditorKeyboard, NotesMovedUpFromTheFirstTrackLandOnTheLast)
{
    EDITOR_NEEDS_DISPLAY();
    GappedTracks r;
    // The expected ids below hold only for this list, so the test stops here if it differs.
    ASSERT_EQ (r.ids(), (std::vector<int> { 0, 3, 9 }));
    auto& e = r.e();
    const int a = addNote (r.p(), 60, 0.0f, 1.0f, 100, 0);
    const int b = addNote (r.p(), 64, 0.0f, 1.0f, 100, 0);
    e.syncMainTrackSelection (0, true);
    // The move keys act on the roll's selected notes, so both notes are selected directly.
    rollFields (e.pianoRoll).selectedNoteIds = { a, b };

    // Looks the note up afresh at each call, as its track changes between key presses. A missing
    // note gives -100, which matches neither a track here nor the master's -1.
    const auto trackOf = [&] (int id) {
        for (const auto& n : noteFacts (r.p()))
            if (n.id == id)
                return n.trackId;
        return -100;
    };
    EXPECT_TRUE (e.keyPressed (key ('W', ctrlShift)));
    EXPECT_EQ (trackOf (a), 9);
    EXPECT_EQ (trackOf (b), 9);
    // The track selection follows the notes, so the next key press starts from the track they
    // landed on.
    EXPECT_EQ (selectedTrackId (r.p()), 9);
    EXPECT_TRUE (e.keyPressed (key ('S', ctrlShift)));
    EXPECT_EQ (trackOf (a), 0) << "down from the last wraps to the first";
    // Position 0 to position 1 is id 3, since ids 1 and 2 were removed.
    EXPECT_TRUE (e.keyPressed (key ('S', ctrlShift)));
    EXPECT_EQ (trackOf (a), 3);
    EXPECT_EQ (selectedTrackId (r.p()), 3);
}

// Unlike moving notes, moving the selection counts the master as a stop, so the cycle is master,
// 0, 3, 9 and round again. Each step starts from the track the last one selected, so the order of
// the expectations matters.
TEST (EditorKeyboard, TrackKeysCycleThroughTheMasterByPosition)
{
    EDITOR_NEEDS_DISPLAY();
    GappedTracks r;
    auto& e = r.e();
    e.syncMainTrackSelection (0, true);
    // Presses the key and returns the track selected afterwards, so one expectation covers one
    // step.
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
    // The pointer being set is what counts as docked here; the component is never added to the
    // editor.
    e.dockedVideoEditor = std::make_unique<VideoEditorContent>();
    // Returning true tells JUCE the key was used, so it is not offered to other components, even
    // though the view stays as it was.
    EXPECT_TRUE (e.keyPressed (key (juce::KeyPress::tabKey)));
    EXPECT_FALSE (e.arrangerViewShown);
    e.dockedVideoEditor.reset();
    EXPECT_TRUE (e.keyPressed (key (juce::KeyPress::tabKey)));
    EXPECT_TRUE (e.arrangerViewShown);
    EXPECT_TRUE (e.keyPressed (key (juce::KeyPress::tabKey)));
    EXPECT_FALSE (e.arrangerViewShown);
}
} // namespace
