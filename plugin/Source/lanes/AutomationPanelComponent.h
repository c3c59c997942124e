#pragma once

// The single-lane automation editor under a piano roll: a lane selector
// offering the lanes of one track (volume, pan, a few controllers, sung
// expressions and speakers, hosted instrument and effect parameters, tempo)
// over one lane of the processor's automation store, drawn as a curve whose
// points are added, dragged (with a hidden pointer that warps back from the
// window's edges), deleted and straightened. The lane panel edits the same
// store; lanes are matched by identity, never by name.
//
// Message thread. The owner writes currentTrackId (then calls
// populateLaneSelector), scrollX and pixelsPerBeat.

#include "log/CallRecord.h"
#include "processor/NoteEdit.h"
#include "model/AutomationLane.h"
#include "ui/DraggableFields.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ProcessorFacets;

class AutomationPanelComponent : public juce::Component
{
public:
    static constexpr int headerHeight = 22;

    explicit AutomationPanelComponent (ProcessorFacets& p);
    ~AutomationPanelComponent() override;

    ProcessorFacets& processor;
    // The track whose lanes the selector offers.
    int currentTrackId = 0;
    int scrollX = 0;
    float pixelsPerBeat = 40.0f;

    DraggableComboBox laneSelector;
    std::vector<Automation::LaneId> laneItems; // item id k stands for laneItems[k - 1]
    Automation::LaneId currentLane;

    // Rebuilds the selector for currentTrackId and shows its first item ("Volume").
    void populateLaneSelector();
    // The store's lane of currentLane, created with its type's default when absent.
    Automation::AutomationLane& getActiveLane();
    // The edit of a lane change, with its undo step.
    [[nodiscard]] NoteEdit beginEdit();
    // Tempo: the tempo map follows and the state is marked; else the state is marked.
    void markDirty();

    // The lane area under the header, and the mapping of values and beats onto it.
    juce::Rectangle<int> getLaneArea() const;
    float xForBeat (float beat) const noexcept { return beat * pixelsPerBeat - (float) scrollX; }
    // The first point within 8 px of the position, -1 for none.
    int hitTestPoint (juce::Point<int> position);
    static juce::Colour laneColourFor (int type);

    // Gestures, by position (local) and the pointer's screen position.
    void pressAt (juce::Point<int> position, juce::Point<float> screenPosition, bool rightButton);
    void dragTo (juce::Point<float> screenPosition);
    void release();
    void doubleClickAt (juce::Point<int> position);

    void paint (juce::Graphics&) override;
    void paintGrid (juce::Graphics&);
    void paintInferredExpressionBackground (juce::Graphics&);
    void paintLane (juce::Graphics&);
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    bool dragging = false, relativeDrag = false;
    int draggedPoint = -1;
    juce::Point<float> pressScreenPosition, lastScreenPosition, virtualPosition;

    // What a drag asks of the desktop; tests give their own.
    std::function<juce::Rectangle<int>()> windowScreenBounds;
    std::function<void (juce::Point<float>)> moveMouseTo;

    // What the owner asked of it (its constructor's own fill is not counted).
    CallRecord calls;

private:
    void fillLaneSelector();
    void startDrag (juce::Point<int> position, juce::Point<float> screenPosition);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationPanelComponent)
};
