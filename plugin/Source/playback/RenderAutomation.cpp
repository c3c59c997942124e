/*
 * Works out the value of each automated parameter at a beat and writes effect values into a
 * track's chain. A stored lane gives the base value and clips covering the beat override it in
 * list order; -1 stands for "nothing automates this", so 0 stays a real value. Volume, pan and
 * envelope queries turn that result into usable units or fall back to the track's own settings.
 * Effect automation runs the same evaluation per lane identity and then writes under the chain's
 * lock, which is only tried, so a contended write is dropped for that call. Grid modulation
 * bypasses lanes and writes its computed values directly.
 */
#include "playback/RenderAutomation.h"

#include "effects/EffectChain.h"
#include "graph/engine/AudioModulation.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "playback/RenderContext.h"

#include <algorithm>
#include <cmath>

namespace AutomationEval
{
namespace
{
const Sonvale::Track* trackWithId (Sonvale::TrackListView tracks, int trackId) noexcept
{
    for (const auto& t : tracks)
        if (t.id == trackId)
            return &t;
    return nullptr;
}

// Controller events of one MIDI clip for `cc` at clip position p; -1 when the
// clip holds none within its length.
float clipEventValue (const Sonvale::Clip& clip, int cc, float p) noexcept
{
    // One pass collects all four neighbours, so the clip's events need not be sorted. The strict
    // comparisons let the first of several events on the same beat win.
    const Sonvale::ClipCCAutomationEvent* earliest = nullptr;
    const Sonvale::ClipCCAutomationEvent* latest = nullptr;
    const Sonvale::ClipCCAutomationEvent* before = nullptr; // latest at or before p
    const Sonvale::ClipCCAutomationEvent* after = nullptr;  // earliest at or after p
    for (const auto& e : clip.ccAutomation)
    {
        // The negated range test also drops an event whose beat is NaN. An event exactly at the
        // clip's length counts as outside.
        if (e.cc != cc || ! (e.beat >= 0.0f && e.beat < clip.lengthBeats))
            continue;
        if (earliest == nullptr || e.beat < earliest->beat)
            earliest = &e;
        if (latest == nullptr || e.beat > latest->beat)
            latest = &e;
        if (e.beat <= p && (before == nullptr || e.beat > before->beat))
            before = &e;
        if (e.beat >= p && (after == nullptr || e.beat < after->beat))
            after = &e;
    }
    if (earliest == nullptr)
        return -1.0f;
    auto norm = [] (const Sonvale::ClipCCAutomationEvent& e) { return (float) std::clamp (e.value, 0, 127) / 127.0f; };
    // Outside the events the nearest value is held. These two returns also guarantee that `before`
    // and `after` are both set further down.
    if (p <= earliest->beat)
        return norm (*earliest);
    if (p >= latest->beat)
        return norm (*latest);
    // An event exactly at p is both neighbours, which would divide by zero below; events closer
    // together than this step straight to the later value.
    if (after->beat - before->beat < 1.0e-4f)
        return norm (*after);
    // With value 0 at beat 1 and 127 at beat 3, p = 1.5 gives f = 0.25 and a result of 0.25.
    const float f = (p - before->beat) / (after->beat - before->beat);
    return norm (*before) + (norm (*after) - norm (*before)) * f;
}

// Bridges the clip's and the store's identity types. All four fields must agree, so the same
// parameter on another chain position is a different lane.
bool sameIdentity (const Sonvale::AutomationClipLaneId& a, const Automation::LaneId& b) noexcept
{
    return a.laneType == b.type && a.subParam == b.subParam && a.trackId == b.trackId && a.effectIndex == b.effectIndex;
}

// The clip's value for the identity at timeline `beat`, or -1. The clip's
// matching points go into a scratch lane of this thread, kept sorted by
// insertion; its capacity is kept, so steady playback never allocates.
float clipLaneValue (const Sonvale::AutomationClip& clip, const Automation::LaneId& id, float beat) noexcept
{
    thread_local Automation::AutomationLane scratch;
    scratch.points.clear();
    scratch.defaultValue = 0.5f;
    const float length = clip.lengthBeats;
    for (const auto& cp : clip.points)
    {
        if (! sameIdentity (cp.laneId, id))
            continue;
        Automation::AutomationPoint p;
        // Points outside the clip are pulled to its edges, not dropped. laneValueAtBeat skips
        // clips without a positive length, which keeps the clamp's bounds in order.
        p.beat = std::clamp (cp.beat, 0.0f, length);
        p.value = std::clamp (cp.value, 0.0f, 1.0f);
        p.tension = cp.tension;
        p.sCurve = cp.sCurve;
        // Growing the vector can throw, and an exception leaving this noexcept function would end
        // the program. On failure the clip counts as having no value.
        try
        {
            scratch.points.push_back (p);
        }
        catch (...)
        {
            return -1.0f;
        }
        // Moves the new point back past later beats: after 0 and 4, a point at 2 swaps once and
        // stops. Equal beats keep their list order, because only a strictly greater beat is
        // passed.
        for (size_t k = scratch.points.size() - 1; k > 0 && scratch.points[k - 1].beat > scratch.points[k].beat; --k)
            std::swap (scratch.points[k - 1], scratch.points[k]);
    }
    if (scratch.points.empty())
        return -1.0f;
    float p = beat - clip.startBeat;
    // laneValueAtBeat includes the clip's end beat, and there the clip reads from its loop start,
    // or from 0 if that is negative. For a clip at 8 of length 4 looping from 1, beat 12 gives p =
    // 4, which becomes 1; a loop start of 6 would be held to 3.999.
    if (p == length)
        p = clip.loopStartBeat < 0.0f ? 0.0f : std::min (clip.loopStartBeat, std::max (length - 0.001f, 0.0f));
    // The clamp keeps a real result from falling below 0, where callers would take it for "no
    // value".
    return std::clamp (scratch.interpolate (p), 0.0f, 1.0f);
}

// The default effectIndex of -1 marks a setting of the track itself. Since sameIdentity compares
// that field, a clip point must also carry -1 to match.
Automation::LaneId trackLaneId (int32_t type, int32_t subParam, int trackId, int effectIndex = -1) noexcept
{
    Automation::LaneId id;
    id.type = type;
    id.subParam = subParam;
    id.trackId = trackId;
    id.effectIndex = effectIndex;
    return id;
}

// A missing stored lane is passed on as null instead of ending the search, because the track's
// clips may still supply a value. The result is -1 when neither does.
float trackLaneValue (const Playback::RenderContext& processor, const Automation::AutomationStore& store, int32_t type,
                      int32_t subParam, int trackId, float beat) noexcept
{
    const auto id = trackLaneId (type, subParam, trackId);
    return getEffectiveAutomationLaneValueAtBeat (processor, findLane (store, id), id, beat);
}

bool laneIdFromClip (const Sonvale::AutomationClipLaneId& c, Automation::LaneId& out) noexcept
{
    out.type = c.laneType;
    out.subParam = c.subParam;
    out.trackId = c.trackId;
    out.effectIndex = c.effectIndex;
    return true;
}

// Sets `value` on the chain entry a lane addresses; the chain's lock is held
// for the lookup and the write, so an entry removed meanwhile is never touched.
// It is only tried: while the message thread changes the chain the value
// waits for the next block.
template <typename Apply>
void withChainEntry (AirwindowsEffectChain& chain, int effectIndex, Apply&& apply) noexcept
{
    const juce::SpinLock::ScopedTryLockType held (chain.lock);
    if (! held.isLocked())
        return;
    // The index comes from stored automation and the chain may have shrunk since, so it is checked
    // while the lock is held.
    if (effectIndex < 0 || effectIndex >= (int) chain.effects.size())
        return;
    apply (chain.effects[(size_t) effectIndex]);
}

// Entries of another kind are ignored, so a lane whose index now lands on a different sort of
// effect changes nothing. The parameter number is range-checked here because it comes unchecked
// from lane or modulation data.
void setBuiltInParameter (AirwindowsEffectChain::Entry& e, int param, float value) noexcept
{
    auto* fx = e.kind == AirwindowsEffectChain::Kind::builtIn ? e.builtInEffect() : nullptr;
    if (fx == nullptr || param < 0 || param >= fx->getNumParameters())
        return;
    fx->setParameter (param, value);
}

void setHostedParameter (AirwindowsEffectChain::Entry& e, int param, float value) noexcept
{
    if (e.kind != AirwindowsEffectChain::Kind::hostedPlugin || e.hosted == nullptr)
        return;
    setHostedPluginParameter (*e.hosted, param, value);
}

// The two passes shared by built-in and hosted effect automation: every lane
// of the store of that type and track with points, then every identity that
// only the track's automation clips hold.
template <typename Set>
void applyChainAutomation (AirwindowsEffectChain& chain, int32_t type, int trackId, float beat,
                           const Automation::AutomationStore& store, const Playback::RenderContext& processor, Set&& set) noexcept
{
    for (const auto& lane : store.lanes)
    {
        const auto& id = lane.laneId;
        if (id.type != type || id.trackId != trackId || lane.points.empty() || id.effectIndex < 0)
            continue;
        // Clips of the same identity are already layered over the lane inside this call.
        const float v = getEffectiveAutomationLaneValueAtBeat (processor, &lane, id, beat);
        // The lock is taken anew for each value, not for the whole pass, so one lane may be
        // written while another misses its turn in the same call.
        if (v >= 0.0f)
            withChainEntry (chain, id.effectIndex, [&] (AirwindowsEffectChain::Entry& e) { set (e, id.subParam, v); });
    }

    const auto* track = trackWithId (processor.getRenderTracks(), trackId);
    if (track == nullptr)
        return;
    // Identities already handled this pass; beyond its capacity an identity
    // may be applied twice, which sets the same value again.
    std::array<Automation::LaneId, 32> seen;
    size_t seenCount = 0;
    for (const auto& clip : track->automationClips)
        for (const auto& point : clip.points)
        {
            const auto& c = point.laneId;
            if (c.laneType != type || c.trackId != trackId || c.effectIndex < 0)
                continue;
            // A clip stores one identity per point, so a ten-point sweep would otherwise be
            // evaluated ten times for the same result.
            bool done = false;
            for (size_t k = 0; k < seenCount && ! done; ++k)
                done = sameIdentity (c, seen[k]);
            if (done)
                continue;
            Automation::LaneId id;
            laneIdFromClip (c, id);
            // Recorded before the store is searched, so later points of this identity skip that
            // search too.
            if (seenCount < seen.size())
            {
                seen[seenCount].type = id.type;
                seen[seenCount].subParam = id.subParam;
                seen[seenCount].trackId = id.trackId;
                seen[seenCount].effectIndex = id.effectIndex;
                ++seenCount;
            }
            if (findLane (store, id) != nullptr)
                continue;
            // With no lane, only clips can answer. Between clips the result is -1 and the
            // parameter keeps whatever was last written.
            const float v = getEffectiveAutomationLaneValueAtBeat (processor, nullptr, id, beat);
            if (v >= 0.0f)
                withChainEntry (chain, id.effectIndex, [&] (AirwindowsEffectChain::Entry& e) { set (e, id.subParam, v); });
        }
}
} // namespace

// Later sources override earlier ones: the lane, then automation clips, then MIDI clips, and
// within each group the later clip in the list. Returns -1 when none has a value, and just the
// lane's value when the track is not found.
float ccValueAtBeat (Sonvale::TrackListView tracks, const MidiCC::Lane* lane, int trackId, int cc,
                     float beat) noexcept
{
    float value = (lane != nullptr && ! lane->points.empty()) ? lane->getValueAtBeat (beat) : -1.0f;
    const auto* track = trackWithId (tracks, trackId);
    if (track == nullptr)
        return value;

    for (const auto& clip : track->automationClips)
    {
        const float v = Sonvale::getAutomationClipCCValueAtBeat (clip, cc, beat);
        if (v >= 0.0f)
            value = v;
    }
    for (const auto& clip : track->clips)
    {
        if (clip.kind != Sonvale::Clip::kindMidi || ! (clip.lengthBeats > 0.0f))
            continue;
        // The end is exclusive: of two clips spanning 0 to 4 and 4 to 8, only the second answers
        // at beat 4.
        if (! (clip.startBeat <= beat && beat < clip.startBeat + clip.lengthBeats))
            continue;
        const float v = clipEventValue (clip, cc, beat - clip.startBeat);
        if (v >= 0.0f)
            value = v;
    }
    return value;
}

// Layers clips over the lane as ccValueAtBeat does, but for lane identities. A trackId of -1
// selects the clips that belong to no track; an unknown track leaves the lane's value alone.
float laneValueAtBeat (Sonvale::TrackListView tracks, const std::vector<Sonvale::AutomationClip>& tracklessClips,
                       const Automation::AutomationLane* lane, const Automation::LaneId& id, float beat) noexcept
{
    float value = -1.0f;
    if (lane != nullptr && ! lane->points.empty())
        value = std::clamp (lane->interpolate (beat), 0.0f, 1.0f);

    const std::vector<Sonvale::AutomationClip>* clips = &tracklessClips;
    if (id.trackId != -1)
    {
        const auto* track = trackWithId (tracks, id.trackId);
        if (track == nullptr)
            return value;
        clips = &track->automationClips;
    }
    for (const auto& clip : *clips)
    {
        // Here the end beat is included, so where two clips meet both are evaluated and the later
        // one in the list wins if it holds this identity.
        if (! (clip.lengthBeats > 0.0f) || ! (clip.startBeat <= beat && beat <= clip.startBeat + clip.lengthBeats))
            continue;
        const float v = clipLaneValue (clip, id, beat);
        if (v >= 0.0f)
            value = v;
    }
    return value;
}

// Returns the first match as a pointer into the store, valid only while its lanes are not changed.
const Automation::AutomationLane* findLane (const Automation::AutomationStore& store, const Automation::LaneId& id) noexcept
{
    for (const auto& lane : store.lanes)
        if (lane.laneId.sameLaneAs (id))
            return &lane;
    return nullptr;
}

const MidiCC::Lane* findCCLane (const MidiCC::TrackCCAutomation& automation, int cc) noexcept
{
    for (const auto& lane : automation.lanes)
        if (lane.cc == cc)
            return &lane;
    return nullptr;
}

// Exponential, for finer control over short times: 0 gives 1 ms, 0.5 about 71 ms and 1 gives 5 s.
float attackOrDecaySeconds (float value) noexcept
{
    return std::pow (5000.0f, std::clamp (value, 0.0f, 1.0f)) * 0.001f;
}

// Same shape with a longer minimum: 0 gives 0.05 s, 0.5 gives 0.5 s and 1 gives 5 s.
float releaseSeconds (float value) noexcept
{
    return std::pow (100.0f, std::clamp (value, 0.0f, 1.0f)) * 0.05f;
}

float effectiveLaneValueAtBeat (const Playback::RenderContext& processor, const Automation::AutomationLane* lane,
                                const Automation::LaneId& id, float beat) noexcept
{
    return getEffectiveAutomationLaneValueAtBeat (processor, lane, id, beat);
}

float getEffectiveCCValueAtBeat (const Playback::RenderContext& processor, const MidiCC::Lane* lane, int trackId, int cc,
                                 float beat) noexcept
{
    return ccValueAtBeat (processor.getRenderTracks(), lane, trackId, cc, beat);
}

// Supplies the context's render tracks and trackless clips to laneValueAtBeat, which itself
// depends on no context.
float getEffectiveAutomationLaneValueAtBeat (const Playback::RenderContext& processor, const Automation::AutomationLane* lane,
                                             const Automation::LaneId& id, float beat) noexcept
{
    return laneValueAtBeat (processor.getRenderTracks(), processor.getRenderTracklessClips(), lane, id, beat);
}

float getAutomatedTrackVolume (int trackId, float beat, float defaultVolume, const Automation::AutomationStore& store,
                               const Playback::RenderContext& processor) noexcept
{
    const float v = trackLaneValue (processor, store, trackVolume, 0, trackId, beat);
    return v >= 0.0f ? v : defaultVolume;
}

// A lane's 0 to 1 maps to -1 to 1 with 0.5 as centre, so 0.25 becomes -0.5. The default is
// returned unscaled and must already be in that range.
float getAutomatedTrackPan (int trackId, float beat, float defaultPan, const Automation::AutomationStore& store,
                            const Playback::RenderContext& processor) noexcept
{
    const float v = trackLaneValue (processor, store, trackPan, 0, trackId, beat);
    return v >= 0.0f ? (v - 0.5f) * 2.0f : defaultPan;
}

// Returns attack, decay, sustain and release in that order. Stages without automation keep the
// track's settings, and `automated` tells whether at least one was replaced. An unknown track
// gives four times -1 with `automated` false.
std::array<float, 4> applySynthParamAutomation (const Playback::RenderContext& processor, int trackId, float beat,
                                                const Automation::AutomationStore& store, bool& automated) noexcept
{
    automated = false;
    const auto& tracks = processor.getRenderTracks();
    const Sonvale::Track* track = trackWithId (tracks, trackId);
    if (track == nullptr)
        return { -1.0f, -1.0f, -1.0f, -1.0f };
    std::array<float, 4> adsr { track->adsrAttack, track->adsrDecay, track->adsrSustain, track->adsrRelease };
    for (int sub = 1; sub <= 4; ++sub)
    {
        const float v = trackLaneValue (processor, store, synthParameter, sub, trackId, beat);
        if (v < 0.0f)
            continue;
        automated = true;
        switch (sub)
        {
            case 1: adsr[0] = attackOrDecaySeconds (v); break;
            case 2: adsr[1] = attackOrDecaySeconds (v); break;
            // Sustain is a level, so the lane value is used as it is; the other three stages are
            // converted to seconds.
            case 3: adsr[2] = v; break;
            default: adsr[3] = releaseSeconds (v); break;
        }
    }
    return adsr;
}

// The caller must not hold the chain's lock: it is not re-entrant, so the inner try would fail and
// each value would be dropped.
void applyAirwindowsParamAutomation (AirwindowsEffectChain& chain, int trackId, float beat,
                                     const Automation::AutomationStore& store, const Playback::RenderContext& processor) noexcept
{
    applyChainAutomation (chain, builtInEffectParameter, trackId, beat, store, processor, setBuiltInParameter);
}

void applyVST3EffectChainAutomation (AirwindowsEffectChain& chain, int trackId, float beat,
                                     const Automation::AutomationStore& store, const Playback::RenderContext& processor) noexcept
{
    applyChainAutomation (chain, pluginParameter, trackId, beat, store, processor, setHostedParameter);
}

// Holds the lock for the whole pass, so if the try fails neither the graph state nor the
// modulations are applied in this call.
void applyGridAudioParamModulation (AirwindowsEffectChain& chain, int trackId, Playback::RenderContext& processor) noexcept
{
    const juce::SpinLock::ScopedTryLockType held (chain.lock);
    if (! held.isLocked())
        return;
    // Comes before the modulation list is checked, so node graphs receive the state even when
    // there is no list.
    if (const auto* state = processor.getGridEvalState())
        for (auto& e : chain.effects)
            if (e.kind == AirwindowsEffectChain::Kind::nodeGraph)
                e.setGraphEvalState (state);

    const auto* list = processor.getGridModulations();
    if (list == nullptr)
        return;
    for (const auto& m : *list)
    {
        const auto& t = m.target;
        if (t.isVideo || t.trackId != trackId)
            continue;
        AirwindowsEffectChain::Entry* e = nullptr;
        // A stable id takes precedence over the position. If no entry has that id the modulation
        // is skipped, not redirected to the index, where a different effect may now sit.
        if (t.effectId >= 0)
        {
            for (auto& candidate : chain.effects)
                if (candidate.stableId == t.effectId)
                    e = &candidate;
        }
        else if (t.effectIndex >= 0 && t.effectIndex < (int) chain.effects.size())
        {
            e = &chain.effects[(size_t) t.effectIndex];
        }
        if (e == nullptr)
            continue;
        switch (t.laneType)
        {
            // The setters are called directly because the lock is already held; going through
            // withChainEntry would fail its try.
            case pluginParameter: setHostedParameter (*e, t.subParam, m.value); break;
            case builtInEffectParameter: setBuiltInParameter (*e, t.subParam, std::clamp (m.value, 0.0f, 1.0f)); break;
            case graphNodePort:
                if (e->kind == AirwindowsEffectChain::Kind::nodeGraph && e->graphEngine != nullptr)
                    e->graphEngine->setNodeParam (Sonvale::grid::NodeId (t.nodeId), t.portIndex, m.value);
                break;
            default: break; // a track's own settings: the evaluation hands them to the message thread
        }
    }
}
} // namespace AutomationEval
