// What the editor's refresh tick brings besides: a split drag back to its
// start, the caps lock typing overlay, and the selection hand-over, idle tick
// and slow tick.

#include "EditorWiringRig.h"

#include "editor/EditorProjectState.h"

#include "log/DebugLog.h"
#include "processor/EditorLink.h"
#include "processor/ProgramServices.h"
#include "score/PianoKeyboardComponent.h"
#include "userdata/ZibroPaths.h"

#include "support/MessagePump.h"

namespace
{
using namespace editortest;

juce::String debugLog() { return debuglog::writtenTextForTesting(); }

// Counts the paints of everything under it: any repaint of the editor's area reaches it.
struct PaintProbe : juce::Component
{
    int paints = 0;
    PaintProbe() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override { ++paints; }
};

void settle (SonvaleEditor& e)
{
    for (int i = 0; i < 3; ++i)
        e.timerCallback();
    zibrotest::pumpUntil ([] { return false; }, 300);
}

TEST (EditorRefresh, ASplitDragBackToItsStartIsNoEdit)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    moveTrackToAux (r.p(), r.trackIds (2)[1]);
    setAuxRollCollapsed (r.p(), false);
    e.timerCallback();
    ASSERT_TRUE (e.auxPianoRollShown);
    const int y = e.auxSplitY + 2;
    auto event = [&] (int atY) {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> at (600.0f, (float) atY);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &e, &e, now, juce::Point<float> (600.0f, (float) y), now, 1, false);
    };
    for (auto [endY, modified] : { std::pair { y, false }, std::pair { y - 60, true } })
    {
        SCOPED_TRACE (endY);
        setProjectModified (r.p(), false);
        const float before = e.auxSplitFraction;
        e.mouseDown (event (y));
        e.mouseDrag (event (y - 60));
        EXPECT_GT (e.auxSplitFraction, before) << "dragging up raises it";
        e.mouseDrag (event (endY));
        e.mouseUp (event (endY));
        EXPECT_EQ (EditorProjectState (r.p()).isProjectModified(), modified);
        EXPECT_FLOAT_EQ (EditorProjectState (r.p()).getAuxSplitFraction(), e.auxSplitFraction);
    }
}

TEST (EditorRefresh, CapsLockShowsTheTypingOverlayAndItsEndSilencesEveryPreview)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    bool caps = false;
    e.capsLockProbe = [&] { return caps; };
    e.timerCallback();
    caps = true;
    e.timerCallback();
    EXPECT_TRUE (e.musicalTyping.enabled);
    EXPECT_TRUE (e.musicalTyping.isVisible());
    EXPECT_TRUE (e.musicalTypingButton.getToggleState());
    EXPECT_GE (countOf (rollFields (e.pianoRoll).calls, "bringActiveDialogToFront"), 1);
    e.musicalTyping.heldKeys['a'] = 60;
    caps = false;
    e.timerCallback();
    EXPECT_FALSE (e.musicalTyping.enabled);
    EXPECT_FALSE (e.musicalTyping.isVisible());
    EXPECT_TRUE (e.musicalTyping.heldKeys.empty()) << "the typed notes are forgotten with the previews";
    EXPECT_FALSE (e.musicalTypingButton.getToggleState());
}

TEST (EditorRefresh, SelectionHandOverIdleTickAndSlowTick)
{
    EDITOR_NEEDS_DISPLAY();
    // Software drawing, no splash: only the ticks could paint.
    const ScopedEnv software ("ZIBRO_NO_OPENGL", "1");
    WiringRig r;
    auto& e = r.e();
    dropSplash (e);
    debuglog::resetProcessStateForTesting();
    auto& record = r.p().getProgramServices().getEditorLink().selectedNoteIds;
    const int track = r.trackIds (1)[0];
    const std::set<int> notes { addNote (r.p(), 60, 0.0f, 1.0f, 100, track), addNote (r.p(), 64, 1.0f, 1.0f, 100, track) };
    rollFields (e.pianoRoll).selectedNoteIds = notes;
    e.timerCallback();
    EXPECT_EQ (record, notes);
    rollFields (e.pianoRoll).selectedNoteIds.clear();
    e.timerCallback();
    EXPECT_EQ (record, notes) << "an empty selection keeps the record";

    // An idle tick marks nothing and nothing is painted after it.
    settle (e);
    PaintProbe probe;
    e.addAndMakeVisible (probe);
    probe.setBounds (e.getLocalBounds());
    // A paint from elsewhere (late on a loaded machine) may land in any one
    // window; one the idle ticks caused would land in every one.
    bool quietWindow = false;
    for (int attempt = 0; attempt < 10 && ! quietWindow; ++attempt)
    {
        zibrotest::pumpUntil ([] { return false; }, attempt < 5 ? 300 : 1000);
        probe.paints = 0;
        r.clearFlags();
        for (int i = 0; i < 3; ++i)
            e.timerCallback();
        EXPECT_EQ (e.viewRefreshFlags, (std::array<std::uint8_t, 6> {}));
        zibrotest::pumpUntil ([] { return false; }, 300);
        quietWindow = probe.paints == 0;
    }
    EXPECT_TRUE (quietWindow) << "idle ticks were followed by paints every time";
    e.removeChildComponent (&probe);

    // A tick over 50 ms is logged, by the injected clock.
    int calls = 0;
    e.clockMs = [&] { return (calls++ % 2) == 0 ? 1000.0 : 1061.5; };
    e.timerCallback();
    EXPECT_TRUE (debugLog().contains ("[WATCHDOG] slow editor tick 61.5ms"));
    e.clockMs = [&] { return (calls++ % 2) == 0 ? 2000.0 : 2040.0; };
    e.timerCallback();
    EXPECT_FALSE (debugLog().contains ("slow editor tick 40"));
}
} // namespace
