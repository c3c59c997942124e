// What the processor tells the editor of its playhead: paging, the shared
// playhead, strip or full repaints, and the roll extended near its end. The
// other notifications, step input and recorded notes are beside it.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "processor/EditorLink.h"
#include "processor/ProgramServices.h"
#include "processor/Transport.h"

#include <cmath>

namespace
{
using namespace editortest;

TEST (EditorNotifications, PlayheadPagesOnceAfterAStopAndRepaintsWhatMoved)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& transport = r.p().getTransport();
    auto& link = r.p().getProgramServices().getEditorLink();
    e.followPlayheadMode = false;
    rollFields (e.pianoRoll).totalBeats = 64;
    const float w = e.sharedTimeline.beatWidth;
    const int viewWidth = e.pianoRollViewport.getViewWidth();
    ASSERT_GT (viewWidth, 0);

    int stripsBefore = 0;
    const auto update = [&] (double beat) {
        transport.setPreviewPlayheadBeat (beat);
        rollFields (e.pianoRoll).calls.clear();
        stripsBefore = rollFields (e.pianoRoll).beatRangeRepaintCount;
        link.onAsyncUpdate();
    };
    const auto strips = [&] { return rollFields (e.pianoRoll).beatRangeRepaintCount - stripsBefore; };

    // Playing from the start: the first update lies in view, nothing pages.
    transport.setPreviewPlaying (true);
    update (1.0);
    EXPECT_EQ (e.pianoRollViewport.getViewPositionX(), 0);
    EXPECT_EQ (rollFields (e.pianoRoll).playheadBeat, 1.0);
    EXPECT_TRUE (rollFields (e.pianoRoll).playheadPlaying);
    EXPECT_EQ (e.sharedTimeline.playheadBeat, 1.0);
    EXPECT_EQ (strips(), 0) << "no last beat: a full repaint";

    // The same beat: nothing.
    const auto counter = e.sharedTimeline.changeCounter;
    update (1.0);
    EXPECT_EQ (e.sharedTimeline.changeCounter, counter);
    EXPECT_TRUE (rollFields (e.pianoRoll).calls.empty());

    // Under 4 beats a strip, else the whole roll.
    update (3.5);
    EXPECT_EQ (strips(), 1);
    update (7.5);
    EXPECT_EQ (strips(), 0);

    // Out of view while playing, the latch holds the view.
    const double far = (viewWidth + 200) / w;
    update (far);
    EXPECT_EQ (e.pianoRollViewport.getViewPositionX(), 0);

    // Stopped: the first update pages once to 20 % short of the playhead.
    transport.setPreviewPlaying (false);
    e.syncPlayheadStop();
    update (far + 1.0);
    const int paged = juce::jmax (0, (int) (w * (far + 1.0)) - (int) (0.2 * viewWidth));
    EXPECT_EQ (e.pianoRollViewport.getViewPositionX(), paged);
    EXPECT_EQ (e.sharedTimeline.scrollX, paged);
    EXPECT_FALSE (rollFields (e.pianoRoll).playheadPlaying);
    update (far + 60.0);
    EXPECT_EQ (e.pianoRollViewport.getViewPositionX(), paged) << "latched again";
}

