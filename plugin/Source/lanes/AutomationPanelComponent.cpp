/*
 * Shows one automation lane at a time and lets the user edit its points with the mouse. The menu
 * choice is copied into currentLane, and getActiveLane uses that to fetch the live lane from the
 * automation store for painting, hit testing and editing alike. A left press opens an edit and
 * starts a drag, drag moves change the point in place, and the release publishes the result.
 * Horizontal pixels turn into beats through scrollX and pixelsPerBeat, and vertical ones into
 * values from 0 at the bottom of the lane area to 1 at its top.
 */
#include "lanes/AutomationPanelComponent.h"
#include "lanes/LaneEditSteps.h"

#include "effects/EffectChain.h"
#include "model/Track.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/TrackEffectChains.h"
#include "lanes/LaneTracksAndTimeline.h"
#include "processor/VocalTracks.h"
#include "theme/ColorPalette.h"
#include "vocal/ExpressionCurves.h"
#include "vocal/VocalCurveStores.h"
#include "vocal/pipelines/DiffSingerSidecar.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace
{
// The defaults suit lanes that belong to no effect slot: effectIndex -1 and an empty name.
Automation::LaneId makeLane (int type, int subParam, int trackId, int effectIndex = -1, juce::String name = {})
{
    Automation::LaneId id;
    id.type = type;
    id.subParam = subParam;
    id.trackId = trackId;
    id.effectIndex = effectIndex;
    id.vst3Name = std::move (name);
    return id;
}

// A parameter without a name is shown by its index, as in "Param 3". The index must be valid, as
// it is not checked here.
juce::String parameterText (juce::AudioPluginInstance& plugin, int k)
{
    auto name = plugin.getParameters()[k]->getName (64);
    return name.isEmpty() ? "Param " + juce::String (k) : name;
}
} // namespace

AutomationPanelComponent::AutomationPanelComponent (ProcessorFacets& p) : processor (p)
{
    laneSelector.setColour (juce::ComboBox::backgroundColourId, ColorPalette::bgDeep);
    laneSelector.setColour (juce::ComboBox::textColourId, ColorPalette::textSecondary);
    laneSelector.setColour (juce::ComboBox::outlineColourId, ColorPalette::glassBorder);
    // ComboBox keeps id 0 for nothing chosen, so entry i of laneItems has id i + 1; the range test
    // also covers the case of no choice.
    laneSelector.onChange = [this] {
        const int index = laneSelector.getSelectedId() - 1;
        if (index >= 0 && index < (int) laneItems.size())
        {
            currentLane = laneItems[(std::size_t) index];
            repaint();
        }
    };
    addAndMakeVisible (laneSelector);
    // Filled directly and not through populateLaneSelector, which also adds an entry to calls.
    fillLaneSelector();
    // The window bounds and the pointer move are held as replaceable functions, and dragTo copes
    // with either one being empty.
    windowScreenBounds = [this]() -> juce::Rectangle<int> {
        if (auto* top = getTopLevelComponent())
            return top->getScreenBounds();
        return {};
    };
    moveMouseTo = [] (juce::Point<float> screen) { juce::Desktop::setMousePosition (screen.roundToInt()); };
}

AutomationPanelComponent::~AutomationPanelComponent() = default;

void AutomationPanelComponent::populateLaneSelector()
{
    calls.push_back ("populateLaneSelector");
    fillLaneSelector();
}

