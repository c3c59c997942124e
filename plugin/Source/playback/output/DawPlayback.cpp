#include "playback/output/DawPlayback.h"
#include "model/NoteIndex.h"

#include "model/IdentityFollowing.h"
#include "model/PitchBend.h"
#include "playback/output/OutputModes.h"
#include "playback/output/TuningMessages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace zibro::output
{
namespace
{
using Sonvale::RenderNote;
using Sonvale::Track;
using Sonvale::SynthType;

constexpr float beatEpsilon = 0.0001f;
// A sounding note is retuned once its solved pitch moves by more than this:
// far below every route's resolution, far above float noise.
constexpr double retuneThresholdSemitones = 1.0e-5;

const Track* findTrack (Sonvale::TrackListView tracks, int id, int* indexOut = nullptr) noexcept
{
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == id)
        {
            if (indexOut != nullptr)
                *indexOut = (int) i;
            return &tracks[i];
        }
    if (indexOut != nullptr)
        *indexOut = -1;
    return nullptr;
}

const Track* trackAt (Sonvale::TrackListView tracks, int index) noexcept
{
    return index >= 0 && index < (int) tracks.size() ? &tracks[(size_t) index] : nullptr;
}

bool hasSample (const RenderNote& n) noexcept { return n.hasSample(); }

float curvePosition (const RenderNote& n, double beat) noexcept
{
    if (! (n.lengthBeats > 0.0f))
        return 0.0f;
    return std::clamp (static_cast<float> ((beat - n.startBeat) / n.lengthBeats), 0.0f, 1.0f);
}

float noteBend (const DawBlock& b, const RenderNote& n) noexcept
{
    const float seconds = static_cast<float> (n.lengthBeats / b.bpm * 60.0);
    return n.whole == nullptr ? 0.0f : Sonvale::interpolatePitchBend (n.whole->pitchBendPoints, curvePosition (n, b.curveBeat), seconds);
}

juce::uint8 vel7 (int v) noexcept { return static_cast<juce::uint8> (std::clamp (v, 0, 127)); }

// Channel 0 is a note that holds no output channel (its channel was taken
// over): nothing is written for it.
void addPitchWheel (juce::MidiBuffer& out, int channel, int value, int offset)
{
    if (channel < 1)
        return;
    out.addEvent (juce::MidiMessage::pitchWheel (std::clamp (channel, 1, 16), std::clamp (value, 0, 16383)), offset);
}

void addNoteOff (juce::MidiBuffer& out, int channel, int key, int offset)
{
    if (channel < 1)
        return;
    out.addEvent (juce::MidiMessage::noteOff (std::clamp (channel, 1, 16), std::clamp (key, 0, 127)), offset);
}

void addAllNotesOff (juce::MidiBuffer& out, int channel)
{
    out.addEvent (juce::MidiMessage::allNotesOff (channel), 0);
}

// A tuning change of a sounding note on the hosted route.
void hostedUpdate (HostedRouteState& hosted, int trackIndex, const Track* track, int hc, int key, double s,
                   double hz, int range, int offset, OutputHost& host)
{
    auto* stream = hosted.stream (trackIndex);
    if (stream == nullptr)
        return;
    const auto flags = hosted.tuningFlags (trackIndex, track);
    host.publishMtsNoteTuning (key, hc - 1, hz);
    if (flags.memberChannelBend)
        addPitchWheel (*stream, hc, semitonesToBend (s, range) + pitchWheelCentre, offset);
    if (flags.noteExpression)
        addRawMessage (*stream, hostedTuningMarkerBytes (hc, key, s, false, true, false), offset);
    if (flags.mtsRetune && hz > 0.0 && std::isfinite (hz))
        hosted.addMtsRetuneIfNeeded (trackIndex, key, 12.0 * std::log2 (hz / equalTemperedHz (key)), offset);
}

// MTS-ESP tunes a key per channel: a note that found no member channel
// (channel 0) publishes nothing, since the key's shared tuning belongs to
// whichever note sounds there.
void publishOnChannel (OutputHost& host, int key, int channel, double hz) noexcept
{
    if (channel >= 1)
        host.publishMtsNoteTuning (key, channel - 1, hz);
}

int hostedKeyOf (const GeneratedNote& g) noexcept { return g.hostedKey >= 0 ? g.hostedKey : g.midiNote; }

// Hosted note end on its channel and key; the channel and the key's MTS hold
// are given back unless the caller gives them back later.
void hostedNoteEnd (HostedRouteState& hosted, const GeneratedNote& g, int offset, bool alsoChannelOne,
                    bool giveBack = true)
{
    if (g.hostedChannel == 0)
        return; // found no member channel or key: never sent there
    const int hc = std::max (1, (int) g.hostedChannel);
    const int key = hostedKeyOf (g);
    if (auto* stream = hosted.stream (g.hostedTrackIndex))
    {
        addNoteOff (*stream, hc, key, offset);
        if (alsoChannelOne)
            addNoteOff (*stream, 1, key, offset);
        addPitchWheel (*stream, hc, pitchWheelCentre, offset);
    }
    if (! giveBack)
        return;
    hosted.releaseChannel (g.hostedTrackIndex, hc);
    if (g.hostedKey >= 0)
        hosted.releaseMtsKey (g.hostedTrackIndex, g.hostedKey);
}
} // namespace

