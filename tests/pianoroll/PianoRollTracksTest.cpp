// Which tracks a roll shows, which one takes new notes and which may be
// edited: the local choice, the processor's, the aux tracks and the filter.

#include "PianoRollRig.h"

namespace
{
using rolltest::RollRig;

TEST (PianoRollTracks, TheEffectiveTrackIsTheFirstVisibleOfLocalProcessorAndLowest)
{
    struct Case
    {
        const char* what;
        int local, processorTrack;
        std::set<int> aux, filter;
        bool showAux;
        int effective;
    };
    const Case cases[] = {
        { "local wins over the processor", 4, 2, {}, {}, false, 4 },
        { "local wins without local selection mode too", 1, 5, {}, {}, false, 1 },
        { "no local: the processor's", -1, 2, {}, {}, false, 2 },
        { "an aux processor track is skipped in the main roll", -1, 0, { 0, 1 }, {}, false, 2 },
        { "the aux roll shows it", -1, 0, { 0, 1 }, { 0, 1 }, true, 0 },
        { "filter {3, 5}, processor on 1", -1, 1, {}, { 3, 5 }, false, 3 },
        { "a hidden local falls back", 2, 5, {}, { 3, 5 }, false, 5 },
        { "all hidden: still 0", -1, 1, { 0, 1, 2, 3, 4, 5 }, {}, false, 0 },
        { "filter naming no track: 0", -1, 1, {}, { 9 }, false, 0 },
    };
    for (const auto& c : cases)
    {
        RollRig r (6);
        auto& tracks = r.p->getTrackSettings();
        for (int id : c.aux)
            tracks.moveTrackToAux (id);
        tracks.setSelectedTrackId (c.processorTrack);
        ASSERT_EQ (tracks.getSelectedTrackId(), c.processorTrack) << c.what;
        auto& roll = *r.roll;
        roll.showAuxTracks = c.showAux;
        roll.useLocalTrackSelection = c.showAux;
        roll.setLocalSelectedTrack (c.local);
        roll.setTrackFilter (c.filter);
        EXPECT_EQ (roll.getEffectiveSelectedTrackId(), c.effective) << c.what;
        EXPECT_EQ (roll.getEffectiveSelectedTrackIds(), std::set<int> { c.effective }) << c.what;
    }
}

TEST (PianoRollTracks, VisibilityNeedsATrackOutsideAuxAndInsideTheFilter)
{
    RollRig r (4);
    auto& roll = *r.roll;
    r.p->getTrackSettings().moveTrackToAux (2);
    const int count = r.p->getTrackSettings().getNumTracks();
    ASSERT_EQ (count, 4);
    struct Case
    {
        int track;
        bool showAux;
        std::set<int> filter;
        bool visible;
    };
    const Case cases[] = {
        { 0, false, {}, true },      { -1, false, {}, false },    { count, false, {}, false },
        { 2, false, {}, false },     { 2, true, {}, true },        { 1, false, { 1, 3 }, true },
        { 0, false, { 1, 3 }, false }, { 2, true, { 2 }, true },  { 3, false, { 3, 7 }, true },
    };
    for (const auto& c : cases)
    {
        roll.showAuxTracks = c.showAux;
        roll.setTrackFilter (c.filter);
        EXPECT_EQ (roll.trackFilterActive, ! c.filter.empty());
        EXPECT_EQ (roll.isNoteVisibleInFilter (c.track), c.visible) << c.track;
    }
    roll.clearTrackFilter();
    EXPECT_FALSE (roll.trackFilterActive);
    EXPECT_TRUE (roll.trackFilterIds.empty());
}

TEST (PianoRollTracks, TheMultiTrackSelectionKeepsOnlyVisibleTracks)
{
    RollRig r (5);
    auto& roll = *r.roll;
    r.p->getTrackSettings().moveTrackToAux (4);
    r.p->getTrackSettings().setSelectedTrackId (1);

    roll.relationshipLayersDirty = false;
    roll.setSelectedTrackIds ({ 0, 3, 4, 9, -2 });
    EXPECT_EQ (roll.selectedTrackIds, (std::set<int> { 0, 3 }));
    EXPECT_TRUE (roll.relationshipLayersDirty);
    EXPECT_EQ (roll.getEffectiveSelectedTrackIds(), (std::set<int> { 0, 3 }));
    EXPECT_TRUE (roll.isTrackSelectedForSingleMode (3));
    EXPECT_FALSE (roll.isTrackSelectedForSingleMode (1)); // the single track only counts without a selection

    // The same ids again change nothing.
    roll.relationshipLayersDirty = false;
    roll.setSelectedTrackIds ({ 3, 0, 4 });
    EXPECT_FALSE (roll.relationshipLayersDirty);

    // Editable: the selected tracks, or every visible track in multi-track mode.
    struct Case
    {
        int track;
        bool single, multi;
    };
    for (auto c : { Case { 0, true, true }, Case { 1, false, true }, Case { 3, true, true }, Case { 4, false, false },
                    Case { 7, false, false } })
    {
        roll.multiTrackMode = false;
        EXPECT_EQ (roll.isTrackEditableInCurrentMode (c.track), c.single) << c.track;
        roll.multiTrackMode = true;
        EXPECT_EQ (roll.isTrackEditableInCurrentMode (c.track), c.multi) << c.track;
    }

    // All invisible: the selection empties and the single effective track stands in.
    roll.multiTrackMode = false;
    roll.setSelectedTrackIds ({ 4, 8 });
    EXPECT_TRUE (roll.selectedTrackIds.empty());
    EXPECT_EQ (roll.getEffectiveSelectedTrackIds(), std::set<int> { 1 });
    EXPECT_TRUE (roll.isTrackSelectedForSingleMode (1));
    EXPECT_FALSE (roll.isTrackSelectedForSingleMode (0));
}

TEST (PianoRollTracks, AnEditProcessorsTracksDecide)
{
    RollRig r (2);
    RollRig other (5);
    other.p->getTrackSettings().setSelectedTrackId (4);
    r.roll->editProcessorProvider = [&] { return other.p.get(); };
    EXPECT_TRUE (r.roll->isNoteVisibleInFilter (4));
    EXPECT_EQ (r.roll->getEffectiveSelectedTrackId(), 4);
    r.roll->editProcessorProvider = [] { return (ProcessorFacets*) nullptr; };
    EXPECT_FALSE (r.roll->isNoteVisibleInFilter (4));
    EXPECT_FALSE (r.roll->isEditingRemoteProcessor());
}
} // namespace
