// The mouse and the commands write through the same operations: for a move,
// a resize, a delete, a knife cut, a duplicate and the per-chord transform,
// a gesture on the piano roll and the command (or, where no command exists,
// the notes area's operation that a command calls) give the same notes and
// links, each as one undo step, on two processors that start alike.

#include "commands/CommandServer.h"
#include "editing/NoteMove.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "pianoroll/PerChordTransform.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "support/MessagePump.h"
#include "support/NoteBuilders.h"
#include "support/ScopedTempHome.h"
#include "support/UndoDepth.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <map>
#include <string>

namespace
{
// Both sides' ids: the set-up makes the same notes in the same order on each.
using Ids = std::map<std::string, int>;

// One of the two processors compared in each case. The ids map names the notes its set-up made, so
// that the gesture and the command can find them.
struct Side
{
    std::unique_ptr<ProcessorFacets> p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    Ids ids;
    Side() { p->getTrackSettings().initializeTracks (1); }
    NotesAndLinks& notes() { return p->getNotesAndLinks(); }
};

// Writes the float's bit pattern as a number, so 1.0f becomes 1065353216. Two values that would
// print alike but differ in the last bit still compare as different.
std::string bits (float f) { return std::to_string (std::bit_cast<std::uint32_t> (f)); }

// Every stored note and link to the last bit of each float.
std::string contents (ProcessorFacets& p)
{
    // Ids and list order are part of the text, so both sides must create, replace and remove notes
    // in the same order to match. Bend points count by their number.
    std::string text;
    for (const auto& n : p.getNotesAndLinks().getNotes())
        text += "note " + std::to_string (n.id) + " key " + std::to_string (n.midiNote) + " cents " + bits (n.centsOffset)
                + " start " + bits (n.startBeat) + " length " + bits (n.lengthBeats) + " velocity "
                + std::to_string (n.velocity) + " rate " + bits (n.details().samplePlaybackRate) + " bend "
                + std::to_string (n.pitchBendPoints.size()) + "\n";
    for (const auto& l : p.getNotesAndLinks().getLinks())
        text += "link " + std::to_string (l.id) + " " + std::to_string (l.slaveNoteId) + " <- "
                + std::to_string (l.masterNoteId) + " " + std::to_string (l.slaveHarmonic) + "/"
                + std::to_string (l.masterHarmonic) + " octave " + std::to_string (l.octaveTranspose) + "\n";
    return text;
}

// Plays the mouse on a piano roll by calling its handlers directly, so no window is needed.
// Coordinates come from the roll's own beat and row mapping, so changes in zoom or size carry
// through.
struct Roll
{
    PianoRollComponent roll;
    explicit Roll (ProcessorFacets& p) : roll (p)
    {
        roll.updateSize();
        roll.setSnapDivision (4);
    }
    juce::MouseEvent event (juce::Point<int> at, int flags)
    {
        // Each event gives its own position as the mouse-down position, so JUCE's distance from
        // the drag start reads zero here. The roll has to remember where the press was.
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                                 juce::ModifierKeys (flags), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &roll, &roll, now,
                                 at.toFloat(), now, 1, true);
    }
    // JUCE keeps the current modifiers in process-wide state. Setting it along with the event
    // makes code that asks for the live modifiers see the same buttons and keys as code that reads
    // the event.
    void held (int flags) { juce::ModifierKeys::currentModifiers = juce::ModifierKeys (flags); }
    void down (juce::Point<int> at, int flags = juce::ModifierKeys::leftButtonModifier)
    {
        held (flags);
        roll.mouseDown (event (at, flags));
    }
    void drag (juce::Point<int> at, int flags = juce::ModifierKeys::leftButtonModifier)
    {
        held (flags);
        roll.mouseDrag (event (at, flags));
    }
    void up (juce::Point<int> at)
    {
        held (0);
        roll.mouseUp (event (at, 0));
        // Cleared again after the handler, so that nothing held leaks into the next gesture or
        // case.
        held (0);
    }
    // The body of a stored note, clear of its resize handles.
    juce::Point<int> body (ProcessorFacets& p, int id)
    {
        // The id must belong to a stored note, since the result is used unchecked. A note at beat
        // 2 with length 1 is pressed at beat 2.5, halfway down its row.
        const auto n = *p.getNotesAndLinks().copyStoredNote (id);
        return { roll.beatToX (n.startBeat + n.lengthBeats * 0.5f), roll.midiNoteToY (n.midiNote) + (int) roll.noteHeight / 2 };
    }
    juce::Point<int> end (ProcessorFacets& p, int id)
    {
        const auto n = *p.getNotesAndLinks().copyStoredNote (id);
        // Two pixels inside the right edge, where a press takes hold of the end instead of the
        // body.
        return { roll.beatToX (n.startBeat + n.lengthBeats) - 2, roll.midiNoteToY (n.midiNote) + (int) roll.noteHeight / 2 };
    }
    // A whole drag by whole beats and rows.
    void dragBy (juce::Point<int> from, int beats, int rows, int flags = juce::ModifierKeys::leftButtonModifier)
    {
        // Screen y grows downwards, so a positive row count, which raises the pitch, needs the
        // minus sign.
        const juce::Point<int> to = from + juce::Point<int> ((int) (roll.pixelsPerBeat * (float) beats), -(int) roll.noteHeight * rows);
        down (from, flags);
        // A small first step comes before the jump to the target, so the roll sees a drag in
        // progress as it would from a real hand.
        drag (from + juce::Point<int> (2, 0), flags);
        drag (to, flags);
        up (to);
    }
};

