/*
 * Draws one device tile and turns mouse and key input on it into calls to the owner's callbacks;
 * it changes no device state itself. Construction creates the knobs with their labels, resized
 * places them in equal columns between the title strip and the space reserved at the right, and
 * painting happens in two passes, beneath and above those children. The button and meter
 * rectangles are computed on demand from the current size, so painting, hit testing and layout
 * share one geometry. An outside caller has to poll tickMeter regularly for the meter to move.
 */
#include "devicechain/DeviceBlock.h"

#include "devicechain/KnobLabel.h"
#include "theme/ColorPalette.h"
#include "ui/KnobTooltip.h"
#include "ui/UiFont.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float cornerRadius = 6.0f;

// The title or detail line, written upwards about (x + offset, centre) and cut
// at the strip's edge.
void drawUpwards (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> bounds, float offset)
{
    // The pivot is the middle of the text box. The box is as wide as the strip is high, so after
    // the quarter turn the text runs the full height and takes 16 pixels across.
    const float px = bounds.getX() + offset, py = bounds.getY() + bounds.getHeight() * 0.5f;
    const float h = bounds.getHeight();
    // Restores the transform on return; without it everything drawn afterwards would be rotated
    // too.
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, px, py));
    g.drawText (text, juce::Rectangle<float> (px - h * 0.5f, py - 8.0f, h, 16.0f), juce::Justification::centred, true);
}
} // namespace

// Knob i and label i always belong to the same definition, an index pairing that resized and the
// getters rely on.
DeviceBlock::DeviceBlock (const juce::String& t, const juce::Colour& c, const std::vector<KnobDef>& knobDefs)
    : title (t), colour (c)
{
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
    knobLookAndFeel.setColourScheme (juce::LookAndFeel_V4::getDarkColourScheme());

    for (const auto& def : knobDefs)
    {
        auto* knob = new TooltipSlider();
        knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob->setRange (def.minValue, def.maxValue, def.interval);
        // Setting the starting value silently keeps construction from looking like a user edit to
        // slider listeners.
        knob->setValue (def.value, juce::dontSendNotification);
        knob->setColour (juce::Slider::rotarySliderFillColourId, def.colour);
        knob->setColour (juce::Slider::rotarySliderOutlineColourId, ColorPalette::surfaceInput);
        knob->setColour (juce::Slider::thumbColourId, juce::Colours::white);
        knob->setLookAndFeel (&knobLookAndFeel);
        // A definition without its own formatter gets one chosen by the knob's name, so renaming a
        // knob can change how its value reads.
        knob->formatter = def.formatter ? def.formatter : KnobFormatters::forLabel (def.name);
        // A press on a knob goes to the slider and not to the block's mouseDown, so selection and
        // focus are repeated here. The block must outlive onSelect, as focus is grabbed after it.
        knob->onDragStart = [this] {
            if (onSelect)
                onSelect (this);
            grabKeyboardFocus();
        };
        addAndMakeVisible (knob);
        knobs.add (knob);

        auto* label = new KnobLabel (def.name, ColorPalette::textMuted);
        // The label lies above its knob, being added later; it must let clicks through or the knob
        // could not be dragged where the name covers it.
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
        knobLabels.add (label);
    }
}

// The knobs point at knobLookAndFeel, a member of this block, so they are detached from it before
// anything is destroyed. Labels and knobs are then deleted from the last to the first.
DeviceBlock::~DeviceBlock()
{
    for (auto* knob : knobs)
        knob->setLookAndFeel (nullptr);
    for (int i = knobLabels.size(); --i >= 0;)
        knobLabels.remove (i);
    for (int i = knobs.size(); --i >= 0;)
        knobs.remove (i);
}

// An index outside the array gives nullptr, as OwnedArray's operator[] checks its range, so
// callers can probe without asking for the count first.
juce::Slider* DeviceBlock::getKnob (int index) const noexcept
{
    return knobs[index];
}

