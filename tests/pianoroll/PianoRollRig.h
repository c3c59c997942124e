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

// A drag gesture of the given type, standing in for the real ones.
struct FakeDrag : PianoRollComponent::DragModifier
{
    int type;
    FakeDrag (PianoRollComponent& roll, int t) : DragModifier (roll), type (t) {}
    void update (const juce::MouseEvent&) override {}
    void approve() override {}
    void cancel() override {}
    int getType() const override { return type; }
};

inline std::unique_ptr<ProcessorFacets> makeProcessor()
{
    return createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
}

struct RollRig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> p = makeProcessor();
    TestClock clock;
    std::vector<juce::String> log;
    std::vector<PianoRollComponent::PaintLayer> layers;
    std::unique_ptr<PianoRollComponent> roll;

    explicit RollRig (int tracks = 1)
    {
        p->getTrackSettings().initializeTracks (tracks);
        roll = std::make_unique<PianoRollComponent> (*p);
        roll->clock = &clock;
        roll->debugLog = [this] (const juce::String& line) { log.push_back (line); };
        roll->onPaintLayer = [this] (PianoRollComponent::PaintLayer l) { layers.push_back (l); };
        roll->updateSize();
    }
    ~RollRig()
    {
        roll.reset();
        p.reset();
        zibrotest::pumpPending();
    }

    NotesAndLinks& notes() { return p->getNotesAndLinks(); }

    // One paint of the given area of the roll.
    void paint (juce::Rectangle<int> area = { 0, 0, 800, 600 })
    {
        layers.clear();
        juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g (image);
        g.setOrigin (-area.getPosition());
        g.reduceClipRegion (area);
        roll->paint (g);
        lastImage = image;
    }
    int count (PianoRollComponent::PaintLayer l) const { return (int) std::count (layers.begin(), layers.end(), l); }
    juce::Image lastImage;
};

inline juce::File shotsFolder()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("ZIBRO_PIANOROLL_SHOTS", {});
    auto dir = env.isNotEmpty() ? juce::File (env)
                                : juce::File::getCurrentWorkingDirectory().getChildFile ("pianoroll-shots");
    dir.createDirectory();
    return dir;
}
} // namespace rolltest
