// The device block: widths and layout, the buttons' places and clicks, the
// delete keys, the knobs it builds, the meter's easing and what it paints.

#include "DeviceBlockRig.h"

#include "devicechain/KnobLabel.h"
#include "sidebar/GlassKnobLookAndFeel.h"
#include "theme/ColorPalette.h"
#include "ui/KnobTooltip.h"

#include "support/MessagePump.h"
#include "support/XServerErrors.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace devicetest;

namespace
{
// The width is a 40 pixel title strip, the reserve for meter (18) and buttons (24), and a column
// for each knob as wide as the height asked for. Three knobs at 50 with both reserves give 40 + 42
// + 3 * 50 = 232. A column is at least 40 wide and the columns together at least 60; a block
// without knobs is 100 wide whatever its flags.
TEST (DeviceBlockLayout, IdealWidths)
{
    struct Case
    {
        int knobs;
        Flags flags;
        int height, blockHeight, expected;
    };
    const Case cases[] = {
        { 0, { true, true, true }, 80, 80, 100 },  // no knobs
        { 3, {}, 50, 80, 40 + 150 },
        { 3, { true, true, true }, 50, 80, 40 + 42 + 150 }, // meter and buttons reserve 42
        { 3, { false, false, true }, 50, 80, 40 + 18 + 150 }, // meter only 18
        { 3, { false, true, false }, 50, 80, 40 + 24 + 150 },
        { 2, {}, 0, 70, 40 + 140 },   // 0 stands for the block's own height
        { 2, {}, -5, 70, 40 + 140 },
        { 2, {}, 20, 70, 40 + 80 },   // at least 40 a knob
        { 1, {}, 30, 70, 40 + 60 },   // at least 60 in all
    };
    for (const auto& c : cases)
    {
        auto b = makeBlock (c.knobs, c.flags);
        // The height set here is what a request of 0 or -5 falls back on: 70 for two knobs gives
        // 40 + 2 * 70. The 300 plays no part in the expected widths.
        b->setSize (300, c.blockHeight);
        EXPECT_EQ (b->getIdealWidth (c.height), c.expected) << c.knobs << " knobs at " << c.height;
    }
}

// In the table c is the column width, a the height less 2, s the knob's side and t its offset from
// the top, with y = t + 1. A knob is centred in its column, so the first case has x = 40 + (50 -
// 46) / 2 = 42 and its third knob sits two columns on, at 142. A label is its knob widened by 2 on
// the left and right and cut by 2 at the top and bottom, except where the knob has shrunk to
// nothing.
TEST (DeviceBlockLayout, KnobsAndLabelsInTheirColumns)
{
    struct Case
    {
        const char* what;
        int knobs;
        Flags flags;
        int w, h;
        juce::Rectangle<int> knob0, label0, knobLast;
    };
    const Case cases[] = {
        // c = (232 - 42 - 40) / 3 = 50, a = 48, s = 46, t = 1
        { "both buttons and a meter", 3, { true, true, true }, 232, 50, { 42, 2, 46, 46 }, { 40, 4, 50, 42 }, { 142, 2, 46, 46 } },
        // the height limits: c = 100, a = 58, s = 58
        { "tall columns", 2, {}, 240, 60, { 61, 1, 58, 58 }, { 59, 3, 62, 54 }, { 161, 1, 58, 58 } },
        // a = 19: 20-pixel knobs whatever the height; t = (19 - 20) / 2 = 0
        { "lower than 22", 2, {}, 240, 21, { 80, 1, 20, 20 }, { 78, 3, 24, 16 }, { 180, 1, 20, 20 } },
        { "very low", 1, {}, 140, 4, { 80, -8, 20, 20 }, { 78, -6, 24, 16 }, { 80, -8, 20, 20 } }, // t = (2 - 20) / 2
        // a = 20 > 19: the knob is min(a, c - 4)
        { "22 high", 2, {}, 240, 22, { 80, 1, 20, 20 }, { 78, 3, 24, 16 }, { 180, 1, 20, 20 } },
        { "narrow columns", 4, {}, 72, 60, { 42, 28, 4, 4 }, { 40, 30, 8, 0 }, { 66, 28, 4, 4 } }, // c = 8, s = 4
        // c = 4: no room, nothing negative
        { "columns under 5", 4, {}, 56, 60, { 42, 30, 0, 0 }, { 42, 30, 0, 0 }, { 54, 30, 0, 0 } },
        { "no width at all", 2, { true, true, true }, 30, 60, { 27, 30, 0, 0 }, { 27, 30, 0, 0 }, { 1, 30, 0, 0 } }, // c = -26
    };
    for (const auto& c : cases)
    {
        auto b = makeBlock (c.knobs, c.flags);
        b->setSize (c.w, c.h);
        EXPECT_EQ (b->getKnob (0)->getBounds(), c.knob0) << c.what;
        EXPECT_EQ (b->getKnobLabel (0)->getBounds(), c.label0) << c.what;
        // The last knob shows whether the column step is right: with c = -26 the second column
        // starts left of the first, at 40 - 26, and its centre is at x 1.
        EXPECT_EQ (b->getKnob (c.knobs - 1)->getBounds(), c.knobLast) << c.what;
        for (int i = 0; i < c.knobs; ++i)
        {
            EXPECT_GE (b->getKnob (i)->getWidth(), 0) << c.what;
            EXPECT_GE (b->getKnobLabel (i)->getHeight(), 0) << c.what;
        }
    }

    // No knobs: the layout leaves everything as it was.
    auto empty = makeBlock (0, { true, true, true });
    empty->setSize (100, 60);
    // Buttons and meter are switched on here, yet there are no children: the block draws them and
    // handles their clicks itself.
    EXPECT_EQ (empty->getNumChildComponents(), 0);
    // An index outside the knobs, negative ones included, gives null and not an error.
    EXPECT_EQ (empty->getKnob (0), nullptr);
    EXPECT_EQ (empty->getKnob (-1), nullptr);
}

// Both buttons are 18 pixel boxes starting 21 from the right edge, here at 200 - 21 = 179. The
// power button moves to h - 23 only when there is a remove button to share the column with, and
// never above 5: a height of 29 gives 6, and 27 would give 4 but stays at 5.
TEST (DeviceBlockLayout, ButtonAndMeterRectangles)
{
    struct Case
    {
        bool remove;
        int h, bypassY;
    };
    const Case cases[] = {
        { true, 27, 5 },   // too low for a column: the power button sits over the remove button
        { true, 28, 5 },   // h - 23 from 28 up, which is still 5 here
        { true, 29, 6 },
        { true, 80, 57 },  // at the bottom of the column
        { false, 80, 5 },  // alone: at the top
    };
    for (const auto& c : cases)
    {
        auto b = makeBlock (2, { c.remove, true, true });
        b->setSize (200, c.h);
        EXPECT_EQ (b->getBypassButtonRect(), juce::Rectangle<int> (179, c.bypassY, 18, 18)) << c.h;
        EXPECT_EQ (b->getCloseButtonRect(), juce::Rectangle<int> (179, 5, 18, 18));
        // The meter stands left of the 24 pixels of the button column, with 7 free above and below
        // it.
        EXPECT_EQ (b->getMeterRect(), juce::Rectangle<int> (200 - 24 - 15, 7, 11, c.h - 14));
    }
    auto meterOnly = makeBlock (2, { false, false, true });
    meterOnly->setSize (200, 80);
    // Without buttons the 24 pixels are not reserved, so the meter moves right to 200 - 15 = 185.
    EXPECT_EQ (meterOnly->getMeterRect(), juce::Rectangle<int> (185, 7, 11, 66));
}

// Logs the name of each callback as it runs. The callbacks keep this object's address, so it must
// not move and must outlive the events sent to the block.
struct Calls
{
    juce::StringArray log;
    // A callback that is not asked for stays unset, which is how a case tests a block whose owner
    // did not supply it.
    void wire (DeviceBlock& b, bool title, bool remove, bool editor, bool select, bool bypass, bool menu)
    {
        if (title)
            b.onTitleClick = [this] { log.add ("title"); };
        if (remove)
            b.onRemove = [this] (DeviceBlock*) { log.add ("remove"); };
        if (editor)
            b.onOpenEditor = [this] { log.add ("editor"); };
        if (select)
            b.onSelect = [this] (DeviceBlock*) { log.add ("select"); };
        if (bypass)
            b.onBypassToggle = [this] (DeviceBlock*) { log.add ("bypass"); };
        if (menu)
            b.onContextMenu = [this] (const juce::MouseEvent&) { log.add ("menu"); };
    }
    // Joins the names and empties the log. Two callbacks from one press would read
    // "editor,select", so comparing with a single name also proves that nothing else ran.
    juce::String take()
    {
        const auto s = log.joinIntoString (",");
        log.clear();
        return s;
    }
};

// The order is: context menu for a right press, power button, remove button, editor, title click,
// selection. A button that is shown takes the press even when its callback is missing, while a
// title strip with nothing to open lets it fall through to selection.
TEST (DeviceBlockMouse, ThePressGoesToTheFirstRuleThatMatches)
{
    if (! zibrotest::haveDisplay())
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    struct Case
    {
        const char* what;
        int h;
        Flags flags;
        bool title, remove, editor, hasEditor, select, bypass, menu;
        juce::Point<int> at;
        bool right;
        const char* expected;
    };
    // Click zones are the drawn boxes grown by 3. At 200 by 80 the power box starts at (179, 57),
    // so its zone starts at (176, 54); the remove zone covers x 176 to 199 and y 2 to 25. At a
    // height of 29 the power zone covers y 3 to 26, so y 7 lies in both and goes to the power
    // button, while y 2 is left to the remove button.
    const Case cases[] = {
        { "power button", 80, { true, true, false }, true, true, true, true, true, true, true, { 188, 66 }, false, "bypass" },
        { "its click zone is 3 wider", 80, { true, true, false }, true, true, true, true, true, true, true, { 176, 54 }, false, "bypass" },
        { "remove button", 80, { true, true, false }, true, true, true, true, true, true, true, { 188, 14 }, false, "remove" },
        { "remove zone's corner", 80, { true, true, false }, true, true, true, true, true, true, true, { 199, 2 }, false, "remove" },
        { "27 high: the power button first", 27, { true, true, false }, true, true, true, true, true, true, true, { 188, 14 }, false, "bypass" },
        { "28 high: still over it", 28, { true, true, false }, true, true, true, true, true, true, true, { 188, 14 }, false, "bypass" },
        { "29 high: the zones still overlap", 29, { true, true, false }, true, true, true, true, true, true, true, { 188, 7 }, false, "bypass" },
        { "29 high: the remove zone's top row", 29, { true, true, false }, true, true, true, true, true, true, true, { 188, 2 }, false, "remove" },
        { "a hidden button is no button", 80, {}, true, true, true, true, true, true, true, { 188, 14 }, false, "select" },
        { "a button without its callback does nothing", 80, { true, true, false }, true, false, true, true, true, false, true, { 188, 66 }, false, "" },
        { "title with an editor", 80, {}, true, true, true, true, true, true, true, { 10, 40 }, false, "editor" },
        { "title without hasEditor", 80, {}, true, true, true, false, true, true, true, { 10, 40 }, false, "title" },
        { "hasEditor without its callback", 80, {}, true, true, false, true, true, true, true, { 39, 40 }, false, "title" },
        { "title with neither callback selects", 80, {}, false, true, false, true, true, true, true, { 10, 40 }, false, "select" },
        { "x 40 is past the strip", 80, {}, true, true, true, true, true, true, true, { 40, 40 }, false, "select" },
        { "body", 80, { true, true, true }, true, true, true, true, true, true, true, { 100, 40 }, false, "select" },
        { "right press with a menu", 80, { true, true, false }, true, true, true, true, true, true, true, { 188, 66 }, true, "menu" },
        { "right press without one acts as a left one", 80, {}, true, true, true, true, true, true, false, { 100, 40 }, true, "select" },
        { "right press without one on the power button", 80, { false, true, false }, true, true, true, true, true, true, false, { 188, 14 }, true, "bypass" },
    };
    for (const auto& c : cases)
    {
        auto b = makeBlock (2, c.flags);
        b->setSize (200, c.h);
        b->hasEditor = c.hasEditor;
        Calls calls;
        calls.wire (*b, c.title, c.remove, c.editor, c.select, c.bypass, c.menu);
        // The handler is called directly below, which skips the hit test a real press has to pass
        // first, so that is checked here.
        ASSERT_TRUE (b->hitTest (c.at.x, c.at.y)) << c.what;
        b->mouseDown (press (*b, c.at, c.right));
        EXPECT_EQ (calls.take(), juce::String (c.expected)) << c.what;
    }
}

// The cursor follows the drawn button boxes and not their wider click zones. Over the title strip
// it promises a click only when one would open something: hasEditor together with onOpenEditor, or
// onTitleClick alone.
TEST (DeviceBlockMouse, TheHandOverButtonsAndAnOpeningStrip)
{
    if (! zibrotest::haveDisplay())
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    // The event carries a pressed button, but it is handed to mouseMove, and the cursor is read
    // straight afterwards.
    const auto cursorAt = [] (DeviceBlock& b, juce::Point<int> at) {
        b.mouseMove (press (b, at));
        return b.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor);
    };
    auto b = makeBlock (2, { true, true, true });
    b->setSize (200, 80);
    EXPECT_TRUE (cursorAt (*b, { 188, 14 }));
    EXPECT_TRUE (cursorAt (*b, { 188, 66 }));
    // x 177 is inside the click zone, which starts at 176, but left of the box, which starts at
    // 179.
    EXPECT_FALSE (cursorAt (*b, { 177, 66 })) << "the click zone's margin is not the drawn box";
    EXPECT_FALSE (cursorAt (*b, { 10, 40 })) << "a strip that opens nothing";
    b->hasEditor = true;
    EXPECT_FALSE (cursorAt (*b, { 10, 40 })) << "hasEditor alone";
    b->onOpenEditor = [] {};
    EXPECT_TRUE (cursorAt (*b, { 39, 40 })) << "an editor-only strip";
    EXPECT_FALSE (cursorAt (*b, { 40, 40 }));
    b->hasEditor = false;
    b->onTitleClick = [] {};
    EXPECT_TRUE (cursorAt (*b, { 10, 40 }));
    // The move before this left the hand showing, so the normal cursor can only come from the
    // exit.
    b->mouseExit (press (*b, { 10, 40 }));
    EXPECT_EQ (b->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

// The keys count only while the block is selected and shows its remove button. Under those
// conditions the key is reported as handled even without onRemove, so it does not travel on to the
// parent component.
TEST (DeviceBlockKeys, DeleteAndBackspaceWhileSelectedWithARemoveButton)
{
    struct Case
    {
        const char* what;
        bool selected, removeButton, onRemove;
        int key;
        bool handled;
        int removes;
    };
    const Case cases[] = {
        { "delete", true, true, true, juce::KeyPress::deleteKey, true, 1 },
        { "backspace", true, true, true, juce::KeyPress::backspaceKey, true, 1 },
        { "no onRemove: handled, nothing removed", true, true, false, juce::KeyPress::deleteKey, true, 0 },
        { "no remove button", true, false, true, juce::KeyPress::deleteKey, false, 0 },
        { "not selected", false, true, true, juce::KeyPress::deleteKey, false, 0 },
        { "another key", true, true, true, 'x', false, 0 },
    };
    for (const auto& c : cases)
    {
        auto b = makeBlock (1, { c.removeButton, true, false });
        // The key is passed in by a direct call, so selection is what matters here and no keyboard
        // focus is needed.
        b->selected = c.selected;
        int removes = 0;
        DeviceBlock* removed = nullptr;
        if (c.onRemove)
            b->onRemove = [&] (DeviceBlock* which) {
                ++removes;
                removed = which;
            };
        EXPECT_EQ (b->keyPressed (juce::KeyPress (c.key)), c.handled) << c.what;
        EXPECT_EQ (removes, c.removes) << c.what;
        // The callback must receive the very block that was asked to go, since one handler may
        // serve several blocks.
        EXPECT_EQ (removed, c.removes > 0 ? b.get() : nullptr) << c.what;
    }
}

TEST (DeviceBlockKnobs, BuiltFromTheirDefinitions)
{
    // The first name is in lower case on purpose of the value texts: it must still be treated as a
    // release time. The last entry has its own formatter and a range that does not start at 0.
    std::vector<DeviceBlock::KnobDef> defs {
        { "release", juce::Colours::orange, 0.0f, 1.0f, 0.0f, 0.001f, {} },
        { "Attack", juce::Colours::cyan, 0.0f, 1.0f, 1.0f, 0.001f, {} },
        { "Cutoff", juce::Colours::green, 0.0f, 1.0f, 0.25f, 0.001f, {} },
        { "Rate", juce::Colours::pink, 0.1f, 20.0f, 2.0f, 0.1f, [] (double v) { return juce::String (v, 1) + " Hz"; } },
    };
    int changes = 0;
    DeviceBlock b ("Synth", juce::Colours::red, defs);
    ASSERT_EQ (b.getNumKnobs(), 4);
    // Each of the four knobs comes with a label, and both are direct children of the block.
    ASSERT_EQ (b.getNumChildComponents(), 8);
    EXPECT_EQ (b.getTitle(), "Synth");
    EXPECT_TRUE (b.getWantsKeyboardFocus());
    for (int i = 0; i < 4; ++i)
    {
        auto* knob = b.getKnob (i);
        knob->onValueChange = [&] { ++changes; };
        EXPECT_NE (dynamic_cast<TooltipSlider*> (knob), nullptr);
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_NE (dynamic_cast<GlassKnobLookAndFeel*> (&knob->getLookAndFeel()), nullptr);
        EXPECT_EQ (knob->findColour (juce::Slider::rotarySliderFillColourId), defs[(size_t) i].colour);
        EXPECT_EQ (knob->findColour (juce::Slider::rotarySliderOutlineColourId), ColorPalette::surfaceInput);
        EXPECT_EQ (knob->findColour (juce::Slider::thumbColourId), juce::Colours::white);
        EXPECT_DOUBLE_EQ (knob->getMinimum(), defs[(size_t) i].minValue);
        EXPECT_DOUBLE_EQ (knob->getMaximum(), defs[(size_t) i].maxValue);
        // Values pass from float to double and snap to the interval, so 2.0 reached in steps of
        // 0.1 from 0.1 need not come back exactly.
        EXPECT_NEAR (knob->getValue(), defs[(size_t) i].value, 1e-6);
        // The label above its knob in the children's order, deaf to the mouse.
        auto* label = b.getKnobLabel (i);
        EXPECT_EQ (label->text, defs[(size_t) i].name);
        EXPECT_EQ (label->colour, ColorPalette::textMuted);
        // Both start as true, so the check passes only if the label reports false for itself and
        // for its children.
        bool self = true, children = true;
        label->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children);
        EXPECT_EQ (b.getIndexOfChildComponent (label), b.getIndexOfChildComponent (knob) + 1);
    }
    // A notification posted while the knobs were built would arrive only when messages are
    // dispatched, so the loop has to run before the count means anything.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (changes, 0) << "initial values are set without notification";

    // Value texts: by the name, unless a formatter is given.
    EXPECT_EQ (b.getKnob (0)->getTextFromValue (0.0), "50 ms");
    // A release knob spans 50 ms to 5 s and an attack knob 1 ms to 5 s over the same 0 to 1 range;
    // a name such as "Cutoff" shows a percentage.
    EXPECT_EQ (b.getKnob (0)->getTextFromValue (1.0), "5.00 s");
    EXPECT_EQ (b.getKnob (1)->getTextFromValue (0.0), "1.0 ms");
    EXPECT_EQ (b.getKnob (1)->getTextFromValue (1.0), "5.00 s");
    EXPECT_EQ (b.getKnob (2)->getTextFromValue (0.25), "25%");
    EXPECT_EQ (b.getKnob (3)->getTextFromValue (2.0), "2.0 Hz");
}

// A press on a knob goes to the slider and not to the block's own mouseDown, so the block has to
// learn of it another way to be selected and receive the delete keys.
TEST (DeviceBlockKnobs, AKnobDragSelectsTheBlockAndFocusesIt)
{
    if (! zibrotest::haveDisplay())
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    prepareXServerForWindows();
    auto b = makeBlock (2);
    juce::Component window;
    window.setBounds (100, 100, 300, 120);
    window.addAndMakeVisible (*b);
    b->setBounds (10, 10, 200, 80);
    // Keyboard focus is given only to components showing in a real window, so the parent goes on
    // the desktop and is made visible before the press.
    window.addToDesktop (0);
    window.setVisible (true);
    int selects = 0;
    b->onSelect = [&] (DeviceBlock* which) {
        EXPECT_EQ (which, b.get());
        ++selects;
    };
    auto& knob = *b->getKnob (1);
    knob.mouseDown (press (knob, { 10, 10 }));
    EXPECT_EQ (selects, 1);
    // Passing false leaves children out: the focus must be on the block itself, not on the knob
    // that was pressed.
    EXPECT_TRUE (b->hasKeyboardFocus (false));
    // Ends the drag that the slider began on the press.
    knob.mouseUp (press (knob, { 10, 10 }));
    window.removeFromDesktop();
}

// The level moves a share of the remaining distance on each tick, quickly up and slowly down. From
// -120 towards -12 it reaches -44.4, then towards -80 it falls to -51.52, and with nothing
// reported it falls on to about -65.2.
TEST (DeviceBlockMeter, EasesTowardsTheSourceAndFallsWhenItReportsNothing)
{
    auto b = makeBlock (2, { false, false, true });
    float level = -12.0f, ceiling = -3.0f;
    bool reports = true;
    int calls = 0;
    b->meterSource = [&] (float& l, float& c) {
        ++calls;
        // The arguments are reset before each call, so a source never sees its own earlier answer.
        EXPECT_FLOAT_EQ (l, -120.0f) << "preset";
        EXPECT_FLOAT_EQ (c, 0.0f) << "preset";
        if (! reports)
            return false;
        l = level;
        c = ceiling;
        return true;
    };
    EXPECT_FLOAT_EQ (b->getMeterLevelDb(), -120.0f);
    b->tickMeter();
    EXPECT_FLOAT_EQ (b->getMeterLevelDb(), -120.0f + 108.0f * 0.7f); // up: 70 % of the way
    // The ceiling is not eased: it takes the reported value within one tick.
    EXPECT_FLOAT_EQ (b->getMeterCeilingDb(), -3.0f);
    level = -80.0f;
    const float before = b->getMeterLevelDb();
    b->tickMeter();
    EXPECT_FLOAT_EQ (b->getMeterLevelDb(), before + (-80.0f - before) * 0.2f); // down: 20 %
    // Nothing reported: 20 % of the way to -120, the ceiling kept.
    reports = false;
    const float last = b->getMeterLevelDb();
    b->tickMeter();
    EXPECT_FLOAT_EQ (b->getMeterLevelDb(), last + (-120.0f - last) * 0.2f);
    // The preset 0 dB of the call that returned false is not taken over as a ceiling.
    EXPECT_FLOAT_EQ (b->getMeterCeilingDb(), -3.0f);
    // One call for each tick; reading the level or the ceiling does not ask the source again.
    EXPECT_EQ (calls, 3);

    // Without a source a tick leaves the level where it is, unlike a source that returns false,
    // which lets it fall.
    b->meterSource = nullptr;
    const float still = b->getMeterLevelDb();
    b->tickMeter();
    EXPECT_FLOAT_EQ (b->getMeterLevelDb(), still);
}

// The meter column's rows from y 7 down (g green, r red, . neither), and the
// row the ceiling mark covers most: the brightest grey one.
juce::String meterColumn (DeviceBlock& b, int& ceilingRow)
{
    const auto shot = picture (b);
    const auto m = b.getMeterRect();
    juce::String rows;
    // Stays -1 when no row is light enough to be the mark. Otherwise it is a y in the block, while
    // the returned string counts from the meter's top, so string index 0 is y 7.
    ceilingRow = -1;
    int brightest = 0;
    for (int y = m.getY(); y < m.getBottom(); ++y)
    {
        // The meter is 11 wide, so 5 in from its left edge is its middle column.
        const auto c = shot.getPixelAt (m.getX() + 5, y);
        // The weakest channel is high only in whitish pixels; a strong green or red has at least
        // one low channel and does not pass for the mark.
        const int grey = std::min ({ c.getRed(), c.getGreen(), c.getBlue() });
        // The mark can spread over neighbouring rows, which all become "w"; the lightest decides
        // its place, and of equal rows the upper one wins.
        if (grey > 100 && grey > brightest)
        {
            brightest = grey;
            ceilingRow = y;
        }
        if (grey > 100)
            rows << "w";
        else if (c.getGreen() > 150 && c.getRed() < 120)
            rows << "g";
        else if (c.getRed() > 180 && c.getGreen() < 110)
            rows << "r";
        else
            rows << ".";
    }
    return rows;
}

TEST (DeviceBlockMeter, PaintsTheLevelAgainstItsCeiling)
{
    // 96 pixels of meter from y 7: 2 pixels a decibel, -42 dB at the bottom, +6 at the top.
    auto b = makeBlock (2, { true, true, true });
    // A height of 110 less 7 above and 7 below leaves the 96 rows that the sums below count from.
    b->setSize (260, 110);
    float level = 0.0f, ceiling = 0.0f;
    b->meterSource = [&] (float& l, float& c) {
        l = level;
        c = ceiling;
        return true;
    };
    // After 60 ticks a fall has 0.8 to the power 60, under two millionths, of its distance left,
    // and a rise still less, so the painted level is the target to well within a pixel.
    const auto settle = [&] {
        for (int i = 0; i < 60; ++i)
            b->tickMeter();
    };
    int ceilingRow = 0;

    level = -42.0f;
    settle();
    auto rows = meterColumn (*b, ceilingRow);
    EXPECT_FALSE (rows.containsChar ('g') || rows.containsChar ('r')) << "at -42 only the mark: " << rows;
    // 0 dB is 42 above the floor, or 84 pixels, which puts the mark at y 19.
    EXPECT_EQ (ceilingRow, 7 + 96 - 84) << rows; // 0 dB

    level = -30.0f;
    settle();
    rows = meterColumn (*b, ceilingRow);
    EXPECT_FALSE (rows.containsChar ('r')) << rows;
    EXPECT_EQ (rows.indexOfChar ('g'), 96 - 24) << rows; // 12 dB above the floor
    EXPECT_EQ (rows.getLastCharacter(), 'g');

    level = 3.0f;
    ceiling = -6.0f;
    settle();
    rows = meterColumn (*b, ceilingRow);
    // -6 dB is 36 above the floor, or 72 pixels up, at y 31 and string index 24.
    EXPECT_EQ (ceilingRow, 7 + 96 - 72) << rows;
    // +3 dB is 45 above the floor, so the bar is 90 pixels tall and starts at index 6.
    EXPECT_EQ (rows.indexOfChar ('r'), 96 - 90) << "red from +3: " << rows;
    // Red fills indexes 6 to 22 and green starts at 26. The three rows between them belong to the
    // mark at 24 and its soft edges, and are left unchecked.
    EXPECT_EQ (rows.substring (96 - 90, 96 - 73), juce::String::repeatedString ("r", 17)) << rows;
    EXPECT_EQ (rows.substring (96 - 70), juce::String::repeatedString ("g", 70)) << "green below the ceiling: " << rows;

    // A ceiling over +6 pins the mark at the top.
    ceiling = 12.0f;
    // This level is below the foot of the scale, so no bar reaches up to the mark.
    level = -120.0f;
    settle();
    rows = meterColumn (*b, ceilingRow);
    EXPECT_EQ (ceilingRow, 7) << rows;
}

// Bypassing darkens the title strip and the knobs but not the button column, which starts at 240 -
// 24 = 216, so the way back stays as clear as before. The same block is painted twice at one size,
// so its pixels can be compared one to one.
TEST (DeviceBlockPaint, TheVeilLeavesTheButtonColumnAlone)
{
    auto b = makeBlock (3, { true, true, true });
    b->setSize (240, 90);
    const auto open = picture (*b);
    b->setBypassed (true);
    EXPECT_TRUE (b->isBypassed());
    const auto veiled = picture (*b);
    const auto sum = [] (juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); };
    // One point in the title strip and two in the knob area; each must lose more than 10 over its
    // three channels together.
    for (auto p : { juce::Point<int> (20, 45), juce::Point<int> (100, 45), juce::Point<int> (170, 20) })
        EXPECT_LT (sum (veiled.getPixelAt (p.x, p.y)), sum (open.getPixelAt (p.x, p.y)) - 10) << p.toString();
    // Between the buttons, and the remove button itself, the column is unchanged.
    for (auto p : { juce::Point<int> (227, 45), juce::Point<int> (224, 14), juce::Point<int> (236, 40) })
        EXPECT_EQ (veiled.getPixelAt (p.x, p.y), open.getPixelAt (p.x, p.y)) << p.toString();
    // The power icon greys: the accent is gone from the icon's ring.
    const auto icon = [&] (const juce::Image& image) { return image.getPixelAt (240 - 21 + 9, 90 - 23 + 15); };
    // The default block colour has red 226 and blue 74, so a red lead over 40 shows the accent,
    // and nearly equal channels show grey.
    EXPECT_GT (icon (open).getRed(), icon (open).getBlue() + 40);
    EXPECT_LT (std::abs (icon (veiled).getRed() - icon (veiled).getBlue()), 30);
}