KnobLabel* DeviceBlock::getKnobLabel (int index) const noexcept
{
    return knobLabels[index];
}

void DeviceBlock::setDetail (const juce::String& detail)
{
    if (detail == subtitle)
        return;
    subtitle = detail;
    repaint();
}

// Changes the drawn state only. It does not call onBypassToggle, so the owner can call it from
// that callback without a loop.
void DeviceBlock::setBypassed (bool shouldBeBypassed)
{
    if (shouldBeBypassed == bypassed)
        return;
    bypassed = shouldBeBypassed;
    repaint();
}

// Each knob gets a square column as wide as the block is high, at least 40 pixels, and the row is
// at least 60. Three knobs at height 100 with meter and buttons need 40 + 18 + 24 + 300 = 382.
// Without knobs the result is a flat 100, with no pads added.
int DeviceBlock::getIdealWidth (int height) const
{
    const int n = knobs.size();
    if (n == 0)
        return 100;
    const int h = height > 0 ? height : getHeight();
    return titleStripWidth + getMeterPad() + getOverlayButtonPad() + std::max (60, n * std::max (h, 40));
}

// Grown by the 3 pixels of clickZone, the box starts at width - 24, exactly where the column
// reserved by getOverlayButtonPad begins.
juce::Rectangle<int> DeviceBlock::getCloseButtonRect() const
{
    return { getWidth() - 21, 5, 18, 18 };
}

juce::Rectangle<int> DeviceBlock::getBypassButtonRect() const
{
    // With both buttons shown, power moves to the bottom: at height 100 its top is 77 and its
    // lower edge 95, the same 5-pixel margin as the remove button has above. Otherwise it takes
    // the top position.
    const int by = showRemoveButton && getHeight() >= 28 ? getHeight() - 23 : 5;
    return { getWidth() - 21, by, 18, 18 };
}

// The 11 pixels sit inside the 18 of getMeterPad, with 3 free on the left and 4 on the right.
// paintMeter repeats the top of 7 as a literal, so the two must change together.
juce::Rectangle<int> DeviceBlock::getMeterRect() const
{
    return { getWidth() - getOverlayButtonPad() - 15, 7, 11, getHeight() - 14 };
}

bool DeviceBlock::inBypassZone (juce::Point<int> p) const
{
    return showBypassButton && clickZone (getBypassButtonRect()).contains (p);
}

bool DeviceBlock::inRemoveZone (juce::Point<int> p) const
{
    return showRemoveButton && clickZone (getCloseButtonRect()).contains (p);
}

bool DeviceBlock::titleStripOpens() const
{
    return onTitleClick != nullptr || (hasEditor && onOpenEditor != nullptr);
}

void DeviceBlock::tickMeter()
{
    if (! meterSource)
        return;
    float level = -120.0f, ceiling = 0.0f;
    if (! meterSource (level, ceiling))
    {
        // A silent source lets the bar sink gradually instead of vanishing, while the ceiling mark
        // stays where it was.
        level = -120.0f;
        ceiling = meterCeilingDb;
    }
    // Moves a share of the remaining distance per call: from -120 towards -20 the bar shows -50,
    // then -29; falling from -20 towards -120 it first shows -40. The speed therefore depends on
    // how often the caller ticks.
    const float factor = level > meterLevelDb ? 0.7f : 0.2f;
    const float shown = meterLevelDb + (level - meterLevelDb) * factor;
    const bool changed = std::abs (shown - meterLevelDb) > 0.1f || std::abs (ceiling - meterCeilingDb) > 0.1f;
    meterLevelDb = shown;
    meterCeilingDb = ceiling;
    if (changed)
        repaint();
}

//==============================================================================
DeviceBlock::HoverPart DeviceBlock::hoverPartAt (juce::Point<int> p) const
{
    // The buttons are tested before the strip and body, in the same order as mouseDown, so the lit
    // part is the one a click would reach.
    if (inBypassZone (p))
        return HoverPart::bypassButton;
    if (inRemoveZone (p))
        return HoverPart::removeButton;
    if (p.x <= titleStripWidth - 1)
        return HoverPart::titleStrip;
    return HoverPart::body;
}

