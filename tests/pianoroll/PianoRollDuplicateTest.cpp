// The duplicate drag through the mouse handlers on a real processor: the
// 5 px threshold, what is copied, the links of the copies (among them, to
// their sources, from an outside master with Ctrl), cents dropped, copies
// inside a clip, one undo step, the log lines, and a cancel.

#include "RollGestureRig.h"

#include <map>

namespace
{
using rolltest::eventAt;
using rolltest::HeldKeys;
using rolltest::RollRig;
using rolltest::undoCount;

constexpr int left = juce::ModifierKeys::leftButtonModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;

// Sends one gesture to the roll's handlers. The flags go both into the event and into a HeldKeys
// that lives until the handler returns, so the two agree during the call.
struct Mouse
{
    PianoRollComponent& roll;
    void down (juce::Point<int> at, int flags)
    {
        // Clears the time left by an earlier press, so that presses sent in quick succession by a
        // test do not depend on one another.
        roll.lastPointerPressTime = {};
        const HeldKeys keys (flags);
        roll.mouseDown (eventAt (roll, at, flags));
    }
    void drag (juce::Point<int> at, int flags)
    {
        const HeldKeys keys (flags);
        roll.mouseDrag (eventAt (roll, at, flags));
    }
    void up (juce::Point<int> at)
    {
        // The release carries no button and no keys, so a gesture has to remember from its press
        // and drags what it was doing.
        const HeldKeys keys (0);
        roll.mouseUp (eventAt (roll, at, 0));
    }
};

// A snapshot of the stored ids, taken before a gesture and compared with the notes afterwards.
std::set<int> idsOf (RollRig& r)
{
    std::set<int> ids;
    for (const auto& n : r.notes().getNotes())
        ids.insert (n.id);
    return ids;
}

// Tells new notes by id and not by count, so a note that vanished in the meantime cannot hide one
// that was added. The result keeps the storage order.
std::vector<Sonvale::Note> madeSince (RollRig& r, const std::set<int>& before)
{
    std::vector<Sonvale::Note> made;
    for (const auto& n : r.notes().getNotes())
        if (before.count (n.id) == 0)
            made.push_back (n);
    return made;
}

// master -> (slave harmonic, master harmonic) of every link whose slave is the note.
std::map<int, std::pair<int, int>> mastersOf (RollRig& r, int slave)
{
    std::map<int, std::pair<int, int>> masters;
    // The map has one entry per master, so comparing it with an expected map checks the harmonics
    // and the absence of other masters at once.
    for (const auto& l : r.notes().getLinks())
        if (l.slaveNoteId == slave)
            masters[l.masterNoteId] = { l.slaveHarmonic, l.masterHarmonic };
    return masters;
}

// The copy made of a source, from the duplicate's record.
int copyOf (const PianoRollComponent& roll, int source)
{
    // The record runs from copy to source, hence the search by value. It gives -1 when the source
    // has no copy, which is why callers assert that the result is at least 0.
    for (const auto& [copy, from] : roll.duplicateSourceIds)
        if (from == source)
            return copy;
    return -1;
}
} // namespace

// The distance must be more than 5 px in a straight line: 5 px along one axis does nothing, while
// (4, 4) is 5.7 px and fires. The second half shows that pressing a note outside the selection
// copies that note alone.
TEST (PianoRollDuplicate, FiresBeyondFivePixelsAndCopiesThePressedNoteOrTheSelection)
{
    for (const auto& [offset, fires] : { std::pair { juce::Point<int> (5, 0), false },
                                         { juce::Point<int> (0, -5), false },
                                         { juce::Point<int> (6, 0), true },
                                         { juce::Point<int> (4, 4), true } })
    {
        RollRig r;
        Mouse m { *r.roll };
        const auto note = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
        const auto before = idsOf (r);
        const auto at = rolltest::centreOf (*r.roll, note);
        m.down (at, left | shift);
        m.drag (at + offset, left | shift);
        EXPECT_EQ (madeSince (r, before).size(), fires ? 1u : 0u) << offset.toString();
        m.up (at + offset);
    }

    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 64, 2.0f, 1.0f);
    const auto c = zibrotest::addStoredNote (*r.p, 67, 4.0f, 1.0f);
    // Both passes share one rig, so the second begins with the first one's copy among the notes.
    // That is why the ids are collected anew and the selection is set again in the loop.
    for (const bool pressSelected : { false, true })
    {
        roll.clearSelection();
        roll.selectedNoteIds = { a.id, b.id };
        const auto before = idsOf (r);
        const auto at = rolltest::centreOf (roll, pressSelected ? b : c);
        m.down (at, left | shift);
        m.drag (at + juce::Point<int> (0, 20), left | shift);
        const auto made = madeSince (r, before);
        std::set<int> sources;
        for (const auto& n : made)
            sources.insert (roll.duplicateSourceIds.at (n.id));
        // c is not selected, so pressing it ignores the selection of a and b; pressing b, which is
        // selected, takes both along.
        const auto want = pressSelected ? std::set<int> { a.id, b.id } : std::set<int> { c.id };
        EXPECT_EQ (sources, want);
        std::set<int> copies;
        for (const auto& n : made)
            copies.insert (n.id);
        EXPECT_EQ (roll.selectedNoteIds, copies) << "the copies become the selection";
        m.up (at + juce::Point<int> (0, 20));
    }
}

