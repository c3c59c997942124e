/*
 * Shows and edits the master volume and draws a stereo level meter, polling the processor for
 * outside changes. Slider moves go out through volumeChanged; the timer brings the processor's
 * value back without notification, so the two directions do not feed each other. The same tick
 * smooths the master peaks into the levels that paint draws. Layout and painting work from the
 * same width constants and have to agree on them.
 */
#include "editor/MasterOutputStrip.h"

#include "processor/BlockRenderContext.h"
#include "processor/ProcessorFacets.h"
#include "editor/EditorTracksAndTimeline.h"
#include "processor/UserSettings.h"
#include "theme/ColorPalette.h"

#include <cmath>

SonvaleEditor::MasterOutputStrip::MasterOutputStrip (ProcessorFacets& p, Clock c)
    : processor (p), clock (std::move (c))
{
    if (! clock)
        clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    volumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    volumeSlider.setRange (0.0, 1.0, 0.01);
    volumeSlider.setSkewFactor (1.7032);
    // Set without notification, so that creating the strip does not write the volume back to the
    // processor.
    volumeSlider.setValue (masterVolume(), juce::dontSendNotification);
    volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    volumeSlider.formatter = KnobFormatters::decibels();
    volumeSlider.setDefaultValue (0.8);
    volumeSlider.setColour (juce::Slider::trackColourId, ColorPalette::accentBlue.withAlpha (0.4f));
    volumeSlider.setColour (juce::Slider::thumbColourId, ColorPalette::accentBlue);
    volumeSlider.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
    volumeSlider.onValueChange = [this] { volumeChanged(); };
    addAndMakeVisible (volumeSlider);

    startTimer (16);
}

SonvaleEditor::MasterOutputStrip::~MasterOutputStrip()
{
    stopTimer();
}

float SonvaleEditor::MasterOutputStrip::masterVolume() const
{
    return processor.getRenderContext().getMasterVolumeTarget();
}

bool SonvaleEditor::MasterOutputStrip::metersShown() const
{
    return processor.getUserSettings().getUserPreferences().getTrackMetersEnabled();
}

juce::String SonvaleEditor::MasterOutputStrip::formatReadout (float volume)
{
    juce::String text;
    // The test for a positive volume keeps zero out of the logarithm. A volume of 0.5 gives -6.02
    // and reads "-6.0 dB".
    const double db = volume > 0.0f ? 20.0 * std::log10 ((double) volume) : -1000.0;
    if (volume <= 0.0001f || db <= -99.0)
        text = "-inf";
    else if (std::abs (db) < 0.05)
        text = "0.0";
    else
        text = juce::String (db, 1);
    return text + " dB";
}

int SonvaleEditor::MasterOutputStrip::quantise (float level) noexcept
{
    // Written as a negation because every ordered comparison with NaN is false; testing level < 0
    // would let NaN reach the int conversion, which is undefined for it.
    if (! (level >= 0.0f)) // below 0, and NaN
        return 0;
    if (level > 1.0f)
        return meterSteps;
    return (int) (level * (float) meterSteps);
}

void SonvaleEditor::MasterOutputStrip::volumeChanged()
{
    const float v = juce::jlimit (0.0f, 1.0f, (float) volumeSlider.getValue());
    // Writes the target, sets the host parameter under the echo guard and
    // marks the state dirty; a repeat within 1e-6 does nothing.
    processor.getRenderContext().setMasterVolume (v);
    repaint();
}

void SonvaleEditor::MasterOutputStrip::resized()
{
    const auto b = getLocalBounds();
    // The label takes its width first, then the readout and meters, and the slider gets what
    // remains. With meters at 220 pixels wide that is 220 - 42 - 72 = 106; in a narrow strip the
    // slider shrinks to 0 first.
    const int label = juce::jmin (b.getWidth(), labelWidth);
    const int reserved = metersShown() ? reservedWithMeters : reservedWithoutMeters;
    const int rest = b.getWidth() - label;
    volumeSlider.setBounds (b.getX() + label, b.getY() + 3, juce::jmax (0, rest - juce::jmin (rest, reserved)),
                            juce::jmax (0, b.getHeight() - 6));
}

void SonvaleEditor::MasterOutputStrip::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    auto tracks = EditorTracks (processor);
    // Setting the selection has side effects, so it is skipped when the master is already
    // selected; onClick still runs.
    if (tracks.getSelectedTrackId() != -1)
        tracks.setSelectedTrackId (-1); // marks the state dirty and tells the host
    if (onClick)
        onClick();
}