void DeviceBlock::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const bool overButton = (showBypassButton && getBypassButtonRect().contains (p))
                            || (showRemoveButton && getCloseButtonRect().contains (p));
    // The strip shows the hand only when a click there has something to open; otherwise the click
    // just selects the block.
    const bool overStrip = p.x <= titleStripWidth - 1 && titleStripOpens();
    setMouseCursor (overButton || overStrip ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    const auto part = hoverPartAt (p);
    if (part != hoverPart)
    {
        hoverPart = part;
        repaint();
    }
}

void DeviceBlock::mouseEnter (const juce::MouseEvent& e)
{
    // Repaints without comparing, because paint also brightens the whole block while the pointer
    // is directly over it.
    hoverPart = hoverPartAt (e.getPosition());
    repaint();
}

void DeviceBlock::mouseExit (const juce::MouseEvent&)
{
    hoverPart = HoverPart::none;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void DeviceBlock::mouseDown (const juce::MouseEvent& e)
{
    // Tested before the zones, so a right press on a button or the strip opens the menu as well.
    if (e.mods.isRightButtonDown() && onContextMenu)
    {
        onContextMenu (e);
        return;
    }
    const auto p = e.getPosition();
    if (inBypassZone (p))
    {
        if (onBypassToggle)
            onBypassToggle (this);
        return;
    }
    if (inRemoveZone (p))
    {
        if (onRemove)
            onRemove (this);
        return;
    }
    // The editor takes precedence over onTitleClick. With neither available the press falls
    // through and selects the block like a press on the body.
    if (p.x < titleStripWidth)
    {
        if (hasEditor && onOpenEditor)
        {
            onOpenEditor();
            return;
        }
        if (onTitleClick)
        {
            onTitleClick();
            return;
        }
    }
    if (onSelect)
        onSelect (this);
    grabKeyboardFocus();
}

bool DeviceBlock::hitTest (int x, int y)
{
    if (inBypassZone ({ x, y }) || inRemoveZone ({ x, y }))
        return true;
    return juce::Component::hitTest (x, y);
}

bool DeviceBlock::keyPressed (const juce::KeyPress& key)
{
    // Returning false passes the key on to the parent component, so an unselected or fixed block
    // does not swallow Delete.
    if (! (selected && showRemoveButton))
        return false;
    if (key.getKeyCode() != juce::KeyPress::deleteKey && key.getKeyCode() != juce::KeyPress::backspaceKey)
        return false;
    if (onRemove)
        onRemove (this);
    return true;
}

void DeviceBlock::resized()
{
    const int n = knobs.size();
    if (n == 0)
        return;
    const int reserve = getMeterPad() + getOverlayButtonPad();
    const int c = (getWidth() - reserve - titleStripWidth) / n;
    const int a = getHeight() - 2;
    // A column narrower than 5 pixels leaves no room for a knob: it and its
    // label shrink to nothing at the column's centre.
    const bool room = c >= 5;
    // The knob is a square limited by the height and by the column less 4 pixels. At 382 by 100
    // with three knobs and both pads, c is 100, a is 98 and s is 96, so the first knob lands at
    // (42, 2). When a is 19 or less the size stays at 20 and t may turn negative, which keeps the
    // knob centred.
    const int s = ! room ? 0 : a > 19 ? std::min (a, c - 4) : 20;
    const int t = (a - s) / 2;
    for (int i = 0; i < n; ++i)
    {
        const int x = titleStripWidth + i * c + (c - s) / 2;
        knobs[i]->setBounds (x, t + 1, s, s);
        if (room)
            knobLabels[i]->setBounds (x - 2, t + 3, s + 4, s - 4);
        else
            knobLabels[i]->setBounds (x, t + 1, 0, 0);
    }
}

//==============================================================================
void DeviceBlock::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    ColorPalette::paintGlassPanel (g, bounds, cornerRadius);

    const bool overSelf = isMouseOver (false);
    const auto mouse = getMouseXYRelative();
    if (overSelf && ! selected)
    {
        g.setColour (juce::Colours::white.withAlpha (0.03f));
        g.fillRoundedRectangle (bounds, cornerRadius);
    }

    const float sw = std::min (w, (float) titleStripWidth);
    const bool hot = onTitleClick != nullptr && overSelf && mouse.x <= titleStripWidth - 1;
    {
        juce::Path strip;
        // Only the left corners are rounded, to follow the panel's outline; the right edge stays
        // square.
        strip.addRoundedRectangle (x, y, sw + 4.0f, h, cornerRadius, cornerRadius, true, false, true, false);
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (hot ? 0.24f : 0.14f), 0.0f, y,
                                                 colour.withAlpha (hot ? 0.10f : 0.04f), 0.0f, y + h, false));
        g.fillPath (strip);
    }
    g.setColour (colour.withAlpha (0.7f));
    g.fillRoundedRectangle (x, y, 3.0f, h, 1.5f);
    g.setColour (ColorPalette::glassBorder);
    g.drawVerticalLine ((int) (x + sw), y + 4.0f, y + h - 4.0f);

    {
        juce::Graphics::ScopedSaveState state (g);
        // The title covers x 2 to 18 and the detail 22 to 38, so both fit the 40-pixel strip; the
        // clip cuts them when the block is narrower.
        g.reduceClipRegion (juce::Rectangle<float> (x, y, sw, h).toNearestInt());
        g.setFont (ui::font (11.0f));
        g.setColour (hot ? colour : ColorPalette::textMuted);
        drawUpwards (g, title, bounds, 10.0f);
        if (subtitle.isNotEmpty())
        {
            g.setColour (hot ? ColorPalette::textPrimary : ColorPalette::textSecondary);
            drawUpwards (g, subtitle, bounds, 30.0f);
        }
    }

    // Half a pixel of inset puts the stroke on pixel centres, and the zero floors avoid negative
    // sizes in a tiny block.
    const juce::Rectangle<float> outline (x + 0.5f, y + 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f));
    if (selected)
    {
        g.setColour (colour.withAlpha (0.5f));
        g.drawRoundedRectangle (outline, cornerRadius, 1.5f);
    }
    else
    {
        g.setColour (ColorPalette::glassBorder);
        g.drawRoundedRectangle (outline, cornerRadius, 0.7f);
    }

    if (showRemoveButton)
    {
        const auto box = getCloseButtonRect();
        const bool removeHot = isMouseOver (true) && inRemoveZone (mouse);
        paintButtonBox (g, box, removeHot);
        g.setColour (ColorPalette::glassBorder);
        g.drawRoundedRectangle (box.toFloat().translated (0.5f, 0.5f).withSize (17.0f, 17.0f), 5.0f, 0.8f);
        const auto bx = (float) box.getX();
        g.setColour ((removeHot ? ColorPalette::textPrimary : ColorPalette::textMuted).withAlpha (0.92f));
        // The y values 10 and 18 assume the box's fixed top of 5; if getCloseButtonRect moves, the
        // cross has to move with it.
        g.drawLine (bx + 5.0f, 10.0f, bx + 13.0f, 18.0f, 1.35f);
        g.drawLine (bx + 13.0f, 10.0f, bx + 5.0f, 18.0f, 1.35f);
    }
}

