#pragma once

// A processor in a temporary home with a piano roll on it, a clock the test
// moves by hand, and the roll's debug lines and painted layers recorded.

#include "pianoroll/PianoRollComponent.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"

#include "support/MessagePump.h"
#include "support/NoteBuilders.h"
#include "support/ScopedTempHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace rolltest
{
struct TestClock : pianoroll::Clock
{
    double ms = 1000.0;
    juce::uint32 counter = 5000;
    std::int64_t micros = 1'000'000;
    double highResolutionMs() const override { return ms; }
    juce::uint32 millisecondCounter() const override { return counter; }
    std::int64_t steadyMicros() const override { return micros; }
};

// A drag gesture standing in for the real ones; type 0 answers as the move,
// 2 as the creation, 3 as the velocity drag, any other as a gesture that
// neither pans nor sounds.
struct FakeDrag : PianoRollComponent::DragModifier
{
    int type;
    FakeDrag (PianoRollComponent& roll, int t) : DragModifier (roll), type (t) {}
    void update (const juce::MouseEvent&) override {}
    void approve() override {}
    void cancel() override {}
    bool pansAtTheEdges() const override { return type == 0; }
    bool stopsPreviewsOnRelease() const override { return type == 0 || type == 2 || type == 3; }
};

std::unique_ptr<ProcessorFacets> makeProcessor();

// Made and dropped in PianoRollRig.cpp, so that each test file does not
// compile the processor's and the roll's set-up again.
struct RollRig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> p;
    TestClock clock;
    std::vector<juce::String> log;
    std::vector<PianoRollComponent::PaintLayer> layers;
    std::unique_ptr<PianoRollComponent> roll;

    explicit RollRig (int tracks = 1);
    ~RollRig();

    NotesAndLinks& notes();

    // One paint of the given area of the roll.
    void paint (juce::Rectangle<int> area = { 0, 0, 800, 600 });
    int count (PianoRollComponent::PaintLayer l) const;
    juce::Image lastImage;
};

juce::File shotsFolder();

// Paints the area, saves it to the shots folder as name.png and expects the
// notes layer to have been drawn once and each note in the area to show in
// the picture, distinct from the grid just before its start.
void shoot (RollRig& r, const juce::String& name, juce::Rectangle<int> area);
} // namespace rolltest
