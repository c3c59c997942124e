// Tempo, time-signature and grid-swing settings of the project, and the
// two-way conversion between the tempo map and the tempo automation lane.
// Message thread.

#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/RenderCopies.h"
#include "processor/Transport.h"
#include "processor/TimelineReads.h"
#include "processor/DirtyMarks.h"

#include "model/SwingGrid.h"
#include "model/AutomationClip.h"
#include "model/AutomationLane.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace
{
// Applies edits to the project's signature, swing and tempo and keeps their copies in step. A
// setter normalises its value, stores it, marks the state dirty and broadcasts it; the signature
// setters also update the marker at beat 0 and the metronome. Shared settings arrive through the
// same setters, with a flag that holds back the broadcast. The two sync methods translate between
// tempo map and tempo lane, where a lane value v from 0 to 1 stands for 20 + 230 * v bpm.
int clampNumerator (int n) noexcept { return std::clamp (n, 1, TimeSignatureMap::maxNumerator); }

// The setter's rule: values below 1 become 4, the rest as the marker rule.
int denominatorForSetter (int d) noexcept { return d < 1 ? 4 : TimeSignatureMap::sanitizeDenominator (d); }

// Type, sub-parameter, track and effect decide the match; the node, port and note that a lane id
// also carries are not compared.
bool sameClipLane (const Sonvale::AutomationClipLaneId& a, const Automation::LaneId& b) noexcept
{
    return a.laneType == b.type && a.subParam == b.subParam && a.trackId == b.trackId && a.effectIndex == b.effectIndex;
}

// The lane value of a track-less identity at `beat`: the lane when it has
// points, overridden by every track-less automation clip that covers the
// beat (both ends included) and holds points for the identity. -1 when no
// source holds a value.
float effectiveTracklessLaneValue (const std::vector<Sonvale::AutomationClip>& clips, const Automation::AutomationLane* lane,
                                   const Automation::LaneId& id, float beat)
{
    // Real values are clamped to 0..1, so -1 cannot be mistaken for one.
    float value = -1.0f;
    if (lane != nullptr && ! lane->points.empty())
        value = std::clamp (lane->interpolate (beat), 0.0f, 1.0f);

    // Each covering clip overwrites the value, so where clips overlap the last one in the list
    // wins.
    for (const auto& clip : clips)
    {
        // Written as a negated comparison so that a NaN length is skipped along with zero and
        // negative ones.
        if (! (clip.lengthBeats > 0.0f) || beat < clip.startBeat || beat > clip.startBeat + clip.lengthBeats)
            continue;
        // The clip's matching points go into a temporary lane so that they are interpolated by the
        // same code as a real lane. A clip with no matching point is skipped below, so it does not
        // replace the value found so far.
        Automation::AutomationLane scratch;
        scratch.laneId = id;
        scratch.defaultValue = 0.5f;
        for (const auto& p : clip.points)
            if (sameClipLane (p.laneId, id))
                scratch.addPoint ({ std::clamp (p.beat, 0.0f, clip.lengthBeats), std::clamp (p.value, 0.0f, 1.0f), p.tension,
                                    p.sCurve });
        if (scratch.points.empty())
            continue;
        float position = beat - clip.startBeat;
        // At its exact end a clip reads the place it loops back to: a 4-beat clip with loop start
        // 1 reads position 1, and one with a negative loop start reads 0. A loop start of 4 or
        // more is held at 3.999, just inside the clip.
        if (position == clip.lengthBeats)
            position = clip.loopStartBeat < 0.0f ? 0.0f
                                                 : std::min (clip.loopStartBeat, std::max (clip.lengthBeats - 0.001f, 0.0f));
        value = std::clamp (scratch.interpolate (position), 0.0f, 1.0f);
    }
    return value;
}

// Returns null when the store has no such lane. The pointer refers into the store's list, so it
// must not be kept across a change to that list.
const Automation::AutomationLane* findLane (const Automation::AutomationStore& store, const Automation::LaneId& id)
{
    for (const auto& lane : store.lanes)
        if (lane.laneId.sameLaneAs (id))
            return &lane;
    return nullptr;
}
} // namespace

float TimelineState::getPreviewBpm() const noexcept
{
    // A plain atomic read, usable from any thread; 120 applies only if the parameter does not
    // exist.
    if (auto* value = owner.getParameters().getRawParameterValue ("previewBpm"))
        return value->load (std::memory_order_relaxed);
    return 120.0f;
}

