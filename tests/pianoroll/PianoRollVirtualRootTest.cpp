// "Create Root Note" on a link's virtual root, on a real roll and processor:
// the new note's pitch, length and velocity, the two links that replace the
// old one with the pair's interval kept, the undo step, the selection, and
// what happens when the link is gone or links are refused. Run under xvfb-run.

#include "RollGestureRig.h"

#include "harmony/IntervalSettings.h"
#include "model/HarmonicLink.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"

#include "support/MessagePump.h"
#include "support/NoteBuilders.h"

#include <cmath>

namespace
{
using rolltest::RollRig;
using rolltest::undoCount;

// The result is a copy of the first link that has this note as its slave, so it stays usable after
// the links change; nullopt means no link ends on that note.
std::optional<Sonvale::HarmonicLink> linkFrom (RollRig& r, int slave)
{
    for (const auto& l : r.notes().getLinks())
        if (l.slaveNoteId == slave)
            return l;
    return std::nullopt;
}
} // namespace

TEST (PianoRollVirtualRoot, AFiveFourLinkBecomesTwoLinksToTheNewSelectedRootKeepingThePairsInterval)
{
    // The slave is key 64 or 76. The second pass shows that an octave transpose on the old link
    // carries over to the slave's new link.
    for (const int octave : { 0, 1 })
    {
        RollRig r;
        auto& roll = *r.roll;
        const auto master = zibrotest::addStoredNote (*r.p, 60, 2.0f, 3.0f);
        const auto slave = zibrotest::addStoredNote (*r.p, 64 + 12 * octave, 2.5f, 1.0f);
        const int link = zibrotest::addLink (*r.p, slave.id, master.id, 5, 4, octave);
        const float pair = r.notes().getActualNoteFrequency (slave.id) / r.notes().getActualNoteFrequency (master.id);
        // The expected ratio is 5/4 times 2 to the octave: 1.25 in the first pass and 2.5 in the
        // second.
        ASSERT_NEAR (pair, 1.25f * (float) (1 << octave), 1e-4f);
        // A remembered velocity of 77 with no source note (-1) lets the checks below tell that the
        // root took it and became the new source.
        roll.rememberVelocityForNewNotes (77, -1);
        roll.selectedLinkId = link;
        // Both notes and the link start selected, so the checks below show that the root replaces
        // the selection and does not join it.
        roll.selectedNoteIds = { master.id, slave.id };
        // Counted after the set-up, so the difference covers the command alone.
        const auto steps = undoCount (*r.p);

        roll.createNoteFromVirtualRoot (link);
        EXPECT_EQ (undoCount (*r.p), steps + 1) << octave;
        ASSERT_EQ (roll.selectedNoteIds.size(), 1u);
        const int rootId = *roll.selectedNoteIds.begin();
        EXPECT_EQ (roll.selectedLinkId, -1);
        const auto root = r.notes().copyStoredNote (rootId);
        ASSERT_TRUE (root.has_value());
        // 60 - 12 log2 4 = 60 - 24 = 36.
        EXPECT_EQ (root->midiNote, 36) << "C4 over harmonic 4";
        // The start is the master's too; the slave begins half a beat later, at 2.5.
        EXPECT_FLOAT_EQ (root->startBeat, 2.0f);
        EXPECT_FLOAT_EQ (root->lengthBeats, 3.0f) << "the master's length";
        EXPECT_EQ (root->velocity, 77);
        EXPECT_EQ (roll.newNoteVelocitySourceId, rootId);

        EXPECT_EQ (r.notes().getLinks().size(), 2u) << "the old link is gone";
        const auto fromMaster = linkFrom (r, master.id), fromSlave = linkFrom (r, slave.id);
        ASSERT_TRUE (fromMaster && fromSlave);
        EXPECT_EQ (fromMaster->masterNoteId, rootId);
        // Read as slave harmonic, master harmonic, octave: the old master is now a slave sounding
        // at four times the root.
        EXPECT_EQ (std::make_tuple (fromMaster->slaveHarmonic, fromMaster->masterHarmonic, fromMaster->octaveTranspose),
                   std::make_tuple (4, 1, 0));
        EXPECT_EQ (fromSlave->masterNoteId, rootId);
        // The slave keeps its harmonic 5 and takes the octave. In the second pass it sounds at 5 x
        // 2 = 10 times the root against the master's 4, which is again 2.5.
        EXPECT_EQ (std::make_tuple (fromSlave->slaveHarmonic, fromSlave->masterHarmonic, fromSlave->octaveTranspose),
                   std::make_tuple (5, 1, octave));
        const float rootHz = r.notes().getActualNoteFrequency (rootId);
        EXPECT_NEAR (r.notes().getActualNoteFrequency (master.id) / rootHz, 4.0f, 1e-3f);
        EXPECT_NEAR (r.notes().getActualNoteFrequency (slave.id) / r.notes().getActualNoteFrequency (master.id), pair, 1e-4f)
            << "the pair keeps its interval, octave " << octave;

        // One undo has to take back the note and both links and restore the old link, or the edit
        // was not a single step.
        rolltest::undo (*r.p);
        EXPECT_EQ (r.notes().getNotes().size(), 2u);
        ASSERT_EQ (r.notes().getLinks().size(), 1u);
        EXPECT_EQ (r.notes().getLinks()[0].slaveHarmonic, 5);
    }
}

