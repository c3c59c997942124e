// The two selections of the roll (note ids and timeline addresses): how a
// repeat is drawn selected, erasing shared addresses, capture from ids,
// the box (additive, restored, only editable tracks), deletion by address
// and the chord cursor.

#include "RollFacetCalls.h"
#include "RollGestureRig.h"


namespace
{
using Address = Sonvale::TimelineNoteAddress;

// A projected repeat of clip note 7 of clip 3, carrying the shared id 42.
Sonvale::Note repeatNote (int repeat)
{
    // Two results of this helper differ only in fromClipRepeatIndex. They share id 42, so a test
    // that tells them apart is telling addresses apart, not ids.
    Sonvale::Note n;
    n.id = 42;
    n.trackId = 0;
    n.fromClipId = 3;
    n.sourceNoteId = 7;
    n.fromClipRepeatIndex = repeat;
    return n;
}

// Dereferences the optional without a check, so the note must be one that has an address. A free
// note with a negative id has none.
Address addressOf (const Sonvale::Note& n) { return *PianoRollComponent::makeTimelineNoteAddress (n); }
} // namespace

TEST (PianoRollSelection, AddressesOfTimelineNotes)
{
    struct Case
    {
        const char* what;
        // -1 in fromClipId marks a free note, and -1 in sourceNoteId a clip note that names no
        // source.
        int id, fromClipId, sourceNoteId, repeat;
        bool hasAddress;
        // The values run: 0 for a free note or 1 for a clip note, note id, track id, clip id, clip
        // note id, repeat. With no source, as for note 8 of clip 3, the note's own id 8 takes the
        // clip note's place.
        Address want;
    };
    const Case cases[] = {
        { "free note", 5, -1, -1, 0, true, { 0, 5, 1, -1, -1, 0 } },
        { "free note with a negative id", -9, -1, -1, 0, false, {} },
        { "clip note in pass 2", -77, 3, 7, 2, true, { 1, -77, 1, 3, 7, 2 } },
        { "clip note without source: its own id", 8, 3, -1, 0, true, { 1, 8, 1, 3, 8, 0 } },
        { "negative pass counts as 0", 8, 3, 7, -1, true, { 1, 8, 1, 3, 7, 0 } },
    };
    for (const auto& c : cases)
    {
        Sonvale::Note n;
        n.id = c.id;
        // The same track for all cases, which is why the third value of each wanted address is 1.
        n.trackId = 1;
        n.fromClipId = c.fromClipId;
        n.sourceNoteId = c.sourceNoteId;
        n.fromClipRepeatIndex = c.repeat;
        const auto got = PianoRollComponent::makeTimelineNoteAddress (n);
        // An assertion rather than an expectation, because the lines below dereference the
        // address. A case that rightly has none goes on to the next one, and its empty `want` is
        // never read.
        ASSERT_EQ (got.has_value(), c.hasAddress) << c.what;
        if (! got)
            continue;
        EXPECT_EQ (PianoRollComponent::keyOf (*got), PianoRollComponent::keyOf (c.want)) << c.what;
        // The key of the address is the key the note drawing looks up.
        EXPECT_EQ (PianoRollComponent::keyOf (*got), Sonvale::TimelineNoteAddressKey::fromNote (n)) << c.what;
    }
}

TEST (PianoRollSelection, RepeatsSharingAnIdAreSelectedByAddressOrAllById)
{
    rolltest::RollRig r;
    auto& roll = *r.roll;
    const auto first = repeatNote (1), second = repeatNote (2);

    // This puts the address in the map and also id 42 in selectedNoteIds. While the map holds an
    // address for that id, the address decides, so repeat 1 stays unselected although it shares
    // the id.
    roll.addTimelineSelectionAddress (addressOf (second));
    EXPECT_FALSE (roll.isTimelineNoteSelected (first));
    EXPECT_TRUE (roll.isTimelineNoteSelected (second));

    // By id alone every repeat is selected.
    roll.selectedTimelineAddresses.clear();
    // Only the address map was cleared. Id 42 is still in selectedNoteIds, and with no address to
    // narrow it down it stands for both repeats.
    EXPECT_TRUE (roll.isTimelineNoteSelected (first));
    EXPECT_TRUE (roll.isTimelineNoteSelected (second));

    // A free note is selected by its id whatever the address map holds.
    Sonvale::Note free;
    free.id = 11;
    roll.addTimelineSelectionAddress (addressOf (second));
    roll.selectedNoteIds.insert (11);
    EXPECT_TRUE (roll.isTimelineNoteSelected (free));
}

