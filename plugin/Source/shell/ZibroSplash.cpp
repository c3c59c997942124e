/*
 * Covers a parent component with a splash that ends its own life. show() allocates it, attaches it
 * as child and listener, and starts one timer that serves two phases: a single long wait, then the
 * ticks that lower opacity. The end of the fade, a click and the parent's deletion all lead to
 * dismiss(), which detaches and deletes the object, so the pointer show() returned is dead from
 * then on. paint() works from the current opacity and a cached, recoloured copy of the logo.
 */
#include "shell/ZibroSplash.h"

#include "theme/ColorPalette.h"

#include "ZibroImages.h"

ZibroSplash::ZibroSplash (int badgeToShow) : badge (badgeToShow)
{
    logo = juce::ImageFileFormat::loadFrom (ZibroImages::ZibroIcon_png, (size_t) ZibroImages::ZibroIcon_pngSize);
    if (badge == clap)
        zodaLogo = juce::ImageFileFormat::loadFrom (ZibroImages::ZodaLogo_png, (size_t) ZibroImages::ZodaLogo_pngSize);
    setAlwaysOnTop (true);
    // Takes clicks itself, so they do not reach the parent's controls underneath.
    setInterceptsMouseClicks (true, false);
}

ZibroSplash::~ZibroSplash()
{
    stopTimer();
    // Deleted by whoever holds it, not only by dismiss(): the parent must not
    // call this listener once it is half destroyed.
    if (auto* parent = getParentComponent())
        parent->removeComponentListener (this);
}

int ZibroSplash::badgeForWrapper (juce::AudioProcessor::WrapperType type)
{
    if (type == juce::AudioProcessor::wrapperType_VST3)
        return vst3;
    // An undefined wrapper type is taken to mean CLAP; the remaining types, standalone among them,
    // get no badge.
    if (type == juce::AudioProcessor::wrapperType_Undefined)
        return clap;
    return none;
}

ZibroSplash* ZibroSplash::show (juce::Component& parent, int badge)
{
    auto* splash = new ZibroSplash (badge);
    splash->startTimer (holdMs);
    parent.addAndMakeVisible (splash);
    parent.addComponentListener (splash);
    splash->setBounds (parent.getLocalBounds());
    return splash;
}

void ZibroSplash::dismiss()
{
    stopTimer();
    if (auto* parent = getParentComponent())
    {
        parent->removeComponentListener (this);
        parent->removeChildComponent (this);
    }
    // The object is gone after this, so neither dismiss() nor its callers may touch a member
    // afterwards.
    delete this;
}

void ZibroSplash::componentBeingDeleted (juce::Component& parent)
{
    // JUCE calls this before the dying parent drops its children, so the parent pointer still
    // matches and dismiss() can detach as usual.
    if (&parent == getParentComponent())
        dismiss();
}

void ZibroSplash::mouseDown (const juce::MouseEvent&)
{
    dismiss();
}

void ZibroSplash::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

void ZibroSplash::timerCallback()
{
    // The first callback only switches the same timer to the fade rate; opacity starts to drop one
    // tick later.
    if (! fading)
    {
        fading = true;
        startTimerHz (fadeHz);
        return;
    }
    opacity -= fadeStep;
    if (opacity > 0.0f)
    {
        repaint();
        return;
    }
    dismiss();
}

juce::Colour ZibroSplash::tintPixel (juce::Colour c, juce::Colour target)
{
    if (c.getAlpha() == 0)
        return juce::Colours::transparentBlack;
    const float b = c.getBrightness(), s = c.getSaturation();
    // m is how strongly a pixel is recoloured: 0 up to brightness 0.14, so dark parts keep their
    // colour, and 1 from 0.50 up. At brightness 0.32 it is 0.5, and the pixel moves 0.43 of the
    // way to the new colour.
    const float m = juce::jlimit (0.0f, 1.0f, (b - 0.14f) / 0.36f);
    const float sat = juce::jlimit (0.0f, 1.0f, 1.15f * target.getSaturation() + 0.08f * s);
    const float bri = juce::jlimit (0.0f, 1.0f, (0.34f * b + 0.78f) * target.getBrightness());
    const auto n = juce::Colour::fromHSV (target.getHue(), sat, bri, c.getFloatAlpha());
    return c.interpolatedWith (n, 0.86f * m);
}

void ZibroSplash::paint (juce::Graphics& g)
{
    // Reaches the images only: a later setColour replaces it, so the text colours multiply opacity
    // in themselves.
    g.setOpacity (opacity);
    const float iw = (float) logo.getWidth(), ih = (float) logo.getHeight();
    if (iw <= 0.0f || ih <= 0.0f)
        return;
    const float W = (float) getWidth(), H = (float) getHeight();
    // Fits the logo into the full width and two thirds of the height. A 512 x 512 logo in 900 x
    // 600 is scaled by 0.78125 to 400 x 400 and lands at (250, 100).
    const float scale = juce::jmin (W / iw, (2.0f / 3.0f * H) / ih);
    const float dw = iw * scale, dh = ih * scale;
    const float dx = (W - dw) / 2.0f, dy = (H - dh) / 2.0f;

    const auto target = ColorPalette::surfaceActive;
    // Recolouring visits every pixel, so the result is kept until the theme colour changes, not
    // redone on each fade tick.
    if (logo.isValid() && (! tintedLogo.isValid() || tintColour != target))
    {
        tintedLogo = juce::Image (juce::Image::ARGB, logo.getWidth(), logo.getHeight(), true);
        const juce::Image::BitmapData src (logo, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData dst (tintedLogo, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < logo.getHeight(); ++y)
            for (int x = 0; x < logo.getWidth(); ++x)
                dst.setPixelColour (x, y, tintPixel (src.getPixelColour (x, y), target));
        tintColour = target;
    }
    const auto& drawn = tintedLogo.isValid() ? tintedLogo : logo;
    g.drawImage (drawn, (int) dx, (int) dy, (int) dw, (int) dh, 0, 0, drawn.getWidth(), drawn.getHeight());

    const float by = dy + dh + 8.0f;
    if (badge == clap && zodaLogo.isValid())
    {
        // 68 is the width of the whole badge: a 24 pixel image, a gap of 6 and 38 for the text,
        // centred as one group.
        const float bx = (W - 68.0f) * 0.5f;
        g.drawImage (zodaLogo, (int) bx, (int) by, 24, 24, 0, 0, zodaLogo.getWidth(), zodaLogo.getHeight());
        g.setColour (ColorPalette::textInfoBlue.withAlpha (opacity));
        g.setFont (13.0f);
        g.drawText ("ZODA", (int) (bx + 30.0f), (int) by, 38, 24, juce::Justification::centredLeft, true);
    }
    else if (badge == vst3)
    {
        g.setColour (ColorPalette::textInfoBlue.withAlpha (opacity));
        g.setFont (13.0f);
        g.drawText ("VST3", juce::Rectangle<float> (0.0f, by, W, 20.0f), juce::Justification::centredTop, false);
    }
    g.setColour (ColorPalette::textMuted.withAlpha (0.6f * opacity));
    g.setFont (11.0f);
    g.drawText ("Made with JUCE",
                juce::Rectangle<int> (8, 8, juce::jmax (0, getWidth() - 16), juce::jmax (0, getHeight() - 16)),
                juce::Justification::bottomRight, false);
}
