#pragma once

// Shared fakes for the output tests: a host that records every call, MIDI
// buffers flattened to (offset, bytes) and a driver that feeds DAW playback
// blocks as a host play head would.

#include "playback/output/DawPlayback.h"
#include "model/NoteIndex.h"
#include "playback/output/OutputHost.h"
#include "playback/output/TuningMessages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <unordered_map>
#include <cmath>
#include <vector>

namespace outtest
{
struct Msg
{
    int offset = 0;
    std::vector<int> bytes;
    bool operator== (const Msg& o) const { return offset == o.offset && bytes == o.bytes; }
};

// The pitch a key bent by a wheel value sounds at, with the bend range in semitones.
inline double hzOfBend (int key, int wheel, int range)
{
    return 440.0 * std::pow (2.0, (key - 69 + (wheel - 8192) / 8192.0 * range) / 12.0);
}

inline std::vector<Msg> flatten (const juce::MidiBuffer& buffer)
{
    std::vector<Msg> r;
    for (const auto meta : buffer)
    {
        Msg m;
        m.offset = meta.samplePosition;
        for (int i = 0; i < meta.numBytes; ++i)
            m.bytes.push_back (meta.data[i]);
        r.push_back (m);
    }
    return r;
}

inline int count (const std::vector<Msg>& msgs, int status)
{
    int n = 0;
    for (const auto& m : msgs)
        if (! m.bytes.empty() && (m.bytes[0] & 0xF0) == status)
            ++n;
    return n;
}

inline std::vector<Msg> withStatus (const std::vector<Msg>& msgs, int status)
{
    std::vector<Msg> r;
    for (const auto& m : msgs)
        if (! m.bytes.empty() && (m.bytes[0] & 0xF0) == status)
            r.push_back (m);
    return r;
}

struct VoiceCall
{
    char kind; // 's' start, 'x' stop, 'r' rename
    int noteId;
    float hz;
    int trackId;
    int offset;
};

class FakeHost : public zibro::output::OutputHost
{
public:
    std::unordered_map<int, float> frequencies;
    std::vector<VoiceCall> voices;
    std::vector<std::string> traces;
    int releaseAllCount = 0;
    int engineReleaseAllCount = 0;
    std::array<bool, 256> sustain {};
    std::vector<int> sustainReleases;
    std::vector<std::array<int, 3>> sampleCCs;
    std::vector<std::array<double, 3>> mts;

    float noteFrequency (int noteId) noexcept override
    {
        const auto it = frequencies.find (noteId);
        return it != frequencies.end() ? it->second : 440.0f;
    }
    void startVoice (int noteId, float hz, int trackId, int offset) noexcept override
    {
        if (voices.size() < voices.capacity())
            voices.push_back ({ 's', noteId, hz, trackId, offset });
    }
    void stopVoice (int noteId) noexcept override
    {
        if (voices.size() < voices.capacity())
            voices.push_back ({ 'x', noteId, 0.0f, -1, 0 });
    }
    void renameVoice (int from, int to) noexcept override
    {
        if (voices.size() < voices.capacity())
            voices.push_back ({ 'r', from, 0.0f, to, 0 });
    }
    void releaseAllVoices() noexcept override
    {
        ++releaseAllCount;
        sustain.fill (false);
    }
    void releaseAllEngineVoices() noexcept override { ++engineReleaseAllCount; }
    void setVoiceFade (int, int) noexcept override {}
    bool setTrackSustain (int index, bool held) noexcept override
    {
        const bool was = sustain[(size_t) index];
        sustain[(size_t) index] = held;
        return was;
    }
    void releaseSustainedVoices (int trackId) noexcept override { sustainReleases.push_back (trackId); }
    void sampleSendMidiCC (int ch, int cc, int v) noexcept override { sampleCCs.push_back ({ ch, cc, v }); }
    void publishMtsNoteTuning (int key, int ch, double hz) noexcept override
    {
        if (mts.size() < mts.capacity())
            mts.push_back ({ (double) key, (double) ch, hz });
    }
    void endPreviewTransportNotes (juce::MidiBuffer&, int) noexcept override {}
    void trace (const char* line) noexcept override
    {
        if (traces.size() < traces.capacity())
            traces.emplace_back (line);
    }

