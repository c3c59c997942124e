/*
 * Shows a small always-on-top card in its own desktop window, placed from the screen bounds of the
 * logo that opened it. While it exists it listens to mouse presses across the whole application,
 * and a press outside both card and logo, or a plain Escape, calls onDismiss. That callback may
 * destroy the card, so no member is touched after it. Painting cuts one shrinking rectangle into
 * header, gap and rows from the top down.
 */
#include "ZibroAboutPopover.h"

#include "shell/ShellVersion.h"
#include "shell/TitleBarGeometry.h"

namespace ZibroShell
{
StandaloneFilterWindow::ZibroAboutPopover::ZibroAboutPopover (juce::Image iconToShow, juce::Rectangle<int> anchor,
                                                             std::function<void()> dismiss)
    : icon (std::move (iconToShow)), anchorScreenBounds (anchor), onDismiss (std::move (dismiss))
{
    setName ("About Zibro");
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    setSize (titlebar::aboutCardWidth, titlebar::aboutCardHeight);
    addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowHasDropShadow);
    // Presses on other components would not reach this one otherwise. The desktop keeps a plain
    // pointer, hence the removal in the destructor.
    juce::Desktop::getInstance().addGlobalMouseListener (this);

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (anchorScreenBounds);
    // With no display known, a 1 by 1 area at the anchor's corner stands in for the usable screen.
    const auto userArea = display != nullptr ? display->userArea : anchorScreenBounds.withSize (1, 1);
    setTopLeftPosition (titlebar::aboutCardPosition (anchorScreenBounds, userArea));
    setVisible (true);
    toFront (true);
    // Focus can be taken once the card is showing; without it Escape would not arrive in
    // keyPressed.
    grabKeyboardFocus();
}

StandaloneFilterWindow::ZibroAboutPopover::~ZibroAboutPopover()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

juce::String StandaloneFilterWindow::ZibroAboutPopover::buildText()
{
    // The moment this source file was compiled, so a rebuild that skips it keeps the older stamp.
    return juce::String (__DATE__) + " " + juce::String (__TIME__);
}

void StandaloneFilterWindow::ZibroAboutPopover::mouseDown (const juce::MouseEvent& e)
{
    // As a global listener the card also hears presses on itself and its children; those must not
    // close it.
    auto* target = e.eventComponent;
    if (target == this || isParentOf (target))
        return;
    // The logo's own press toggles the card; JUCE also hands that very press to
    // global listeners, which would close the card the moment it opened.
    if (anchorScreenBounds.contains (e.getScreenPosition()))
        return;
    if (onDismiss)
        onDismiss(); // destroys this popover: nothing may follow
}

bool StandaloneFilterWindow::ZibroAboutPopover::keyPressed (const juce::KeyPress& key)
{
    // Escape with a modifier, like other keys, is reported as unhandled and passed on.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().isAnyModifierKeyDown())
        return false;
    if (onDismiss)
        onDismiss();
    return true;
}

void StandaloneFilterWindow::ZibroAboutPopover::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    // The half-pixel inset puts the 1-pixel outline on whole pixels: on a 300-pixel-wide card it
    // runs from 0.5 to 299.5 and fills columns 0 and 299.
    const auto card = juce::Rectangle<float> ((float) b.getX() + 0.5f, (float) b.getY() + 0.5f,
                                              (float) juce::jmax (0, b.getWidth() - 1),
                                              (float) juce::jmax (0, b.getHeight() - 1));
    juce::ColourGradient fill (juce::Colour (0xff1b2028), 0.0f, 0.0f, juce::Colour (0xff101318), 0.0f,
                               (float) (b.getY() + b.getHeight()), false);
    fill.addColour (0.52, juce::Colour (0xff161c24));
    g.setGradientFill (fill);
    g.fillRoundedRectangle (card, 7.0f);
    g.setColour (juce::Colour (0x24ffffff));
    g.drawRoundedRectangle (card, 7.0f, 1.0f);
    g.setColour (juce::Colour (0x66070a0d));
    // Inset by the corner radius of 7 at both ends, so the line stays clear of the rounded
    // corners.
    g.fillRect (7, getHeight() - 1, juce::jmax (0, getWidth() - 14), 1);

    auto inner = juce::Rectangle<int> (b.getX() + 18, b.getY() + 16, juce::jmax (0, b.getWidth() - 36),
                                       juce::jmax (0, b.getHeight() - 32));
    auto header = inner.removeFromTop (juce::jmin (inner.getHeight(), 58));
    auto iconColumn = header.removeFromLeft (juce::jmin (header.getWidth(), 54));
    // The icon column is already cut off, so the text keeps its place when there is no icon. The
    // fainter copy, one pixel down and right, is drawn first to lie beneath the other.
    if (icon.isValid())
    {
        const auto box = iconColumn.reduced (2).toFloat();
        g.setOpacity (0.22f);
        g.drawImage (icon, box.translated (1.0f, 1.0f), juce::RectanglePlacement::centred);
        g.setOpacity (0.55f);
        g.drawImage (icon, box, juce::RectanglePlacement::centred);
        g.setOpacity (1.0f);
    }
    auto text = header.reduced (8, 2);
    const auto draw = [&g] (const juce::String& s, juce::Rectangle<int> r, float height, juce::uint32 colour)
    {
        g.setColour (juce::Colour (colour));
        g.setFont (juce::Font (height));
        g.drawText (s, r, juce::Justification::centredLeft, true);
    };
    draw ("Zibro", text.removeFromTop (juce::jmin (text.getHeight(), 24)), 18.0f, 0xffeef3f8);
    draw ("Sonvale editor", text.removeFromTop (juce::jmin (text.getHeight(), 18)), 12.0f, 0xff8f9aa8);

    inner.removeFromTop (juce::jmin (inner.getHeight(), 8));
    const juce::String rows[3][2] = { { "Version", juce::String ("v") + productVersion },
                                      { "Build", buildText() },
                                      { "Website", websiteText } };
    // Header 58, gap 8 and three rows of 22 need 132 pixels, or 164 with the margins. On a lower
    // card the last rows shrink, down to nothing.
    for (const auto& row : rows)
    {
        auto line = inner.removeFromTop (juce::jmin (inner.getHeight(), 22));
        // The fixed 62-pixel label column lines up the values.
        draw (row[0], line.removeFromLeft (juce::jmin (inner.getWidth(), 62)), 11.0f, 0xff677180);
        draw (row[1], line, 12.0f, 0xffc9d1dc);
    }

    // Fades in from fully transparent at x = 18 to its strongest at x = 106, exactly the 88-pixel
    // span filled below, inside the 16-pixel bottom margin.
    juce::ColourGradient strip (juce::Colour (0x006a8eff), 18.0f, 0.0f, juce::Colour (0x786a8eff), 106.0f, 0.0f, false);
    g.setGradientFill (strip);
    g.fillRect (juce::Rectangle<float> (18.0f, (float) getHeight() - 13.0f, 88.0f, 1.0f));
}
} // namespace ZibroShell