// The return value of the erase tells whether the id left the selection too. That happens when the
// last address sharing the id goes.
TEST (PianoRollSelection, ErasingOneOfTwoSharedAddressesKeepsTheId)
{
    rolltest::RollRig r;
    auto& roll = *r.roll;
    roll.addTimelineSelectionAddress (addressOf (repeatNote (1)));
    roll.addTimelineSelectionAddress (addressOf (repeatNote (2)));
    ASSERT_EQ (roll.selectedTimelineAddresses.size(), 2u);

    // Repeat 2 still needs id 42, so the result is false and the id stays. Dropping it here would
    // deselect a repeat that nobody erased.
    EXPECT_FALSE (roll.eraseTimelineSelectionAddress (addressOf (repeatNote (1))));
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { 42 });
    EXPECT_TRUE (roll.eraseTimelineSelectionAddress (addressOf (repeatNote (2))));
    EXPECT_TRUE (roll.selectedNoteIds.empty());
    EXPECT_TRUE (roll.selectedTimelineAddresses.empty());
}

TEST (PianoRollSelection, CaptureFromIdsBuildsEveryRepeat)
{
    rolltest::RollRig r;
    std::vector<int> ids;
    // Clip 1 is 4 beats long and plays three passes. `ids` receives the ids of the clip's own
    // notes, not those of the projected repeats.
    rolltest::addLoopingClip (*r.p, 0, 1, 0.0f, 4.0f, 3, { 60, 62 }, &ids);
    auto& roll = *r.roll;
    // The ids go straight into the set, past addTimelineSelectionAddress, so the address map stays
    // empty and the capture has to build the addresses from the projected notes.
    for (int pass = 0; pass < 3; ++pass)
        roll.selectedNoteIds.insert (rolltest::instance (*r.p, 1, ids[0], pass)->id);

    const auto captured = roll.captureSelectedTimelineAddresses();
    std::set<int> repeats;
    for (const auto& [key, a] : captured)
    {
        EXPECT_EQ (a.clipNoteId, ids[0]);
        EXPECT_EQ (a.clipId, 1);
        repeats.insert (a.repeatIndex);
    }
    // Note 62 of the clip was never selected, so each captured address must name ids[0], and the
    // passes found must be 0, 1 and 2.
    EXPECT_EQ (repeats, (std::set<int> { 0, 1, 2 }));

    // Addresses that still name selected ids are taken as they are.
    roll.selectedTimelineAddresses.clear();
    // The ids inserted above are still selected, yet one address comes back. A map that already
    // names a selected id is not widened to the other passes.
    roll.addTimelineSelectionAddress (addressOf (*rolltest::instance (*r.p, 1, ids[0], 1)));
    EXPECT_EQ (roll.captureSelectedTimelineAddresses().size(), 1u);
}

TEST (PianoRollSelection, BoxRecomputesFromItsBaseAndSkipsUneditableTracks)
{
    rolltest::RollRig r (2);
    auto& roll = *r.roll;
    // The three notes share row 60 and lie side by side: a on beats 0 to 1, other on 1 to 2, b on
    // 2 to 3. A flat box over beats 0 to 3 touches them all, so the track alone decides who is
    // taken.
    const auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f, 0);
    const auto b = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f, 0);
    const auto other = zibrotest::addStoredNote (*r.p, 60, 1.0f, 1.0f, 1); // drawn, not editable in single mode
    roll.setLocalSelectedTrack (0);
    const int rowY = roll.midiNoteToY (60);
    // The box starts 2 px below the top of the row and is 4 px high, to keep clear of the row
    // above. The rectangle wants a width, hence the difference of the two x positions.
    const auto box = [&] (float fromBeat, float toBeat) {
        return juce::Rectangle<int> (roll.beatToX (fromBeat), rowY + 2, roll.beatToX (toBeat) - roll.beatToX (fromBeat), 4);
    };

    // A plain box over everything takes the notes of the editable track only.
    roll.isBoxSelecting = true;
    roll.boxSelectAdditive = false;
    roll.selectionBox = box (0.0f, 3.0f);
    roll.updateSelectionFromBox();
    EXPECT_EQ (roll.selectedNoteIds, (std::set<int> { a.id, b.id }));
    EXPECT_EQ (roll.selectedNoteIds.count (other.id), 0u);

    // A Ctrl box from a base holding `a`: `a` toggles off, `b` on; away, the base again.
    roll.selectedNoteIds.clear();
    roll.selectedTimelineAddresses.clear();
    roll.addTimelineSelectionAddress (addressOf (a));
    // Both halves of the base are stored before the box is applied. Each update starts from this
    // base and not from the last result: {a} with a and b under the box gives {b}, and with
    // nothing under it gives {a} again. Toggling the last result instead would leave {b}.
    roll.boxBaseSelectedNoteIds = roll.selectedNoteIds;
    roll.boxBaseTimelineAddresses = roll.captureSelectedTimelineAddresses();
    roll.boxSelectAdditive = true;
    roll.selectionBox = box (0.0f, 3.0f);
    roll.updateSelectionFromBox();
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { b.id });
    roll.selectionBox = box (10.0f, 12.0f);
    roll.updateSelectionFromBox();
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { a.id });

    // Multi-track mode makes the other track editable; a hidden track stays out.
    roll.multiTrackMode = true;
    roll.boxSelectAdditive = false;
    roll.selectionBox = box (0.0f, 3.0f);
    roll.updateSelectionFromBox();
    EXPECT_EQ (roll.selectedNoteIds.count (other.id), 1u);
    // Multi-track mode is still on and the box has not moved, so it is the filter that takes the
    // note of track 1 out.
    roll.setTrackFilter ({ 0 });
    roll.updateSelectionFromBox();
    EXPECT_EQ (roll.selectedNoteIds.count (other.id), 0u);

    // Not boxing: nothing changes.
    roll.isBoxSelecting = false;
    // No stored note has id 999 and the box still covers real notes, so an update that did run
    // would replace this set.
    roll.selectedNoteIds = { 999 };
    roll.updateSelectionFromBox();
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { 999 });
}

