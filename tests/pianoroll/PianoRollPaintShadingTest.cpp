// A selection change seen once, the shaded loop section and time selection, and the reference track behind
// the notes.

#include "PaintTestRig.h"

#include "arranger/BeatRulerComponent.h"

#include "support/HostParameters.h"
#include "theme/ColorPalette.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace painttest;

TEST (PianoRollPaint, ASelectionChangeIsSeenOnceAndRemembersItsVelocity)
{
    LinkedRig r;
    {
        auto held = r.notes().lockNotes();
        r.notes().findNoteForEdit (r.slave)->velocity = 33;
    }
    int told = 0;
    r.roll->onSelectionChanged = [&] { ++told; };
    r.roll->selectedNoteIds = { r.master, r.slave };
    r.paint();
    r.paint();
    EXPECT_EQ (told, 1);
    EXPECT_EQ (r.roll->newNoteVelocity, 33);
    EXPECT_EQ (r.roll->lastSeenSelection, r.roll->selectedNoteIds);
}

TEST (PianoRollPaint, LoopSectionAndTimeSelectionAreShadedBetweenTheirBeats)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.showLinks = false;
    r.paint();
    const auto plain = r.lastImage;
    EXPECT_EQ (r.count (L::loopSection), 0);
    rolltest::transportOf (*r.p).setLoopSection (true, 2.0, 4.0);
    r.paint();
    const int x1 = roll.beatToX (2.0f), x2 = roll.beatToX (4.0f);
    // The edge line a quarter orange over the faint band, the band between faint, nothing after it.
    const auto edge = r.lastImage.getPixelAt (x1, 300), under = plain.getPixelAt (x1, 300);
    const auto want = under.interpolatedWith (ColorPalette::loopOrange, 0.04f)
                          .interpolatedWith (ColorPalette::loopOrange, 0.25f);
    EXPECT_NEAR (edge.getRed(), want.getRed(), 3);
    EXPECT_NEAR (edge.getGreen(), want.getGreen(), 3);
    EXPECT_NEAR (edge.getBlue(), want.getBlue(), 3);
    EXPECT_NE (r.lastImage.getPixelAt (x1 + 20, 300), plain.getPixelAt (x1 + 20, 300));
    EXPECT_EQ (r.lastImage.getPixelAt (x2 + 20, 300), plain.getPixelAt (x2 + 20, 300));
    // An end not after the start is no section.
    rolltest::transportOf (*r.p).setLoopSection (true, 4.0, 4.0);
    r.paint();
    EXPECT_EQ (r.count (L::loopSection), 0);

    BeatRulerComponent ruler;
    roll.setBeatRuler (&ruler);
    for (auto [start, end, shown] : { std::tuple { -1.0f, 3.0f, false }, { 2.0f, 2.0f, false }, { 1.0f, 3.0f, true } })
    {
        ruler.timeSelectionStart = start;
        ruler.timeSelectionEnd = end;
        r.paint();
        EXPECT_EQ (r.count (L::timeSelection), shown ? 1 : 0) << start << " " << end;
    }
    roll.setBeatRuler (nullptr);
}

TEST (PianoRollPaint, TheReferenceTrackIsDrawnBehindTheNotesWhileLoadedAndShown)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.showLinks = false;
    const juce::Rectangle<int> area { 0, 1500, 400, 200 };
    r.paint (area);
    const auto plain = r.lastImage;
    // Two seconds of a loud square wave.
    std::vector<float> audio (2000);
    for (int k = 0; k < 2000; ++k)
        audio[(size_t) k] = k % 2 == 0 ? 0.9f : -0.9f;
    rolltest::loadReferenceAudio (*r.p, audio, 1000.0, "/ref.wav");
    zibrotest::setRawParameter (*r.p, "previewBpm", 120.0f);
    ASSERT_GT (rolltest::transportOf (*r.p).getPreviewBpm(), 0.0f);
    struct Case
    {
        const char* what;
        bool visible, shown, drawn;
    };
    for (auto c : { Case { "loaded and shown", true, true, true }, Case { "hidden", false, true, false },
                    Case { "switched off in the roll", true, false, false } })
    {
        rolltest::setReferenceVisible (*r.p, c.visible);
        roll.showReferenceWaveform = c.shown;
        r.paint (area);
        // The waveform spans the roll's full height, so the middle of this strip is inside it
        // exactly where the audio lasts: beats 0 to 4 at 120 bpm.
        EXPECT_EQ (r.lastImage.getPixelAt (roll.beatToX (2.0f) + 3, 100) != plain.getPixelAt (roll.beatToX (2.0f) + 3, 100),
                   c.drawn)
            << c.what;
        EXPECT_EQ (r.lastImage.getPixelAt (roll.beatToX (5.0f) + 3, 100), plain.getPixelAt (roll.beatToX (5.0f) + 3, 100))
            << c.what;
    }
}