Sonvale::RenderNoteFound RenderNotesView::find (int32_t id) const noexcept
{
    if (notes == nullptr || index == nullptr)
        return nullptr;
    const auto it = index->find (id);
    if (it == index->end() || it->second >= notes->size())
        return nullptr;
    return Sonvale::RenderNoteFound ((*notes)[it->second]);
}

void buildNotesByStart (Sonvale::RenderNoteView notes, Sonvale::NoteStartOrder& out)
{
    out = Sonvale::NoteStartOrder::of (notes);
}

int startOffsetOf (const DawBlock& b, double beat) noexcept
{
    const double samples = (beat - b.startBeat) / b.bpm * 60.0 * b.sampleRate;
    const int o = std::isfinite (samples) ? static_cast<int> (std::clamp (samples, -1.0e9, 1.0e9)) : 0;
    return std::clamp (o, 0, std::max (0, b.numSamples - 1));
}

int endOffsetOf (const DawBlock& b, double beat) noexcept
{
    const double samples = (beat - b.startBeat) / b.bpm * 60.0 * b.sampleRate;
    int o = std::isfinite (samples) ? static_cast<int> (std::clamp (samples, -1.0e9, 1.0e9)) : 0;
    if (o >= 1)
        --o;
    return std::clamp (o, 0, std::max (0, b.numSamples - 1));
}

namespace
{
bool continuesRootPath (const RenderNote& p, const RenderNote& n) noexcept
{
    return ! (p.id == n.id || p.muted || hasSample (p) || p.rootPathSplitGroupId != n.rootPathSplitGroupId
              || p.trackId != n.trackId || p.midiNote != n.midiNote || ! (p.lengthBeats > beatEpsilon));
}

// The better of two continuations: the smaller id, on equal ids the earlier
// position (what the walk in list order keeps).
bool betterContinuation (const RenderNote& p, size_t at, const Sonvale::RenderNoteFound& best, size_t bestAt) noexcept
{
    return best == nullptr || p.id < best->id || (p.id == best->id && at < bestAt);
}
} // namespace

Sonvale::RenderNoteFound findRootPathContinuation (Sonvale::RenderNoteView notes, const Sonvale::RenderNote& n,
                                               float e) noexcept
{
    if (n.rootPathSplitGroupId < 0 || n.muted || hasSample (n))
        return nullptr;
    Sonvale::RenderNoteFound best;
    for (const auto& p : notes)
    {
        if (! continuesRootPath (p, n) || std::abs (p.startBeat - e) > beatEpsilon)
            continue;
        if (best == nullptr || p.id < best->id)
            best = Sonvale::RenderNoteFound (p);
    }
    return best;
}

Sonvale::RenderNoteFound findRootPathContinuation (Sonvale::RenderNoteView notes, const Sonvale::NoteStartOrder* byStart,
                                               const Sonvale::RenderNote& n, float e) noexcept
{
    if (n.rootPathSplitGroupId < 0 || n.muted || hasSample (n))
        return nullptr;
    if (byStart == nullptr || byStart->size() != notes.size() || ! std::isfinite (e))
        return findRootPathContinuation (notes, n, e);
    // The walk's test, |s - e| > epsilon in float, read as two bounds on the
    // rounded difference s - e. Rounding keeps order, so s - e never falls as
    // s rises, and the starts that pass are one stretch of the start order:
    // from the first whose difference is not below -epsilon to the last whose
    // difference is not above epsilon. Bounds on s itself (e - epsilon) round
    // differently and would miss or add a start at either edge.
    // An order that knows its starts answers the bound from its own tables
    // (a small array and one chunk); the records are read only for the
    // stretch that passes.
    const bool ownStarts = byStart->startsKnown();
    auto it = ownStarts ? byStart->findStartNotBelow ([e] (float s) { return s - e < -beatEpsilon; })
                        : std::lower_bound (byStart->begin(), byStart->end(), e, [&notes] (size_t i, float end) {
                              return i < notes.size() && notes.storedAt (i).startBeat - end < -beatEpsilon;
                          });
    Sonvale::RenderNoteFound best;
    size_t bestAt = 0;
    for (; it != byStart->end(); ++it)
    {
        const size_t at = *it;
        if (at >= notes.size())
            continue;
        if ((ownStarts ? it.start() : notes.storedAt (at).startBeat) - e > beatEpsilon)
            break;
        const RenderNote p = notes[at];
        if (continuesRootPath (p, n) && betterContinuation (p, at, best, bestAt))
        {
            best = Sonvale::RenderNoteFound (p);
            bestAt = at;
        }
    }
    return best;
}