// A copy gets a master in one of three ways: from a link between two sources, from its own source
// when linkDuplicatesToSources is set, or from the master left behind when Ctrl starts the drag.
TEST (PianoRollDuplicate, LinksAmongTheCopiesToTheirSourcesAndFromAnOutsideMaster)
{
    for (const bool toSources : { true, false })
    {
        RollRig r;
        auto& roll = *r.roll;
        roll.linkDuplicatesToSources = toSources;
        Mouse m { roll };
        const auto master = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
        const auto slave = zibrotest::addStoredNote (*r.p, 67, 2.0f, 1.0f);
        zibrotest::addLink (*r.p, slave.id, master.id, 3, 2);
        roll.selectedNoteIds = { master.id, slave.id };
        const auto at = rolltest::centreOf (roll, master);
        m.down (at, left | shift);
        m.drag (at + juce::Point<int> (0, 30), left | shift);
        // Read while the drag still runs; the links of the copies exist as soon as the duplicate
        // fires, not just after the release.
        const int masterCopy = copyOf (roll, master.id), slaveCopy = copyOf (roll, slave.id);
        ASSERT_GE (masterCopy, 0);
        ASSERT_GE (slaveCopy, 0);
        EXPECT_EQ (mastersOf (r, slaveCopy), (std::map<int, std::pair<int, int>> { { masterCopy, { 3, 2 } } }))
            << "the copied link, and none to the source: it has an incoming link";
        EXPECT_EQ (mastersOf (r, slave.id).count (master.id), 1u) << "the sources keep theirs";
        // The master has no incoming link to copy, so this is the copy on which the setting shows:
        // one link to the source when it is on, none when it is off.
        EXPECT_EQ (mastersOf (r, masterCopy).count (master.id), toSources ? 1u : 0u)
            << "a copy without an incoming link follows its source only when asked";
        m.up (at + juce::Point<int> (0, 30));
    }

    // Ctrl: a copy of a slave whose master stays behind takes that master's link.
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto master = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    const auto slave = zibrotest::addStoredNote (*r.p, 67, 2.0f, 1.0f);
    zibrotest::addLink (*r.p, slave.id, master.id, 3, 2);
    const auto at = rolltest::centreOf (roll, slave);
    m.down (at, left | ctrl);
    // 20 px is enough to fire. The master is not selected and gets no copy, so the new link must
    // name the original master with the same 3 to 2.
    m.drag (at + juce::Point<int> (20, 0), left | ctrl);
    const int copy = copyOf (roll, slave.id);
    ASSERT_GE (copy, 0);
    EXPECT_EQ (mastersOf (r, copy), (std::map<int, std::pair<int, int>> { { master.id, { 3, 2 } } }));
    // The flag is already down before the release, so it cannot leak into a later duplicate
    // started without Ctrl.
    EXPECT_FALSE (roll.duplicateDragCopiesIncomingLinks);
    m.up (at + juce::Point<int> (20, 0));
}

// One whole gesture, 216 px or 4 beats to the right, must cost a single undo step however many
// notes and links it makes.
TEST (PianoRollDuplicate, CopiesDropCentsLogAndUndoAtOnce)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f, 0, 30.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 64, 2.0f, 1.0f);
    zibrotest::addLink (*r.p, b.id, a.id, 5, 4);
    const auto before = idsOf (r);
    const auto linksBefore = r.notes().getLinks().size();
    const auto undo = undoCount (*r.p);
    roll.selectedNoteIds = { a.id, b.id };
    const auto at = rolltest::centreOf (roll, a);
    m.down (at, left | shift);
    // A press alone may still turn into a plain click, so the undo step is taken when the
    // threshold is passed.
    EXPECT_EQ (undoCount (*r.p), undo) << "nothing before it fires";
    m.drag (at + juce::Point<int> (54 * 4, 0), left | shift);
    m.up (at + juce::Point<int> (54 * 4, 0));
    EXPECT_EQ (undoCount (*r.p), undo + 1);
    const auto made = madeSince (r, before);
    ASSERT_EQ (made.size(), 2u);
    // Source a is 30 cents off, and its copy starts at 0.
    for (const auto& n : made)
        EXPECT_FLOAT_EQ (n.centsOffset, 0.0f);
    const int lines = (int) std::count_if (r.log.begin(), r.log.end(), [] (const juce::String& l) {
        return l.startsWith ("[CLONE] Duplicated note ");
    });
    EXPECT_EQ (lines, 2);
    // copyOf is called after the release here, so the record of copies and sources has to outlast
    // the mouse-up.
    EXPECT_TRUE (std::find (r.log.begin(), r.log.end(),
                            "[CLONE] Duplicated note " + juce::String (a.id) + " -> " + juce::String (copyOf (roll, a.id)))
                 != r.log.end());

    rolltest::undo (*r.p);
    EXPECT_EQ (idsOf (r), before) << "one undo removes every copy";
    EXPECT_EQ (r.notes().getLinks().size(), linksBefore) << "and their links";
}