TEST (PianoRollVirtualRoot, AMasterOnE4AtHarmonicFiveGetsC2)
{
    RollRig r;
    const auto master = zibrotest::addStoredNote (*r.p, 64, 0.0f);
    const auto slave = zibrotest::addStoredNote (*r.p, 67, 0.0f);
    const int link = zibrotest::addLink (*r.p, slave.id, master.id, 6, 5);
    r.roll->createNoteFromVirtualRoot (link);
    // This has to stop the test on an empty selection, because the next line dereferences its
    // first element.
    ASSERT_EQ (r.roll->selectedNoteIds.size(), 1u);
    // 12 log2 5 is about 27.86, so the exact pitch falls between keys and the nearest one is
    // taken.
    EXPECT_EQ (r.notes().findNoteById (*r.roll->selectedNoteIds.begin())->midiNote, 36) << "64 - 12 log2 5 = 36.1";
}

TEST (PianoRollVirtualRoot, AVanishedLinkOrRefusedLinksChangeNothing)
{
    RollRig r;
    auto& roll = *r.roll;
    const auto master = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    const auto slave = zibrotest::addStoredNote (*r.p, 64, 0.0f);
    const int link = zibrotest::addLink (*r.p, slave.id, master.id, 5, 4);
    roll.selectedNoteIds = { master.id };
    const auto steps = undoCount (*r.p);
    // Cleared first, so that finding it set afterwards can only come from the call.
    roll.relationshipDataDirty = false;
    // The roll holds a single link, so this id matches none.
    roll.createNoteFromVirtualRoot (link + 100);
    EXPECT_TRUE (roll.relationshipDataDirty) << "only a repaint";
    EXPECT_EQ (r.notes().getNotes().size(), 2u);
    EXPECT_EQ (undoCount (*r.p), steps);
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { master.id });

    // 12-TET only: both new links would be refused after the old one went.
    r.p->getHarmonyTools().getIntervalSettings().set12TETOnly (true);
    // The link exists this time, so only the interval setting can stop the command. The refusal
    // has to come before the note is added, or a root without links would be left behind.
    roll.createNoteFromVirtualRoot (link);
    EXPECT_EQ (r.notes().getNotes().size(), 2u);
    ASSERT_EQ (r.notes().getLinks().size(), 1u);
    // The same id shows that the old link stayed in place and was not removed and made again.
    EXPECT_EQ (r.notes().getLinks()[0].id, link);
    EXPECT_EQ (undoCount (*r.p), steps);
}

TEST (PianoRollVirtualRoot, ARightPressOnTheRootOpensItsMenuWhoseFirstItemCreatesTheNote)
{
    RollRig r;
    auto& roll = *r.roll;
    const auto master = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    const auto slave = zibrotest::addStoredNote (*r.p, 64, 0.0f);
    const int link = zibrotest::addLink (*r.p, slave.id, master.id, 5, 4);
    // Set before the press, since the menu width and item height checked below are the ones for
    // scale 2.
    roll.setGuiScale (2.0f);
    juce::StringArray texts;
    juce::PopupMenu::Options options;
    std::function<void (int)> chosen;
    // Takes the place of showing the menu: it keeps the item texts, the options and the callback,
    // so the test can choose an item without a window.
    roll.onShowMenu = [&] (juce::PopupMenu& menu, const juce::PopupMenu::Options& o, std::function<void (int)> c) {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().text);
        options = o;
        chosen = std::move (c);
    };
    // The area is written directly, so nothing has to be painted first. It spans 300 to 330 by 200
    // to 230, and the press at 310, 210 falls inside.
    roll.virtualRootHitAreas[link] = { 300.0f, 200.0f, 30.0f, 30.0f };
    roll.mouseDown (rolltest::eventAt (roll, { 310, 210 }, juce::ModifierKeys::rightButtonModifier));
    // The empty text between the two bars is the separator, which the iterator also visits.
    EXPECT_EQ (texts.joinIntoString ("|"), "Create Root Note||Cancel");
    EXPECT_EQ (options.getMinimumWidth(), 300);
    EXPECT_EQ (options.getStandardItemHeight(), 48);
    EXPECT_FALSE (roll.hasOpenContextDropdowns()) << "the root's menu, not the chord menu";
    ASSERT_TRUE (chosen);
    // Cancel goes first, while the note count is still 2; the same callback then creates the third
    // note.
    chosen (2);
    EXPECT_EQ (r.notes().getNotes().size(), 2u) << "Cancel";
    chosen (1);
    EXPECT_EQ (r.notes().getNotes().size(), 3u);
}