    FakeHost()
    {
        voices.reserve (4096);
        mts.reserve (4096);
        traces.reserve (64);
    }
};

inline Sonvale::Track makeTrack (int id, int channel = 1, Sonvale::SynthType kind = Sonvale::SynthType::SoundFont)
{
    Sonvale::Track t (id);
    t.midiChannel = channel;
    t.synthType = kind;
    return t;
}

inline Sonvale::Note makeNote (int id, int key, float start, float length, int trackId = 0)
{
    Sonvale::Note n;
    n.id = id;
    n.midiNote = key;
    n.startBeat = start;
    n.lengthBeats = length;
    n.trackId = trackId;
    return n;
}

// DAW playback and the output state it shares, played block by block by a
// play head at a steady tempo.
struct DawOutput
{
    zibro::output::MpeChannelPool pool;
    bool mpeSent = false;
    zibro::output::TuningQueue queue;
    zibro::output::HostedRouteState hosted;
    zibro::output::DawPlayback daw;
    zibro::output::DawBlock block;
    juce::MidiBuffer out;
    bool lastPlaying = false;
    double lastPpq = 0.0;
    bool rebuilt = true;

    DawOutput()
    {
        block.bpm = 120.0;
        block.sampleRate = 48000.0;
        block.numSamples = 512;
        block.mpeActive = true;
        out.ensureSize (8192);
    }

    // One block of these notes at host position ppq into out (nothing allocated here).
    void playBlock (const zibro::output::RenderNotesView& view, Sonvale::TrackListView tracks, zibro::output::OutputHost& withHost,
                    double ppq, bool playing)
    {
        out.clear();
        hosted.clearStreams();
        const double beats = block.numSamples / block.sampleRate * block.bpm / 60.0;
        block.startBeat = ppq;
        block.endBeat = ppq + beats;
        block.curveBeat = ppq;
        block.hostPlaying = playing;
        block.justStarted = playing && ! lastPlaying;
        block.justStopped = ! playing && lastPlaying;
        block.jumped = playing && lastPlaying && (ppq < lastPpq - 0.1 || (lastPpq >= 0 && ppq > lastPpq + 1.5 * beats));
        block.snapshotRebuilt = rebuilt;
        rebuilt = false;
        zibro::output::OutputRoutes routes { pool, mpeSent, queue, hosted };
        daw.generate (block, view, tracks, routes, withHost, out);
        lastPlaying = playing;
        lastPpq = ppq;
    }
};

// A timeline, a fake host and the shared output state, played block by block
// by a play head at a steady tempo.
struct PlaybackRig : DawOutput
{
    std::vector<Sonvale::Note> notes; // what reindex() turns into the render records
    Sonvale::RenderNoteList render;
    Sonvale::NoteIndexMap index;
    Sonvale::NoteStartOrder byStart;
    std::vector<Sonvale::Track> tracks { makeTrack (0, 1) };
    FakeHost host;
    int processorMode = 3;

    void reindex()
    {
        render = Sonvale::RenderNoteList (notes);
        index = Sonvale::NoteIndexMap::of (render.records());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            host.frequencies.emplace (notes[i].id, zibro::output::equalTemperedHz (notes[i].midiNote));
        }
        zibro::output::buildNotesByStart (render.records(), byStart);
        hosted.ensureTrackCount ((int) tracks.size());
        rebuilt = true;
    }

    // Rebuilt rather than assigned: copy-assigning a track with an empty
    // state block passes a null pointer to memcpy inside JUCE.
    void setTracks (std::initializer_list<Sonvale::Track> list)
    {
        tracks.clear();
        for (const auto& t : list)
            tracks.push_back (t);
    }

    double longest = -1.0; // the longest note length as a snapshot gives it; negative: unknown
    zibro::output::RenderNotesView view() const { return { &render.records(), &index, &byStart, longest }; }

    // One block at host position ppq; returns the processor output.
    std::vector<Msg> play (double ppq, bool playing = true)
    {
        playQuiet (ppq, playing);
        return flatten (out);
    }

    // The same without flattening the output (nothing allocated here); a
    // test may stand another host in for the rig's own.
    void playQuiet (double ppq, bool playing = true) { playQuiet (ppq, playing, host); }
    void playQuiet (double ppq, bool playing, zibro::output::OutputHost& withHost) { playBlock (view(), tracks, withHost, ppq, playing); }

    double blockStart (int blockIndex) const
    {
        return blockIndex * block.numSamples / block.sampleRate * block.bpm / 60.0;
    }
};
} // namespace outtest