TEST (EditorNotifications, AStopAtTheLastShownBeatIsShownByTheNextTickOnce)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& transport = r.p().getTransport();
    auto& link = r.p().getProgramServices().getEditorLink();
    e.followPlayheadMode = false;
    transport.setPreviewPlaying (true);
    transport.setPreviewPlayheadBeat (3.0);
    link.onAsyncUpdate();
    ASSERT_TRUE (rollFields (e.pianoRoll).playheadPlaying);
    ASSERT_TRUE (e.beatRuler.showPlayhead);

    // Stopped where it last stood: the callback's early return changes nothing shown.
    transport.setPreviewPlaying (false);
    link.onAsyncUpdate();
    EXPECT_TRUE (rollFields (e.pianoRoll).playheadPlaying);

    // While the host plays, the tick leaves it.
    transport.hostIsPlaying = true;
    e.syncPlayheadStop();
    EXPECT_TRUE (rollFields (e.pianoRoll).playheadPlaying);
    transport.hostIsPlaying = false;

    const int strips = rollFields (e.pianoRoll).beatRangeRepaintCount;
    e.viewRefreshFlags.fill (0);
    e.syncPlayheadStop();
    EXPECT_FALSE (rollFields (e.pianoRoll).playheadPlaying);
    EXPECT_EQ (rollFields (e.pianoRoll).playheadBeat, 3.0);
    EXPECT_FALSE (rollFields (e.auxPianoRoll).playheadPlaying);
    EXPECT_FALSE (e.beatRuler.showPlayhead);
    EXPECT_EQ (e.beatRuler.playheadBeat, 3.0);
    EXPECT_FALSE (e.arrangerView.showPlayhead);
    EXPECT_EQ (e.arrangerView.playheadBeat, 3.0);
    EXPECT_EQ (rollFields (e.pianoRoll).beatRangeRepaintCount, strips + 1) << "a band around the beat, not the whole roll";
    EXPECT_EQ (e.viewRefreshFlags[2], 1) << "the ruler";

    // Shown once: the next tick has nothing pending.
    e.syncPlayheadStop();
    EXPECT_EQ (rollFields (e.pianoRoll).beatRangeRepaintCount, strips + 1);
}

TEST (EditorNotifications, PlayheadNearTheEndExtendsTheRoll)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& transport = r.p().getTransport();
    auto& link = r.p().getProgramServices().getEditorLink();
    struct Case
    {
        const char* name;
        int total;
        double beat;
        int after;
    };
    const Case cases[] = {
        { "more than 16 beats left", 64, 47.5, 64 },
        { "within 16 beats", 64, 48.5, 80 },
        { "past the end", 64, 100.25, 132 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rollFields (e.pianoRoll).totalBeats = c.total;
        transport.setPreviewPlayheadBeat (c.beat);
        link.onAsyncUpdate();
        EXPECT_EQ (rollFields (e.pianoRoll).totalBeats, c.after);
        if (c.after != c.total)
        {
            EXPECT_EQ (rollComponent (e.pianoRoll).getWidth(), (int) std::lround (c.after * rollFields (e.pianoRoll).pixelsPerBeat));
        }
    }
}

TEST (EditorNotifications, PlayheadIsIgnoredWhileTheEditorIsHidden)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.setVisible (false);
    r.p().getTransport().setPreviewPlayheadBeat (5.0);
    r.p().getProgramServices().getEditorLink().onAsyncUpdate();
    EXPECT_EQ (e.lastPlayheadBeat, -1.0);
    EXPECT_EQ (rollFields (e.pianoRoll).playheadBeat, 0.0);
}

// The refresh tick while the transport moves (the chord cursor follows it)
// marks strips of the rolls and the arranger, never a whole view.
TEST (EditorNotifications, TheTickWhilePlayingDrawsStripsNotWholeViews)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& transport = r.p().getTransport();
    for (int i = 0; i < 3; ++i)
        e.timerCallback();
    transport.setPreviewPlaying (true);
    for (const bool arranger : { false, true })
    {
        SCOPED_TRACE (arranger ? "arranger" : "roll");
        e.setArrangerViewVisible (arranger);
        for (const double beat : { 1.0, 1.1, 1.2 })
        {
            transport.setPreviewPlayheadBeat (beat);
            e.viewRefreshFlags.fill (0);
            const int strips = rollFields (e.pianoRoll).beatRangeRepaintCount;
            e.syncChordCursorRepaint();
            EXPECT_EQ (e.viewRefreshFlags[0], 0) << "the whole roll";
            EXPECT_EQ (e.viewRefreshFlags[4], 0) << "the whole aux roll";
            EXPECT_GT (rollFields (e.pianoRoll).beatRangeRepaintCount, strips);
        }
    }
    transport.setPreviewPlaying (false);
}
} // namespace