void AutomationPanelComponent::fillLaneSelector()
{
    // Menu and laneItems are cleared and refilled together, because an item's id is its position
    // in laneItems. Notifications stay off so that onChange does not run in between.
    laneSelector.clear (juce::dontSendNotification);
    laneItems.clear();
    const int t = currentTrackId;
    // The id is the size after the push, so the first lane gets id 1, as onChange expects.
    const auto add = [&] (const juce::String& text, Automation::LaneId lane) {
        laneItems.push_back (std::move (lane));
        laneSelector.addItem (text, (int) laneItems.size());
    };
    add ("Volume", makeLane (0, 0, t));
    add ("Pan", makeLane (1, 0, t));
    laneSelector.addSeparator();
    // For these lanes subParam is the controller number itself.
    for (const auto& [text, cc] : { std::pair { "Mod Wheel (CC1)", 1 }, std::pair { "Expression (CC11)", 11 },
                                    std::pair { "Sustain (CC64)", 64 }, std::pair { "Cutoff (CC74)", 74 },
                                    std::pair { "Resonance (CC71)", 71 } })
        add (text, makeLane (2, cc, t));

    const auto settings = LaneTracks (processor);
    if (t >= 0 && t < settings.getNumTracks())
    {
        const int index = juce::jmax (0, settings.trackIndexForId (t));
        const auto& track = settings.getTracks()[(std::size_t) index];
        if (track.synthType == Sonvale::SynthType::DiffSinger)
        {
            laneSelector.addSeparator();
            // Parameter 8 is listed ahead of 7. subParam carries the parameter's number, not its
            // place in the menu.
            for (int p : { 0, 1, 2, 3, 4, 5, 6, 8, 7 })
                add (juce::String ("DS ") + ExpressionCurves::getParamInfo (p).name, makeLane (4, p, t));
            if (auto* client = processor.getVocalTracks().getDiffSingerClient())
            {
                const auto voices = client->getInstalledVoices();
                const auto wanted = processor.getVocalTracks().getTrackDiffSingerVoice (t);
                // The track's voice is matched by the voice's name or by the last part of its
                // path; the first voice that fits is used.
                const auto voice = std::find_if (voices.begin(), voices.end(), [&] (const auto& v) {
                    return v.name == wanted || juce::File (v.path).getFileName() == wanted;
                });
                if (voice != voices.end() && voice->speakers.size() > 1)
                {
                    const auto capabilities = client->getModelCapabilities();
                    for (int i = 0; i < voice->speakers.size(); ++i)
                    {
                        const auto& speaker = voice->speakers[i];
                        const auto named = capabilities.speakerDisplayNames.find (speaker);
                        const bool hasName = named != capabilities.speakerDisplayNames.end() && named->second.isNotEmpty();
                        // Speaker lanes count from subParam 1000, which keeps them apart from the
                        // expression parameters 0 to 8: the third speaker is 1002. The speaker's
                        // own id is shown when no display name is known.
                        add ("DS Spkr: " + (hasName ? named->second : speaker), makeLane (4, 1000 + i, t));
                    }
                }
            }
        }
        else if (track.synthType == Sonvale::SynthType::Utau)
        {
            laneSelector.addSeparator();
            for (int p : { 0, 1, 7 })
                add (juce::String ("UTAU ") + ExpressionCurves::getParamInfo (p).name, makeLane (5, p, t));
        }

        if (auto* instrument = processor.getPluginHosting().getVST3Instrument (t);
            instrument != nullptr && ! instrument->getParameters().isEmpty())
        {
            laneSelector.addSeparator();
            const auto owner = instrument->getName().isEmpty() ? juce::String ("VST3") : instrument->getName();
            for (int k = 0; k < instrument->getParameters().size(); ++k)
            {
                const auto text = owner + ": " + parameterText (*instrument, k);
                // effectIndex -1 marks the track's instrument; effect slots below use their own
                // index with the same type 6. The full menu text is stored as the lane's name and
                // so is part of its identity.
                add (text, makeLane (6, k, t, -1, text));
            }
        }

        if (auto* chain = processor.getTrackEffectChains().getEffectChain (t))
        {
            for (int s = 0;; ++s)
            {
                // One slot at a time under the chain's lock.
                ChainEffect* effect = nullptr;
                {
                    const juce::SpinLock::ScopedLockType held (chain->lock);
                    // The end of the chain is tested afresh under the lock for each slot; the
                    // break leaves the slot loop and frees the lock on the way out.
                    if (s >= (int) chain->effects.size())
                        break;
                    effect = chain->getChainEffect (s);
                }
                // Slots without a hosted plugin, or whose plugin has no parameters, add nothing
                // but still count in s: a plugin in the third slot is shown as FX3 and stored with
                // effectIndex 2, whatever comes before it.
                if (effect == nullptr || effect->kind != ChainEffect::Type::hostedPlugin || effect->hosted == nullptr
                    || effect->hosted->getParameters().isEmpty())
                    continue;
                laneSelector.addSeparator();
                const auto owner = "FX" + juce::String (s + 1) + " " + effect->getDisplayName();
                for (int k = 0; k < effect->hosted->getParameters().size(); ++k)
                {
                    const auto text = owner + ": " + parameterText (*effect->hosted, k);
                    add (text, makeLane (6, k, t, s, text));
                }
            }
        }
    }
    laneSelector.addSeparator();
    // Tempo belongs to no track, hence track id -1.
    add ("Tempo", makeLane (3, 0, -1));
    // The silent selection below does not run onChange, so currentLane is set by hand. Each refill
    // therefore goes back to the first entry, Volume.
    currentLane = laneItems.front();
    laneSelector.setSelectedId (1, juce::dontSendNotification);
}

