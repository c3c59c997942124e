/*
 * Stands in for the output side of the preview transport, so that a test can drive an emitter and
 * then read back, in call order, what it sent. Questions are answered from plain fields the test
 * sets beforehand, while notes, wheels, voices and handovers go to one shared event list. Channels
 * come from a real MemberChannelPool, so they run out and are reused as in the program. A timeline
 * note takes a channel and fills in its entry's routing; a later handover points that same entry
 * at the next note.
 */
#pragma once

// Recording sinks for the preview emitters: every call becomes an event.

#include "playback/preview/PreviewNotePlayer.h"
#include "playback/preview/PreviewTransportEmitter.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace previewtest
{
// What key and value hold depends on the kind of event: an internal voice puts its id in key and
// its frequency in number, and a timeline note puts its note id in value. Fields a kind does not
// use stay 0.
struct Event
{
    std::string what;
    int channel = 0, key = 0, value = 0, offset = 0;
    double number = 0.0;
};

struct FakeTransportSink : Sonvale::preview::PreviewTransportSink
{
    std::set<int> tracks { 1 };
    bool mpe = true;
    int range = 48;
    Sonvale::preview::MemberChannelPool pool;
    std::vector<Event> events;
    int resets = 0;

    bool trackExists (int id) noexcept override { return tracks.count (id) > 0; }
    int storedNoteTrackId (int, int fallback) noexcept override { return fallback; }
    bool mpeFamilyActive() noexcept override { return mpe; }
    int pitchBendRange() noexcept override { return range; }
    int trackMidiChannel (int) noexcept override { return 1; }
    int allocateChannel() noexcept override { return pool.allocateChannel(); }
    void releaseChannel (int c) noexcept override { pool.releaseChannel (c); }
    void resetControllerMemory() noexcept override { ++resets; }
    void noteOn (int c, int k, int v, int o) noexcept override { events.push_back ({ "on", c, k, v, o }); }
    void noteOff (int c, int k, int o) noexcept override { events.push_back ({ "off", c, k, 0, o }); }
    void pitchWheel (int c, int v, int o) noexcept override { events.push_back ({ "wheel", c, 0, v, o }); }
    void queueTuningExpression (int o, int k, int ci, double s, bool) noexcept override
    {
        // The call gives a channel index from 0, stored plus one to match the other events: index
        // 1 is recorded as channel 2.
        events.push_back ({ "expr", ci + 1, k, 0, o, s });
    }
    void startInternalVoice (int id, double hz, int, int o) noexcept override { events.push_back ({ "voice", 0, id, 0, o, hz }); }
    void stopInternalVoice (int id) noexcept override { events.push_back ({ "voiceOff", 0, id }); }
    bool startTimelineNote (const Sonvale::RenderNote& n, const Sonvale::preview::BlockPlan&, int offset,
                            Sonvale::preview::PreviewGeneratedNote& e) noexcept override
    {
        // An unknown track is refused before a channel is taken, so a refusal uses up nothing in
        // the pool.
        if (! trackExists (n.trackId))
            return false;
        e.channel = allocateChannel();
        e.isHosted = hostedTracks.count (n.trackId) > 0;
        // Hosted notes get the same fixed route, index 0 and channel 3, whatever their track; -1
        // marks a note without one.
        e.hostedTrackIndex = e.isHosted ? 0 : -1;
        e.hostedChannel = e.isHosted ? 3 : -1;
        events.push_back ({ "on", e.channel, n.midiNote, n.id, offset });
        return true;
    }
    void endHostedRoutes (const Sonvale::preview::PreviewGeneratedNote& e, int o) noexcept override
    {
        events.push_back ({ "hostedOff", e.hostedChannel, e.midiNote, e.noteId, o });
    }

    std::set<int> hostedTracks;
    std::vector<Sonvale::RenderNote> continuations; // continuation of note id - 1 when present

    Sonvale::RenderNoteFound findContinuation (const Sonvale::RenderNote& n, float) noexcept override
    {
        // Matches on the id alone: note 7 is continued by a stored note with id 8, whatever its
        // track or start.
        for (const auto& c : continuations)
            if (c.id == n.id + 1)
                return Sonvale::RenderNoteFound (c);
        return nullptr;
    }
    void handOver (Sonvale::preview::PreviewGeneratedNote& e, const Sonvale::RenderNote& next, int offset) noexcept override
    {
        // Recorded before the entry changes. Channel and key stay as they are, since the sounding
        // note goes on; only the id, track and end move. A next note at beat 4 with length 2 sets
        // the end to 6.
        events.push_back ({ "handover", e.channel, e.midiNote, next.id, offset });
        e.noteId = next.id;
        e.trackId = next.trackId;
        e.endBeat = next.startBeat + next.lengthBeats;
    }

    int count (const std::string& what) const
    {
        int c = 0;
        for (const auto& e : events)
            c += e.what == what ? 1 : 0;
        return c;
    }
};
} // namespace previewtest
