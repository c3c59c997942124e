/*
 * Drags modulation sources from the envelope and LFO tabs with pointer events that pass through a
 * real window. The window is also the drag container and records the description of each drag as
 * it starts, while the knob's drop callback records pairs of source and destination. Comparing the
 * two records tells a drag that began from one that also landed. Messages are pumped after each
 * event, so the controls have reacted before the next one is sent.
 */
#include "ui/GuiRig.h"

#include "synthpanels/VAControls.h"
#include "synthpanels/VAEnvelopeEditor.h"
#include "synthpanels/VALFOEditor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The panel's part in the drag: the container the tabs start their drags in.
struct DragParent : uitest::DesktopWindow, juce::DragAndDropContainer
{
    DragParent() : uitest::DesktopWindow ({ 100, 100, 700, 300 }) {}
    std::vector<juce::String> started;
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& details) override
    {
        // Noted at the start of a drag, so one that ends on no target is recorded too.
        started.push_back (details.description.toString());
    }
};

class ModulationDragTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip comes before the window is made, so parent stays null and TearDown has to allow
        // for that.
        if (! uitest::haveDisplay())
            GTEST_SKIP() << "no display";
        prepareXServerForWindows();
        parent = std::make_unique<DragParent>();
        // The test positions depend on these bounds: four envelope tabs of 71 px fill 284, four
        // LFO tabs of 60 px fill 240.
        envelopes.setBounds (10, 10, 284, 244);
        lfo.setBounds (300, 10, 240, 140);
        knob.setBounds (580, 20, 56, 56);
        knob.modDestination = 7;
        knob.onModDrop = [this] (int s, int d) { drops.push_back ({ s, d }); };
        parent->addAndMakeVisible (envelopes);
        parent->addAndMakeVisible (lfo);
        parent->addAndMakeVisible (knob);
        zibrotest::pumpPending();
    }
    void TearDown() override
    {
        // The controls are members of the fixture and not owned by the window, so they are
        // detached before it goes.
        if (parent != nullptr)
            parent->removeAllChildren();
        parent.reset();
    }

    // Pointer events through the window, as the window system sends them.
    void send (juce::Point<float> inWindow, juce::ModifierKeys mods)
    {
        auto* peer = parent->getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow, mods,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        zibrotest::pumpPending();
    }
    // Press at `from`, move in steps to `to`, release there.
    void dragAlong (juce::Point<float> from, juce::Point<float> to, int steps = 12)
    {
        // Moves the pointer there with no button held, so that the next event is a press and not a
        // drag from the last position.
        send (from, {});
        send (from, uitest::left());
        for (int i = 1; i <= steps; ++i)
            send (from + (to - from) * ((float) i / (float) steps), uitest::left());
        send (to, {});
        // A drag that lands on no target flies back before the next can start.
        EXPECT_TRUE (uitest::pumpUntil ([this] { return ! parent->isDragAndDropActive(); }));
    }

    std::unique_ptr<DragParent> parent;
    VAEnvelopeEditor envelopes;
    VALFOEditor lfo;
    VAKnob knob { "Cutoff", "filter1_cutoff", 20, 20000, 1000, 1 };
    std::vector<std::pair<int, int>> drops;
};
} // namespace

TEST_F (ModulationDragTest, EnvelopeTabsDragTheirSourceOntoAKnob)
{
    // A press on the selected tab arms the drag too; six pixels are not enough.
    const juce::Point<float> amp (10 + 30, 10 + 9);
    dragAlong (amp, amp + juce::Point<float> (6, 0), 3);
    EXPECT_TRUE (parent->started.empty());

    for (int tab = 0; tab < 4; ++tab)
    {
        // Tab 2, for example, is pressed at 10 + 142 + 30 = 182, which is 30 px into its 71.
        const juce::Point<float> at (10.0f + 71.0f * (float) tab + 30.0f, 19.0f);
        dragAlong (at, knob.getBounds().getCentre().toFloat());
        ASSERT_EQ (parent->started.size(), (size_t) tab + 1);
        EXPECT_EQ (parent->started.back(), "vamod:src:" + juce::String (tab + 1));
        EXPECT_EQ (envelopes.getSelectedEnvelope(), tab);
        // The drop may arrive after the release has been handled, so wait for it. Tab 0 gives
        // source 1 with the knob's destination 7.
        ASSERT_TRUE (uitest::pumpUntil ([&] { return drops.size() == (size_t) tab + 1; }));
        EXPECT_EQ (drops.back(), std::make_pair (tab + 1, 7));
        EXPECT_FALSE (knob.dragHover);
    }
}

TEST_F (ModulationDragTest, LfoTabsDragFiveToEight)
{
    knob.modDestination = 0; // no target now: the drag starts, nothing is dropped
    for (int tab = 0; tab < 4; ++tab)
    {
        const juce::Point<float> at (300.0f + 60.0f * (float) tab + 20.0f, 19.0f);
        // Ends 60 px further down, still inside the LFO editor, where a gesture taken for an edit
        // could have changed the shape.
        dragAlong (at, at + juce::Point<float> (0, 60));
        ASSERT_EQ (parent->started.size(), (size_t) tab + 1);
        EXPECT_EQ (parent->started.back(), "vamod:src:" + juce::String (tab + 5));
    }
    // Gives a late drop the chance to show up before the record is checked for being empty.
    zibrotest::pumpPending();
    EXPECT_TRUE (drops.empty());
    EXPECT_EQ (lfo.lfos[0].shape, VALFOEditor::sine) << "a tab drag edits no shape";
}