float TimelineReads::previewBpm (const ProcessorFacets& processor) noexcept { return processor.getTimelineState().getPreviewBpm(); }

const TempoMap& TimelineState::getTempoMap() const noexcept { return tempoMap; }

Automation::LaneId Transport::tempoLaneId()
{
    Automation::LaneId id;
    id.type = 3;
    id.subParam = 0;
    return id; // track, effect, node, port and note -1, no name
}

void Transport::updateMetronomeSignature (int numerator, int denominator, double beat) noexcept
{
    getMetronomeSettings().setTimeSignature (numerator, denominator, beat);
}

// While a shared setting is being applied nothing is sent, otherwise each received value would be
// broadcast again.
void Transport::broadcastIfOwn (const char* key, const juce::var& value)
{
    if (! applyingSharedSetting)
        owner.broadcastSetting (key, value);
}

void Transport::setBeatsPerBar (int n)
{
    n = clampNumerator (n);
    const int d = beatDenominator.load();
    // An unchanged number still rewrites the marker at 0, because storeSignatureNumbers can set
    // the numbers without touching the map. It is not treated as an edit, so there is no dirty
    // mark and no broadcast.
    if (n == beatsPerBar.load())
    {
        timeSignatureMap.addOrUpdateMarker (0.0, n, d);
        return;
    }
    beatsPerBar.store (n);
    timeSignatureMap.addOrUpdateMarker (0.0, n, d);
    updateMetronomeSignature (n, d, 0.0);
    owner.getDirtyMarks().markStateDirty();
    broadcastIfOwn ("beatsPerBar", n);
}

void Transport::setBeatDenominator (int d)
{
    d = denominatorForSetter (d);
    const int n = beatsPerBar.load();
    // Compared after normalising, so a request for 0 while the denominator is 4 counts as
    // unchanged.
    if (d == beatDenominator.load())
    {
        timeSignatureMap.addOrUpdateMarker (0.0, n, d);
        return;
    }
    beatDenominator.store (d);
    timeSignatureMap.addOrUpdateMarker (0.0, n, d);
    updateMetronomeSignature (n, d, 0.0);
    owner.getDirtyMarks().markStateDirty();
    broadcastIfOwn ("beatDenominator", d);
}

void Transport::setBaseTimeSignature (int n, int d)
{
    n = clampNumerator (n);
    d = TimeSignatureMap::sanitizeDenominator (d);
    // Has to be read before the marker is written, or the comparison would see the new signature.
    // The map is compared as well as the stored numbers, since the two can differ.
    const auto atZero = timeSignatureMap.getSignatureAtBeat (0.0);
    const bool unchanged = n == beatsPerBar.load() && d == beatDenominator.load() && atZero.numerator == n
                           && atZero.denominator == d;
    beatsPerBar.store (n);
    beatDenominator.store (d);
    timeSignatureMap.addOrUpdateMarker (0.0, n, d);
    updateMetronomeSignature (n, d, 0.0);
    if (! unchanged)
        owner.getDirtyMarks().markStateDirty();
    // Both values go out even when nothing changed; only the dirty mark depends on a change.
    broadcastIfOwn ("beatsPerBar", n);
    broadcastIfOwn ("beatDenominator", d);
}

int Transport::addOrUpdateTimeSignatureMarker (double beat, int n, int d)
{
    n = clampNumerator (n);
    d = TimeSignatureMap::sanitizeDenominator (d);
    // NaN fails every comparison, so it would slip past the test below and reach the map.
    if (std::isnan (beat))
        return -1; // nothing changes
    // Anything before 0.001, negative beats included, edits the base signature, so the stored
    // numbers and the metronome follow. A later marker changes only the map.
    if (beat < 0.001)
    {
        setBaseTimeSignature (n, d);
        return 0;
    }
    const int index = timeSignatureMap.addOrUpdateMarker (beat, n, d);
    if (index >= 0)
        owner.getDirtyMarks().markStateDirty();
    return index;
}

