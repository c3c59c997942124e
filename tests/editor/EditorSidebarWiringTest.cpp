// The track lists' wiring: a selection becomes a roll's track set, and the
// channel selections of instance mode.

#include "EditorWiringRig.h"

#include "pianoroll/PianoRollComponent.h"
#include "score/PianoKeyboardComponent.h"
#include "sidebar/TrackSidebarComponent.h"

namespace
{
using namespace editortest;

// Each case applies the rule twice: the first time the set changes and the roll must drop its
// caches, the second time it is equal and the caches must stay.
TEST (EditorSidebarWiring, TrackSetRuleKeepsExistingTracksOfTheRollsSide)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    // Five tracks; removing the second leaves an id at the track count that names a track.
    auto ids = r.trackIds (5);
    removeTrack (r.p(), ids[1]);
    const int removed = ids[1], last = ids.back();
    // With four tracks left, this id is 4 or more. A rule that compared ids with the track count
    // would drop it, which the second case in the table catches.
    ASSERT_GE (last, (int) trackCount (r.p()));
    ASSERT_GE (trackIndexForId (r.p(), last), 0);
    const int auxId = ids[3];
    moveTrackToAux (r.p(), auxId);

    struct Case
    {
        const char* name;
        bool auxRoll;
        bool filter;
        // The filter set is separate from its switch, so the last case can hold a set that must
        // have no effect.
        std::set<int> filterSet, in, out;
    };
    const Case cases[] = {
        { "negative ids are dropped", false, false, {}, { -3, -1, ids[0] }, { ids[0] } },
        { "an id past the count that names a track stays", false, false, {}, { ids[0], last }, { ids[0], last } },
        { "a removed id is dropped", false, false, {}, { removed, ids[2] }, { ids[2] } },
        { "the main roll drops aux tracks", false, false, {}, { ids[2], auxId }, { ids[2] } },
        { "the aux roll keeps them", true, false, {}, { ids[2], auxId }, { ids[2], auxId } },
        { "an active filter keeps only its ids", false, true, { ids[0] }, { ids[0], ids[2] }, { ids[0] } },
        { "an inactive filter keeps all", false, false, { ids[0] }, { ids[0], ids[2] }, { ids[0], ids[2] } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& roll = c.auxRoll ? e.auxPianoRoll : e.pianoRoll;
        // No case expects this id, so the first call always counts as a change.
        roll.selectedTrackIds = { 12345 };
        roll.trackFilterActive = c.filter;
        roll.trackFilter = c.filterSet;
        roll.geometryDirty = roll.paintCacheDirty = roll.layoutDirty = false;
        r.clearFlags();
        e.applyTrackSetRule (roll, c.in);
        EXPECT_EQ (roll.selectedTrackIds, c.out);
        EXPECT_TRUE (roll.geometryDirty && roll.paintCacheDirty && roll.layoutDirty);
        // Only the flag of the roll that was given is raised: 0 for the main roll, 4 for the aux
        // roll.
        EXPECT_EQ (e.viewRefreshFlags[0], c.auxRoll ? 0 : 1);
        EXPECT_EQ (e.viewRefreshFlags[4], c.auxRoll ? 1 : 0);

        // The same set again: the roll keeps its caches, the flag is raised all the same.
        roll.geometryDirty = roll.paintCacheDirty = roll.layoutDirty = false;
        r.clearFlags();
        e.applyTrackSetRule (roll, c.in);
        EXPECT_FALSE (roll.geometryDirty || roll.paintCacheDirty || roll.layoutDirty);
        EXPECT_EQ (e.viewRefreshFlags[c.auxRoll ? 4 : 0], 1);
    }
}

TEST (EditorSidebarWiring, SidebarCallbacksReachTheRules)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ids = r.trackIds (4);
    // An active filter would narrow the selection and hide what the callback passed on.
    rollFields (e.pianoRoll).trackFilterActive = false;
    e.trackSidebar.onTrackSelectionChanged ({ ids[1], ids[2] });
    EXPECT_EQ (rollFields (e.pianoRoll).selectedTrackIds, (std::set<int> { ids[1], ids[2] }));

    // Instance mode: channel 1 is index 0, channels below 1 are dropped.
    e.trackSidebar.onChannelSelectionChanged (nullptr, { -2, 0, 1, 3 });
    // Channels 1 and 3 become 0 and 2; -2 and 0 are below 1 and vanish.
    EXPECT_EQ (rollFields (e.pianoRoll).selectedTrackIds, (std::set<int> { 0, 2 }));
    e.trackSidebar.onChannelSelected (nullptr, 1);
    // The keyboard preview takes the same index, so channel 1 arrives as 0.
    EXPECT_EQ (e.pianoKeyboard.previewChannel, 0);
}
} // namespace
