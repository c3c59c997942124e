#pragma once

// The panel "Drop to open / Aux Piano Roll" at the foot of the main track
// list: while a track is dragged out of the main list and the aux roll is
// hidden, the editor shows it; a track dropped on it becomes an aux track of
// the editor's own processor, which shows the aux roll with it. Tracks of any
// other processor, drags out of the aux list and other drags are ignored.
// Message thread; the editor owns it for its whole life, hidden but for the
// drag.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ProcessorFacets;

class AuxDropZoneComponent : public juce::Component, public juce::DragAndDropTarget
{
public:
    explicit AuxDropZoneComponent (ProcessorFacets& editorProcessor) : processor (editorProcessor) {}
    ~AuxDropZoneComponent() override = default;

    void paint (juce::Graphics& g) override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    // After a drop, whether or not it moved a track; may be empty.
    std::function<void()> onTrackDropped;
    // True while a track drag is over the zone.
    bool hovering = false;
    // The only processor whose tracks the zone moves.
    ProcessorFacets& processor;

    // The zone's height in a track list of this height.
    static int heightFor (int trackListHeight) noexcept { return juce::jlimit (70, 140, (int) (trackListHeight * 0.3)); }
};