DawPlayback::DawPlayback()
{
    // Fixed room: the audio thread never grows these lists. Beyond it a
    // further note is not started (thousands sounding at once).
    generated.reserve (2048);
    heldToBlockEnd.reserve (generated.capacity());
    midStarts.reserve (4096);
    // A block ends each started note at most once: room for every one, so a
    // block after an edit never restarts a note it has just ended.
    endedIds.reserve (generated.capacity());
}

void DawPlayback::endHostedNotesOf (int trackIndex, juce::MidiBuffer& out, OutputRoutes routes, bool mpeActive) noexcept
{
    const juce::SpinLock::ScopedLockType held (listLock);
    for (auto& g : generated)
    {
        if (! g.active || ! g.isHosted || g.hostedTrackIndex != trackIndex || g.hostedInstance >= 0)
            continue;
        addNoteOff (out, g.channel, g.midiNote, 0);
        addPitchWheel (out, g.channel, pitchWheelCentre, 0);
        if (mpeActive)
            routes.channelPool.release (g.channel);
        hostedNoteEnd (routes.hosted, g, 0, false);
        g.active = false;
    }
}

const GeneratedNote* DawPlayback::findActive (int32_t noteId) const noexcept
{
    for (const auto& g : generated)
        if (g.active && g.noteId == noteId)
            return &g;
    return nullptr;
}

bool DawPlayback::soundsMidStart (const Sonvale::RenderNote& n, double beat) noexcept
{
    return ! n.muted && n.startBeat <= beat && beat < n.startBeat + n.lengthBeats;
}

// The notes sounding at `beat` found through the start order: only starts
// less than the longest length before it can still sound (the margin covers
// the float rounding of start + length, relative to the beat). False, with
// nothing collected, when that cannot answer like the walk over every note:
// no start order or length, or more sounding notes than there is room for
// (the walk keeps the first ones in list order).
bool DawPlayback::collectMidStartsNear (double beat, const RenderNotesView& render) noexcept
{
    const auto& notes = *render.notes;
    if (render.byStart == nullptr || render.byStart->size() != notes.size() || ! (render.longestNoteLength >= 0.0))
        return false;
    const double from = beat - render.longestNoteLength - (1.0e-3 + std::abs (beat) * 1.0e-6);
    auto it = std::lower_bound (render.byStart->begin(), render.byStart->end(), from,
                                [&notes] (size_t i, double v) { return i < notes.size() && notes[i].startBeat < v; });
    for (; it != render.byStart->end(); ++it)
    {
        if (*it >= notes.size())
            continue;
        const auto& n = notes[*it];
        if (n.startBeat > beat)
            break;
        if (! soundsMidStart (n, beat))
            continue;
        if (midStarts.size() == midStarts.capacity())
        {
            midStarts.clear();
            return false;
        }
        midStarts.push_back (n.id);
    }
    return true;
}

bool DawPlayback::isMidStart (int32_t id) const noexcept
{
    return std::binary_search (midStarts.begin(), midStarts.end(), id);
}

bool DawPlayback::isEnded (int32_t id) const noexcept
{
    return std::find (endedIds.begin(), endedIds.end(), id) != endedIds.end();
}

void DawPlayback::traceNote (const char* label, const GeneratedNote& g, const Sonvale::RenderNote* n, int sample,
                             const char* extra, OutputHost& host) noexcept
{
    if (! tracing)
        return;
    char line[320];
    std::snprintf (line, sizeof (line),
                   "[PLAYBACK TRACE] %s noteId=%d midi=%d ch=%d track=%d startBeat=%.3f endBeat=%.3f sample=%d "
                   "muted=%d anchor=%d%s%s",
                   label, n != nullptr ? n->id : g.noteId, n != nullptr ? n->midiNote : g.midiNote, g.channel,
                   n != nullptr ? n->trackId : -1, n != nullptr ? n->startBeat : g.startBeat,
                   n != nullptr ? n->startBeat + n->lengthBeats : g.endBeat, sample,
                   n != nullptr && n->muted ? 1 : 0, n != nullptr && n->rootPathGeneratedAnchor ? 1 : 0,
                   extra != nullptr ? " " : "", extra != nullptr ? extra : "");
    host.trace (line);
}

