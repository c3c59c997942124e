/*
 * Shows one track's volume and output levels. stepMeter() collects the peaks, smooths them,
 * decides on the clip overlay and asks for a repaint only if the picture would differ; paint()
 * then draws from the stored levels and reads the volume afresh. The fields drawnLeft, drawnRight
 * and clipHoldShown record the last decision and are what the next step compares against. The
 * track is found by id, since its position in the list selects the meter and may change.
 */
#include "sidebar/TrackMeterStrip.h"

#include "playback/OutputMeters.h"
#include "processor/BlockRenderContext.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "processor/UserSettings.h"
#include "ui/UiFont.h"

#include <algorithm>
#include <cmath>

namespace
{
bool trackMetersOn (const ProcessorFacets& p)
{
    return p.getUserSettings().getUserPreferences().getTrackMetersEnabled();
}
} // namespace

TrackMeterStrip::TrackMeterStrip (ProcessorFacets& p) : processor (p)
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
}

float TrackMeterStrip::volumeToPosition (float volume) noexcept
{
    // The inverse of positionToVolume(): volume 0.5 sits at about 0.67 of the bar, and position
    // 0.5 stands for a volume of about 0.31.
    return std::pow (juce::jlimit (0.0f, 1.0f, volume), 1.0f / volumeExponent);
}

float TrackMeterStrip::positionToVolume (float position) noexcept
{
    return std::pow (juce::jlimit (0.0f, 1.0f, position), volumeExponent);
}

float TrackMeterStrip::levelFraction (float level) noexcept
{
    // Written as a negated comparison so that NaN fails it as well; it also keeps zero away from
    // the logarithm.
    if (! (level > 0.000001f)) // NaN too
        return 0.0f;
    // Level 0.1 is -20 dB, so the fraction is 40 / 60, about 0.67. Levels of 0.001 and below end
    // at 0.
    const float f = (20.0f * std::log10 (level) + 60.0f) / 60.0f;
    return juce::jlimit (0.0f, 1.0f, f);
}

int TrackMeterStrip::findTrackPosition()
{
    const auto& tracks = processor.getTrackList().getTracks();
    const int count = std::min (processor.getTrackList().getNumTracks(), (int) tracks.size());
    // The remembered position is checked against the id before use, so the search by id runs only
    // after the list changed or the strip got another track.
    if (positionHint < 0 || positionHint >= count || tracks[(std::size_t) positionHint].id != trackId)
        positionHint = processor.getTrackList().trackIndexForId (trackId);
    return positionHint;
}

void TrackMeterStrip::stepMeter (double nowMs)
{
    const bool on = trackMetersOn (processor);
    if (on != metersEnabled)
    {
        // A switch in either direction starts from empty bars, so no old level flashes up when the
        // meters return.
        metersEnabled = on;
        levelLeft = levelRight = 0.0f;
        drawnLeft = drawnRight = -1;
        repaint();
    }
    if (! on)
        return;

    float peakL = 0.0f, peakR = 0.0f;
    int clips = 0;
    const int position = findTrackPosition();
    if (position >= 0 && position < Playback::OutputMeters::maxTracks)
    {
        auto& meter = processor.getRenderContext().getOutputMeters().getTrackMeter (position);
        // The exchange empties the held maximum, so each step sees only the peaks since the
        // previous one. A second reader of these two fields would take peaks away from the strip.
        peakL = meter.displayHeldL.exchange (0.0f);
        peakR = meter.displayHeldR.exchange (0.0f);
        clips = meter.clippedSamples.load();
    }

    if (clips != clipCount || peakL >= 1.0f || peakR >= 1.0f)
    {
        clipCount = clips;
        // Real bar lengths are never negative, so -1 makes the comparison at the end fail and the
        // repaint happen.
        drawnLeft = drawnRight = -1;
        clipHoldUntilMs = nowMs + clipHoldMs;
    }

    double dt = lastTickMs > 0.0 ? (nowMs - lastTickMs) / 1000.0 : 0.0;
    lastTickMs = nowMs;
    // The first step has no earlier time and gets 0, which leaves the levels as they are. The cap
    // of 0.5 s limits the jump after a pause, such as a spell with the meters off.
    dt = juce::jlimit (0.0, 0.5, dt);

    // Time constants of 50 ms up and 600 ms down, computed from real elapsed time so the speed
    // does not depend on the tick rate. At 16 ms a bar rises by about 27% of the gap, and falling
    // it keeps about 97% of it.
    const float attack = (float) (1.0 - std::exp (-dt / 0.05));
    const float release = (float) std::exp (-dt / 0.6);
    const auto follow = [attack, release] (float& level, float peak) {
        level = peak >= level ? level + (peak - level) * attack : peak + (level - peak) * release;
    };
    follow (levelLeft, peakL);
    follow (levelRight, peakR);

    const auto width = (float) getWidth();
    // The factor 2 counts half pixels, so changes too small to see cause no repaint.
    const int lengthLeft = (int) (2.0f * levelFraction (levelLeft) * width);
    const int lengthRight = (int) (2.0f * levelFraction (levelRight) * width);
    const bool overlay = nowMs < clipHoldUntilMs;
    if (overlay == clipHoldShown && lengthLeft == drawnLeft && lengthRight == drawnRight)
        return;
    clipHoldShown = overlay;
    drawnLeft = lengthLeft;
    drawnRight = lengthRight;
    repaint();
}

