/*
 * Runs a plug-in over audio blocks that arrive in a shared memory region. run turns each post into
 * one processBlock call and one reply, adjusting the thread's scheduling around it. processBlock
 * copies the input into the output area, so the plug-in can work there in place, and then
 * publishes parameter changes, MIDI and finally the counter. Counts read from the region are
 * clamped to local limits before they size or index anything, and the buffers are set up in the
 * constructor.
 */
#include "PluginHostWorker/WorkerBlockExchange.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zibrohost
{
using namespace pluginhostipc;

// Each parameter keeps a raw pointer to this listener, so the object must stay alive for as long
// as the parameters can report changes.
void ParamCapture::attachTo (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        if (parameter != nullptr)
            parameter->addListener (this);
}

BlockExchange::BlockExchange (juce::AudioProcessor& processorToRun, Region& regionToUse, std::mutex& lock,
                              CapturedParams& capturedQueue, int channels, int preparedBlockSize)
    : processor (processorToRun),
      region (regionToUse),
      processingLock (lock),
      captured (capturedQueue),
      channelCount (std::clamp (channels, 0, (int) maxChannels)),
      // The region holds maxBlockSize frames per channel, whatever was prepared.
      maxFrames (std::min<std::uint32_t> ((std::uint32_t) std::max (preparedBlockSize, 0), maxBlockSize))
{
    const int pluginChannels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    // Sized for the larger of the two channel counts, because processBlock only fills existing
    // entries and must not grow the vector.
    channelPointers.assign ((std::size_t) std::max (channelCount, pluginChannels), nullptr);
    spareChannels.setSize (std::max (pluginChannels, 1), (int) std::max<std::uint32_t> (maxFrames, 1));
    // ensureSize takes bytes: 16 per event covers a message of up to three bytes with its stored
    // position and length.
    midi.ensureSize (midiCapacity * 16);
}

void BlockExchange::processBlock() noexcept
{
    auto* h = region.control();
    const std::uint64_t counter = h->blockCounter.load();
    // A block longer than prepared is cut: with maxFrames 512, a request for 1024 samples
    // processes 512.
    const std::uint32_t frames = std::min (h->numSamples, maxFrames);
    const int channels = (int) std::min ((std::uint32_t) channelCount, (std::uint32_t) h->numChannels.load());

    for (int c = 0; c < channels; ++c)
    {
        float* out = region.outChannel ((std::uint32_t) c);
        std::memmove (out, region.inChannel ((std::uint32_t) c), frames * sizeof (float));
        channelPointers[(std::size_t) c] = out;
    }
    // A plug-in configured for more channels than the block carries still
    // gets a buffer it can address; the extra channels are silent scratch.
    int bufferChannels = channels;
    // Example: a block with 2 channels and a plug-in with 4 uses spare channels 2 and 3 and ends
    // with bufferChannels 4. The two size checks stop the loop if the plug-in now reports more
    // channels than the constructor saw.
    const int pluginChannels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    for (int c = channels; c < pluginChannels && c < spareChannels.getNumChannels()
                           && (std::size_t) c < channelPointers.size(); ++c)
    {
        spareChannels.clear (c, 0, (int) frames);
        channelPointers[(std::size_t) c] = spareChannels.getWritePointer (c);
        bufferChannels = c + 1;
    }
    juce::AudioBuffer<float> buffer (channelPointers.data(), bufferChannels, (int) frames);

    midi.clear();
    const std::uint32_t midiCount = std::min (h->midiInCount, midiCapacity);
    const MidiEventRecord* inMidi = region.inMidi();
    // Offsets outside the block are pulled to its edges; 256 frames give 255, and an empty block
    // gives 0 rather than -1.
    const int lastFrame = (int) std::max<std::uint32_t> (frames, 1) - 1;
    for (std::uint32_t i = 0; i < midiCount; ++i)
        if (isWholeMidiEvent (inMidi[i]))
            midi.addEvent (inMidi[i].bytes, inMidi[i].size, std::clamp (inMidi[i].sampleOffset, 0, lastFrame));

    {
        const std::lock_guard<std::mutex> hold (processingLock);
        const bool nonRealtime = h->nonRealtime.load() != 0;
        if (nonRealtime != lastNonRealtime)
            processor.setNonRealtime (nonRealtime);
        lastNonRealtime = nonRealtime;

        const auto& parameters = processor.getParameters();
        const std::uint32_t paramCount = std::min (h->paramInCount, paramCapacity);
        const ParamEvent* inParams = region.inParams();
        for (std::uint32_t i = 0; i < paramCount; ++i)
        {
            // The cast turns a negative index into a huge one, so the single upper bound check
            // rejects both ends.
            const auto index = (std::uint32_t) inParams[i].index;
            // setValue, unlike setValueNotifyingHost, does not call listeners itself, so the
            // application's own values are not queued as plug-in changes.
            if (index < (std::uint32_t) parameters.size() && parameters[(int) index] != nullptr)
                parameters[(int) index]->setValue (inParams[i].value);
        }
        processor.processBlock (buffer, midi);
    }

    // Never waits here: if another thread is adding a change, this block reports none and the
    // queue is kept for a later block.
    if (captured.lock.tryEnter())
    {
        const auto k = (std::uint32_t) std::min<std::size_t> (captured.events.size(), paramCapacity);
        std::memcpy (region.outParams(), captured.events.data(), k * sizeof (ParamEvent));
        // clear keeps the reserved capacity, which CapturedParams::add relies on to avoid
        // allocating.
        captured.events.clear();
        h->paramOutCount = k;
        captured.lock.exit();
    }
    else
    {
        h->paramOutCount = 0;
    }

    std::uint32_t written = 0;
    MidiEventRecord* outMidi = region.outMidi();
    for (const auto meta : midi)
    {
        if (written >= midiCapacity)
            break;
        auto& record = outMidi[written++];
        record.sampleOffset = meta.samplePosition;
        record.size = (std::uint8_t) std::min (meta.numBytes, 3);
        // Zeroed first so a two-byte message leaves no third byte from an earlier block.
        std::memset (record.bytes, 0, sizeof (record.bytes));
        std::memcpy (record.bytes, meta.data, record.size);
    }
    h->midiOutCount = written;
    // Stored last, so the new counter value appears only after the results it stands for are
    // written.
    h->processedBlockCounter.store (counter);
}

void BlockExchange::run (Semaphore& dataReady, Semaphore& resultReady) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    PriorityFollower priority;
    CpuFollower cpu;
    bool sharingCpu = false;
    for (;;)
    {
        // An unsuccessful wait is simply repeated. When the thread shares the host's CPU the spin
        // time is 0, since spinning there would take time from the host.
        while (! dataReady.wait (sharingCpu ? 0 : Semaphore::defaultSpinMicros))
        {
        }
        auto& header = *region.control();
        // The flag is read only after a successful wait, so setting it takes effect once dataReady
        // is posted as well.
        if (header.shutdown.load() != 0)
            return;
        // The host's audio thread's class, taken before the block it came with.
        if (priority.follow (header))
            std::fprintf (stderr, "zibro-plugin-host: scheduling class %d priority %d refused (%s); normal priority\n",
                          header.hostSchedPolicy.load(), header.hostSchedPriority.load(),
                          std::strerror (header.workerSchedError.load()));
        processBlock();
        resultReady.post();
        // After the reply: a move to another CPU costs the block nothing.
        sharingCpu = cpu.follow (header, priority.runsBelowHost());
    }
}
} // namespace zibrohost