DawPlayback::Result DawPlayback::generate (const DawBlock& b, const RenderNotesView& render,
                                           Sonvale::TrackListView tracks, OutputRoutes routes,
                                           OutputHost& host, juce::MidiBuffer& out) noexcept
{
    Result result;
    tracing = b.traceEnabled;
    const bool h = b.hostPlaying;

    if (b.previewPlayedLastBlock && ! b.previewPlaying && h)
        previewStoppedWhileHostPlays = true;
    if (! h || b.justStopped)
        previewStoppedWhileHostPlays = false;

    if (b.previewPlaying || (h && previewStoppedWhileHostPlays))
    {
        if ((b.jumped || b.justStopped) && ! b.previewPlaying)
            fullStop (tracks, routes, host, out);
        return result;
    }

    if (b.jumped || b.justStarted)
        result.resetSentCCValues = true;
    if (b.justStarted)
    {
        const juce::SpinLock::ScopedLockType held (listLock);
        generated.clear();
        routes.channelPool.clear();
        routes.mpeConfigurationSent = false;
    }

    if (b.snapshotRebuilt)
        followIdentities (render, host);

    midStarts.clear();
    if (h && (b.jumped || b.justStarted || b.snapshotRebuilt) && render.notes != nullptr)
    {
        if (! collectMidStartsNear (b.startBeat, render))
            for (const auto& n : *render.notes)
                if (soundsMidStart (n, b.startBeat) && midStarts.size() < midStarts.capacity())
                    midStarts.push_back (n.id);
        std::sort (midStarts.begin(), midStarts.end());
        midStarts.erase (std::unique (midStarts.begin(), midStarts.end()), midStarts.end());
    }

    if (b.jumped || b.justStopped)
        fullStop (tracks, routes, host, out);
    if (! h)
        return result;

    if (! b.zodaInstance && b.mpeActive && ! routes.mpeConfigurationSent)
    {
        writeMpeConfiguration (out, b.pitchBendRange);
        routes.mpeConfigurationSent = true;
    }

    endedIds.clear();
    endNotes (b, render, tracks, routes, host, out);

    if (render.notes != nullptr)
    {
        for (const int32_t id : midStarts)
            if (const auto n = render.find (id))
                startNote (b, *n, tracks, routes, host, out);
        if (render.byStart != nullptr)
        {
            // First note at or after S, then every start before E.
            const auto& notes = *render.notes;
            auto it = std::lower_bound (render.byStart->begin(), render.byStart->end(), b.startBeat,
                                        [&notes] (size_t i, double beat) { return notes[i].startBeat < beat; });
            for (; it != render.byStart->end(); ++it)
            {
                if (*it >= notes.size())
                    continue;
                const auto& n = notes[*it];
                if (! (n.startBeat < b.endBeat))
                    break;
                if (! isMidStart (n.id))
                    startNote (b, n, tracks, routes, host, out);
            }
        }
    }

    releaseHeldToBlockEnd (routes);
    followSoundingNotes (b, render, tracks, routes, host, out);

    if (generated.size() > 100)
    {
        const juce::SpinLock::ScopedLockType held (listLock);
        generated.erase (std::remove_if (generated.begin(), generated.end(),
                                         [&b] (const GeneratedNote& g) {
                                             return ! g.active && g.endBeat < b.curveBeat - 4.0;
                                         }),
                         generated.end());
    }
    return result;
}

void DawPlayback::followIdentities (const RenderNotesView& render, OutputHost& host) noexcept
{
    if (render.notes == nullptr || render.index == nullptr || render.groups == nullptr)
        return;
    Sonvale::followIdentities (
        generated, render.notes->view(), *render.index, *render.groups, [] (const GeneratedNote& g) { return g.active; },
        [this, &host] (GeneratedNote& g, int32_t to) {
            host.renameVoice (g.noteId, to);
            const juce::SpinLock::ScopedLockType held (listLock);
            g.noteId = to;
        });
}

