/*
 * Shows the devices of one track, the bus, the master or a sample as a row of blocks with insert
 * columns between them, and keeps that row in step with the processor. The shown channel id
 * decides which effect chain is read; setTrack changes it and rebuilds everything that depends on
 * it. A timer polls the model for a new selection, another instrument kind, a changed number of
 * effects and moved plug-in parameters, comparing each with what was recorded at the last build.
 * Layout positions the blocks first, and the insert columns are then derived from those positions
 * for both painting and clicks.
 */
#include "devicechain/DevicePanel.h"

#include "effects/EffectChain.h"
#include "model/Track.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <algorithm>

namespace
{
constexpr int hostedInstrumentKind = (int) Sonvale::SynthType::HostedVST3;
// Eight ticks a second, so a change in the model shows within about 125 ms, and the blocks' meters
// ease at this rate too.
constexpr int timerHz = 8;
constexpr float hostedParamTolerance = 0.001f;
} // namespace

// Builds everything once from the current state before the timer starts, so the first tick already
// has a recorded state to compare with.
DevicePanel::DevicePanel (ProcessorFacets& p) : processor (p)
{
    setUpOwnControls();
    buildInstrumentDevice();
    rebuildNoteEffectDevices();
    rebuildEffectDevicesFromChain();
    startTimerHz (timerHz);
}

// Timer and pending update are cancelled first, so neither can call back into a panel whose
// members are being destroyed.
DevicePanel::~DevicePanel()
{
    stopTimer();
    cancelPendingUpdate();
    selectedDevice = nullptr;
}

// A non-empty sample key wins over the channel id. The chain stays owned by the processor, and
// callers must be ready for nullptr.
AirwindowsEffectChain* DevicePanel::findChain (ProcessorFacets& processor, int channel, const juce::String& sampleKey)
{
    auto& chains = processor.getTrackEffectChains();
    if (sampleKey.isNotEmpty())
    {
        auto& chain = chains.getSampleEffectChain (sampleKey);
        // A sample chain that has no sample rate yet takes it from the first track's chain. The
        // block size is copied only when positive, so the chain otherwise keeps its own.
        if (chain.getSampleRate() <= 0.0f)
        {
            const auto& first = chains.getTrackEffectChain (0);
            const juce::SpinLock::ScopedLockType held (chain.lock);
            chain.sampleRate = first.getSampleRate();
            if (first.getBlockSize() > 0)
                chain.blockSize = first.getBlockSize();
        }
        return &chain;
    }
    if (channel == busId)
        return &chains.getBusChainForMix();
    if (channel == masterId)
        return &chains.getMasterChain();
    return chains.getEffectChain (channel);
}

AirwindowsEffectChain* DevicePanel::getActiveEffectChain()
{
    return findChain (processor, trackId, isShowingSampleEffects() ? sampleEffectKey : juce::String());
}

// Counts under the chain's lock, which is released on return, so the result is a snapshot. A
// missing chain counts as empty.
int DevicePanel::effectChainSize()
{
    auto* chain = getActiveEffectChain();
    if (chain == nullptr)
        return 0;
    const juce::SpinLock::ScopedLockType held (chain->lock);
    return (int) chain->effects.size();
}

void DevicePanel::setPanelHeight (int height)
{
    // Clamping before the comparison means that dragging on past a limit does not trigger another
    // layout each time.
    height = juce::jlimit (minHeight, maxHeight, height);
    if (height == panelHeight)
        return;
    panelHeight = height;
    if (onLayoutChanged)
        onLayoutChanged();
}

// Keeps at most one block selected; nullptr clears the selection. The previous block is written
// to, so selectedDevice must be cleared before the block it points at is deleted.
void DevicePanel::selectDevice (DeviceBlock* device)
{
    if (device == selectedDevice)
        return;
    if (selectedDevice != nullptr)
    {
        selectedDevice->selected = false;
        selectedDevice->repaint();
    }
    selectedDevice = device;
    if (device != nullptr)
    {
        device->selected = true;
        device->repaint();
    }
}

bool DevicePanel::trackExists (int track) const
{
    return processor.getTrackList().trackIndexForId (track) >= 0;
}

juce::String DevicePanel::trackNameOf (int track) const
{
    const int j = processor.getTrackList().trackIndexForId (track);
    if (j < 0)
        return {};
    // The list is indexed by position, but the fallback name uses the id: an unnamed track with id
    // 3 reads "Track 4" wherever it stands.
    const auto& t = processor.getTrackList().getTracks()[(size_t) j];
    return t.name.isNotEmpty() ? t.name : "Track " + juce::String (track + 1);
}