Automation::AutomationLane& AutomationPanelComponent::getActiveLane()
{
    // Existing lanes are searched first, so that only a newly made one marks the state dirty.
    // Painting and hit testing come through here too, so merely showing a lane can create it.
    auto& store = processor.getRecording().getAutomationStore();
    for (auto& lane : store.lanes)
        if (lane.laneId.sameLaneAs (currentLane))
            return lane;
    auto& created = store.getLane (currentLane);
    // A new lane reaches the render through a new published copy.
    LaneEditSteps (processor).markStateDirty();
    return created;
}

NoteEdit AutomationPanelComponent::beginEdit() { return LaneEditSteps (processor).beginEdit ({}); }

// Publishes a finished change. Tempo points take effect through the tempo map, so that lane goes
// through the sync; the others need only a new render copy.
void AutomationPanelComponent::markDirty()
{
    if (currentLane.type == 3)
        LaneTimeline (processor).syncAutomationTempoToTempoMap (true);
    else
        LaneEditSteps (processor).markStateDirty();
}

juce::Colour AutomationPanelComponent::laneColourFor (int type)
{
    switch (type)
    {
        case 0: return ColorPalette::accentGreen;
        case 1: return ColorPalette::accentCyan;
        case 2: return ColorPalette::accentBlue;
        case 3: return ColorPalette::accentOrange;
        case 4: return ColorPalette::accentPurple;
        case 5: return ColorPalette::accentPink;
        case 6: return ColorPalette::accentYellow;
        default: return ColorPalette::accentBlue;
    }
}

// The part below the header. In a component lower than the header the height is 0 and not
// negative, and pressAt then refuses.
juce::Rectangle<int> AutomationPanelComponent::getLaneArea() const
{
    return { 0, headerHeight, getWidth(), juce::jmax (0, getHeight() - headerHeight) };
}

void AutomationPanelComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int margin = juce::jmin (w, 4);
    // The selector is 160 pixels wide at most, less its margins: a width of 400 gives x 6 and
    // width 156. The outer jmax calls keep a tiny panel from producing negative sizes.
    laneSelector.setBounds (margin + 2, 2, juce::jmax (0, juce::jmin (w - margin, 160) - 4),
                            juce::jmax (0, juce::jmin (h, headerHeight) - 4));
}

void AutomationPanelComponent::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (ColorPalette::bgDeepTop, 0.0f, 0.0f, ColorPalette::bgDeep, 0.0f,
                                             (float) getHeight(), false));
    g.fillAll();
    g.setColour (ColorPalette::glassTopShine);
    g.drawHorizontalLine (0, 0.0f, (float) getWidth());
    paintLane (g);
}

