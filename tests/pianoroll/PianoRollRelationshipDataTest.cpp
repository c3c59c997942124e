// The labels of the links: which links show, links into repeated clips
// resolved onto every repeat, the anchor, the push apart of overlapping
// labels, highlighting and the cache. The notes and links are handed in
// directly, as the paint pass hands in its snapshot.

#include "PianoRollRig.h"

namespace
{
using rolltest::RollRig;
using Label = PianoRollComponent::LabelInfo;
using Sonvale::HarmonicLink;
using Sonvale::Note;

// As high as all 128 keys at 27 px a row, 3456 px, and about 74 beats wide, so the linked notes of
// these tests are not culled.
const juce::Rectangle<int> everywhere { 0, 0, 4000, 3456 };

Note note (int id, int midi, float start, float length = 1.0f, int track = 0)
{
    Note n;
    n.id = id;
    n.midiNote = midi;
    n.startBeat = start;
    n.lengthBeats = length;
    n.trackId = track;
    return n;
}

// The instance of a clip's source note in one repeat.
Note repeatOf (int id, int source, int repeat, int midi, float start)
{
    // Links name the source note, while the notes handed in carry their own ids, so the source id
    // and the repeat index are what let a link find its instance in each repeat.
    auto n = note (id, midi, start);
    n.fromClipId = 5;
    n.sourceNoteId = source;
    n.fromClipRepeatIndex = repeat;
    return n;
}

// The slave comes before the master, in the ids as in the harmonics: link (9, 2, 1) ties slave 2
// to master 1.
HarmonicLink link (int id, int slave, int master, int sh = 3, int mh = 2)
{
    HarmonicLink l;
    l.id = id;
    l.slaveNoteId = slave;
    l.masterNoteId = master;
    l.slaveHarmonic = sh;
    l.masterHarmonic = mh;
    return l;
}

// Marks the cache dirty first, so the lists given are really read. Without that, a second call
// with the same mode, selection and model would return the labels of the first one. Tests of the
// cache call prepareRelationshipData directly.
std::vector<Label> prepare (RollRig& r, const std::vector<Note>& notes, const std::vector<HarmonicLink>& links,
                            bool simple = true)
{
    r.roll->markRelationshipCacheDirty();
    return r.roll->prepareRelationshipData (simple, notes, links, everywhere);
}

TEST (PianoRollRelationshipData, AnEmptyLinkListClearsTheLabelsAndStoresTheKey)
{
    RollRig r;
    const std::vector<Note> notes = { note (1, 60, 0.0f), note (2, 67, 1.0f) };
    EXPECT_EQ (prepare (r, notes, { link (9, 2, 1) }).size(), 1u);
    EXPECT_TRUE (prepare (r, notes, {}).empty());
    EXPECT_TRUE (r.roll->relationshipLabels.empty());
    // The early way out for an empty list must clear the flag too, or the next call would build
    // the labels again.
    EXPECT_FALSE (r.roll->relationshipDataDirty);
    // The key is stored: the same call again is a cache hit, whatever the lists.
    EXPECT_TRUE (r.roll->prepareRelationshipData (true, notes, { link (9, 2, 1) }, everywhere).empty());
}

TEST (PianoRollRelationshipData, LinksIntoRepeatedClipsAreDrawnInEveryRepeat)
{
    RollRig r;
    // Source notes 1 (C) and 2 (G) of a clip repeated three times, and a free note 50.
    std::vector<Note> notes;
    // Each pass is 4 beats long, with the C on its first beat and the G one beat later.
    for (int k = 0; k < 3; ++k)
    {
        notes.push_back (repeatOf (-(100 + k), 1, k, 60, 4.0f * (float) k));
        notes.push_back (repeatOf (-(200 + k), 2, k, 67, 4.0f * (float) k + 1.0f));
    }
    // The free note is not part of the clip and has a single instance, which every repeat must
    // link to.
    notes.push_back (note (50, 48, 0.0f, 12.0f));

    auto inside = prepare (r, notes, { link (7, 2, 1) });
    ASSERT_EQ (inside.size(), 3u);
    for (int k = 0; k < 3; ++k)
    {
        // The labels come in repeat order, so the index is the repeat: label 1 joins -201 to -101.
        EXPECT_EQ (inside[(size_t) k].slaveNoteId, -(200 + k));
        EXPECT_EQ (inside[(size_t) k].masterNoteId, -(100 + k)) << "the master of the same repeat";
        // Nothing is selected yet. This is the state that the selection further down has to
        // change.
        EXPECT_FALSE (inside[(size_t) k].highlighted);
    }
    const auto toFree = prepare (r, notes, { link (8, 2, 50) });
    ASSERT_EQ (toFree.size(), 3u);
    for (const auto& l : toFree)
        EXPECT_EQ (l.masterNoteId, 50);

    // Selecting the source note highlights every projection of it.
    r.roll->selectedNoteIds = { 2 };
    // Id 2 is not in the note list at all; the instances are -200 to -202. The highlight can
    // therefore come only from matching the source id.
    for (const auto& l : prepare (r, notes, { link (7, 2, 1) }))
        EXPECT_TRUE (l.highlighted) << l.slaveNoteId;
}

// A link between two instances of the same source note stands for the step from one repeat to the
// next. Four repeats have three such steps, so one link gives three labels.
TEST (PianoRollRelationshipData, ALinkBetweenTwoRepeatsIsDrawnBetweenEveryTwoAdjacentOnes)
{
    RollRig r;
    std::vector<Note> notes;
    for (int k = 0; k < 4; ++k)
        notes.push_back (repeatOf (-(300 + k), 1, k, 60, 2.0f * (float) k));
    // Written either way round, the arrow ends in the later repeat.
    for (const auto& l : { link (4, -301, -302), link (4, -302, -301) })
    {
        // The link names repeats 1 and 2 only, in one order and then in the other, and both must
        // give the same three labels.
        const auto labels = prepare (r, notes, { l });
        ASSERT_EQ (labels.size(), 3u);
        for (int k = 0; k < 3; ++k)
        {
            // Label 0 runs from -300 to -301, label 2 from -302 to -303: the later repeat is the
            // slave each time.
            EXPECT_EQ (labels[(size_t) k].slaveNoteId, -(301 + k));
            EXPECT_EQ (labels[(size_t) k].masterNoteId, -(300 + k));
        }
    }
}

TEST (PianoRollRelationshipData, TwoLinksBetweenOnePairGiveOneLabelOfTheEarlierLink)
{
    RollRig r;
    const std::vector<Note> notes = { note (1, 60, 0.0f), note (2, 67, 1.0f) };
    // The second link has another id and another ratio, 6/4, but joins the same two notes. The
    // pair decides, and the link that comes first in the list wins.
    const auto labels = prepare (r, notes, { link (11, 2, 1), link (12, 2, 1, 6, 4) });
    ASSERT_EQ (labels.size(), 1u);
    EXPECT_EQ (labels[0].linkId, 11);
}

TEST (PianoRollRelationshipData, TheAnchorSitsHalfwayInSimpleModeElseAtSixtyPercent)
{
    RollRig r;
    const std::vector<Note> notes = { note (1, 60, 0.0f), note (2, 72, 8.0f) };
    for (const bool simple : { true, false })
    {
        const auto labels = prepare (r, notes, { link (1, 2, 1, 2, 1) }, simple);
        ASSERT_EQ (labels.size(), 1u);
        const auto& l = labels[0];
        // The ends are the middles of the notes: one beat long from beat 0 gives 0.5, from beat 8
        // gives 8.5.
        EXPECT_FLOAT_EQ (l.masterX, (float) r.roll->beatToX (0.5f));
        EXPECT_FLOAT_EQ (l.slaveX, (float) r.roll->beatToX (8.5f));
        EXPECT_FLOAT_EQ (l.slaveY, (float) r.roll->midiNoteToY (72) + r.roll->noteHeight / 2.0f);
        // Measured from the master towards the slave. With ends at 27 and 459 px the anchor is at
        // x 243 in simple mode and at 286.2 otherwise.
        const float t = simple ? 0.5f : 0.6f;
        EXPECT_FLOAT_EQ (l.anchorX, l.masterX + t * (l.slaveX - l.masterX));
        EXPECT_FLOAT_EQ (l.anchorY, l.masterY + t * (l.slaveY - l.masterY));
        EXPECT_FLOAT_EQ (l.labelHeight, 18.0f);
        // One beat wide and one row high: 54 by 27 px, with its top 13.5 px above the middle of
        // the row.
        EXPECT_EQ (l.slaveBounds, juce::Rectangle<float> ((float) r.roll->beatToX (8.0f), l.slaveY - 13.5f, 54.0f, 27.0f));
    }
}

TEST (PianoRollRelationshipData, EqualAnchorsMoveApartByHalfTheOverlapPlusOne)
{
    RollRig r;
    // Two pairs at the same places: their labels start on one anchor.
    const std::vector<Note> notes = { note (1, 60, 0.0f), note (2, 60, 0.0f), note (3, 67, 4.0f), note (4, 67, 4.0f) };
    const auto labels = prepare (r, notes, { link (1, 3, 1), link (2, 4, 2) });
    ASSERT_EQ (labels.size(), 2u);
    // The distances below mean something only if both labels start from the same anchor, so the
    // test stops here otherwise.
    ASSERT_FLOAT_EQ (labels[0].anchorY, labels[1].anchorY);
    // Vertical overlap (18 + 4 = 22) is the smaller: 12 each, the first down, the second up.
    EXPECT_FLOAT_EQ (labels[0].labelX, labels[0].anchorX);
    // Half of 22 is 11, plus 1 makes 12. The labels end up 24 px apart, 2 px more than their
    // height and gap need, so they no longer touch.
    EXPECT_FLOAT_EQ (labels[0].labelY, labels[0].anchorY + 12.0f);
    EXPECT_FLOAT_EQ (labels[1].labelY, labels[1].anchorY - 12.0f);
}

TEST (PianoRollRelationshipData, ALabelOverItsOwnSlaveMovesOnlyVertically)
{
    struct Case
    {
        const char* what;
        int coveringNoteId; // the note lying where the slave is
        bool horizontal;
    };
    const Case cases[] = { { "its own slave", 2, false }, { "another note", 3, true } };
    // Both cases have the same geometry: the anchor is at about 92 px and the slave starts at 108,
    // so the label reaches over the slave's left end. The cases differ in which note is found
    // there.
    for (const auto& c : cases)
    {
        RollRig r;
        // The label lies near the left end of the slave, on its row.
        std::vector<Note> notes = { note (1, 60, 0.0f) };
        if (c.coveringNoteId == 3)
            notes.push_back (note (3, 60, 2.0f)); // another note at the same place, met first
        // Added after note 3, so that in the second case the other note is the first one the label
        // runs into.
        notes.push_back (note (2, 60, 2.0f));
        const auto labels = prepare (r, notes, { link (1, 2, 1) }, false);
        ASSERT_EQ (labels.size(), 1u);
        const auto& l = labels[0];
        if (c.horizontal)
            EXPECT_NE (l.labelX, l.anchorX) << c.what;
        else
        {
            EXPECT_FLOAT_EQ (l.labelX, l.anchorX) << c.what;
            // Down by more than the 22.5 px that half the label (9) and half the row (13.5) take
            // up, so it is clear of the slave's row.
            EXPECT_FLOAT_EQ (l.labelY, l.anchorY + 29.5f) << c.what;
        }
    }
}

TEST (PianoRollRelationshipData, OverTwoHundredLabelsOrFiveHundredNotesStayOnTheirAnchors)
{
    struct Case
    {
        int pairs, extraNotes;
        bool resolved;
    };
    // Both limits are inclusive. 200 pairs and 100 more notes make exactly 200 labels and 500
    // notes and are still moved apart; 201 pairs pass the label limit with just 402 notes; 4 + 497
    // = 501 notes pass the note limit with two labels.
    const Case cases[] = { { 200, 100, true }, { 201, 0, false }, { 2, 496, true }, { 2, 497, false } };
    for (const auto& c : cases)
    {
        RollRig r;
        std::vector<Note> notes;
        std::vector<HarmonicLink> links;
        for (int i = 0; i < c.pairs; ++i)
        {
            // All pairs lie on the same two places, so their anchors coincide and some label has
            // to move unless the step is skipped.
            notes.push_back (note (1000 + i, 60, 0.0f));
            notes.push_back (note (2000 + i, 67, 4.0f));
            links.push_back (link (i + 1, 2000 + i, 1000 + i));
        }
        for (int i = 0; i < c.extraNotes; ++i)
            notes.push_back (note (5000 + i, 20, 100.0f));
        const auto labels = prepare (r, notes, links);
        ASSERT_EQ ((int) labels.size(), c.pairs);
        bool anyMoved = false;
        for (const auto& l : labels)
            anyMoved = anyMoved || l.labelX != l.anchorX || l.labelY != l.anchorY;
        EXPECT_EQ (anyMoved, c.resolved) << c.pairs << " pairs, " << notes.size() << " notes";
    }
}

TEST (PianoRollRelationshipData, AnEndOnAHiddenTrackOrOffTheAreaYieldsNothing)
{
    RollRig r (2);
    const std::vector<Note> notes = { note (1, 60, 0.0f, 1.0f, 1), note (2, 67, 1.0f, 1.0f, 0) };
    // Without a filter the link gives its label, so the empty results below come from the filter.
    EXPECT_EQ (prepare (r, notes, { link (1, 2, 1) }).size(), 1u);
    r.roll->setTrackFilter ({ 0 });
    EXPECT_TRUE (prepare (r, notes, { link (1, 2, 1) }).empty()) << "master hidden";
    r.roll->setTrackFilter ({ 1 });
    EXPECT_TRUE (prepare (r, notes, { link (1, 2, 1) }).empty()) << "slave hidden";
    // The filter has to go first, or the next result would be empty for the wrong reason.
    r.roll->clearTrackFilter();
    // Far right of a small area: culled, even widened by 128 px.
    r.roll->markRelationshipCacheDirty();
    // Widened by 128 px the area starts at 1872, while both notes end by beat 2, at 108 px.
    EXPECT_TRUE (r.roll->prepareRelationshipData (true, notes, { link (1, 2, 1) }, { 2000, 0, 100, 3456 }).empty());
}

TEST (PianoRollRelationshipData, AnUnchangedKeyReturnsTheCachedLabels)
{
    RollRig r;
    const std::vector<Note> notes = { note (1, 60, 0.0f), note (2, 67, 1.0f) };
    // Fills the cache. From here on the calls pass an empty link list, so the count tells the two
    // paths apart: one label means the cache answered, none means the labels were built again.
    EXPECT_EQ (prepare (r, notes, { link (1, 2, 1) }).size(), 1u);
    // Same key: the lists are not looked at.
    EXPECT_EQ (r.roll->prepareRelationshipData (true, notes, {}, everywhere).size(), 1u);
    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool simple;
    };
    // The order matters. The first row changes the key by passing false where the calls above
    // passed true; the later rows keep false, so each differs from the key stored by the row
    // before it only by its own change.
    const Case cases[] = {
        { "the link mode", [] {}, false },
        { "the selection", [&] { r.roll->selectedNoteIds = { 1 }; }, false },
        { "the selected link", [&] { r.roll->selectedLinkId = 1; }, false },
        { "the model", [&] { r.notes().markNoteLinkDataChanged (false); }, false },
    };
    for (const auto& c : cases)
    {
        c.change();
        EXPECT_TRUE (r.roll->prepareRelationshipData (c.simple, notes, {}, everywhere).empty()) << c.what;
    }
}
} // namespace