void DawPlayback::endNotes (const DawBlock& b, const RenderNotesView& render, Sonvale::TrackListView tracks,
                            OutputRoutes& routes, OutputHost& host, juce::MidiBuffer& out) noexcept
{
    const int range = b.pitchBendRange;
    for (size_t gi = 0; gi < generated.size(); ++gi)
    {
        auto& g = generated[gi];
        if (! g.active)
            continue;
        const auto n = render.find (g.noteId);
        double e = (n == nullptr || n->muted) ? b.startBeat : static_cast<double> (n->startBeat + n->lengthBeats);
        if (e > b.endBeat)
            continue;
        if (e < b.startBeat)
            e = b.startBeat;
        const int o = endOffsetOf (b, e);
        const auto c = (n != nullptr && ! n->muted && render.notes != nullptr)
                            ? findRootPathContinuation (*render.notes, render.byStart, *n, static_cast<float> (e))
                            : Sonvale::RenderNoteFound();

        if (c == nullptr)
        {
            host.stopVoice (g.noteId);
            // A note whose track was deleted is still ended on the channel and
            // key it sounds on, so nothing hangs.
            const bool hostedRoute = g.isHosted && g.hostedTrackIndex >= 0 && g.hostedInstance < 0;
            const bool later = heldToBlockEnd.size() < heldToBlockEnd.capacity();
            if (hostedRoute)
                hostedNoteEnd (routes.hosted, g, o, false, ! later);
            else if (g.isHosted && g.hostedTrackIndex >= 0)
                host.legacyNoteEnd (g.hostedTrackIndex, g.hostedInstance, g.midiNote, o);
            addNoteOff (out, g.channel, g.midiNote, o);
            // Names the note this note-off ends for the ZODA conversion, where
            // another note may sound on the same channel and key.
            if (b.zodaInstance && g.channel > 0)
            {
                NoteExpressionEvent end;
                end.sampleOffset = o;
                end.key = static_cast<int16_t> (g.midiNote);
                end.channel = static_cast<int16_t> (g.channel - 1);
                end.expressionId = g.expressionId;
                end.atNoteOff = true;
                routes.tuningQueue.push (end);
            }
            if (b.mpeActive)
            {
                addPitchWheel (out, g.channel, pitchWheelCentre, o);
                if (! later)
                    routes.channelPool.release (g.channel);
            }
            if (later)
                heldToBlockEnd.push_back ({ b.mpeActive ? (int) g.channel : 0, hostedRoute ? (int) g.hostedTrackIndex : -1,
                                            hostedRoute && g.hostedChannel != 0 ? std::max (1, (int) g.hostedChannel) : 0,
                                            hostedRoute && g.hostedChannel != 0 ? (int) g.hostedKey : -1 });
            traceNote ("note-off", g, n.get(), o, n == nullptr ? "reason=deleted" : (n->muted ? "reason=muted" : "reason=end"),
                       host);
            {
                const juce::SpinLock::ScopedLockType held (listLock);
                g.active = false;
            }
            if (endedIds.size() < endedIds.capacity())
                endedIds.push_back (g.noteId);
            continue;
        }

        // Carry into the continuation: same key and channel, the pitch glides.
        char extra[64];
        std::snprintf (extra, sizeof (extra), "toNoteId=%d toMidi=%d", c->id, c->midiNote);
        traceNote ("retarget", g, n.get(), o, extra, host);
        const float f = host.noteFrequency (c->id);
        host.renameVoice (g.noteId, c->id);
        host.startVoice (c->id, f, c->trackId, o);
        if (! hasSample (*c))
            publishOnChannel (host, g.midiNote, g.channel, f);

        int cIndex = -1;
        const Track* cTrack = findTrack (tracks, c->trackId, &cIndex);
        const auto tuning = tuneFrequencyOnKey (f, g.midiNote, range);
        const double s = tuning.exactSemitones;
        if (cTrack != nullptr)
        {
            if (b.mpeActive)
                addPitchWheel (out, g.channel, tuning.bend + pitchWheelCentre, o);
            if (g.isHosted && g.hostedTrackIndex >= 0 && g.hostedInstance < 0 && g.hostedChannel > 0)
                hostedUpdate (routes.hosted, g.hostedTrackIndex, trackAt (tracks, g.hostedTrackIndex), g.hostedChannel,
                              hostedKeyOf (g), s, f, range, o, host);
            else if (g.isHosted && g.hostedTrackIndex >= 0 && g.hostedInstance >= 0)
                host.legacyRetune (g.hostedTrackIndex, g.hostedInstance, (int) std::lround (s * 100.0), o);
            NoteExpressionEvent ev;
            ev.sampleOffset = o;
            ev.key = static_cast<int16_t> (g.midiNote);
            ev.channel = static_cast<int16_t> (g.channel - 1);
            ev.expressionId = g.expressionId;
            ev.semitones = s;
            ev.atNoteOn = false;
            if (g.channel > 0)
                routes.tuningQueue.push (ev);
        }

        if (endedIds.size() < endedIds.capacity())
            endedIds.push_back (g.noteId);
        const juce::SpinLock::ScopedLockType held (listLock);
        g.noteId = c->id;
        g.identity = Sonvale::RenderNoteIdentity::of (*c);
        g.baseOffsetSemitones = s;
        g.lastOffsetSemitones = s;
        if (cTrack != nullptr && b.mpeActive)
            g.pitchBend = tuning.bend; // the wheel just written: a curve of the continuation moves on from it
        g.startBeat = c->startBeat;
        g.endBeat = c->startBeat + c->lengthBeats;
        if (cTrack != nullptr)
        {
            g.isFm = cTrack->synthType == SynthType::FM;
            g.isVa = cTrack->synthType == SynthType::VirtualAnalog;
            g.isSoundFont = cTrack->synthType == SynthType::SoundFont;
            g.isHosted = cTrack->synthType == SynthType::HostedVST3;
            g.fmTrackIndex = g.isFm ? cIndex : -1;
            g.vaTrackIndex = g.isVa ? cIndex : -1;
            g.hostedTrackIndex = g.isHosted ? cIndex : -1;
        }
    }
}

void DawPlayback::releaseHeldToBlockEnd (OutputRoutes& routes) noexcept
{
    for (const auto& h : heldToBlockEnd)
    {
        routes.channelPool.release (h.channel);
        if (h.hostedTrack < 0)
            continue;
        routes.hosted.releaseChannel (h.hostedTrack, h.hostedChannel);
        if (h.hostedKey >= 0)
            routes.hosted.releaseMtsKey (h.hostedTrack, h.hostedKey);
    }
    heldToBlockEnd.clear();
}

// A member channel for a new note; 0 when all fifteen are taken: the note is
// not sent on the output (the pool counts it) and no sounding note gives its
// channel up or is bent.
int DawPlayback::mpeChannelFor (OutputRoutes& routes) noexcept { return routes.channelPool.allocateFree(); }