bool Transport::removeTimeSignatureMarkerAtBeat (double beat, double tolerance)
{
    const auto markers = timeSignatureMap.getMarkers();
    // The last remaining marker cannot be removed.
    if (markers.size() < 2 || std::isnan (beat))
        return false;
    int nearest = -1;
    double best = 0.0;
    for (size_t i = 0; i < markers.size(); ++i)
    {
        const double distance = std::abs (markers[i].beat - beat);
        // Both comparisons are strict: a marker exactly at the tolerance is not taken, and on a
        // tie the earlier one stays. With markers at 4 and 8, beat 6 and tolerance 3, the marker
        // at 4 is removed.
        if (distance < tolerance && (nearest < 0 || distance < best))
        {
            nearest = (int) i;
            best = distance;
        }
    }
    if (nearest < 0)
        return false;

    // One publication of the remaining markers, written as the map saves
    // them so every beat survives exactly; removing the marker at 0 leaves 4/4 there.
    auto xml = timeSignatureMap.toXml();
    // The index found in the marker list is used on the XML children, so toXml must write one
    // child per marker in the same order.
    if (auto* child = xml->getChildElement (nearest))
        xml->removeChildElement (child, true);
    timeSignatureMap.fromXml (*xml);

    // The marker at 0 may be the one removed, so the base numbers are read back from the map.
    const auto atZero = timeSignatureMap.getSignatureAtBeat (0.0);
    beatsPerBar.store (atZero.numerator);
    beatDenominator.store (atZero.denominator);
    updateMetronomeSignature (atZero.numerator, atZero.denominator, 0.0);
    owner.getDirtyMarks().markStateDirty();
    return true;
}

// Marks the state dirty even if the signature is the same, and unlike setBaseTimeSignature
// broadcasts nothing.
void Transport::resetTimeSignatureMap (int n, int d)
{
    n = clampNumerator (n);
    d = TimeSignatureMap::sanitizeDenominator (d);
    beatsPerBar.store (n);
    beatDenominator.store (d);
    timeSignatureMap.reset (n, d);
    updateMetronomeSignature (n, d, 0.0);
    owner.getDirtyMarks().markStateDirty();
}

// Sets the numbers alone; map, metronome, dirty mark and broadcast are left to the caller.
// timeSignatureRestored relies on this, so that a restore does not count as an edit.
void Transport::storeSignatureNumbers (int numerator, int denominator) noexcept
{
    beatsPerBar.store (numerator);
    beatDenominator.store (denominator);
}

// Bypasses the setters so that restoring marks nothing dirty and broadcasts nothing.
void Transport::restoreGridSwing (float amount, bool enabled, int division) noexcept
{
    gridSwingAmount = amount;
    gridSwingEnabled = enabled;
    gridSwingDivision = division;
}

void Transport::setGridSwingAmount (float amount)
{
    // NaN is replaced first because std::clamp would pass it through.
    const float a = std::isnan (amount) ? 0.0f : std::clamp (amount, -1.0f, 1.0f);
    // Tiny moves are dropped: from 0.5, a request for 0.50005 changes nothing.
    if (std::abs (a - gridSwingAmount) < 0.0001f)
        return;
    gridSwingAmount = a;
    owner.getDirtyMarks().markStateDirty();
    broadcastIfOwn ("gridSwingAmount", (double) a);
}

void Transport::setGridSwingEnabled (bool enabled)
{
    if (enabled == gridSwingEnabled)
        return;
    gridSwingEnabled = enabled;
    owner.getDirtyMarks().markStateDirty();
    broadcastIfOwn ("gridSwingEnabled", enabled);
}

void Transport::setGridSwingDivision (int division)
{
    // Sanitised before the comparison, so an unsupported division that resolves to the current one
    // is no edit.
    const int v = SwingGrid::sanitizeDivision (division);
    if (v == gridSwingDivision)
        return;
    gridSwingDivision = v;
    owner.getDirtyMarks().markStateDirty();
    broadcastIfOwn ("gridSwingDivision", v);
}

bool Transport::syncTempoMapToAutomationTempo (bool markDirty)
{
    const auto points = tempoMap.getPoints();
    // The lane holds 20..250 bpm; clamping a faster tempo would rewrite the
    // song's tempo at the next sync back, so the lane is left as it is.
    for (const auto& p : points)
        if (p.bpm < tempoLaneMinBpm || p.bpm > tempoLaneMaxBpm)
            return false;

    // Reached only after every point passed the range check, so a refusal never leaves the lane
    // half rewritten.
    auto& lane = owner.getRecording().getAutomationStore().getLane (tempoLaneId());
    lane.points.clear();
    // The tempo is scaled to the lane's 0..1 range: 135 bpm becomes (135 - 20) / 230 = 0.5.
    for (const auto& p : points)
        lane.addPoint ({ (float) p.beat,
                         (float) std::clamp ((p.bpm - tempoLaneMinBpm) / (tempoLaneMaxBpm - tempoLaneMinBpm), 0.0, 1.0),
                         0.0f, 0.0f });
    owner.getRenderCopies().requestRenderRebuild(); // the block reads its own copy of the lanes
    if (markDirty)
        owner.getDirtyMarks().markStateDirty();
    return true;
}