TEST (PianoRollSelection, DeletionByAddressTakesOneRepeatAndRefusesFreeNotes)
{
    rolltest::RollRig r;
    std::vector<int> ids;
    rolltest::addLoopingClip (*r.p, 0, 1, 0.0f, 4.0f, 3, { 60 }, &ids);
    const auto free = zibrotest::addStoredNote (*r.p, 70, 0.0f);
    auto& roll = *r.roll;

    roll.addTimelineSelectionAddress (addressOf (free));
    // The free note does have an address in the map, but this path deletes clip repeats only. It
    // returns false and leaves both the note and its selection alone.
    EXPECT_FALSE (roll.deleteTimelineAddressForNoteIfAvailable (free.id));
    EXPECT_NE (r.notes().findNoteById (free.id), nullptr);
    EXPECT_EQ (roll.selectedNoteIds.count (free.id), 1u);

    // A copy of the projected note, because its id is needed below after the pass itself has gone
    // from the timeline.
    const auto pass1 = *rolltest::instance (*r.p, 1, ids[0], 1);
    roll.addTimelineSelectionAddress (addressOf (pass1));
    EXPECT_TRUE (roll.deleteTimelineAddressForNoteIfAvailable (pass1.id));
    EXPECT_FALSE (rolltest::instance (*r.p, 1, ids[0], 1).has_value());
    EXPECT_NE (r.notes().findNoteById (free.id), nullptr);
    // The deleted repeat also leaves the selection, while the free note selected beside it stays
    // selected.
    EXPECT_EQ (roll.selectedNoteIds.count (pass1.id), 0u);
    EXPECT_EQ (roll.selectedNoteIds.count (free.id), 1u);

    // An id nothing names: nothing to delete.
    EXPECT_FALSE (roll.deleteTimelineAddressForNoteIfAvailable (12345));
}

// selectOnlyTimelineNote is given just an id. The exact repeat comes from lastHitTimelineAddress,
// which must therefore be set before the call.
TEST (PianoRollSelection, SelectOnlyKeepsTheHitAddressAndMovesTheChordCursor)
{
    rolltest::RollRig r;
    std::vector<int> ids;
    rolltest::addLoopingClip (*r.p, 0, 1, 0.0f, 4.0f, 3, { 60 }, &ids);
    auto& roll = *r.roll;
    const auto pass2 = *rolltest::instance (*r.p, 1, ids[0], 2);
    rolltest::tunedOutputOf (*r.p).setChordCursorEnabled (true);

    // Ids without addresses, as leftovers of an earlier selection. The call must replace them, not
    // add to them.
    roll.selectedNoteIds = { 1, 2, 3 };
    roll.lastHitTimelineAddress = addressOf (pass2);
    roll.selectOnlyTimelineNote (pass2.id);
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { pass2.id });
    ASSERT_EQ (roll.selectedTimelineAddresses.size(), 1u);
    EXPECT_EQ (roll.selectedTimelineAddresses.begin()->second.repeatIndex, 2);
    // Pass 2 of a 4-beat clip that starts at beat 0 begins at 2 x 4 = 8, and the cursor goes to
    // that repeat rather than to the first pass.
    EXPECT_DOUBLE_EQ (rolltest::tunedOutputOf (*r.p).getChordCursorPosition(), 8.0);

    roll.clearSelection();
    EXPECT_TRUE (roll.selectedNoteIds.empty());
    EXPECT_TRUE (roll.selectedTimelineAddresses.empty());
}