void SonvaleEditor::MasterOutputStrip::timerCallback()
{
    const bool shown = metersShown();
    // The preference is polled here. On a flip the levels restart from zero, and -1, which
    // quantise cannot return, makes the next metered tick repaint.
    if (shown != metersShownLast)
    {
        metersShownLast = shown;
        clipped = false;
        lastBarPixels = { -1, -1 };
        smoothedLeft = smoothedRight = peakHoldLeft = peakHoldRight = 0.0f;
        resized();
        repaint();
    }

    const float volume = masterVolume();
    // The tolerance is half the slider's 0.01 step: a target of 0.503 shown as 0.50 is left alone
    // instead of being set again on every tick.
    if (std::abs (volumeSlider.getValue() - (double) volume) > 0.005)
        volumeSlider.setValue (volume, juce::dontSendNotification); // changed by the host or a command

    if (! shown)
        return;

    const double now = clock();
    // The first tick has no earlier time and uses a step of 0, which leaves the levels unchanged.
    // The limit below also absorbs a clock that runs backwards and a long pause, such as the time
    // the meters were hidden.
    double dt = lastLevelTimeMs > 0.0 ? (now - lastLevelTimeMs) * 0.001 : 0.0;
    dt = juce::jlimit (0.0, maxStepSeconds, dt);
    lastLevelTimeMs = now;

    const auto& master = processor.getRenderContext().getOutputMeters().getMasterMeasurements();
    // Exponential factors make the motion depend on elapsed time, not on the tick rate. For 16 ms,
    // attack is about 0.274, so a peak of 1 lifts a bar from 0 to 0.274, step 18 of 68.
    const float attack = (float) (1.0 - std::exp (-dt / attackSeconds));
    const float release = (float) std::exp (-dt / releaseSeconds);
    const float hold = (float) std::exp (-dt / holdSeconds);
    auto follow = [&] (float peak, float& smoothed, float& peakHold) {
        if (peak >= smoothed)
            smoothed += (peak - smoothed) * attack;
        else
            smoothed = peak + (smoothed - peak) * release;
        // The hold follows the smoothed level, not the raw peak, so the clip mark appears once the
        // smoothed level reaches 1 and goes when the hold decays below it.
        if (smoothed > peakHold)
            peakHold = smoothed;
        else
            peakHold *= hold;
    };
    follow (master.peakL.load (std::memory_order_relaxed), smoothedLeft, peakHoldLeft);
    follow (master.peakR.load (std::memory_order_relaxed), smoothedRight, peakHoldRight);

    const bool wasClipped = clipped;
    clipped = peakHoldLeft >= 1.0f || peakHoldRight >= 1.0f;

    const std::array<int, 2> bars { quantise (smoothedLeft), quantise (smoothedRight) };
    if (bars == lastBarPixels && clipped == wasClipped)
        return;
    lastBarPixels = bars;
    const auto b = getLocalBounds();
    lastMeterRepaintArea = { b.getRight() - meterWidth, b.getY(), meterWidth, b.getHeight() };
    ++meterRepaints;
    repaint (lastMeterRepaintArea);
}

void SonvaleEditor::MasterOutputStrip::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float w = b.getWidth(), h = b.getHeight();
    const float label = juce::jmin (w, (float) labelWidth);
    const float rest = w - label;
    const bool shown = metersShown();
    const float reserved = (float) (shown ? reservedWithMeters : reservedWithoutMeters);

    ColorPalette::paintGlassPanel (g, b, 0.0f);
    if (EditorTracks (processor).getSelectedTrackId() == -1)
    {
        g.setColour (ColorPalette::accentBlue.withAlpha (0.15f));
        g.fillRect (b);
    }
    g.setColour (ColorPalette::glassBorder);
    g.drawHorizontalLine ((int) h - 1, 0.0f, w);

    g.setColour (ColorPalette::textPrimary);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (TRANS ("Master"), juce::Rectangle<float> (b.getX(), b.getY(), label, h), juce::Justification::centred, true);

    // Mirrors the sums in resized, so the readout starts where the slider ends: at 220 pixels
    // wide, both give x = 148.
    const float valueWidth = juce::jmin (rest, reserved);
    const float readout = juce::jmin (rest, (float) readoutWidth);
    const juce::Rectangle<float> readoutBox (b.getX() + w - valueWidth, b.getY(), readout, h);
    g.setColour (ColorPalette::textQuaternary);
    g.setFont (juce::Font (9.0f));
    g.drawText (formatReadout (masterVolume()), readoutBox, juce::Justification::centred, true);

    if (! shown)
        return;
    const float barX = readoutBox.getX() + readout + 3.0f;
    // With full room this is 72 - 38 - 6 = 28 pixels, ending 3 before the right edge and so inside
    // the area the timer repaints.
    const float barW = valueWidth - readout - 6.0f;
    const float barH = (h - 6.0f) / 2.0f;
    if (barW <= 0.0f)
        return;
    auto bar = [&] (float y, float level) {
        g.setColour (juce::Colour::fromRGB (30, 30, 35));
        g.fillRoundedRectangle (barX, y, barW, barH, 1.5f);
        // NaN is replaced first because jlimit's comparisons would pass it through.
        const float l = juce::jlimit (0.0f, 1.0f, std::isnan (level) ? 0.0f : level);
        // The level colours the whole bar, so 0.75 is orange from end to end.
        g.setColour (l > 0.9f ? ColorPalette::accentRed : l > 0.7f ? ColorPalette::accentOrange : ColorPalette::accentGreen);
        if (l > 0.01f)
            g.fillRoundedRectangle (barX, y, l * barW, barH, 1.5f);
    };
    bar (3.0f, smoothedLeft);
    bar (3.0f + barH + 2.0f, smoothedRight);
    if (clipped)
    {
        g.setColour (ColorPalette::accentRed);
        g.fillRoundedRectangle (barX + barW - 3.0f, 3.0f, 3.0f, h - 6.0f, 1.5f);
    }
}
