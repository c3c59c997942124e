// One chord re-voiced on a real processor's notes, inside an edit: the
// placement of each voice, the bass fold and the fallbacks at the top of the
// range, the extra octave copies and their links, and the links re-octaved.

#include "transforms/VoicingSpread.h"

#include "harmony/LinkStore.h"
#include "model/HarmonicLink.h"
#include "processor/NoteEdit.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
class VoicingSpread : public ::testing::Test
{
protected:
    int add (int pitch, float start = 0.0f)
    {
        const int track = processor->getTrackSettings().getTracks().front().id;
        return notes().addNoteWithParams (pitch, start, 1.0f, 100, track);
    }
    int pitchOf (int id) { return notes().copyStoredNote (id).value_or (Sonvale::Note {}).midiNote; }
    // The created ids.
    std::set<int> voice (const std::set<int>& ids, int spread, int range, int transpose, bool extra)
    {
        std::set<int> selection = ids;
        auto edit = notes().beginEdit ("Voicing Spread");
        NoteTransforms::applyVoicingSpread (edit, ids, selection, spread, range, transpose, extra);
        edit.commit();
        std::set<int> made;
        std::set_difference (selection.begin(), selection.end(), ids.begin(), ids.end(), std::inserter (made, made.end()));
        return made;
    }
    std::optional<Sonvale::HarmonicLink> linkWithSlave (int id)
    {
        for (const auto& link : notes().getLinks())
            if (link.slaveNoteId == id)
                return link;
        return std::nullopt;
    }
    NotesAndLinks& notes() { return processor->getNotesAndLinks(); }

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
};

TEST_F (VoicingSpread, VoicesAndExtraNotes)
{
    struct Case
    {
        std::vector<int> chord;
        int spread, range, transpose;
        bool extra;
        std::vector<int> voiced; // the chord's notes, in the order given
        std::vector<int> extras; // ascending
    };
    const Case cases[] = {
        { { 60, 64, 67 }, 4, 2, 0, false, { 60, 64, 67 }, {} },
        // E nearer the aim 72 at 76 than at 64; only 79 of G above 76.
        { { 60, 64, 67 }, 12, 2, 0, false, { 60, 76, 79 }, {} },
        { { 60, 64, 67 }, 4, 2, 0, true, { 60, 64, 67 }, { 72, 76, 79 } },
        // G found before B at equal distance; then no room above 67 beats the spread.
        { { 60, 64, 67, 71 }, 5, 2, -1, true, { 48, 52, 55, 59 }, { 64, 67 } },
        // The bass folds from 148 to 124; E and G find no octave below 127.
        { { 100, 104, 107 }, 4, 2, 4, false, { 124, 125, 126 }, {} },
        { { 60, 64, 67 }, 4, 1, 0, true, { 60, 64, 67 }, {} },
        // A bass folded up from below 0; the voices follow upward.
        { { 2, 6 }, 4, 2, -1, false, { 2, 6 }, {} },
        { { 60 }, 12, 2, 0, true, { 60 }, {} },
        // Far past any range: as at the ends (the bass folds to 120, the voices fall back above it).
        { { 60, 64, 67 }, 100000, 100000, 100000, true, { 120, 121, 122 }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.chord) + " spread " + std::to_string (c.spread));
        notes().clearAllNotes();
        std::vector<int> ids;
        for (const int pitch : c.chord)
            ids.push_back (add (pitch));
        const auto made = voice (std::set<int> (ids.begin(), ids.end()), c.spread, c.range, c.transpose, c.extra);
        std::vector<int> voiced, extras;
        for (const int id : ids)
            voiced.push_back (pitchOf (id));
        for (const int id : made)
            extras.push_back (pitchOf (id));
        std::sort (extras.begin(), extras.end());
        EXPECT_EQ (voiced, c.voiced);
        EXPECT_EQ (extras, c.extras);
    }
}

TEST_F (VoicingSpread, AnExtraNoteIsLinkedToSoundWithItsSource)
{
    // A free source: the copy is its slave at 1/1 an octave up.
    const int c = add (60), e = add (64), g = add (67);
    const auto made = voice ({ c, e, g }, 4, 2, 0, true);
    ASSERT_EQ (made.size(), 3u);
    for (const int id : made)
    {
        const auto link = linkWithSlave (id);
        ASSERT_TRUE (link.has_value());
        EXPECT_EQ (pitchOf (link->masterNoteId), pitchOf (id) - 12);
        EXPECT_EQ (link->slaveHarmonic, 1);
        EXPECT_EQ (link->masterHarmonic, 1);
        EXPECT_EQ (link->octaveTranspose, 1);
        EXPECT_EQ (notes().copyStoredNote (id)->startBeat, 0.0f);
    }

    // A source that is a slave: the copy joins its master with the source's
    // ratio and the octave moved with it.
    notes().clearAllNotes();
    const int root = add (48, 4.0f), third = add (52, 4.0f);
    const int master = add (36, 8.0f);
    ASSERT_TRUE (notes().createLinkWithRatio (third, master, 5, 4, false, false));
    const auto before = linkWithSlave (third).value();
    // 48, 52, then a C at 60 and an E at 64 on top.
    const auto copies = voice ({ root, third }, 4, 2, 0, true);
    ASSERT_EQ (copies.size(), 2u);
    std::optional<Sonvale::HarmonicLink> fromThird;
    for (const int id : copies)
        if (pitchOf (id) % 12 == 4)
            fromThird = linkWithSlave (id);
    ASSERT_TRUE (fromThird.has_value());
    EXPECT_EQ (fromThird->masterNoteId, master);
    EXPECT_EQ (fromThird->slaveHarmonic, before.slaveHarmonic);
    EXPECT_EQ (fromThird->masterHarmonic, before.masterHarmonic);
    const auto reoctaved = linkWithSlave (third).value();
    int copyPitch = 0;
    for (const int id : copies)
        if (pitchOf (id) % 12 == 4)
            copyPitch = pitchOf (id);
    EXPECT_EQ (fromThird->octaveTranspose, reoctaved.octaveTranspose + (copyPitch - pitchOf (third)) / 12);
}

TEST_F (VoicingSpread, ALinkToANoteOutsideTheChordIsReoctaved)
{
    const int c = add (60), e = add (64);
    const int outside = add (52, 8.0f); // E3
    ASSERT_TRUE (notes().createLinkWithRatio (e, outside, 1, 1, false, false));
    // Spread 12 moves E from 64 to 76: two octaves above its master now.
    voice ({ c, e }, 12, 2, 0, false);
    ASSERT_EQ (pitchOf (e), 76);
    EXPECT_EQ (linkWithSlave (e)->octaveTranspose, 2);
    EXPECT_EQ (pitchOf (outside), 52);
}
} // namespace
