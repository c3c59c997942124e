// The differential driver's own checks see a difference where there is one.

#include "SnapshotDifferentialAudio.h"
#include "SnapshotDifferentialPlayback.h"
#include "harmony/FrequencySnapshot.h"

#include <gtest/gtest.h>

namespace
{
using namespace snapshotdiff;

// The playback check sees a difference: one project's snapshot plays other
// blocks than another's, and the same as a second build of its own.
TEST (SnapshotDifferentialDriver, PlaybackTellsTwoProjectsApart)
{
    EditRun one (1), again (1), other (2);
    SnapshotPlayer a, b, c;
    a.play (one.buildFromScratch (1), one.tracks(), 8.125, 2);
    b.play (again.buildFromScratch (1), again.tracks(), 8.125, 2);
    c.play (other.buildFromScratch (1), other.tracks(), 8.125, 2);
    EXPECT_GT (a.messages(), 0u);
    EXPECT_EQ (SnapshotPlayer::difference (a, b), "");
    EXPECT_NE (SnapshotPlayer::difference (a, c), "");
}
// The audio check sees a difference: one project's snapshot sounds other
// samples than another's, and the same as a second build of its own.
TEST (SnapshotDifferentialDriver, AudioTellsTwoProjectsApart)
{
    EditRun one (1), again (1), other (2);
    SnapshotAudio a, b, c;
    for (const double ppq : { 8.0, 8.0 + 256 / 48000.0 * 2.0 })
    {
        a.play (one.buildFromScratch (1), ppq);
        b.play (again.buildFromScratch (1), ppq);
        c.play (other.buildFromScratch (1), ppq);
    }
    EXPECT_GT (a.peak(), 0.0f);
    EXPECT_EQ (SnapshotAudio::difference (a, b), "");
    EXPECT_NE (SnapshotAudio::difference (a, c), "");
}
} // namespace
