/*
 * Two small JUCE dialogs that build their child components in the constructor and end it with
 * setSize, which runs resized() and so places the children. Button clicks are handed to the opener
 * through onClose; neither dialog hides or deletes itself. Both keep a reference to the processor,
 * which must therefore outlive them.
 */
#pragma once

// The beat-marker dialog of one clip and the paste-attributes dialog, as the
// arranger opens them: non-modal child components with a change and a close
// callback the opener sets. Message thread.
//
// Stand-ins until the inspector panels exist: they show their heading, groups
// and buttons and call back; they edit no clip.

#include "video/VideoClipParams.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class ProcessorFacets;

class VideoBeatMarkerDialog : public juce::Component
{
public:
    VideoBeatMarkerDialog (ProcessorFacets& p, int track, int clip) : processor (p), trackId (track), clipId (clip)
    {
        heading.setText ("Beat Markers / Tap Tempo", juce::dontSendNotification);
        addAndMakeVisible (heading);
        closeButton.onClick = [this] {
            // Calling an empty std::function throws, so a click before the opener has set onClose
            // does nothing.
            if (onClose)
                onClose();
        };
        addAndMakeVisible (closeButton);
        // Comes last because the size change calls resized() at once, which lays out the heading
        // and the button.
        setSize (360, 160);
    }

    std::function<void()> onChange; // after the dialog edited the clip
    std::function<void()> onClose;  // the dialog is to be closed

    ProcessorFacets& processor;
    const int trackId, clipId;
    juce::Label heading;
    juce::TextButton closeButton { "Close" };

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff26282c)); }
    void resized() override
    {
        heading.setBounds (10, 10, getWidth() - 20, 24);
        // Measured from the right and bottom edges: at 360 x 160 the button covers x 270 to 350
        // and y 126 to 150, leaving a 10 pixel margin.
        closeButton.setBounds (getWidth() - 90, getHeight() - 34, 80, 24);
    }
};

class PasteAttributesDialog : public juce::Component
{
public:
    // The order here is the order of the toggles, so index i in groups belongs to name i.
    static constexpr const char* groupNames[] = { "Transform (scale / position / rotation)",
                                                  "Crop",
                                                  "Compositing (opacity / blend / z-order)",
                                                  "Effects rack",
                                                  "Transition",
                                                  "Speed ramp",
                                                  "Audio fades" };

    PasteAttributesDialog (ProcessorFacets& p, VideoClipParams copied, std::vector<std::pair<int, int>> clipTargets)
        : processor (p), params (std::move (copied)), targets (std::move (clipTargets))
    {
        // Counts the member, not clipTargets, which has already been moved from at this point.
        heading.setText (headingText ((int) targets.size()), juce::dontSendNotification);
        addAndMakeVisible (heading);
        for (const auto* name : groupNames)
        {
            auto& toggle = *groups.emplace_back (std::make_unique<juce::ToggleButton> (name));
            // Each group starts ticked, and setting it this way sends no click notification.
            toggle.setToggleState (true, juce::dontSendNotification);
            addAndMakeVisible (toggle);
        }
        pasteButton.onClick = [this] { finish(); };
        cancelButton.onClick = [this] { finish(); };
        addAndMakeVisible (pasteButton);
        addAndMakeVisible (cancelButton);
        // Needs the filled groups list, since the height grows by 26 per toggle: seven give 60 +
        // 182 + 40 = 282.
        setSize (360, 60 + 26 * (int) groups.size() + 40);
    }

    static juce::String headingText (int count)
    {
        // The parentheses around the choice keep it apart from the joining: 1 gives "(1 clip)",
        // while 0 and 3 give "(0 clips)" and "(3 clips)".
        return "Paste Video Attributes (" + juce::String (count) + (count == 1 ? " clip)" : " clips)");
    }

    std::function<void()> onChange;
    std::function<void()> onClose;

    ProcessorFacets& processor;
    // The dialog's own copy, fixed when it opens, so later edits to the source clip do not reach
    // it.
    const VideoClipParams params;
    const std::vector<std::pair<int, int>> targets;
    juce::Label heading;
    // Held by pointer because the parent component keeps the address of each child, which must not
    // move when the vector grows.
    std::vector<std::unique_ptr<juce::ToggleButton>> groups;
    juce::TextButton pasteButton { "Paste" }, cancelButton { "Cancel" };

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff26282c)); }
    void resized() override
    {
        heading.setBounds (10, 10, getWidth() - 20, 24);
        // Rows are 26 apart and 24 high: the seventh starts at 44 + 156 = 200 and ends at 224,
        // above the buttons at 248.
        for (size_t i = 0; i < groups.size(); ++i)
            groups[i]->setBounds (14, 44 + 26 * (int) i, getWidth() - 28, 24);
        pasteButton.setBounds (getWidth() - 180, getHeight() - 34, 80, 24);
        cancelButton.setBounds (getWidth() - 90, getHeight() - 34, 80, 24);
    }

private:
    // Shared by both buttons. It touches no member after onClose returns.
    void finish()
    {
        if (onClose)
            onClose();
    }
};
