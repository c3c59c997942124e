/*
 * Handles one block of incoming MIDI: process() checks each message, passes notes, wheels and
 * controllers on to the output, and plays live keys on the internal voices. Under MPE a key takes
 * a member channel from the pool shared through OutputRoutes. incomingMpeChannel remembers that
 * channel so the note-off ends the same one. Keys also feed step input and recorded notes, while
 * tempo and harmonics controllers leave a pending value that the take functions hand over once.
 * Controllers 120, 121 and 123 end everything through silenceEverything().
 */
#include "playback/output/IncomingMidi.h"

#include "playback/output/DawPlayback.h"
#include "playback/output/OutputHost.h"
#include "playback/output/TuningMessages.h"

#include <algorithm>
#include <cmath>

namespace zibro::output
{
namespace
{
// Yields both the track and its list position, because host calls such as setTrackSustain() take
// the position while messages are matched by id. With no match, index is -1 and the result null.
const Sonvale::Track* findTrack (Sonvale::TrackListView tracks, int id, int& index) noexcept
{
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == id)
        {
            index = (int) i;
            return &tracks[i];
        }
    index = -1;
    return nullptr;
}

// Hosts and drivers hand on whatever bytes they received. Only complete channel
// messages whose data bytes are 7-bit reach the tables below (the key indexes
// them); running status, short messages and stray status bytes are dropped,
// as is everything from 0xF0 up, which nothing here handles.
bool isWellFormedChannelMessage (const juce::uint8* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes < 1)
        return false;
    const int status = data[0];
    if (status < 0x80 || status >= 0xF0)
        return false;
    const int kind = status & 0xF0;
    // Program change and channel pressure carry one data byte, the other channel messages two:
    // 0xC5 needs 2 bytes in total, 0x95 needs 3.
    const int expected = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    if (numBytes != expected)
        return false;
    for (int i = 1; i < expected; ++i)
        if (data[i] > 0x7F)
            return false;
    return true;
}
} // namespace

int IncomingMidi::memberChannelOf (int inputChannel0, int key) const noexcept
{
    // inputChannel0 counts from 0. A refused key is stored as -1 and reads as 0 here, the same as
    // a key with no channel.
    return std::max (0, incomingMpeChannel[(size_t) std::clamp (inputChannel0, 0, 15)][(size_t) std::clamp (key, 0, 127)]);
}

bool IncomingMidi::takePendingPreviewBpm (float& bpm) noexcept
{
    // Reading and emptying are one atomic step, so a value stored meanwhile is not lost. If
    // several controllers arrive before the call, the last one wins. -1 can mean "nothing pending"
    // because stored tempos start at 20.
    const float v = pendingBpm.exchange (-1.0f);
    if (v < 0.0f)
        return false;
    bpm = v;
    return true;
}

bool IncomingMidi::takePendingMaxHarmonics (int& harmonics) noexcept
{
    const int v = pendingHarmonics.exchange (-1);
    if (v < 0)
        return false;
    harmonics = v;
    return true;
}

// The controller itself is not passed on, so every route ends the notes it
// holds: timeline notes, the preview transport's, live keys on their member
// channels, hosted instruments and every built-in engine voice.
void IncomingMidi::silenceEverything (Sonvale::TrackListView tracks, juce::MidiBuffer& out, int t, OutputRoutes& routes,
                                      DawPlayback& daw, OutputHost& host) noexcept
{
    daw.silenceAll (out, t, routes, host);
    host.endPreviewTransportNotes (out, t);
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 128; ++k)
        {
            // Holds 0 for no channel, -1 for a refused key, or a member channel from 2 to 16. Only
            // the last has something to end on the output, but each slot goes back to 0.
            auto& mc = incomingMpeChannel[(size_t) c][(size_t) k];
            if (mc >= 2 && mc <= 16)
            {
                out.addEvent (juce::MidiMessage::noteOff (mc, k), t);
                out.addEvent (juce::MidiMessage::pitchWheel (mc, pitchWheelCentre), t);
            }
            mc = 0;
        }
    // Notes the hosted instruments got from no list kept here (previews,
    // legacy copies) end with them.
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        if (tracks[i].synthType != Sonvale::SynthType::HostedVST3)
            continue;
        if (auto* stream = routes.hosted.stream ((int) i))
            for (int ch = 1; ch <= 16; ++ch)
                stream->addEvent (juce::MidiMessage::allNotesOff (ch), t);
        if (tracks[i].vst3LegacyTuning)
            host.legacyAllNotesOff ((int) i);
    }
    // The loop over live keys does not release their channels one by one, so the pool is emptied
    // whole once their note-offs are written. Clearing the flag makes a later MPE block with input
    // send the configuration again.
    routes.channelPool.clear();
    routes.mpeConfigurationSent = false;
    host.releaseAllVoices();
    host.releaseAllEngineVoices();
}