void AutomationPanelComponent::paintGrid (juce::Graphics& g)
{
    const auto area = getLaneArea();
    const float T = (float) area.getY(), L = (float) area.getHeight(), W = (float) getWidth();
    g.setColour (ColorPalette::glassBorder.withAlpha (0.3f));
    // Grid lines at a quarter, half and three quarters of the range. y grows downwards, so 1 - f
    // turns a value into its distance from the top.
    for (float f : { 0.25f, 0.5f, 0.75f })
        g.drawHorizontalLine ((int) (T + L * (1.0f - f)), 0.0f, W);
    g.setColour (ColorPalette::glassBorder.withAlpha (0.5f));
    g.drawHorizontalLine ((int) T, 0.0f, W);
    g.drawHorizontalLine ((int) (T + L - 1.0f), 0.0f, W);
}

void AutomationPanelComponent::paintInferredExpressionBackground (juce::Graphics& g)
{
    // subParam indexes each phrase's arrays below, so the speaker lanes from 1000 upwards have to
    // stop here.
    if (currentLane.type != 4 || currentLane.subParam < 0 || currentLane.subParam > 8)
        return;
    const auto phrases = processor.getVocalTracks().getExpressionCurveStore().copyPhrases();
    const double bpm = LaneTimeline (processor).getPreviewBpm();
    if (bpm <= 0.0)
        return;
    const auto& info = ExpressionCurves::getParamInfo (currentLane.subParam);
    const float range = info.maxValue - info.minValue;
    // The range divides each value below, so a parameter without a span is not drawn.
    if (range <= 0.0f)
        return;
    const auto area = getLaneArea();
    const float T = (float) area.getY(), L = (float) area.getHeight(), width = (float) getWidth();
    const double secondsPerBeat = 60.0 / bpm;
    for (const auto& phrase : phrases)
    {
        const auto& inferred = phrase.inferred[(std::size_t) currentLane.subParam];
        const auto& user = phrase.user[(std::size_t) currentLane.subParam];
        const int n = (int) inferred.size();
        if (n <= 1 || phrase.sampleRate <= 0)
            continue;
        const double secondsPerFrame = (double) phrase.hopSize / (double) phrase.sampleRate;
        const double pixelsPerFrame = secondsPerFrame / secondsPerBeat * pixelsPerBeat;
        // Steps over frames that would share a pixel. With a hop of 512 at 44100 Hz, 120 bpm and
        // 10 pixels per beat, a frame is about 0.23 pixel wide, so each 4th frame is used. The
        // fixed 999 avoids dividing by a width at or near 0.
        const int step = pixelsPerFrame < 0.001 ? 999 : juce::jmax (1, (int) (1.0 / pixelsPerFrame));
        juce::Path stroke, fill;
        bool drawn = false;
        for (int i = 0; i < n; i += step)
        {
            // Frames are timed in seconds and the view in beats, and the one preview tempo
            // converts them: at 120 bpm a beat lasts 0.5 s, so a frame at 2 s lies at beat 4.
            const double time = phrase.offsetSec + i * secondsPerFrame;
            const float x = (float) (time / secondsPerBeat * pixelsPerBeat) - (float) scrollX;
            if (x < -5.0f || x > width + 5.0f)
                continue;
            // A user value replaces the inferred one frame by frame. NaN marks a frame without a
            // user value, and the user curve may be shorter than the inferred one.
            const bool hasUser = i < (int) user.size() && ! std::isnan (user[(std::size_t) i]);
            const float value = hasUser ? user[(std::size_t) i] : inferred[(std::size_t) i];
            const float y = T + L * (1.0f - (value - info.minValue) / range);
            if (! drawn)
            {
                stroke.startNewSubPath (x, y);
                // The fill begins on the bottom edge under the first visible frame, while the
                // stroke begins at the value itself.
                fill.startNewSubPath (x, T + L);
                drawn = true;
            }
            else
                stroke.lineTo (x, y);
            fill.lineTo (x, y);
        }
        if (! drawn)
            continue;
        // This is the last frame the loop steps to, which need not be n - 1: with n 10 and step 4
        // it visits 0, 4 and 8, and 4 * (9 / 4) is 8 in whole numbers.
        const int lastFrame = step * ((n - 1) / step);
        const float lastX = (float) ((phrase.offsetSec + lastFrame * secondsPerFrame) / secondsPerBeat * pixelsPerBeat)
                            - (float) scrollX;
        fill.lineTo (lastX, T + L);
        fill.closeSubPath();
        g.setColour (info.colour().withAlpha (0.06f));
        g.fillPath (fill);
        if (! stroke.isEmpty())
        {
            g.setColour (info.colour().withAlpha (0.2f));
            g.strokePath (stroke, juce::PathStrokeType (1.0f));
        }
    }
}

