// A block result as a worker (or anything else that can write the region)
// leaves it: the header's channel count, MIDI count and area offsets, the
// MIDI records and the audio all come from the input, then the client reads
// one chunk of it. Input: the worker's channels + 4, the chunk's start and
// length (two bytes each), the caller's channels, the first-chunk flag, the
// MIDI count (four bytes), the audio and MIDI area offsets (four bytes each),
// then the MIDI records and the first channel's audio as the worker lays
// them in the region. The client must stay inside the region and its
// buffers, and pass on only whole messages inside the chunk.

#include "hosting/PluginSandboxClient.h"
#include "../../support/FuzzTake.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unistd.h>
#include <vector>

namespace
{
using namespace pluginhostipc;

struct Rig
{
    Rig()
    {
        std::random_device random;
        if (! region.create (makeBaseName (::getpid(), 78, ((std::uint64_t) random() << 32) | random())))
            std::abort();
        midi.ensureSize (midiCapacity * 16);
        for (auto& channel : channels)
            channel.resize (guard + 2 * maxBlockSize + guard);
    }
    ~Rig() { region.close(); }

    static constexpr std::size_t guard = 64;
    static constexpr float untouched = -123.0f;
    Region region;
    juce::MidiBuffer midi;
    std::vector<float> channels[maxChannels];
};

using zibrotest::takeFuzzBytes;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Rig rig;
    auto& region = rig.region;
    region.writeLayout();
    auto* h = region.control();
    std::memset (region.outMidi(), 0, midiBytes);

    // What the caller asks for stays within what processAudio hands over.
    h->numChannels.store ((std::int32_t) takeFuzzBytes (data, size, 1) - 4);
    const int start = (int) (takeFuzzBytes (data, size, 2) % (maxBlockSize + 1));
    const int s = (int) (takeFuzzBytes (data, size, 2) % (maxBlockSize + 1));
    const int n = (int) (takeFuzzBytes (data, size, 1) % (maxChannels + 1));
    const bool first = (takeFuzzBytes (data, size, 1) & 1) != 0;
    h->midiOutCount = takeFuzzBytes (data, size, 4);
    const std::size_t midi = std::min<std::size_t> (size, (std::size_t) std::min (h->midiOutCount, midiCapacity) * sizeof (MidiEventRecord));
    std::memcpy (region.outMidi(), data, midi);
    data += midi;
    size -= midi;
    std::memcpy (region.outChannel (0), data, std::min (size, channelBytes));
    h->audioOutOffset = takeFuzzBytes (data, size, 4) ^ (std::uint32_t) audioOutOffset;
    h->midiOutOffset = takeFuzzBytes (data, size, 4) ^ (std::uint32_t) midiOutOffset;

    float* outputs[maxChannels] {};
    for (int k = 0; k < n; ++k)
    {
        std::fill (rig.channels[k].begin(), rig.channels[k].end(), Rig::untouched);
        outputs[k] = rig.channels[k].data() + Rig::guard;
    }
    if (! first)
        rig.midi.clear();
    sandboxread::takeChunkOutput (region, outputs, n, start, s, &rig.midi, first);

    for (int k = 0; k < n; ++k)
        for (std::size_t i = 0; i < rig.channels[k].size(); ++i)
        {
            const auto at = (int) i - (int) Rig::guard;
            if ((at < start || at >= start + s) && rig.channels[k][i] != Rig::untouched)
                std::abort();
        }
    if (rig.midi.getNumEvents() > (int) midiCapacity)
        std::abort();
    for (const auto meta : rig.midi)
    {
        MidiEventRecord record {};
        record.size = (std::uint8_t) std::min (meta.numBytes, 7);
        std::memcpy (record.bytes, meta.data, record.size);
        if (meta.numBytes > 3 || ! isWholeMidiEvent (record) || meta.samplePosition < start
            || meta.samplePosition > start + std::max (s, 1) - 1)
            std::abort();
    }
    return 0;
}