// The MTS-ESP table holds one tuning per key for every channel: a key that
// sounds with another tuning is left to its note and the new one moves to the
// nearest key nothing sounds on. With none left it shares its own key, and the
// collision is counted.
int DawPlayback::mtsEspKeyFor (int key, float hz) noexcept
{
    enum : std::uint8_t { silent, alike, otherwise };
    std::array<std::uint8_t, 128> keys {};
    for (const auto& g : generated)
    {
        if (! g.active || g.channel < 1 || g.midiNote < 0 || g.midiNote > 127)
            continue;
        const double sounding = equalTemperedHz (g.midiNote) * std::pow (2.0, g.lastOffsetSemitones / 12.0);
        // Below the publisher's own threshold the entry would not change.
        const bool same = std::abs (1200.0 * std::log2 (static_cast<double> (hz) / sounding)) < 0.01;
        auto& k = keys[(size_t) g.midiNote];
        k = std::max<std::uint8_t> (k, same ? alike : otherwise);
    }
    if (keys[(size_t) key] != otherwise)
        return key;
    for (int d = 1; d < 128; ++d)
    {
        if (key + d <= 127 && keys[(size_t) (key + d)] == silent)
            return key + d;
        if (key - d >= 0 && keys[(size_t) (key - d)] == silent)
            return key - d;
    }
    mtsEspKeyCollisions.fetch_add (1, std::memory_order_relaxed);
    return key;
}

void DawPlayback::startNote (const DawBlock& b, const Sonvale::RenderNote& n, Sonvale::TrackListView tracks,
                             OutputRoutes& routes, OutputHost& host, juce::MidiBuffer& out) noexcept
{
    if (n.muted || isEnded (n.id) || generated.size() >= generated.capacity())
        return;
    for (const auto& g : generated)
        if (g.noteId == n.id)
        {
            if (g.active)
                return;
            break;
        }

    const int range = b.pitchBendRange;
    const int o = startOffsetOf (b, n.startBeat);
    float f = host.noteFrequency (n.id);
    if (n.hasPitchBend())
    {
        const float bend = noteBend (b, n);
        if (std::abs (bend) > 0.001f)
            f *= std::pow (2.0f, bend / 12.0f);
    }
    auto tuning = tuneFrequency (f, n.midiNote, range);

    int trackIndex = -1;
    const Track* track = findTrack (tracks, n.trackId, &trackIndex);
    if (track == nullptr)
        return;

    const bool sample = hasSample (n);
    if (b.mtsMasterPublishing && ! sample && f > 0.0f && std::isfinite (f))
        if (const int own = mtsEspKeyFor (tuning.key, f); own != tuning.key)
            tuning = tuneFrequencyOnKey (f, own, range);
    const int k = tuning.key;
    // Every route but the pitch wheel carries the exact offset.
    const double s = tuning.exactSemitones;
    if (! sample)
        host.startVoice (n.id, f, n.trackId, o);

    const int c = b.mpeActive ? mpeChannelFor (routes) : std::clamp ((int) track->midiChannel, 1, 16);
    const int32_t expressionId = routes.tuningQueue.nextExpressionId();

    GeneratedNote g;
    g.noteId = n.id;
    g.identity = Sonvale::RenderNoteIdentity::of (n);
    g.midiNote = k;
    g.channel = c;
    g.startBeat = n.startBeat;
    g.endBeat = n.startBeat + n.lengthBeats;
    g.active = true;
    g.baseOffsetSemitones = s;
    // The retune check compares unquantised offsets, so a fresh note does not
    // count as retuned by the bend grid's rounding.
    g.lastOffsetSemitones = tuning.exactSemitones;
    g.expressionId = expressionId;
    g.isFm = track->synthType == SynthType::FM;
    g.isVa = track->synthType == SynthType::VirtualAnalog;
    g.isSoundFont = track->synthType == SynthType::SoundFont;
    g.isHosted = track->synthType == SynthType::HostedVST3;
    g.fmTrackIndex = g.isFm ? trackIndex : -1;
    g.vaTrackIndex = g.isVa ? trackIndex : -1;
    g.hostedTrackIndex = g.isHosted ? trackIndex : -1;
    g.pitchBend = tuning.bend;

    if (! sample)
    {
        publishOnChannel (host, k, c, f);
        int instance = -1;
        if (g.isHosted && track->vst3LegacyTuning
            && host.legacyNoteStart (trackIndex, (int) std::lround (s * 100.0), k, vel7 (n.velocity), o, true, instance))
        {
            // Dropped (-1): the other routes still play it; channel 0 keeps its
            // end off the single instance's stream.
            g.hostedInstance = instance;
            g.hostedChannel = instance >= 0 ? -1 : 0;
        }
        else if (g.isHosted)
        {
            if (auto* stream = routes.hosted.stream (trackIndex))
            {
                const auto flags = routes.hosted.tuningFlags (trackIndex, track);
                // No free member channel, or no free MTS key: the note is not
                // sent on this stream (counted by the route state).
                int hc = flags.memberChannelBend ? routes.hosted.allocateFreeChannel (trackIndex) : 1;
                // MTS tunes a key on every channel: a key sounding with another
                // tuning is left alone and the note moves to a free key.
                const int hk = flags.mtsRetune && hc > 0 ? routes.hosted.holdMtsKey (trackIndex, k, f) : k;
                if (hk < 0)
                    hc = 0;
                if (hc > 0)
                    host.publishMtsNoteTuning (k, hc - 1, f);
                if (flags.memberChannelBend && hc > 0)
                {
                    if (! routes.hosted.isMpeConfigured (trackIndex))
                        routes.hosted.sendMpeConfiguration (trackIndex, range);
                    addPitchWheel (*stream, hc,
                                   Sonvale::centsToPitchBend (static_cast<float> (s * 100.0), range * 100.0f)
                                       + pitchWheelCentre,
                                   o);
                }
                if ((flags.noteOnTuning || flags.noteExpression) && hc > 0)
                    addRawMessage (*stream,
                                   hostedTuningMarkerBytes (hc, k, s, flags.noteOnTuning, flags.noteExpression, true), o);
                if (flags.mtsRetune && hc > 0)
                {
                    routes.hosted.addMtsRetuneIfNeeded (trackIndex, hk, f > 0.0f && std::isfinite (f)
                                                                             ? 12.0 * std::log2 (f / equalTemperedHz (hk))
                                                                             : 0.0,
                                                        o);
                    g.hostedKey = hk;
                }
                if (n.pan != 64 && hc > 0)
                    stream->addEvent (juce::MidiMessage::controllerEvent (hc, 10, std::clamp ((int) n.pan, 0, 127)), o);
                if (hc > 0)
                    stream->addEvent (juce::MidiMessage::noteOn (hc, hk, vel7 (n.velocity)), o);
                g.hostedChannel = hc;
            }
        }
        if (b.mpeActive)
            addPitchWheel (out, c, tuning.bend + pitchWheelCentre, o);
        if (c > 0)
            out.addEvent (juce::MidiMessage::noteOn (c, k, vel7 (n.velocity)), o);
    }

    // Every start queues its own record, untuned ones too, so a note-on never
    // takes the tuning of another note on the same key.
    if (c > 0)
    {
        NoteExpressionEvent ev;
        ev.sampleOffset = o;
        ev.key = static_cast<int16_t> (k);
        ev.channel = static_cast<int16_t> (c - 1);
        ev.expressionId = expressionId;
        ev.semitones = s;
        ev.atNoteOn = true;
        routes.tuningQueue.push (ev);
    }

    {
        const juce::SpinLock::ScopedLockType held (listLock);
        generated.push_back (g);
    }
    if (tracing)
    {
        char extra[64];
        std::snprintf (extra, sizeof (extra), "freq=%.3f bend=%.3f", (double) f, s);
        traceNote ("note-on", g, &n, o, extra, host);
    }
}