void AutomationPanelComponent::paintLane (juce::Graphics& g)
{
    // Later drawing covers earlier, so the order is grid, inferred curve, the lane's own curve and
    // last the handles.
    paintGrid (g);
    paintInferredExpressionBackground (g);
    const auto& lane = getActiveLane();
    const auto area = getLaneArea();
    const float T = (float) area.getY(), L = (float) area.getHeight(), width = (float) getWidth();
    const auto colour = laneColourFor (currentLane.type);
    // Without points the lane is a flat line at its default value, and there are no handles to
    // draw.
    if (lane.points.empty())
    {
        g.setColour (colour.withAlpha (0.3f));
        const float y = T + L * (1.0f - lane.defaultValue);
        g.drawLine (0.0f, y, width, y, 1.0f);
        return;
    }
    // Guards the divisions below; at a scale of 0 the curve is left out.
    if (pixelsPerBeat > 0.0f)
    {
        // The visible beats: scrollX 200, width 400 and 40 pixels per beat give 5 to 15, and a
        // step of 1/40 beat then samples the curve once per pixel.
        const float from = (float) scrollX / pixelsPerBeat, to = (width + (float) scrollX) / pixelsPerBeat;
        juce::Path stroke, fill;
        bool first = true;
        float firstX = 0.0f;
        // Beats by step count, not by a float sum, which drifts far from beat 0 and can stall.
        const double step = 1.0 / (double) pixelsPerBeat;
        for (int k = 0; (double) from + k * step <= (double) to; ++k)
        {
            const auto b = (float) ((double) from + k * step);
            const float x = xForBeat (b), y = T + L * (1.0f - lane.interpolate (b));
            if (first)
            {
                stroke.startNewSubPath (x, y);
                fill.startNewSubPath (x, T + L);
                firstX = x;
                first = false;
            }
            else
                stroke.lineTo (x, y);
            fill.lineTo (x, y);
        }
        if (! first)
        {
            // Down to the bottom at the right edge, then back along the bottom to under the first
            // sample, which closes the filled area.
            fill.lineTo (to * pixelsPerBeat - (float) scrollX, T + L);
            fill.lineTo (firstX, T + L);
            fill.closeSubPath();
            g.setColour (colour.withAlpha (0.08f));
            g.fillPath (fill);
            g.setColour (colour.withAlpha (0.7f));
            g.strokePath (stroke, juce::PathStrokeType (1.5f));
        }
    }
    for (int i = 0; i < (int) lane.points.size(); ++i)
    {
        const auto& p = lane.points[(std::size_t) i];
        const float x = xForBeat (p.beat), y = T + L * (1.0f - p.value);
        // The margin is the handle's radius, so a handle that is partly in view is still drawn.
        if (x < -4.0f || x > width + 4.0f)
            continue;
        const bool held = dragging && i == draggedPoint;
        g.setColour (held ? colour : colour.withAlpha (0.9f));
        g.fillEllipse (x - 4.0f, y - 4.0f, 8.0f, 8.0f);
        g.setColour (juce::Colours::white.withAlpha (held ? 0.9f : 0.6f));
        g.drawEllipse (x - 4.0f, y - 4.0f, 8.0f, 8.0f, 1.0f);
    }
}

