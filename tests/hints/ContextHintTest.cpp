// The context hint as a pure function of what the editor read: the decision
// order, the bound keys, the selection's description and the tool tables.

#include "hints/ContextHint.h"

#include "settings/ShortcutManager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using zibro::hints::ContextHintInput;
using zibro::hints::Hint;
using zibro::hints::Segment;
using zibro::hints::SelectedNote;

// Equal temperament from A4: key 69 gives 440 Hz and 12 keys double it, so key (60) is about
// 261.63 Hz and key (81) is 880 Hz.
float key (int midi) { return 440.0f * std::pow (2.0f, (float) (midi - 69) / 12.0f); }

// A table with the few keys the cases need; everything else unbound.
struct Keys
{
    // Owned here and only pointed to by the inputs built from it, so a Keys object has to outlive
    // every ContextHintInput that inputWith makes from it.
    ShortcutManager table;
    Keys()
    {
        // The order of these calls is not the order of the hint: delete is bound before mute and
        // root, yet the selection list shows mute, root, delete.
        bind ("track_up", juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier);
        bind ("delete", juce::KeyPress::deleteKey, 0);
        bind ("toggle_mute", 'M', 0);
        bind ("toggle_root", 'R', 0);
        bind ("untangle", 'U', juce::ModifierKeys::shiftModifier);
        bind ("loop_detach", 'L', juce::ModifierKeys::altModifier);
        bind ("paste", 'V', juce::ModifierKeys::ctrlModifier);
        bind ("quantize", 'Q', 0);       // a key the bar leaves out
        bind ("tool_vibrato", 'B', 0);   // so is this one
        bind ("consolidate_sample", 'K', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
    }
    // Fills the first of the binding's two key slots and leaves the second at its default. A case
    // that needs both slots calls setBinding itself.
    void bind (const char* id, int code, int mods) { table.setBinding (id, { { code, mods, 0 }, {} }); }
};

// Stores the address of the caller's table, so keys must be a named object that lives as long as
// the result. The default tool 1 is the one the hint calls Pointer.
ContextHintInput inputWith (const Keys& keys, int tool = 1)
{
    ContextHintInput in;
    in.shortcuts = &keys.table;
    in.tool = tool;
    return in;
}

// The default frequency of 0 keeps a note out of chord naming, so a case that wants a chord passes
// key (midi) as well.
SelectedNote note (int id, int midi = 60, float frequency = 0.0f)
{
    SelectedNote n;
    n.id = id;
    n.midiNote = midi;
    n.frequency = frequency;
    return n;
}

// Sets the count and the list together, as the hint reads both. The size has to be taken before
// the move, which may leave the vector empty.
void select (ContextHintInput& in, std::vector<SelectedNote> notes)
{
    in.selectedNoteCount = (int) notes.size();
    in.selectedNotes = std::move (notes);
}

// Drops the key texts, so a case can compare which segments appear and in what order without
// repeating the bindings.
std::vector<juce::String> labels (const Hint& h)
{
    std::vector<juce::String> out;
    for (const auto& s : h.segments)
        out.push_back (s.label);
    return out;
}

// Matches the whole label at any position, for cases where only the presence of a segment matters.
bool hasLabel (const Hint& h, const juce::String& label)
{
    for (const auto& s : h.segments)
        if (s.label == label)
            return true;
    return false;
}

TEST (ContextHint, KeyTextFollowsTheTableAndLeavesOutOwnControls)
{
    Keys keys;
    EXPECT_EQ (zibro::hints::actionKeyText (&keys.table, "track_up"), "Ctrl+Up");
    EXPECT_EQ (zibro::hints::actionKeyText (&keys.table, "quantize"), "");
    EXPECT_EQ (zibro::hints::actionKeyText (&keys.table, "track_down"), ""); // unknown to this table
    EXPECT_EQ (zibro::hints::actionKeyText (nullptr, "delete"), "");
    // Fills both slots, Delete first and Backspace second. The text expected below is the second
    // slot's key alone, not the first and not a pair.
    ShortcutManager::Binding custom { { juce::KeyPress::deleteKey, 0, 0 }, { juce::KeyPress::backspaceKey, 0, 0 } };
    keys.table.setBinding ("delete", custom);
    EXPECT_EQ (zibro::hints::actionKeyText (&keys.table, "delete"), "Backspace");
    ShortcutManager shipped;
    shipped.initDefaults();
    // These ids give no text even from the default table, so the empty result comes from the id
    // and not from a missing binding.
    for (const char* own : { "undo", "redo", "tool_pointer", "circle_toggle", "toggle_clip_lane", "bake_pitch" })
        EXPECT_EQ (zibro::hints::actionKeyText (&shipped, own), "") << own;
}

TEST (ContextHint, PointerWithNothingSelected)
{
    Keys keys;
    const auto h = zibro::hints::buildContextHint (inputWith (keys));
    EXPECT_EQ (h.text, "[Pointer] ");
    // Only track_up, shown as Ctrl+Up, comes from the table here. With nothing selected, the bound
    // delete, mute and root keys stay out.
    const std::vector<Segment> expected { { "Dbl-click", "add note" },
                                          { "Drag", "box select" },
                                          { "Shift+drag", "loop region" },
                                          { "Arrows", "move notes" },
                                          { "Ctrl+Up", "prev track" } };
    EXPECT_EQ (h.segments, expected);
}

TEST (ContextHint, ManyNotesAreNamedAsAChordOrByTheirLinkTree)
{
    Keys keys;
    auto in = inputWith (keys);
    // Keys 60, 64 and 67 are C, E and G. Their frequencies are what allows the name Cmaj; the same
    // call without them falls through to links or the count.
    select (in, { note (1, 60, key (60)), note (2, 64, key (64)), note (3, 67, key (67)) });
    auto h = zibro::hints::buildContextHint (in);
    EXPECT_EQ (h.text, "[Pointer] Cmaj (3 notes)  ");
    ASSERT_FALSE (h.segments.empty());
    EXPECT_EQ (h.segments[0], (Segment { "Shift+click", "link to master" }));
    // Then the selection list: bound keys only, in order; with just intonation untangle too.
    EXPECT_EQ (labels (h), (std::vector<juce::String> { "link to master", "mute", "root", "delete", "untangle" }));

    // No chord to name (no frequencies): the one tree of links among them.
    select (in, { note (1, 60), note (2, 67), note (3, 71) });
    // Read with the notes above, note 2 hangs on note 1 at 3/2 (60 to 67, a fifth) and note 3 on
    // note 2 at 5/4 (67 to 71, a major third). That is why the 5 is nested in brackets behind the
    // 3.
    in.linksAmongSelection = { { 2, 1, 3, 2 }, { 3, 2, 5, 4 } };
    EXPECT_EQ (zibro::hints::buildContextHint (in).text, juce::String::fromUTF8 ("[Pointer] C ·3↑(·5↑) (3 notes)  "));

    // Neither: the count alone. Deleted ids still count.
    in.linksAmongSelection.clear();
    // The list still holds three notes, so an answer of 5 shows that the number comes from
    // selectedNoteCount and not from the list's size.
    in.selectedNoteCount = 5;
    EXPECT_EQ (zibro::hints::buildContextHint (in).text, "[Pointer] 5 notes  ");

    // Seventeen: the count alone even though they form a chord.
    std::vector<SelectedNote> many;
    // The ids run from 1 to 17 while the keys cycle through 60, 72 and 84. All have frequencies,
    // so it is the number of notes that holds back a name.
    for (int i = 0; i < 17; ++i)
        many.push_back (note (i + 1, 60 + 12 * (i % 3), key (60 + 12 * (i % 3))));
    select (in, many);
    EXPECT_EQ (zibro::hints::buildContextHint (in).text, "[Pointer] 17 notes  ");
}

TEST (ContextHint, SelectionListFollowsTuningLoopsAndSamples)
{
    Keys keys;
    auto in = inputWith (keys);
    // All three start as plain notes. A shared loopId with loopIteration left at its default marks
    // the source, and iteration 1 marks a repeat.
    auto source = note (1), repeat = note (2), sample = note (3);
    source.loopId = 4;
    repeat.loopId = 4;
    repeat.loopIteration = 1;
    sample.hasSample = true;
    select (in, { source, repeat });
    EXPECT_TRUE (hasLabel (zibro::hints::buildContextHint (in), "detach from loop"));
    EXPECT_FALSE (hasLabel (zibro::hints::buildContextHint (in), "toggle loop membership"));
    // A loop's source without any repeat, next to a note outside the loop, offers the membership
    // toggle instead of the detach.
    select (in, { source, note (5) });
    EXPECT_TRUE (hasLabel (zibro::hints::buildContextHint (in), "toggle loop membership"));
    auto vertical = note (6);
    vertical.loopId = 4;
    vertical.loopVerticalOctave = -1; // a vertical copy counts as a repeat
    select (in, { vertical, note (7) });
    EXPECT_TRUE (hasLabel (zibro::hints::buildContextHint (in), "detach from loop"));

    // The selection is unchanged and Shift+U is still bound, so equal temperament alone removes
    // untangle.
    in.equalTemperament = true;
    EXPECT_FALSE (hasLabel (zibro::hints::buildContextHint (in), "untangle"));

    // One sample note: its gestures, and the consolidation on a singing track.
    select (in, { sample });
    auto h = zibro::hints::buildContextHint (in);
    EXPECT_EQ (h.segments[0], (Segment { "Ctrl+Alt+drag", "slide sample" }));
    // Ctrl+Shift+K is bound in the table, so the label is missing only because singingTrack is
    // still false. The next step sets just that field.
    EXPECT_FALSE (hasLabel (h, "consolidate sample"));
    in.singingTrack = true;
    EXPECT_TRUE (hasLabel (zibro::hints::buildContextHint (in), "consolidate sample"));
    select (in, { note (8) });
    EXPECT_EQ (zibro::hints::buildContextHint (in).segments[0], (Segment { "Ctrl+drag", "clone+inherit" }));
}

// Each step adds a state and leaves the earlier ones set: notes, then a link, a loop and a link
// drag. Every expected answer therefore shows that the newest state wins over all those before it.
TEST (ContextHint, PointerPrecedence)
{
    Keys keys;
    auto in = inputWith (keys);
    select (in, { note (1), note (2) });
    in.selectedLinkId = 9;
    EXPECT_EQ (zibro::hints::buildContextHint (in).segments,
               (std::vector<Segment> { { "Delete", "remove" }, { "Shift+U", "untangle" } }));

    in.selectedLoopId = 3;
    // Shown with two decimals, so 2.5 becomes 2.50.
    in.selectedLoopBeats = 2.5;
    auto h = zibro::hints::buildContextHint (in);
    EXPECT_EQ (h.text, "[Pointer] Loop 2.50 beats  ");
    ASSERT_EQ (h.segments.size(), 7u);
    // The key of loop_detach is labelled dissolve for a selected loop, while for selected repeats
    // the same key reads "detach from loop".
    EXPECT_EQ (h.segments[5], (Segment { "Alt+L", "dissolve" }));
    in.selectedLoopBeats.reset(); // no loop has the id: the last two alone
    h = zibro::hints::buildContextHint (in);
    EXPECT_EQ (h.text, "[Pointer] ");
    EXPECT_EQ (h.segments, (std::vector<Segment> { { "Alt+L", "dissolve" }, { "Delete", "delete" } }));

    // A drag in progress hides the loop and link cases. Its one segment has an empty key, since it
    // is a sentence and not a shortcut.
    in.linkDragActive = true;
    in.linkDragSourceNoteId = 1;
    EXPECT_EQ (zibro::hints::buildContextHint (in).segments,
               (std::vector<Segment> { { "", "Drag to a note to make it a slave, release to link" } }));
}

TEST (ContextHint, ClipLaneCaseOnlyUnderItsFourConditions)
{
    Keys keys;
    auto in = inputWith (keys);
    in.clipLaneVisible = true;
    in.selectedTrackHasClips = true;
    EXPECT_EQ (zibro::hints::buildContextHint (in).text, "[Clip Lane] ");
    // Changes a copy, so each check below breaks exactly one condition while the others still
    // hold.
    const auto pointerText = [&] (auto change) {
        auto changed = in;
        change (changed);
        return zibro::hints::buildContextHint (changed).text;
    };
    EXPECT_EQ (pointerText ([] (auto& c) { c.clipLaneVisible = false; }), "[Pointer] ");
    EXPECT_EQ (pointerText ([] (auto& c) { c.selectedTrackHasClips = false; }), "[Pointer] ");
    EXPECT_EQ (pointerText ([] (auto& c) { c.tool = 3; }), "[Pen] ");
    EXPECT_EQ (pointerText ([] (auto& c) { c.selectedLinkId = 2; }), "[Pointer] ");
    // An id of 0 counts as a selected loop and not as none, so the clip lane case gives way. With
    // no length set, the text has no loop description.
    EXPECT_EQ (pointerText ([] (auto& c) { c.selectedLoopId = 0; }), "[Pointer] ");
    // One selected note is enough to leave the clip lane case, but it adds no description: the
    // text has no "1 note".
    EXPECT_EQ (pointerText ([] (auto& c) { select (c, { note (1) }); }), "[Pointer] ");
}

TEST (ContextHint, ArrangerCases)
{
    Keys keys;
    auto in = inputWith (keys);
    in.arrangerShown = true;
    in.selectedClipCount = 1;
    auto h = zibro::hints::buildContextHint (in);
    EXPECT_EQ (h.text, "[Arranger] 1 clip  ");
    EXPECT_EQ (h.segments.back(), (Segment { "Delete", "delete" }));
    in.selectedClipCount = 2;
    in.automationLanesVisible = true;
    h = zibro::hints::buildContextHint (in);
    EXPECT_EQ (h.text, "[Arranger] 2 clips  ");
    // Visible automation lanes put a further segment at the end of the list, where delete stood
    // before.
    EXPECT_EQ (h.segments.back(), (Segment { "Automation lanes", "clips edit inside lanes" }));
    in.selectedClipCount = 0;
    EXPECT_EQ (zibro::hints::buildContextHint (in).segments.front(), (Segment { "Drag clip", "move" }));
    // In the arranger, tools other than the pointer share one hint. Even 0 and 42, which have no
    // name in the roll, give no "[Unknown]" here.
    for (int tool : { 6, 17, 0, 42 })
    {
        in.tool = tool;
        h = zibro::hints::buildContextHint (in);
        EXPECT_EQ (h.text, "[Arranger] ");
        EXPECT_EQ (h.segments, (std::vector<Segment> { { "Pointer", "clip editing" }, { "Automation lanes", "clip automation" } }));
    }
}

TEST (ContextHint, RollToolTables)
{
    Keys keys;
    auto in = inputWith (keys, 2);
    auto h = zibro::hints::buildContextHint (in);
    EXPECT_EQ (h.text, "[Time Select] ");
    ASSERT_EQ (h.segments.size(), 7u);
    EXPECT_EQ (h.segments[2], (Segment { "", "copy" })); // unbound: the label alone
    EXPECT_EQ (h.segments[3], (Segment { "Ctrl+V", "paste" }));

    in.tool = 6;
    h = zibro::hints::buildContextHint (in);
    ASSERT_EQ (h.segments.size(), 13u);
    // The key part stops after its plus sign: B is bound to tool_vibrato in this table, but the
    // bar leaves that key out.
    EXPECT_EQ (h.segments[7], (Segment { "sel point + ", "vibrato/LFO" }));

    // Tool 17 has a name but no segments, so an empty list does not mean an unknown tool. Numbers
    // without a name, below or above the range, both read Unknown.
    for (int tool : { 17, 0, 99 })
    {
        in.tool = tool;
        h = zibro::hints::buildContextHint (in);
        EXPECT_EQ (h.text, tool == 17 ? "[Draw Bend] " : "[Unknown] ");
        EXPECT_TRUE (h.segments.empty());
    }
    // Together with 1, 2, 6 and 17 above, these cover the tool numbers 1 to 17. A renumbered tool
    // shows up here as a wrong name.
    const std::pair<int, const char*> names[] = { { 3, "[Pen] " },     { 4, "[Eraser] " },     { 5, "[Knife] " },
                                                  { 7, "[Draw Pitch] " }, { 8, "[Erase Pitch] " }, { 9, "[Freeze Pitch] " },
                                                  { 10, "[Vibrato] " }, { 11, "[Formant] " },   { 12, "[Amplitude] " },
                                                  { 13, "[Time] " },    { 14, "[Split] " },     { 15, "[Heal] " },
                                                  { 16, "[Transition] " } };
    for (auto [tool, text] : names)
    {
        in.tool = tool;
        h = zibro::hints::buildContextHint (in);
        EXPECT_EQ (h.text, text);
        EXPECT_FALSE (h.segments.empty()) << tool;
    }
}
} // namespace