// The cancel comes in mid-drag, with the copies two beats later and one row higher. Notes, links
// and undo count must all return to what they were before the press.
TEST (PianoRollDuplicate, ACancelLeavesNoCopies)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    const auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 64, 2.0f, 1.0f);
    zibrotest::addLink (*r.p, b.id, a.id, 5, 4);
    roll.selectedNoteIds = { a.id, b.id };
    const auto before = idsOf (r);
    const auto links = r.notes().getLinks();
    const auto undo = undoCount (*r.p);
    const auto at = rolltest::centreOf (roll, a);
    m.down (at, left | shift);
    m.drag (at + juce::Point<int> (54 * 2, -27), left | shift);
    // Makes sure that the duplicate has fired; otherwise the checks after the cancel would pass
    // with nothing to undo.
    ASSERT_EQ (madeSince (r, before).size(), 2u);
    // The return value says that there was a drag to cancel.
    EXPECT_TRUE (roll.cancelActiveDragModifier());
    EXPECT_EQ (idsOf (r), before);
    EXPECT_EQ (r.notes().getLinks().size(), links.size());
    EXPECT_EQ (undoCount (*r.p), undo) << "its undo step goes with it";
}

// A note shown in a looping clip is an instance of a note stored in the clip. Duplicating one must
// add to the clip's own notes and leave no helper note behind in the note list, after a release as
// well as after a cancel.
TEST (PianoRollDuplicate, ACopyInsideAClipIsAClipNoteSelectedByAddressAndNoScratchNoteStays)
{
    RollRig r;
    auto& roll = *r.roll;
    Mouse m { roll };
    std::vector<int> clipNoteIds;
    rolltest::addLoopingClip (*r.p, 0, 1, 0.0f, 4.0f, 2, { 60 }, &clipNoteIds);
    const auto inPassTwo = rolltest::instance (*r.p, 1, clipNoteIds[0], 1);
    ASSERT_TRUE (inPassTwo);
    const auto clipNotesBefore = rolltest::clipOf (*r.p, 0, 1)->notes.size();
    const auto at = rolltest::centreOf (roll, *inPassTwo);
    m.down (at, left | shift);
    m.drag (at + juce::Point<int> (20, 0), left | shift);
    EXPECT_EQ (rolltest::clipOf (*r.p, 0, 1)->notes.size(), clipNotesBefore + 1) << "the copy is a clip note";
    // The new note is found through selectedTimelineAddresses, since it lives in the clip and not
    // among the free notes.
    ASSERT_EQ (roll.selectedTimelineAddresses.size(), 1u);
    EXPECT_EQ (roll.selectedTimelineAddresses.begin()->second.kind, Sonvale::TimelineNoteAddress::kindClipNote);
    m.up (at + juce::Point<int> (20, 0));
    for (const auto& n : r.notes().getNotes())
        EXPECT_FALSE (n.clipProjectionScratch) << "no scratch note left, id " << n.id;
    // Counted again after the release: ending the drag must not store the copy a second time.
    EXPECT_EQ (rolltest::clipOf (*r.p, 0, 1)->notes.size(), clipNotesBefore + 1);

    // Cancelled: the clip as it was, and no scratch note of the pressed instance either.
    const auto again = rolltest::instance (*r.p, 1, clipNoteIds[0], 1);
    ASSERT_TRUE (again);
    const auto from = rolltest::centreOf (roll, *again);
    m.down (from, left | shift);
    m.drag (from + juce::Point<int> (20, 0), left | shift);
    EXPECT_TRUE (roll.cancelActiveDragModifier());
    // The first copy was kept, so a cancelled second duplicate returns to one more than the
    // starting count, not to the starting count.
    EXPECT_EQ (rolltest::clipOf (*r.p, 0, 1)->notes.size(), clipNotesBefore + 1);
    for (const auto& n : r.notes().getNotes())
        EXPECT_FALSE (n.clipProjectionScratch) << "after the cancel, id " << n.id;
}