void DeviceBlock::paintButtonBox (juce::Graphics& g, juce::Rectangle<int> box, bool hot) const
{
    const auto top = (float) box.getY();
    g.setGradientFill (juce::ColourGradient (hot ? ColorPalette::surfaceHover : ColorPalette::glassPanelTop, 0.0f, top,
                                             ColorPalette::glassPanelBottom, 0.0f, top + 18.0f, false));
    g.fillRoundedRectangle (box.toFloat(), 5.0f);
}

// Runs after the knobs are drawn, so the bypass veil covers them. The power button and meter
// follow the veil and keep full strength.
void DeviceBlock::paintOverChildren (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (bypassed)
    {
        const int w0 = std::max (0, w - 2);
        // The veil stops short of the button column: at width 382 with a button it is 380 - 24 =
        // 356 wide.
        const int vw = w0 - std::min (w0, getOverlayButtonPad());
        const int vh = std::max (0, h - 2);
        g.setColour (juce::Colours::black.withAlpha (0.38f));
        g.fillRoundedRectangle (juce::Rectangle<int> (1, 1, vw, vh).toFloat(), cornerRadius);
        g.setColour (ColorPalette::textMuted.withAlpha (0.18f));
        g.drawRoundedRectangle (juce::Rectangle<int> (2, 2, std::max (0, vw - 2), std::max (0, vh - 2)).toFloat(),
                                cornerRadius, 1.0f);
    }

    if (showBypassButton)
    {
        const auto box = getBypassButtonRect();
        const bool hot = isMouseOver (true) && inBypassZone (getMouseXYRelative());
        paintButtonBox (g, box, hot);
        const auto bx = (float) box.getX(), by = (float) box.getY();
        g.setColour (bypassed ? ColorPalette::glassBorder : colour.withAlpha (0.62f));
        g.drawRoundedRectangle (bx + 0.5f, by + 0.5f, 17.0f, 17.0f, 5.0f, hot ? 1.2f : 0.9f);
        g.setColour ((bypassed ? ColorPalette::textMuted : colour).withAlpha (hot ? 1.0f : 0.78f));
        g.drawLine (bx + 9.0f, by + 4.5f, bx + 9.0f, by + 10.0f, 1.5f);
        g.drawEllipse (bx + 4.5f, by + 6.5f, 9.0f, 9.0f, 1.4f);
    }

    if (meterSource)
        paintMeter (g);
}