// Returns the index of the first point less than 8 pixels away, or -1. The handles have a radius
// of 4, so the target is twice as wide as what is drawn. 64 is 8 squared, which saves the square
// root.
int AutomationPanelComponent::hitTestPoint (juce::Point<int> position)
{
    const auto& lane = getActiveLane();
    const auto area = getLaneArea();
    const float T = (float) area.getY(), L = (float) area.getHeight();
    for (int i = 0; i < (int) lane.points.size(); ++i)
    {
        const auto& p = lane.points[(std::size_t) i];
        const float dx = (float) position.x - xForBeat (p.beat), dy = (float) position.y - (T + L * (1.0f - p.value));
        if (dx * dx + dy * dy < 64.0f)
            return i;
    }
    return -1;
}

// Sets up the two positions of a drag: virtualPosition, in component pixels, places the point, and
// the screen positions let dragTo measure steps. The cursor is hidden because the real pointer and
// the point may drift apart.
void AutomationPanelComponent::startDrag (juce::Point<int> position, juce::Point<float> screenPosition)
{
    dragging = true;
    virtualPosition = position.toFloat();
    pressScreenPosition = lastScreenPosition = screenPosition;
    relativeDrag = true;
    setMouseCursor (juce::MouseCursor::NoCursor);
}

// The right button deletes the point it hits. The left button grabs the point it hits, or adds one
// in empty space and grabs that. draggedPoint is set before startDrag, as dragTo ignores a
// negative index.
void AutomationPanelComponent::pressAt (juce::Point<int> position, juce::Point<float> screenPosition, bool rightButton)
{
    // The height test also protects the division by it further down.
    const auto area = getLaneArea();
    if (! area.contains (position) || area.getHeight() <= 0)
        return;
    const int hit = hitTestPoint (position);
    if (rightButton)
    {
        if (hit < 0)
            return;
        auto edit = beginEdit();
        getActiveLane().points.erase (getActiveLane().points.begin() + hit);
        markDirty();
        repaint();
        return;
    }
    if (hit >= 0)
    {
        // dragTo and release open no edit, so the one opened here, before anything moves, has to
        // serve the whole drag.
        auto edit = beginEdit();
        draggedPoint = hit;
        startDrag (position, screenPosition);
        return;
    }
    // The top of the area is 1 and the bottom 0: in an area that starts at y 24 and is 100 high, y
    // 49 gives 1 - 25 / 100 = 0.75.
    const float value = juce::jlimit (0.0f, 1.0f, 1.0f - (float) (position.y - area.getY()) / (float) area.getHeight());
    const float beat = ((float) scrollX + (float) position.x) / pixelsPerBeat;
    auto edit = beginEdit();
    auto& points = getActiveLane().points;
    points.push_back ({ beat, value, 0.0f, 0.0f });
    // The new point was added at the end, and sorting moves it to its place in beat order, so its
    // index has to be found again by beat.
    std::stable_sort (points.begin(), points.end(), [] (const auto& a, const auto& b) { return a.beat < b.beat; });
    draggedPoint = -1;
    for (int i = 0; i < (int) points.size(); ++i)
        if (std::abs (points[(std::size_t) i].beat - beat) <= 0.001f)
        {
            draggedPoint = i;
            break;
        }
    startDrag (position, screenPosition);
    markDirty();
    repaint();
}

