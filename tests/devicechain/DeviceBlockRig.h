/*
 * Builds device blocks outside any window, presses them with made-up mouse events and paints them
 * into images. The events go straight to a component's own handlers, and a picture takes its
 * dimensions from the block, so a test must size the block before it presses or paints.
 */
#pragma once

// What the device block tests share: blocks of n knobs with the flags a test
// names, pointer events for them, and their pictures.

#include "devicechain/DeviceBlock.h"

#include "support/DisplayShots.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace devicetest
{
// Names repeat after 8 knobs and values after 7: knob 7 is "Gain" at 0.2 again, knob 8 "Cutoff" at
// 0.3. The values run from 0.2 to 0.8, inside the 0 to 1 range.
inline std::vector<DeviceBlock::KnobDef> knobDefs (int count)
{
    const char* names[] = { "Cutoff", "Resonance", "Attack", "Release", "Mix", "Pre-Delay", "Feedback Amount", "Gain" };
    std::vector<DeviceBlock::KnobDef> defs;
    for (int i = 0; i < count; ++i)
        defs.push_back ({ names[i % 8], juce::Colour (0xff4a90e2).withRotatedHue (0.12f * (float) i), 0.0f, 1.0f,
                          0.2f + 0.1f * (float) (i % 7), 0.001f, {} });
    return defs;
}

struct Flags
{
    bool remove = false, bypass = false, meter = false;
};

inline std::unique_ptr<DeviceBlock> makeBlock (int knobs, Flags flags = {}, juce::Colour colour = juce::Colour (0xffe2904a))
{
    auto block = std::make_unique<DeviceBlock> ("Filter", colour, knobDefs (knobs));
    block->showRemoveButton = flags.remove;
    block->showBypassButton = flags.bypass;
    // Having a source is what gives the block a meter; this one reports nothing.
    if (flags.meter)
        block->meterSource = [] (float&, float&) { return false; };
    return block;
}

inline juce::MouseEvent press (juce::Component& c, juce::Point<int> at, bool right = false)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::ModifierKeys mods (right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
    // The position is relative to c.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, now, at.toFloat(), now, 1, false);
}

// The block painted whole, children and overlay included.
inline juce::Image picture (DeviceBlock& block)
{
    juce::Image image (juce::Image::ARGB, block.getWidth(), block.getHeight(), true);
    juce::Graphics g (image);
    block.paintEntireComponent (g, false);
    return image;
}
} // namespace devicetest
