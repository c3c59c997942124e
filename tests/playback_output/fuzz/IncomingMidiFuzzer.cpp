// Raw bytes from a host or MIDI driver into the incoming-MIDI stage: the
// input is cut into messages (a length byte, then that many bytes; with
// ZIBRO_FUZZ_SYSEX two length bytes, for messages of SysEx length), fed
// through process() block by block with MPE output and recording switched by
// the first byte, and every member channel the stage records must stay a
// real channel.

#include "playback/output/IncomingMidi.h"
#include "playback/output/DawPlayback.h"
#include "playback/output/OutputHost.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
using namespace zibro::output;

struct QuietHost : OutputHost
{
    float noteFrequency (int) noexcept override { return 440.0f; }
    void startVoice (int, float hz, int, int) noexcept override
    {
        if (! (hz > 0.0f))
            std::abort();
    }
    void stopVoice (int) noexcept override {}
    void renameVoice (int, int) noexcept override {}
    void releaseAllVoices() noexcept override {}
    void releaseAllEngineVoices() noexcept override {}
    void setVoiceFade (int, int) noexcept override {}
    bool setTrackSustain (int, bool) noexcept override { return false; }
    void releaseSustainedVoices (int) noexcept override {}
    void sampleSendMidiCC (int, int, int) noexcept override {}
    void publishMtsNoteTuning (int, int, double) noexcept override {}
    void endPreviewTransportNotes (juce::MidiBuffer&, int) noexcept override {}
    void trace (const char*) noexcept override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    std::vector<Sonvale::Track> tracks { Sonvale::Track (7), Sonvale::Track (8) };
    tracks[0].midiChannel = 1;
    tracks[1].midiChannel = 16;

    static QuietHost host;
    MpeChannelPool pool;
    bool mpeSent = false;
    TuningQueue queue;
    HostedRouteState hosted;
    DawPlayback daw;
    auto live = std::make_unique<IncomingMidi>();
    IncomingBlock block;
    block.tracks = tracks;
    block.selectedTrackId = 8;
    block.mpeActive = (data[0] & 1) != 0;
    block.recordMidiInput = (data[0] & 2) != 0;
    block.previewPlaying = (data[0] & 4) != 0;
    block.stepInputEnabled = (data[0] & 8) != 0;
    block.bpmCC = (data[0] & 16) != 0 ? 20 : -1;
    block.harmonicsCC = (data[0] & 32) != 0 ? 21 : -1;

    juce::MidiBuffer in, out;
    std::size_t pos = 1;
    int blockIndex = 0;
    while (pos < size)
    {
        in.clear();
        out.clear();
        for (int n = 0; n < 32 && pos < size; ++n)
        {
#ifdef ZIBRO_FUZZ_SYSEX
            // Messages of any length a driver may deliver: two length bytes.
            const std::size_t wanted = pos + 1 < size ? (data[pos] | (std::size_t) data[pos + 1] << 8) : 0;
            pos += 2;
            const std::size_t length = pos < size ? std::min<std::size_t> (wanted, size - pos) : 0;
#else
            const std::size_t length = std::min<std::size_t> (data[pos] % 5, size - pos - 1);
            ++pos;
#endif
            if (length > 0)
                in.addEvent (data + pos, (int) length, n);
            pos += length;
        }
        block.previewPlayheadBeat = blockIndex++ * 0.25;
        live->process (block, in, out, { pool, mpeSent, queue, hosted }, daw, host);
        for (int ch = 0; ch < 16; ++ch)
            for (int key = 0; key < 128; ++key)
            {
                const int mc = live->memberChannelOf (ch, key);
                if (mc != 0 && (mc < 1 || mc > 16))
                    std::abort();
            }
    }

    RecordedNote note;
    while (live->recordedNotes().pop (note))
        if (note.midiNote < 0 || note.midiNote > 127)
            std::abort();
    StepInputKey key;
    while (live->stepInputKeys().pop (key))
        if (key.key < 0 || key.key > 127 || key.velocity > 127)
            std::abort();
    return 0;
}