juce::String run (ProcessorFacets& p, const char* method, const juce::String& json)
{
    // Each call makes a new server. Commands that build on one another, such as the three of the
    // per-chord transform, therefore depend on state kept outside the server object.
    CommandServer server ("ZibroCommandServer", 0, &p);
    return server.dispatch (method, juce::JSON::parse (json));
}

// Throws if the set-up stored no note under this name.
juce::String idParam (const Side& s, const char* name) { return "\"noteId\":" + juce::String (s.ids.at (name)); }

// The set-up runs once on each side and must do the same both times. The mouse and command parts
// then act on one side each and must describe the same edit.
struct Case
{
    const char* name;
    std::function<void (Side&)> setUp;
    std::function<void (Side&, Roll&)> mouse;
    std::function<void (Side&)> command;
};

void lonelyNote (Side& s) { s.ids["a"] = zibrotest::addStoredNote (*s.p, 60, 2.0f, 1.0f).id; }

// The slave sits 16 keys above the master. A 5:2 ratio is 15.86 semitones, so the exact interval
// lies slightly off the key, and both paths must store the same cents.
void slaveOfAMaster (Side& s)
{
    s.ids["m"] = zibrotest::addStoredNote (*s.p, 48, 0.0f, 8.0f).id;
    s.ids["a"] = zibrotest::addStoredNote (*s.p, 64, 2.0f, 1.0f).id;
    zibrotest::addLink (*s.p, s.ids["a"], s.ids["m"], 5, 2);
}

// A 3:2 ratio is 7.02 semitones, close to the 7 keys between the notes. Only the master moves in
// the case using this, so its link has to be worked out anew.
void masterOfAStayingSlave (Side& s)
{
    s.ids["a"] = zibrotest::addStoredNote (*s.p, 60, 2.0f, 1.0f).id;
    s.ids["s"] = zibrotest::addStoredNote (*s.p, 67, 6.0f, 1.0f).id;
    zibrotest::addLink (*s.p, s.ids["s"], s.ids["a"], 3, 2);
}