void TrackMeterStrip::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;

    const float p = volumeToPosition (processor.getTrackSettings().getTrackVolume (trackId));
    const int kw = std::max (2, (int) (3.0f * verticalZoom));
    // The travel is the width less the knob, which keeps the knob inside at both ends: w = 100 and
    // kw = 3 put volume 0.5 at pixel 64.
    const int kx = (int) ((float) (w - kw) * p);
    const auto knobColour = trackColour.interpolatedWith (juce::Colours::white, 0.65f).withAlpha (0.92f);
    const auto paintKnob = [&] {
        g.setColour (knobColour);
        g.fillRoundedRectangle (juce::Rectangle<int> (kx, 0, kw, h).toFloat(), 1.5f);
    };

    if (! trackMetersOn (processor))
    {
        // Centres a bar 6 or 7 pixels high: h = 16 gives t = 5 and bh = 6, and h = 17 gives t = 5
        // and bh = 7.
        const int t = std::max (0, (h - 6) / 2);
        const int bh = std::max (4, h - 2 * t);
        g.setColour (juce::Colour (0x40000000));
        g.fillRoundedRectangle (juce::Rectangle<int> (0, t, w, bh).toFloat(), 2.0f);
        if (p > 0.0f)
        {
            g.setColour (trackColour.withAlpha (0.45f));
            g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, (float) t, (float) w * p, (float) bh), 2.0f);
        }
        paintKnob();
        return;
    }

    // Two equal bars with one free pixel between them: at h = 13 they are 6 high and start at 0
    // and 7.
    const int th = (h - 1) / 2;
    const auto paintBar = [&] (int y, float level) {
        g.setColour (juce::Colour (0x40000000));
        g.fillRoundedRectangle (juce::Rectangle<int> (0, y, w, th).toFloat(), 2.0f);
        const float f = levelFraction (level);
        if (level > 0.000001f && f > 0.002f)
        {
            g.setColour (trackColour.withAlpha (0.75f));
            g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, (float) y, (float) w * f, (float) th), 2.0f);
        }
    };
    paintBar (0, levelLeft);
    paintBar (th + 1, levelRight);
    paintKnob();

    // Drawn last, over the bars and the knob, which still show faintly through it.
    if (clipHoldShown)
    {
        g.setColour (juce::Colour (0xffff3b30).withAlpha (0.78f));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.0f);
        g.setColour (juce::Colours::white.withAlpha (0.96f));
        g.setFont (ui::font (juce::jlimit (8.0f, 11.0f, 9.0f * verticalZoom), true));
        g.drawFittedText (TRANS ("PEAKING"), getLocalBounds(), juce::Justification::centred, 1);
    }
}
