#pragma once

// The square toolbar button: a vector icon (or, without one, its text) on a
// rounded gradient face, with hover, pressed and toggled-on states, an accent
// glow while on and an optional thin bar marking its group. Colours come from
// the palette at paint time; all but the text is kept as a layer between
// paints. ToolbarIcons are the editor's own icon shapes,
// paths in a 16 x 16 box meant to be stroked.
//
// Threads: message thread only.

#include "theme/PaintLayers.h"

#include <juce_gui_basics/juce_gui_basics.h>

class IconButton : public juce::TextButton
{
public:
    IconButton();
    ~IconButton() override;

    juce::ModifierKeys lastClickModifiers; // stored before the click callback runs
    juce::Colour accentColour;             // the toggled-on colour when hasAccentColour
    bool hasAccentColour = false;
    juce::Colour groupColour;
    bool hasGroupColour = false;
    juce::Path icon;          // empty: the button's text is shown instead
    float strokeWidth = 1.6f; // 0 or less fills the icon

    void setIcon (const juce::Path& path, float newStrokeWidth);
    void setAccentColour (juce::Colour colour);
    void setGroupColour (juce::Colour colour);

    void clicked (const juce::ModifierKeys& modifiers) override;
    // Public so that a sheet of states can be painted without mouse events.
    void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override;

private:
    // Face, glow, border, group bar, shine and icon: all but the text.
    void paintFace (juce::Graphics& g, bool isHighlighted, bool isDown);
    juce::Colour iconColour (bool isHighlighted) const;

    // The icon fitted into its box and, when stroked, its outline: made again
    // only when the icon, the stroke, the box or the pixel scale changes (the
    // members are public, so the source is compared, not flagged).
    juce::Path fittedIcon, fittedSource;
    juce::Rectangle<float> fittedFor;
    float fittedScale = 0.0f;
    float fittedStroke = 0.0f;
    bool fittedValid = false;

    // The last face painted, as a layer: a toolbar repaints its buttons far
    // more often than their look changes. It is kept under everything its
    // pixels depend on, so a new state, size, scale, icon or theme colour
    // paints it again; one per button.
    struct FaceKey
    {
        int width, height;
        float scale, phaseX, phaseY;
        bool highlighted, down, on;
        float stroke;
        juce::uint32 accent, group;
        bool hasGroup;
        juce::uint32 iconColour, buttonTop, buttonBottom, hover, border;
        bool operator== (const FaceKey&) const = default;
    };
    zibro::paintlayers::Layer face;
    FaceKey faceKey {};
    juce::Path faceIcon;
};

namespace ToolbarIcons
{
juce::Path quantize();
juce::Path swing();
juce::Path gear();
juce::Path memoryCardSave();
juce::Path memoryCardLoad();
juce::Path newProject();
juce::Path timeSelection();
juce::Path metronome();
juce::Path multiTrack();
juce::Path arranger();
juce::Path undock();
juce::Path vpeTime();
} // namespace ToolbarIcons