void DawPlayback::followSoundingNotes (const DawBlock& b, const RenderNotesView& render,
                                       Sonvale::TrackListView tracks, OutputRoutes& routes,
                                       OutputHost& host, juce::MidiBuffer& out) noexcept
{
    const int range = b.pitchBendRange;
    for (auto& g : generated)
    {
        if (! g.active)
            continue;
        const auto n = render.find (g.noteId);
        if (n == nullptr)
            continue;
        const bool hostedWithChannel = g.isHosted && g.hostedTrackIndex >= 0 && g.hostedChannel > 0;
        const Track* hostedTrack = trackAt (tracks, g.hostedTrackIndex);

        if (n->hasPitchBend())
        {
            const float bend = noteBend (b, *n);
            const float f = host.noteFrequency (n->id) * std::pow (2.0f, bend / 12.0f);
            if (! hasSample (*n))
            {
                publishOnChannel (host, g.midiNote, g.channel, f);
                host.startVoice (n->id, f, n->trackId, 0);
            }
            // From the frequency itself, so a ratio change under the curve is followed.
            const auto bent = tuneFrequencyOnKey (f, g.midiNote, range);
            const double t = bent.exactSemitones;
            // The member channel follows the curve once per block, and only
            // when the wheel moves by a step of the bend grid.
            if (b.mpeActive && g.channel >= 2 && bent.bend != g.pitchBend && std::isfinite (f) && f > 0.0f)
            {
                addPitchWheel (out, g.channel, bent.bend + pitchWheelCentre, 0);
                g.pitchBend = bent.bend;
            }
            if (hostedWithChannel)
                hostedUpdate (routes.hosted, g.hostedTrackIndex, hostedTrack, g.hostedChannel, hostedKeyOf (g), t, f,
                              range, 0, host);
            // A curve taken off later is then followed back to the plain tuning.
            g.lastOffsetSemitones = t;
            NoteExpressionEvent ev;
            ev.key = static_cast<int16_t> (g.midiNote);
            ev.channel = static_cast<int16_t> (g.channel - 1);
            ev.expressionId = g.expressionId;
            ev.semitones = t;
            if (g.channel > 0)
                routes.tuningQueue.push (ev);
        }

        // Fades are beyond the record: a faded note keeps its whole note.
        if (n->whole != nullptr && (n->whole->fadeInBeats > 0.0f || n->whole->fadeOutBeats > 0.0f))
        {
            const float gain = n->whole->evaluateFadeGain (curvePosition (*n, b.curveBeat));
            const int v = std::clamp (static_cast<int> (std::lround (gain * 127.0f)), 0, 127);
            host.setVoiceFade (n->id, v);
            if (! b.internalSynthOn && g.channel > 0)
                out.addEvent (juce::MidiMessage::controllerEvent (std::clamp ((int) g.channel, 1, 16), 11, v), 0);
            if (hostedWithChannel)
                if (auto* stream = routes.hosted.stream (g.hostedTrackIndex))
                    stream->addEvent (juce::MidiMessage::controllerEvent (std::clamp ((int) g.hostedChannel, 1, 16), 11, v), 0);
        }

        // A ratio change while the note sounds: every route follows in this
        // block (internal voice, MPE wheel, tuning expression, MTS-ESP, hosted).
        if (! n->hasPitchBend() && ! hasSample (*n))
        {
            const float f = host.noteFrequency (n->id);
            if (! (f > 0.0f) || ! std::isfinite (f))
                continue;
            const auto tuning = tuneFrequencyOnKey (f, g.midiNote, range);
            const double s = tuning.exactSemitones;
            if (std::abs (s - g.lastOffsetSemitones) > retuneThresholdSemitones)
            {
                host.startVoice (n->id, f, n->trackId, 0); // same id sounding: a retune
                publishOnChannel (host, g.midiNote, g.channel, f);
                if (b.mpeActive && g.channel >= 2)
                    addPitchWheel (out, g.channel, tuning.bend + pitchWheelCentre, 0);
                if (hostedWithChannel)
                    hostedUpdate (routes.hosted, g.hostedTrackIndex, hostedTrack, g.hostedChannel, hostedKeyOf (g), s,
                                  f, range, 0, host);
                NoteExpressionEvent ev;
                ev.key = static_cast<int16_t> (g.midiNote);
                ev.channel = static_cast<int16_t> (g.channel - 1);
                ev.expressionId = g.expressionId;
                ev.semitones = s;
                if (g.channel > 0)
                    routes.tuningQueue.push (ev);
                g.lastOffsetSemitones = s;
                g.pitchBend = tuning.bend;
            }
        }
    }
}