// Gesture and command numbers are matched by hand. In the first case the note starts at key 60,
// beat 2; one beat and three rows give key 63 at beat 3. Change one side and the other must
// follow.
const Case cases[] = {
    { "move in time and pitch", lonelyNote,
      [] (Side& s, Roll& r) { r.dragBy (r.body (*s.p, s.ids["a"]), 1, 3); },
      [] (Side& s) { run (*s.p, "move_note", "{" + idParam (s, "a") + ",\"midiNote\":63,\"startBeat\":3}"); } },
    { "move of a slave, snapped to its master", slaveOfAMaster,
      [] (Side& s, Roll& r) { r.dragBy (r.body (*s.p, s.ids["a"]), 2, 3); },
      [] (Side& s) { run (*s.p, "move_note", "{" + idParam (s, "a") + ",\"midiNote\":67,\"startBeat\":4}"); } },
    { "move of a master, its staying slave measured again", masterOfAStayingSlave,
      [] (Side& s, Roll& r) { r.dragBy (r.body (*s.p, s.ids["a"]), 0, -2); },
      [] (Side& s) { run (*s.p, "move_note", "{" + idParam (s, "a") + ",\"midiNote\":58}"); } },
    { "resize of the end", lonelyNote,
      [] (Side& s, Roll& r) {
          // The end moves from beat 3 to 4.5, which makes the length 1 + 1.5 = 2.5, the value the
          // command sends.
          const auto at = r.end (*s.p, s.ids["a"]);
          r.down (at);
          r.drag (at + juce::Point<int> ((int) (r.roll.pixelsPerBeat * 1.5f), 0));
          r.up (at + juce::Point<int> ((int) (r.roll.pixelsPerBeat * 1.5f), 0));
      },
      [] (Side& s) { run (*s.p, "resize_note", "{" + idParam (s, "a") + ",\"lengthBeats\":2.5}"); } },
    { "delete of a linked note", slaveOfAMaster,
      [] (Side& s, Roll& r) {
          // The master is erased, so what happens to the link of the remaining slave is compared
          // too.
          r.roll.setCurrentTool (PianoRollComponent::Eraser);
          const auto at = r.body (*s.p, s.ids["m"]);
          r.down (at);
          r.up (at);
      },
      [] (Side& s) { run (*s.p, "delete_note", "{" + idParam (s, "m") + "}"); } },
    { "knife through a linked note", slaveOfAMaster,
      [] (Side& s, Roll& r) {
          r.roll.setCurrentTool (PianoRollComponent::Knife);
          const auto n = *s.notes().copyStoredNote (s.ids["m"]);
          // Beat 4 is the middle of the master's 0 to 8, and the same beat is passed to cutNotes
          // on the other side.
          const juce::Point<int> at (r.roll.beatToX (4.0f), r.roll.midiNoteToY (n.midiNote) + (int) r.roll.noteHeight / 2);
          r.down (at);
          r.up (at);
      },
      [] (Side& s) {
          auto edit = s.notes().beginEdit ("Cut notes");
          s.notes().cutNotes (edit, { s.ids["m"] }, 4.0f, 0.5);
          edit.commit();
      } },
    { "duplicate drag of a slave", slaveOfAMaster,
      [] (Side& s, Roll& r) { r.dragBy (r.body (*s.p, s.ids["a"]), 4, 0, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier); },
      [] (Side& s) {
          auto& notes = s.notes();
          auto edit = notes.beginEdit ("Duplicate notes");
          // The copy is made, moved and cleared of overlaps within one edit, so a single undo step
          // covers it. Overlaps come last, when the copy has reached beat 6: its start at 2 plus
          // the four beats dragged.
          const auto made = s.p->getClipEditing().duplicateInPlace (edit, { s.ids["a"] }, true, false);
          auto move = Sonvale::editing::moveOfOneNote (made.copies.front(), notes.noteMovePress ({ made.copies.front() }),
                                                       std::nullopt, 6.0f, notes.getEdoStepsPerOctave());
          // As the drag: rows 0, the copy's pitch the row's.
          move.movesPitch = true;
          move.inLockZone = true;
          notes.moveNotes (edit, move);
          notes.resolveEditedOverlaps (edit, { made.copies.front() });
          edit.markChanged();
          edit.commit();
      } },
    { "per-chord transform", [] (Side& s) {
          s.ids["a"] = zibrotest::addStoredNote (*s.p, 60, 0.0f, 1.0f).id;
          s.ids["b"] = zibrotest::addStoredNote (*s.p, 64, 0.0f, 1.0f).id;
      },
      [] (Side& s, Roll& r) {
          r.roll.setSelectedNotes ({ s.ids["a"], s.ids["b"] });
          ASSERT_TRUE (r.roll.openPerChordTransform ("strum", {}));
          // Group 0, parameter 1 and value 0.5 are the same three numbers that per_chord_set_param
          // sends.
          r.roll.getPerChordController()->setParam (0, 1, 0.5);
          r.roll.getPerChordController()->commit();
      },
      [] (Side& s) {
          run (*s.p, "open_per_chord_transform",
               "{\"kind\":\"strum\",\"noteIds\":[" + juce::String (s.ids["a"]) + "," + juce::String (s.ids["b"]) + "]}");
          run (*s.p, "per_chord_set_param", "{\"group\":0,\"param\":1,\"value\":0.5}");
          run (*s.p, "per_chord_commit", "{}");
      } },
};
} // namespace

TEST (MouseAndCommandPaths, GiveTheSameNotesAndLinksAsOneUndoStepEach)
{
    // Declared before the loop so that the temporary home outlives both processors of each case.
    zibrotest::ScopedTempHome home;
    for (const auto& c : cases)
    {
        Side mouse, command;
        c.setUp (mouse);
        c.setUp (command);
        // Both sides must start alike, ids included, or the comparison after the edits would mean
        // nothing.
        ASSERT_EQ (contents (*mouse.p), contents (*command.p)) << c.name;
        const auto before = contents (*mouse.p);
        // Taken from the mouse side but used for both, which holds because the set-ups do the same
        // work.
        const auto depth = zibrotest::undoDepth (*mouse.p);
        {
            // The inner scope destroys the roll before pending messages are pumped and the notes
            // compared, so its teardown is covered too.
            Roll roll (*mouse.p);
            c.mouse (mouse, roll);
        }
        zibrotest::pumpPending();
        c.command (command);
        EXPECT_EQ (contents (*mouse.p), contents (*command.p)) << c.name;
        // Without this check, a gesture that missed its note would pass whenever the command did
        // nothing either.
        EXPECT_NE (contents (*mouse.p), before) << c.name << ": the gesture changed nothing";
        EXPECT_EQ (zibrotest::undoDepth (*mouse.p), depth + 1) << c.name;
        EXPECT_EQ (zibrotest::undoDepth (*command.p), depth + 1) << c.name;
    }
}