// Moves the held point by the pointer's steps and not to its position, so a drag can go on after
// the pointer has been put back.
void AutomationPanelComponent::dragTo (juce::Point<float> screen)
{
    if (! dragging || draggedPoint < 0)
        return;
    // One event moves the point by 24 pixels at most on each axis, so a sudden jump of 300 counts
    // as 24.
    const juce::Point<float> d (juce::jlimit (-24.0f, 24.0f, screen.x - lastScreenPosition.x),
                                juce::jlimit (-24.0f, 24.0f, screen.y - lastScreenPosition.y));
    lastScreenPosition = screen;
    // Near the window's edge the real pointer goes back to where the drag began.
    if (const auto bounds = windowScreenBounds ? windowScreenBounds() : juce::Rectangle<int>(); ! bounds.isEmpty())
    {
        const auto b = bounds.toFloat();
        if (screen.x - b.getX() < 24.0f || b.getRight() - screen.x < 24.0f || screen.y - b.getY() < 24.0f
            || b.getBottom() - screen.y < 24.0f)
        {
            if (moveMouseTo)
                moveMouseTo (pressScreenPosition);
            // The next step is measured from where the pointer was put; otherwise the move back
            // would itself count as dragging.
            lastScreenPosition = pressScreenPosition;
        }
    }
    // The step was taken before the pointer went back, so it still counts.
    virtualPosition += d;

    auto& lane = getActiveLane();
    // The index comes from an earlier event, and the lane may have become shorter since then.
    if (draggedPoint >= (int) lane.points.size())
        return;
    const auto area = getLaneArea();
    const float beat = ((float) scrollX + virtualPosition.x) / pixelsPerBeat;
    auto& point = lane.points[(std::size_t) draggedPoint];
    point.beat = beat;
    point.value = juce::jlimit (0.0f, 1.0f,
                                1.0f - (std::round (virtualPosition.y) - (float) area.getY()) / (float) juce::jmax (1, area.getHeight()));
    std::stable_sort (lane.points.begin(), lane.points.end(), [] (const auto& a, const auto& b) { return a.beat < b.beat; });
    // The tempo map follows during the drag with false, and release repeats the sync with true.
    // Other lanes ask for their new render copy only at release.
    if (currentLane.type == 3)
        LaneTimeline (processor).syncAutomationTempoToTempoMap (false);
    // The dragged point is followed past its neighbours by its beat.
    draggedPoint = -1;
    // Only points less than half a beat away are considered. The moved point was just given this
    // beat, so its own distance is 0.
    float nearest = 0.5f;
    for (int i = 0; i < (int) lane.points.size(); ++i)
        if (const float distance = std::abs (lane.points[(std::size_t) i].beat - beat); distance < nearest)
        {
            nearest = distance;
            draggedPoint = i;
        }
    repaint();
}

// Without a drag this does nothing, so the release after a right click does not mark the state
// dirty a second time. After one it restores the cursor, forgets the index and publishes the
// change.
void AutomationPanelComponent::release()
{
    if (! dragging)
        return;
    relativeDrag = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    dragging = false;
    draggedPoint = -1;
    markDirty();
}

// Clears the bend of the curve at a point, leaving its beat and value alone. A double click that
// hits no point opens no edit.
void AutomationPanelComponent::doubleClickAt (juce::Point<int> position)
{
    const int hit = hitTestPoint (position);
    if (hit < 0)
        return;
    auto edit = beginEdit();
    auto& point = getActiveLane().points[(std::size_t) hit];
    point.tension = 0.0f;
    point.sCurve = 0.0f;
    markDirty();
    repaint();
}

// The component position serves hit testing and placing, the screen position the drag, since
// window bounds and pointer moves are in screen coordinates.
void AutomationPanelComponent::mouseDown (const juce::MouseEvent& e)
{
    pressAt (e.getPosition(), e.getScreenPosition().toFloat(), e.mods.isRightButtonDown());
}

void AutomationPanelComponent::mouseDrag (const juce::MouseEvent& e) { dragTo (e.getScreenPosition().toFloat()); }

void AutomationPanelComponent::mouseUp (const juce::MouseEvent&) { release(); }

// JUCE still sends the press and release of both clicks, so pressAt has run as well; in empty
// space its first press has already added a point there.
void AutomationPanelComponent::mouseDoubleClick (const juce::MouseEvent& e) { doubleClickAt (e.getPosition()); }