void DawPlayback::fullStop (Sonvale::TrackListView tracks, OutputRoutes& routes, OutputHost& host,
                            juce::MidiBuffer& out) noexcept
{
    for (auto& g : generated)
    {
        if (! g.active)
            continue;
        if (g.isHosted && g.hostedTrackIndex >= 0 && g.hostedInstance < 0)
            hostedNoteEnd (routes.hosted, g, 0, true);
        else if (g.isHosted && g.hostedTrackIndex >= 0)
            host.legacyNoteEnd (g.hostedTrackIndex, g.hostedInstance, g.midiNote, 0);
        addNoteOff (out, g.channel, g.midiNote, 0);
        addPitchWheel (out, g.channel, pitchWheelCentre, 0);
        routes.channelPool.release (g.channel);
        traceNote ("note-off", g, nullptr, 0, "reason=end", host);
        const juce::SpinLock::ScopedLockType held (listLock);
        g.active = false;
    }
    for (int ch = 1; ch <= 16; ++ch)
        addAllNotesOff (out, ch);
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].synthType == SynthType::HostedVST3)
        {
            if (auto* stream = routes.hosted.stream ((int) i))
                for (int ch = 1; ch <= 16; ++ch)
                    stream->addEvent (juce::MidiMessage::allNotesOff (ch), 0);
            if (tracks[i].vst3LegacyTuning)
                host.legacyAllNotesOff ((int) i);
        }
    {
        const juce::SpinLock::ScopedLockType held (listLock);
        generated.clear();
    }
    routes.channelPool.clear();
    routes.mpeConfigurationSent = false;
    host.releaseAllVoices();
}

void DawPlayback::silenceAll (juce::MidiBuffer& out, int offset, OutputRoutes& routes, OutputHost& host) noexcept
{
    for (const auto& g : generated)
    {
        if (! g.active)
            continue;
        // The hosted route ends its own note (on its channel and, under MTS,
        // its moved key), so nothing hangs where the output does not reach.
        if (g.isHosted && g.hostedTrackIndex >= 0 && g.hostedInstance < 0)
            hostedNoteEnd (routes.hosted, g, offset, false);
        else if (g.isHosted && g.hostedTrackIndex >= 0)
            host.legacyNoteEnd (g.hostedTrackIndex, g.hostedInstance, g.midiNote, offset);
        addNoteOff (out, g.channel, g.midiNote, offset);
        addPitchWheel (out, g.channel, pitchWheelCentre, offset);
        routes.channelPool.release (g.channel);
    }
    const juce::SpinLock::ScopedLockType held (listLock);
    generated.clear();
}
} // namespace zibro::output