void Transport::syncAutomationTempoToTempoMap (bool markDirty)
{
    const auto id = tempoLaneId();
    const auto* lane = findLane (owner.getRecording().getAutomationStore(), id);

    // Collects the beats where the tempo may change; the values are worked out afterwards, once
    // lane and clips can be weighed together. Beat 0 is always a candidate, so the map can start
    // there even if the first lane point comes later.
    std::vector<double> beats { 0.0 };
    if (lane != nullptr)
        for (const auto& p : lane->points)
            beats.push_back (p.beat);
    for (const auto& clip : masterAutomationClips)
    {
        if (! (clip.lengthBeats > 0.0f))
            continue;
        const bool onTempoLane = std::any_of (clip.points.begin(), clip.points.end(),
                                              [&] (const Sonvale::AutomationClipPoint& p) { return sameClipLane (p.laneId, id); });
        if (! onTempoLane)
            continue;
        // A looped clip repeats its points, so each pass adds its own start, end and inner points.
        // In a pass that plays source beats 1 to 4 from timeline beat 8, a point at 2.5 lands on
        // 9.5. A point at the source end is left out, as the pass's end beat is already in the
        // list.
        for (const auto& pass : Sonvale::getAutomationClipLoopPasses (clip))
        {
            beats.push_back (pass.timelineStartBeat);
            beats.push_back (pass.timelineEndBeat);
            for (const auto& p : clip.points)
            {
                if (! sameClipLane (p.laneId, id))
                    continue;
                const float position = std::clamp (p.beat, 0.0f, clip.lengthBeats);
                if (position >= pass.sourceStartBeat && position < pass.sourceEndBeat)
                    beats.push_back ((double) position - pass.sourceStartBeat + pass.timelineStartBeat);
            }
        }
    }
    std::sort (beats.begin(), beats.end());
    // Lane points and clip edges often coincide, so a beat less than 0.0001 after the last one
    // kept is dropped: 4 and 4.00005 give one point.
    std::vector<double> kept;
    for (const double b : beats)
        if (std::isfinite (b) && (kept.empty() || b - kept.back() >= 0.0001))
            kept.push_back (b);

    TempoMap::Points points;
    for (const double b : kept)
    {
        const float value = effectiveTracklessLaneValue (masterAutomationClips, lane, id, (float) b);
        // A negative value means neither lane nor clip holds a tempo there, so no point is made.
        if (value >= 0.0f)
            points.push_back ({ b, tempoLaneMinBpm + (tempoLaneMaxBpm - tempoLaneMinBpm) * value });
    }
    // With no tempo source at all, the map gets a single point holding the preview tempo.
    if (points.empty())
        points.push_back ({ 0.0, (double) owner.getTransport().getPreviewBpm() });
    // Taken before the move below, which leaves the list in an unspecified state.
    const double firstBpm = points.front().bpm;
    tempoMap.setPoints (std::move (points));

    if (auto* param = owner.getParameters().getParameter ("previewBpm"))
    {
        // The parameter expects a value from 0 to 1, so the bpm is converted through the
        // parameter's own range.
        const auto& range = owner.getParameters().getParameterRange ("previewBpm");
        param->setValueNotifyingHost (range.convertTo0to1 ((float) firstBpm));
    }
    if (markDirty)
        owner.getDirtyMarks().markStateDirty();
}

bool Transport::applySharedTimelineSetting (const juce::String& key, const juce::var& value)
{
    // The earlier flag is remembered and put back, not simply cleared, so a nested call does not
    // switch broadcasting on again for the outer one.
    const bool wasApplying = applyingSharedSetting;
    applyingSharedSetting = true;
    bool known = true;
    if (key == "beatsPerBar")
        setBeatsPerBar ((int) value);
    else if (key == "beatDenominator")
        setBeatDenominator ((int) value);
    else if (key == "gridSwingAmount")
        setGridSwingAmount ((float) (double) value);
    else if (key == "gridSwingEnabled")
        setGridSwingEnabled ((bool) value);
    else if (key == "gridSwingDivision")
        setGridSwingDivision ((int) value);
    else if (key == "previewBpm")
        setPreviewBpm ((double) value);
    else
        known = false;
    // Every branch, the unknown key included, passes here; an early return above would leave
    // broadcasting off.
    applyingSharedSetting = wasApplying;
    return known;
}