void DeviceBlock::paintMeter (juce::Graphics& g) const
{
    const auto m = getMeterRect();
    const float mx = (float) m.getX(), mh = (float) m.getHeight();
    g.setColour (ColorPalette::surfaceInput.withAlpha (0.9f));
    g.fillRoundedRectangle (m.toFloat(), 2.0f);
    g.setColour (ColorPalette::glassBorder);
    g.drawRoundedRectangle (mx + 0.5f, 7.5f, 10.0f, std::max (0.0f, mh - 1.0f), 2.0f, 0.7f);

    // Maps dB linearly to y, clamped to the meter's range. With mh 86, -42 dB gives 93 (the
    // bottom), -18 dB gives 50 and 0 dB gives 17.75.
    const auto yOf = [mh] (float db) {
        const float f = juce::jlimit (0.0f, 1.0f, (db - meterFloorDb) / (meterTopDb - meterFloorDb));
        return 7.0f + mh - f * mh;
    };
    const float bottom = 7.0f + mh;
    const float yLevel = yOf (meterLevelDb), yCeiling = yOf (meterCeilingDb);
    if (meterLevelDb > meterFloorDb)
    {
        // y grows downwards, so the larger value is the lower of level and ceiling. At 3 dB over a
        // ceiling of 0 dB, green runs from 93 up to 17.75 and red on to 12.375.
        const float greenTop = std::max (yCeiling, yLevel);
        if (bottom - greenTop > 0.5f)
        {
            g.setColour (juce::Colour (80, 200, 120).withAlpha (0.9f));
            g.fillRect (mx + 1.0f, greenTop, 9.0f, bottom - greenTop);
        }
        if (yLevel < yCeiling - 0.5f)
        {
            g.setColour (juce::Colour (235, 70, 60).withAlpha (0.95f));
            g.fillRect (mx + 1.0f, yLevel, 9.0f, yCeiling - yLevel);
        }
    }
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.fillRect (mx, yCeiling - 0.5f, 11.0f, 1.2f);
}
