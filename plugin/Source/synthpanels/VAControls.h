#pragma once

// The two small controls the virtual-analog panel is built from: VAKnob, the
// labelled rotary knob of every continuous parameter, and VASelector, the
// labelled choice box of every enumerated one. Each carries the parameter id
// it edits and reports every change as (id, value); a selector reports the
// zero-based item position. To show a state without reporting it the panel
// writes `slider` or `combo` directly without notification.
//
// A knob with a modulation destination above 0 is also a drop target of the
// modulation drag (VAModulation.h): it rings while a drag hovers and reports
// (source, destination) on a drop, changing nothing itself. The panel writes
// `modAmount`, drawn as an arc round the knob.
//
// Threads: message thread only.
// Lifecycle: each control owns its look-and-feel and detaches it from its
// child first thing in its destructor.

#include "sidebar/GlassKnobLookAndFeel.h"
#include "ui/DraggableFields.h"
#include "ui/KnobTooltip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

using ParamChangeCallback = std::function<void (const juce::String& paramId, float value)>;

// The selector's box: a flat rounded box with no arrow.
class NoArrowComboLAF : public juce::LookAndFeel_V4
{
public:
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
};

class VAKnob : public juce::Component, public juce::DragAndDropTarget
{
public:
    VAKnob (const juce::String& label, const juce::String& paramId, float minimum, float maximum,
            float defaultValue, float interval);
    ~VAKnob() override;

    ParamChangeCallback onValueChange;
    std::function<void (int source, int destination)> onModDrop;
    TooltipSlider slider;
    juce::String label;
    juce::String paramId;

    // The value text of a knob, chosen from its id (case-sensitive
    // substrings, first match wins) and range.
    static KnobFormatters::Formatter pickFormatter (const juce::String& paramId, double minimum, double maximum);
    // The ring's sweep in radians: none up to 0.001, full 1.5 pi from 1.
    static float ringSweep (float amount) noexcept;
    // The square the ring and the hover outline are drawn in.
    static juce::Rectangle<float> ringSquare (juce::Rectangle<float> bounds) noexcept;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

private:
    GlassKnobLookAndFeel lookAndFeel;

public:
    int modDestination = 0; // index in the destination list; 0: no drop target
    float modAmount = 0.0f; // total absolute amount routed here
    bool dragHover = false;
};

class VASelector : public juce::Component
{
public:
    VASelector (const juce::String& label, const juce::String& paramId, const juce::StringArray& items);
    ~VASelector() override;

    ParamChangeCallback onChange;
    DraggableComboBox combo;
    juce::String label;
    juce::String paramId;

    // Shows the upper-cased label in a strip above the box.
    void setCaption (bool show);
    bool hasCaption() const noexcept { return showLabel; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    NoArrowComboLAF lookAndFeel;
    bool showLabel = false;
};