// The accent here is a green with 208 against 48 in red, so it stands apart from the near-neutral
// border that the same pixel shows when the block is not selected.
TEST (DeviceBlockPaint, TheSelectedOutlineIsTheAccent)
{
    auto b = makeBlock (2, {}, juce::Colour (0xff30d060));
    b->setSize (200, 60);
    const auto plain = picture (*b);
    b->selected = true;
    const auto chosen = picture (*b);
    // The top edge halfway along: the glass border, then the accent outline.
    const auto before = plain.getPixelAt (120, 0), after = chosen.getPixelAt (120, 0);
    EXPECT_GT (after.getGreen(), after.getRed() + 40) << after.toString();
    EXPECT_LT (std::abs (before.getGreen() - before.getRed()), 40) << before.toString();
}
} // namespace

namespace
{
// A sheet of blocks for a look (device-shots/device-block-sheet.png, or
// $ZIBRO_DEVICE_SHOTS): heights from the lowest to a tall one, long and
// wrapped knob names, no buttons, a meter only, an editor title with detail.
TEST (DeviceBlockPaint, SheetForALook)
{
    const std::vector<DeviceBlock::KnobDef> names {
        { "Feedback Amount", juce::Colours::orange, 0.0f, 1.0f, 0.7f, 0.001f, {} },
        { "Pre-Delay", juce::Colours::cyan, 0.0f, 1.0f, 0.3f, 0.001f, {} },
        { "Low Shelf Gain", juce::Colours::violet, 0.0f, 1.0f, 0.5f, 0.001f, {} },
        { "Stereo Width Spread", juce::Colours::lime, 0.0f, 1.0f, 1.0f, 0.001f, {} },
        { "Mix", juce::Colours::pink, 0.0f, 1.0f, 0.0f, 0.001f, {} },
    };
    struct Row
    {
        int height;
        Flags flags;
        bool bypassed;
    };
    const Row rows[] = {
        { 21, { true, true, true }, false }, { 27, { true, true, false }, false }, { 40, { false, false, true }, false },
        { 60, {}, true },                     { 90, { true, true, true }, false },
    };
    constexpr int pad = 8;
    std::vector<std::unique_ptr<DeviceBlock>> blocks;
    int width = 0, height = pad;
    // Flags and meter source are set before the width is asked for, because they decide the
    // reserve: the row 90 high needs 40 + 42 + 5 * 90 = 532, the one 21 high 40 + 42 + 5 * 40 =
    // 282.
    for (const auto& row : rows)
    {
        auto b = std::make_unique<DeviceBlock> ("Reverb Hall", juce::Colour (0xff4ab0e2), names);
        b->showRemoveButton = row.flags.remove;
        b->showBypassButton = row.flags.bypass;
        if (row.flags.meter)
            b->meterSource = [] (float& l, float& c) {
                l = -9.0f;
                c = -12.0f;
                return true;
            };
        // Thirty ticks bring the level practically to -9, above the ceiling of -12, so the sheet
        // shows the part over the ceiling too. The rows without a source are not changed by
        // ticking.
        for (int i = 0; i < 30; ++i)
            b->tickMeter();
        b->setDetail (row.height >= 60 ? "Plate" : "");
        b->setBypassed (row.bypassed);
        b->setSize (b->getIdealWidth (row.height), row.height);
        width = std::max (width, b->getWidth());
        height += row.height + pad;
        blocks.push_back (std::move (b));
    }
    // The height already holds a gap above the first block and one below each: 8 + 238 + 5 * 8 =
    // 286. The width still lacks its two margins.
    juce::Image sheet (juce::Image::ARGB, width + 2 * pad, height, true);
    {
        // The inner scope ends the drawing before the sheet is scaled and saved.
        juce::Graphics g (sheet);
        g.fillAll (ColorPalette::bgDeep);
        int y = pad;
        for (auto& b : blocks)
        {
            // setOrigin adds to the current origin, so without restoring the state after each
            // block the offsets would pile up and push later blocks off the sheet.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (pad, y);
            b->paintEntireComponent (g, false);
            y += b->getHeight() + pad;
        }
    }
    const auto file = zibrotest::shotsFolder ("ZIBRO_DEVICE_SHOTS", "device-shots").getChildFile ("device-block-sheet.png");
    zibrotest::savePng (sheet.rescaled (sheet.getWidth() * 2, sheet.getHeight() * 2, juce::Graphics::lowResamplingQuality), file);
    EXPECT_TRUE (file.existsAsFile());
}
} // namespace