// Counts the keys being recorded, not every key held down: a slot becomes active only while
// recording with the preview playing.
int IncomingMidi::activeHeldNoteCount() const noexcept
{
    int n = 0;
    for (const auto& h : heldNotes)
        n += h.active ? 1 : 0;
    return n;
}

void IncomingMidi::process (const IncomingBlock& b, const juce::MidiBuffer& in, juce::MidiBuffer& out,
                            OutputRoutes routes, DawPlayback& daw, OutputHost& host) noexcept
{
    // Consumes the clear request once, before any message is read. Keys still down then leave no
    // recorded note, since their note-off finds the slot inactive.
    if (heldNoteClearPending.exchange (false, std::memory_order_acq_rel))
        for (auto& h : heldNotes)
            h.active = false;

    const auto tracks = b.tracks;

    // Written ahead of the block's own events, so the receiver knows the zone and bend range
    // before the first note.
    if (b.mpeActive && ! routes.mpeConfigurationSent && ! in.isEmpty())
    {
        writeMpeConfiguration (out, b.pitchBendRange);
        routes.mpeConfigurationSent = true;
    }

    // Track id for each input channel, -1 where no track listens. When tracks share a channel, the
    // first in the list gets it.
    std::array<int, 16> channelTrack;
    channelTrack.fill (-1);
    for (int ch = 1; ch <= 16; ++ch)
        for (const auto& t : tracks)
            if (t.midiChannel == ch)
            {
                channelTrack[(size_t) (ch - 1)] = t.id;
                break;
            }

    for (const auto meta : in)
    {
        if (! isWellFormedChannelMessage (meta.data, meta.numBytes))
            continue;
        const auto m = meta.getMessage();
        const int t = meta.samplePosition;
        const int c = m.getChannel();
        const int mapped = (c >= 1 && c <= 16) ? channelTrack[(size_t) (c - 1)] : -1;
        const int listening = mapped >= 0 ? mapped : b.selectedTrackId;

        if (m.isNoteOn())
        {
            const int k = m.getNoteNumber();
            const int velocity = m.getVelocity();
            if (! b.stepInputEnabled)
            {
                // One slot per channel and key: channel 2, key 60 gives 1 * 128 + 60 = 188.
                const int slot = (c - 1) * 128 + k;
                if (b.recordMidiInput && b.previewPlaying && slot >= 0 && slot < heldNoteSlots)
                    heldNotes[(size_t) slot] = { true, k, velocity, static_cast<float> (b.previewPlayheadBeat), listening };
                if (! b.mpeActive)
                    out.addEvent (m, t);
                else
                {
                    // Every member channel taken: the key sounds on the
                    // internal voices only, no channel is shared (-1 marks it
                    // so its note-off is swallowed too).
                    const int mc = routes.channelPool.allocateFree();
                    incomingMpeChannel[(size_t) std::clamp (c - 1, 0, 15)][(size_t) k] = mc > 0 ? mc : -1;
                    if (mc > 0)
                    {
                        out.addEvent (juce::MidiMessage::pitchWheel (mc, pitchWheelCentre), t);
                        out.addEvent (juce::MidiMessage::noteOn (mc, k, static_cast<juce::uint8> (velocity)), t);
                    }
                }
            }
            else
            {
                // Under step input the key goes to the queue instead of the output, but the voice
                // below still sounds it.
                stepKeys.push ({ k, static_cast<uint8_t> (velocity) });
                stepHeld.fetch_add (1);
            }
            host.startVoice (liveNoteId (c, k), equalTemperedHz (k), listening, t);
        }
        else if (m.isNoteOff())
        {
            // JUCE also reports a note-on with velocity 0 as a note-off, so those end their key
            // here.
            const int k = m.getNoteNumber();
            if (b.stepInputEnabled)
            {
                // Decrements without going below zero, as a key pressed before step input was
                // switched on was never counted. A failed exchange reloads held and tries again.
                int held = stepHeld.load();
                while (! stepHeld.compare_exchange_weak (held, held <= 0 ? 0 : held - 1))
                {
                }
            }
            const int slot = (c - 1) * 128 + k;
            if (b.recordMidiInput && slot >= 0 && slot < heldNoteSlots && heldNotes[(size_t) slot].active)
            {
                auto& h = heldNotes[(size_t) slot];
                // In preview beats: pressed at 4.0 and released at 6.5 gives 2.5. If the playhead
                // has moved back before the start, the length is negative and nothing is recorded.
                const float length = static_cast<float> (b.previewPlayheadBeat) - h.startBeat;
                if (length > 0.001f)
                    recorded.push ({ h.midiNote, h.startBeat, length, h.velocity, h.trackId });
                h.active = false;
            }
            auto& stored = incomingMpeChannel[(size_t) std::clamp (c - 1, 0, 15)][(size_t) k];
            if (b.mpeActive && stored >= 2 && stored <= 16)
            {
                // The channel returns to the pool only after its note-off and centred wheel are
                // written, so the next key to take it starts unbent.
                out.addEvent (juce::MidiMessage::noteOff (stored, k), t);
                out.addEvent (juce::MidiMessage::pitchWheel (stored, pitchWheelCentre), t);
                routes.channelPool.release (stored);
                stored = 0;
            }
            else if (b.mpeActive && stored < 0)
                stored = 0; // its note-on was refused: nothing to end on the output
            else
                out.addEvent (m, t); // also under step input: a stray note-off is harmless, a lost one hangs
            host.stopVoice (liveNoteId (c, k));
        }
        else if (m.isPitchWheel())
        {
            if (! b.mpeActive)
                out.addEvent (m, t);
        }
        else if (m.isController())
        {
            const int n = m.getControllerNumber();
            const int v = m.getControllerValue();
            bool learning = true;
            // The exchange lets just one controller be learnt per request. The plain load first
            // spares the other messages an atomic write.
            if (learningTempoController.load (std::memory_order_relaxed)
                && learningTempoController.compare_exchange_strong (learning, false))
                tempoController.store (n);
            // A controller set in the block overrides the learnt one. A controller learnt just
            // above already applies to this same message.
            const int bpmController = b.bpmCC >= 0 ? b.bpmCC : tempoController.load (std::memory_order_relaxed);
            // Maps 0 to 20 bpm and 127 to 999 bpm.
            if (bpmController >= 0 && n == bpmController)
                pendingBpm.store (static_cast<float> (v / 127.0 * 979.0 + 20.0));
            // Maps 0 to 2 and 127 to 128. The fraction is cut before the 2 is added, so 64 gives
            // 63 + 2 = 65.
            if (b.harmonicsCC >= 0 && n == b.harmonicsCC)
                pendingHarmonics.store (static_cast<int> (v / 127.0 * 126.0) + 2);

            if (n == 64)
            {
                int index = -1;
                const auto* track = findTrack (tracks, listening, index);
                if (track == nullptr)
                    continue;
                // Values from 64 up hold the pedal. The previous state is needed so that sustained
                // voices are released only when the pedal really goes from down to up, not on each
                // repeated low value.
                const bool wasHeld = host.setTrackSustain (index, v > 63);
                host.sampleSendMidiCC (track->midiChannel - 1, 64, v);
                if (v <= 63 && wasHeld)
                    host.releaseSustainedVoices (track->id);
            }
            else if (n == 120 || n == 121 || n == 123)
            {
                silenceEverything (tracks, out, t, routes, daw, host);
                continue;
            }
            // Channel 1 is the MPE master channel here, with members from 2 up, so the controller
            // applies to the whole zone rather than to one key.
            if (b.mpeActive)
                out.addEvent (juce::MidiMessage::controllerEvent (1, n, v), t);
            else
                out.addEvent (m, t);
        }
        // Aftertouch, program changes and system messages are not passed on.
    }
}
} // namespace zibro::output
