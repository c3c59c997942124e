// The views follow the project whatever path edits it (a command, a script,
// another view): notes added through the notes area repaint the arranger,
// the clip lane and the lanes on the next tick, and a new equal division
// draws the rolls' grids again.

#include "EditorClipRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"

#include "support/HostParameters.h"
#include "support/MessagePump.h"

namespace
{
using namespace editortest;

// Counts the paints of the region of the view it covers.
struct PaintProbe : juce::Component
{
    int paints = 0;
    PaintProbe() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override { ++paints; }
};

// Paints counted over `view` while `step` runs and the messages it leaves
// are delivered, until the first paint or `waitMs` (a loaded machine paints late).
int paintsOf (juce::Component& view, SonvaleEditor& e, const std::function<void()>& step, int waitMs = 3000)
{
    PaintProbe probe;
    view.addAndMakeVisible (probe);
    probe.setBounds (view.getLocalBounds());
    for (int i = 0; i < 3; ++i)
        e.timerCallback();
    // Settled first: a paint left from an earlier step (late on a busy
    // machine) is waited out, up to 3 s, before the count starts.
    for (int quiet = 0; quiet < 10; ++quiet)
    {
        probe.paints = 0;
        zibrotest::pumpUntil ([] { return false; }, 300);
        if (probe.paints == 0)
            break;
    }
    probe.paints = 0;
    step();
    e.timerCallback();
    zibrotest::pumpUntil ([&probe] { return probe.paints > 0; }, waitMs);
    view.removeChildComponent (&probe);
    return probe.paints;
}

TEST (EditorFollowsEdits, NotesAddedElsewhereRepaintTheArrangerTheClipLaneAndTheLanes)
{
    EDITOR_NEEDS_DISPLAY();
    const ScopedEnv software ("ZIBRO_NO_OPENGL", "1");
    WiringRig r;
    auto& e = r.e();
    dropSplash (e);
    const int track = r.trackIds (1)[0];
    addNote (r.p(), 60, 1.0f, 1.0f, 90, track);
    for (int i = 0; i < 3; ++i)
        e.timerCallback();
    ASSERT_TRUE (e.clipLane.isVisible());
    ASSERT_TRUE (e.ccLanePanel.isVisible());
    int beat = 2;
    const auto addOne = [&] { addNote (r.p(), 62, (float) (beat += 2), 1.0f, 100, track); };
    EXPECT_GT (paintsOf (e.clipLane, e, addOne), 0) << "the clip lane's Freeform MIDI box";
    EXPECT_GT (paintsOf (e.ccLanePanel, e, addOne), 0) << "the velocity bars";

    e.setArrangerViewVisible (true);
    EXPECT_GT (paintsOf (e.arrangerView, e, addOne), 0) << "the arranger's items";
    // Nothing changed: nothing is painted. A stray exposure from another
    // window on a loaded display does not come back each try; a repaint the
    // tick asks for does.
    int paints = 1;
    for (int attempt = 0; attempt < 3 && paints > 0; ++attempt)
        paints = paintsOf (e.arrangerView, e, [] {}, 300);
    EXPECT_EQ (paints, 0);
    e.setArrangerViewVisible (false);
}

TEST (EditorFollowsEdits, ANewEqualDivisionDrawsTheGridAgain)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.timerCallback();
    e.pianoRoll.gridImage = juce::Image (juce::Image::ARGB, 4, 4, true); // a grid drawn for 12
    zibrotest::setRawParameter (r.p(), "edoStepsPerOctave", 19.0f);
    e.timerCallback();
    EXPECT_TRUE (e.pianoRoll.gridImage.isNull()) << "the 12-step grid is dropped";
    EXPECT_EQ (e.edoCombo.getSelectedId(), 19);
}
} // namespace
