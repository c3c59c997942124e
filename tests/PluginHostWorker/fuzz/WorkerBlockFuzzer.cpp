// The shared-memory block as an application (or anything else that can write
// the region) leaves it: the header's counts, the MIDI and parameter records
// and the audio all come from the input. The worker must stay inside the
// region, hand the plug-in only whole messages inside the block, and answer
// with at most three bytes an event, inside the block, and the counter echoed.

#include "FuzzPlugin.h"

#include "PluginHostWorker/WorkerBlockExchange.h"
#include "../../support/FuzzTake.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unistd.h>

namespace
{
using namespace pluginhostipc;

struct Rig
{
    Rig()
    {
        std::random_device random;
        base = makeBaseName (::getpid(), 77, ((std::uint64_t) random() << 32) | random());
        if (! region.create (base))
            std::abort();
        region.writeLayout();
        region.control()->sampleRate = 48000.0;
        region.control()->blockSize = 512;
        plugin.setPlayConfigDetails (2, 2, 48000.0, 512);
        plugin.prepareToPlay (48000.0, 512);
        capture.attachTo (plugin);
        exchange = std::make_unique<zibrohost::BlockExchange> (plugin, region, lock, captured, 2, 512);
    }
    ~Rig() { region.close(); }

    std::string base;
    Region region;
    workerfuzz::FuzzPlugin plugin;
    std::mutex lock;
    zibrohost::CapturedParams captured;
    zibrohost::ParamCapture capture { captured };
    std::unique_ptr<zibrohost::BlockExchange> exchange;
};

using zibrotest::takeFuzzBytes;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Rig rig;
    auto* h = rig.region.control();
    std::memset (rig.region.inMidi(), 0, midiBytes);
    std::memset (rig.region.inParams(), 0, paramBytes);

    h->numChannels.store ((std::int32_t) takeFuzzBytes (data, size, 1) - 4);
    h->numSamples = takeFuzzBytes (data, size, 2) * 2;
    h->nonRealtime.store (takeFuzzBytes (data, size, 1) & 1);
    h->midiInCount = takeFuzzBytes (data, size, 2);
    h->paramInCount = takeFuzzBytes (data, size, 2);
    const std::size_t midi = std::min<std::size_t> (size, (std::size_t) std::min (h->midiInCount, midiCapacity) * sizeof (MidiEventRecord));
    std::memcpy (rig.region.inMidi(), data, midi);
    data += midi;
    size -= midi;
    std::memcpy (rig.region.inParams(), data, std::min (size, paramBytes));
    for (std::uint32_t c = 0; c < maxChannels; ++c)
        std::fill_n (rig.region.inChannel (c), maxBlockSize, 0.25f);

    const auto counter = h->blockCounter.load() + 1;
    h->blockCounter.store (counter);
    rig.exchange->processBlock();

    const std::uint32_t frames = std::min<std::uint32_t> (h->numSamples, 512);
    if (h->processedBlockCounter.load() != counter || h->midiOutCount > midiCapacity || h->paramOutCount > paramCapacity)
        std::abort();
    for (std::uint32_t i = 0; i < h->midiOutCount; ++i)
    {
        const auto& r = rig.region.outMidi()[i];
        if (r.size < 1 || r.size > 3 || r.sampleOffset < 0 || r.sampleOffset >= (std::int32_t) std::max<std::uint32_t> (frames, 1))
            std::abort();
    }
    return 0;
}
