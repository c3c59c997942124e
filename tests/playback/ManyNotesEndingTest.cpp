// More notes than a small list holds ending in one block: a block after an
// edit restarts the notes sounding at its start, and must not restart one it
// has just ended, however many end there.

#include "playback_output/OutputTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace outtest;

TEST (ManyNotesEnding, AnEditBlockDoesNotRestartTheNotesItEnds)
{
    for (const int count : { 100, 600, 1500 })
    {
        PlaybackRig rig;
        rig.block.mpeActive = false; // no channel per note: every one of them starts
        rig.out.ensureSize (1 << 16);
        for (int i = 0; i < count; ++i)
            rig.notes.push_back (makeNote (i + 1, 36 + i % 60, 0.0f, 1.0f));
        rig.reindex();
        for (int b = 0; b < 46; ++b)
            rig.playQuiet (rig.blockStart (b));
        ASSERT_EQ (rig.daw.notes().size(), (size_t) count) << "every note sounds before its end";

        rig.rebuilt = true; // an edit: the block holding beat 1, where every note ends
        zibrotest::ScopedAllocationCounter counter;
        rig.playQuiet (rig.blockStart (46));
        EXPECT_EQ (counter.allocations(), 0u) << count;
        const auto msgs = flatten (rig.out);
        EXPECT_EQ (outtest::count (msgs, 0x80), count);
        EXPECT_EQ (outtest::count (msgs, 0x90), 0) << count << " notes ending";
    }
}
