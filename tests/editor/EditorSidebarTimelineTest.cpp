// The ruler's span: it follows the content only while the arranger shows.

#include "EditorWiringRig.h"

#include "arranger/BeatRulerComponent.h"
#include "model/Clip.h"

namespace
{
using namespace editortest;

// While the arranger shows, the span is the largest of 256, the roll's length and the content's
// end rounded up plus 64. Hidden, it is the roll's length alone.
TEST (EditorSidebarWiring, TimelineLengthFollowsContentOnlyInTheArranger)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ids = r.trackIds (2);
    totalBeatsOf (e.pianoRoll) = 100;

    e.setArrangerViewVisible (true);
    e.handleTrackLayoutChanged();
    EXPECT_EQ (e.beatRuler.totalBeats, 256) << "empty arranger";

    totalBeatsOf (e.pianoRoll) = 300;
    e.handleTrackLayoutChanged();
    EXPECT_EQ (e.beatRuler.totalBeats, 300) << "the roll is longer";
    // Back to 100, so the roll's 300 has no part in the content cases below.
    totalBeatsOf (e.pianoRoll) = 100;

    addNote (r.p(), 60, 250.0f, 0.5f, 100, ids[0]);
    e.handleTrackLayoutChanged();
    EXPECT_EQ (e.beatRuler.totalBeats, 251 + 64) << "a note ends at 250.5";

    Sonvale::Clip clip;
    clip.startBeat = 400.0f;
    clip.lengthBeats = 10.0f;
    // The clip lies on the other track than the note, so the end is taken over both.
    clipsOf (r.p(), ids[1]).push_back (clip);
    e.handleTrackLayoutChanged();
    EXPECT_EQ (e.beatRuler.totalBeats, 410 + 64) << "a clip ends at 410";

    // Note and clip are still there, yet neither they nor the minimum of 256 count now.
    e.setArrangerViewVisible (false);
    e.handleTrackLayoutChanged();
    EXPECT_EQ (e.beatRuler.totalBeats, 100) << "arranger hidden: the roll's";
}
} // namespace