void DevicePanel::buildInstrumentDevice()
{
    // The instrument device is not built yet: only its kind is kept, and a
    // hosted instrument's parameter values, which the timer compares.
    if (! isChannelTrack() || ! trackExists (trackId))
    {
        builtSynthType = 0;
        return;
    }
    builtSynthType = (int) processor.getTrackInstruments().getTrackSynthType (trackId);
    if (builtSynthType != hostedInstrumentKind)
        return;
    auto& values = vst3LastParamValues[trackId];
    values.clear();
    // With no plug-in instance the list stays empty, which timerCallback takes as a sign that the
    // plug-in is still loading.
    if (auto* instance = processor.getPluginHosting().getVST3Instrument (trackId))
        for (auto* parameter : instance->getParameters())
            values.push_back (parameter->getValue());
    // Recorded here so the timer refreshes the layout only once the choice of shown parameters
    // differs from this one.
    vst3ShownParams = getVst3DisplayParams (trackId, (int) values.size());
}

void DevicePanel::rebuildNoteEffectDevices()
{
    // Note-effect devices are not built yet: the list stays empty.
    if (selectedDevice != nullptr && noteEffectDevices.contains (selectedDevice))
        selectedDevice = nullptr;
    noteEffectDevices.clear();
}

void DevicePanel::refreshLayout()
{
    syncKnobValues();
    resized();
    repaint();
}

// Triggers that arrive before this runs are merged into one rebuild, which happens later on the
// message thread, after the triggering code has returned.
void DevicePanel::handleAsyncUpdate()
{
    rebuildEffectDevicesFromChain();
}

bool DevicePanel::showsNoteEffectColumns() const
{
    return isChannelTrack() && trackExists (trackId)
           && (int) processor.getTrackInstruments().getTrackSynthType (trackId) == hostedInstrumentKind;
}

// --- layout ---

void DevicePanel::resized()
{
    const int h = getHeight(), ch = h - 10;
    int x = ! noteEffectDevices.isEmpty() || showsNoteEffectColumns() ? 54 : 30;
    auto place = [&] (DeviceBlock& device) {
        const int w = device.getIdealWidth (ch);
        device.setBounds (x, deviceTop, w, ch);
        x += w + deviceGap;
    };
    for (auto* device : noteEffectDevices)
        place (*device);
    if (instrumentDevice != nullptr)
        place (*instrumentDevice);
    else
        x += deviceGap; // room for the first insert column
    for (auto* device : effectDevices)
        place (*device);
}

// One column before the first note effect and one after each. The positions come from the blocks'
// bounds, so resized must have run since the last rebuild.
std::vector<juce::Rectangle<int>> DevicePanel::getNoteEffectInsertRects() const
{
    std::vector<juce::Rectangle<int>> rects;
    if (! showsNoteEffectColumns())
        return rects;
    const int ch = getHeight() - 10;
    rects.emplace_back (31, deviceTop, columnWidth, ch);
    for (auto* device : noteEffectDevices)
        rects.emplace_back (device->getRight() + 1, deviceTop, columnWidth, ch);
    return rects;
}

// Returns one column more than there are effects: column 0 stands before the first effect and
// column k after effect k - 1. mouseDown depends on this order.
std::vector<juce::Rectangle<int>> DevicePanel::getInsertColumnRects() const
{
    std::vector<juce::Rectangle<int>> rects;
    const int ch = getHeight() - 10;
    if (instrumentDevice != nullptr)
        rects.emplace_back (instrumentDevice->getRight() + 1, deviceTop, columnWidth, ch);
    else
    {
        // Without a main device the first column stands where the cursor was.
        const int start = ! noteEffectDevices.isEmpty() || showsNoteEffectColumns()
                              ? (noteEffectDevices.isEmpty() ? 54 : noteEffectDevices.getLast()->getRight() + deviceGap)
                              : 30;
        rects.emplace_back (start + 1, deviceTop, columnWidth, ch);
    }
    for (auto* device : effectDevices)
        rects.emplace_back (device->getRight() + 1, deviceTop, columnWidth, ch);
    return rects;
}

// --- painting ---

void DevicePanel::paintInsertColumn (juce::Graphics& g, int x, int y, int height, bool highlighted) const
{
    g.setColour (highlighted ? ColorPalette::accentPurple.withAlpha (0.3f) : ColorPalette::glassBorder);
    g.drawVerticalLine (x + 10, (float) (y + 6), (float) (y + height - 6));

    // The 16-pixel box spans x + 2 to x + 18, so its middle lies on the vertical line at x + 10.
    const int bx = x + 2, by = y + (height - 16) / 2;
    const juce::Rectangle<float> box ((float) bx, (float) by, 16.0f, 16.0f);
    g.setGradientFill (juce::ColourGradient::vertical (ColorPalette::glassPanelTop, (float) by,
                                                       ColorPalette::glassPanelBottom, (float) by + 16.0f));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (highlighted ? ColorPalette::accentPurple.withAlpha (0.5f) : ColorPalette::glassBorder);
    g.drawRoundedRectangle (box, 4.0f, 0.7f);
    g.setColour (ColorPalette::glassTopShine);
    g.drawLine ((float) bx + 4.0f, (float) by + 0.5f, (float) bx + 12.0f, (float) by + 0.5f, 1.0f);
    g.setColour (highlighted ? ColorPalette::accentPurple : ColorPalette::textMuted);
    g.setFont (ui::font (14.0f));
    g.drawText ("+", box, juce::Justification::centred, false);
}

void DevicePanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    // Limits the resize strip to the panel's height, so h - s below never goes negative.
    const int s = std::min (h, resizeStrip);

    g.setGradientFill (juce::ColourGradient::vertical (ColorPalette::glassPanelTop, (float) y,
                                                       ColorPalette::glassPanelBottom, (float) (y + s)));
    g.fillRect (x, y, w, s);
    g.setColour (ColorPalette::textMuted.withAlpha (0.35f));
    const int cx = x + w / 2;
    for (int k = -18; k <= 18; k += 6)
        g.fillEllipse ((float) (cx + k), (float) (y + s / 2 - 1), 2.0f, 2.0f);

    ColorPalette::paintGlassPanel (g, juce::Rectangle<int> (x, y + s, w, h - s).toFloat(), 0.0f);
    g.setColour (ColorPalette::glassTopShine);
    g.drawHorizontalLine (6, 0.0f, (float) getWidth());

    const int b = std::min (w, badgeWidth);
    // The double modulo keeps the index within 0 to 15 for negative ids too: 18 gives 2, and -1
    // gives 15, where a single % would give -1.
    const auto accent = isMasterMode() ? ColorPalette::accentBlue
                        : isBusMode()  ? ColorPalette::accentOrange
                                       : ColorPalette::trackColors[((trackId % 16) + 16) % 16];
    const juce::Rectangle<int> badge (x, y + s, b, h - s);
    g.setGradientFill (juce::ColourGradient::vertical (accent.withAlpha (badgeHovered ? 0.35f : 0.2f), (float) badge.getY(),
                                                       accent.withAlpha (badgeHovered ? 0.16f : 0.06f),
                                                       (float) badge.getBottom()));
    g.fillRect (badge);
    g.setColour (accent.withAlpha (badgeHovered ? 1.0f : 0.7f));
    g.fillRect (x, y + s, 3, h - s);
    g.setColour (badgeHovered ? ColorPalette::textPrimary : ColorPalette::textSecondary);
    g.setFont (ui::font (11.0f));
    const juce::String label = isMasterMode() ? "M" : isBusMode() ? "B" : juce::String (trackId + 1);
    g.drawText (label, badge, juce::Justification::centred, true);
    g.setColour (ColorPalette::glassBorder);
    g.drawVerticalLine (x + b, (float) (y + s), (float) (y + h));

    for (const auto& r : getNoteEffectInsertRects())
        paintInsertColumn (g, r.getX(), deviceTop, h - 10, true);
    for (const auto& r : getInsertColumnRects())
        paintInsertColumn (g, r.getX(), deviceTop, h - 10, false);
}

// --- mouse ---

void DevicePanel::mouseMove (const juce::MouseEvent& e)
{
    // The same area that mouseDown treats as the badge, so the highlight matches what a click
    // does.
    const bool overBadge = e.y >= resizeStrip && e.x <= badgeWidth - 1;
    if (overBadge != badgeHovered)
    {
        badgeHovered = overBadge;
        repaint();
    }
    if (e.y < resizeStrip)
    {
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        return;
    }
    if (e.x < badgeWidth)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        return;
    }
    auto overColumn = [&e] (const std::vector<juce::Rectangle<int>>& rects) {
        return std::any_of (rects.begin(), rects.end(), [&e] (const auto& r) { return r.contains (e.getPosition()); });
    };
    const bool over = overColumn (getNoteEffectInsertRects()) || overColumn (getInsertColumnRects());
    setMouseCursor (over ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

// Tests the areas in order: resize strip, badge, note-effect columns, insert columns. A press on
// none of them clears the selection; presses on a device block go to the block itself.
void DevicePanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.y < resizeStrip)
    {
        resizeDragging = true;
        resizeDragStartHeight = panelHeight;
        // Screen coordinates are used because the panel can move as it grows, which would shift
        // local ones under a still pointer.
        resizeDragStartScreenY = e.getScreenY();
        return;
    }
    if (e.x <= badgeWidth - 1)
    {
        // In master mode the press does nothing but is still consumed, so it does not clear the
        // selection.
        if (! isMasterMode() && onInstrumentClicked)
            onInstrumentClicked (trackId);
        return;
    }
    const auto noteColumns = getNoteEffectInsertRects();
    for (size_t k = 0; k < noteColumns.size(); ++k)
        if (noteColumns[k].contains (e.getPosition()))
            return; // the note-effect browser is not available yet
    const auto columns = getInsertColumnRects();
    for (size_t k = 0; k < columns.size(); ++k)
        if (columns[k].contains (e.getPosition()))
        {
            if (getParentComponent() != nullptr)
                showInsertMenu ((int) k);
            return;
        }
    selectDevice (nullptr);
}

void DevicePanel::mouseDrag (const juce::MouseEvent& e)
{
    // Moving up makes the panel taller: from height 200, a pointer going from screen y 700 to 650
    // asks for 250, which setPanelHeight then clamps.
    if (resizeDragging)
        setPanelHeight (resizeDragStartHeight + resizeDragStartScreenY - e.getScreenY());
}

void DevicePanel::mouseUp (const juce::MouseEvent&) { resizeDragging = false; }

void DevicePanel::mouseExit (const juce::MouseEvent&)
{
    // During a resize the pointer may leave the panel, and the resize cursor should last until the
    // drag ends.
    if (! resizeDragging)
        setMouseCursor (juce::MouseCursor::NormalCursor);
    badgeHovered = false;
    repaint();
}

// --- following the model ---

void DevicePanel::setTrack (int newTrackId)
{
    trackId = newTrackId;
    if (! isChannelTrack())
    {
        instrumentDevice.reset();
        rebuildNoteEffectDevices();
        builtSynthType = 0;
        rebuildEffectDevicesFromChain();
        resized();
        repaint();
        return;
    }
    const int kind = trackExists (trackId) ? (int) processor.getTrackInstruments().getTrackSynthType (trackId) : 0;
    // A hosted instrument is rebuilt even when the kind is unchanged, as its recorded parameter
    // values belong to one particular track.
    if (kind != builtSynthType || kind == hostedInstrumentKind)
        buildInstrumentDevice();
    rebuildNoteEffectDevices();
    rebuildEffectDevicesFromChain();
    syncKnobValues();
    resized();
    repaint();
}

void DevicePanel::timerCallback()
{
    for (auto* device : effectDevices)
        if (device->meterSource)
            device->tickMeter();

    // Compared with the last selection seen and not with the shown id. The panel can thus stay on
    // the master or bus while a track remains selected, and only a new selection takes it away.
    const int selected = processor.getTrackList().getSelectedTrackId();
    if (selected != lastSeenSelectedTrackId)
    {
        lastSeenSelectedTrackId = selected;
        if (selected != trackId)
            setTrack (selected);
        return;
    }
    if (! isChannelTrack() || ! trackExists (trackId))
    {
        // The master and the bus change only through the panel's own edits;
        // a chain edited elsewhere (a command) is caught by its slot count.
        if (effectChainSize() != effectDevices.size())
            rebuildEffectDevicesFromChain();
        return;
    }

    const int kind = (int) processor.getTrackInstruments().getTrackSynthType (trackId);
    // Each structural change is handled alone and ends the tick; whatever else has changed is
    // picked up on a following one.
    if (kind != builtSynthType)
    {
        buildInstrumentDevice();
        refreshLayout();
        return;
    }
    if (effectChainSize() != effectDevices.size())
    {
        rebuildEffectDevicesFromChain();
        refreshLayout();
        return;
    }
    if (kind != hostedInstrumentKind)
        return;
    auto* instance = processor.getPluginHosting().getVST3Instrument (trackId);
    if (instance == nullptr)
        return;
    const auto& parameters = instance->getParameters();
    const int n = parameters.size();
    auto& last = vst3LastParamValues[trackId];
    // Past this check both lists have the same length, so the loop can index last by parameter. An
    // empty record with parameters present is filled by the rebuild; other mismatches skip the
    // comparison.
    if (n == 0 || (int) last.size() != n)
    {
        if (last.empty() && n > 0)
            buildInstrumentDevice(); // the plug-in finished loading
        return;
    }
    bool changed = false;
    for (int j = 0; j < n; ++j)
    {
        const float v = parameters[j]->getValue();
        // The record moves only when the tolerance is exceeded, so slow drift still adds up: from
        // 0.5000, a value of 0.5006 is ignored, but 0.5012 counts because it is still measured
        // against 0.5000.
        if (std::abs (v - last[(size_t) j]) > hostedParamTolerance)
        {
            last[(size_t) j] = v;
            vst3MruTouch (trackId, j);
            changed = true;
        }
    }
    if (changed)
    {
        auto shown = getVst3DisplayParams (trackId, n);
        // Parameter movement alone does not cause a layout; that happens only when the list of
        // parameters to show comes out different.
        if (shown != vst3ShownParams)
        {
            vst3ShownParams = std::move (shown);
            refreshLayout();
        }
    }
}
