// The instrument tracks of a block rendered on the render workers beside the
// audio thread: the SoundFont tracks as one task (they share one synth and
// its voice slots), each FM and each virtual-analog track as its own task
// (each has its own engine and filter pair), every task into its own buffer.
// The audio thread does what the tracks share in the serial order: the voice
// table's upkeep, the pending key-ups, and every output stage (chains, meters,
// sidechain capture, the mix), so the output is bit for bit the serial one.
//
// The tasks read copies of the internal voice table taken where the serial
// order reads it (the SoundFont tracks before the released slots decay, the
// engines after the key-ups), so no task needs the voice lock.

#include "playback/MidiGenerator.h"

#include "playback/RenderContext.h"
#include "playback/RenderMath.h"
#include "sampler/SoundfontSynth.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/va/VAVoiceManager.h"

#include <algorithm>

namespace
{
// A graph instrument renders in its own pass (an external one plays through here).
bool isSamplePlayerTrack (const Sonvale::Track& track) noexcept
{
    return track.synthType != Sonvale::SynthType::FM && track.synthType != Sonvale::SynthType::VirtualAnalog
           && track.synthType != Sonvale::SynthType::HostedVST3
           && (track.synthType != Sonvale::SynthType::NodeGraph || track.useExternalInstrument);
}

} // namespace

void MidiGenerator::setRenderWorkers (int count)
{
    count = std::clamp (count, 0, Playback::RenderWorkerPool::maxWorkers);
    if (count != renderWorkers.workerCount())
        renderWorkers.start (count);
}

float* MidiGenerator::besideBuffer (int buffer, int part) noexcept
{
    return besideAudio.data() + ((size_t) buffer * 3 + (size_t) part) * (size_t) besideBlockSize;
}

void MidiGenerator::runBesideTask (void* generator, int task) noexcept
{
    static_cast<MidiGenerator*> (generator)->renderBesideTask (task);
}

// A render worker or the audio thread; each task touches only its own
// tracks' engines, its buffers and its result flags.
void MidiGenerator::renderBesideTask (int index) noexcept
{
    const auto& task = besideTasks[(size_t) index];
    const auto& block = besideBlock;
    switch (task.kind)
    {
        case BesideKind::samplerGroup:
            // Left and right of a buffer lie side by side: room for the interleaved pair.
            for (int k = 0; k < besideSampleCount; ++k)
            {
                auto& entry = besideSampleTracks[(size_t) k];
                entry.produced = renderSamplePlayerTrack (block, entry.trackId, besideBuffer (entry.buffer, 0), &samplerVoices);
            }
            break;
        case BesideKind::fm:
            renderFmTrackInto (block, task.trackIndex, *static_cast<Dx7VoiceManager*> (task.engine), task.level,
                               besideBuffer (task.buffer, 0), besideBuffer (task.buffer, 1), besideBuffer (task.buffer, 2),
                               &engineVoices);
            break;
        case BesideKind::va:
            renderVaTrackInto (block, task.trackIndex, *static_cast<VAVoiceManager*> (task.engine), task.level,
                               besideBuffer (task.buffer, 0), besideBuffer (task.buffer, 1), &engineVoices);
            break;
    }
}

bool MidiGenerator::renderTracksBeside (RenderBlock& block) noexcept
{
    auto& processor = *block.processor;
    const int n = block.numSamples;
    if (renderWorkers.workerCount() == 0 || n > besideBlockSize
        || besideAudio.size() < (size_t) maxBesideBuffers * 3 * (size_t) besideBlockSize)
        return false;

    auto& sampler = processor.getSoundfontSynth();
    const auto& tracks = processor.getRenderTracks();
    const int count = std::min ({ processor.getNumTracks(), (int) tracks.size(), maxTracks });

    // What the serial sample-player pass reads first.
    std::array<int, SoundfontSynth::kNumVoiceSlots> activeIds {};
    const int activeCount = sampler.collectActiveTrackIds (activeIds.data(), (int) activeIds.size());
    const auto isActive = [&] (int trackId) {
        return std::find (activeIds.begin(), activeIds.begin() + activeCount, trackId) != activeIds.begin() + activeCount;
    };
    overlaysCollected = sampleOverlaysSound (block);

    int buffers = 0;
    besideSampleCount = 0;
    for (int i = 0; i < count && buffers < maxBesideBuffers; ++i)
        if (isSamplePlayerTrack (tracks[(size_t) i]) && isActive (tracks[(size_t) i].id))
            besideSampleTracks[(size_t) besideSampleCount++] = { i, tracks[(size_t) i].id, buffers++, false };
    // In a block that finds the voice table busy the copies stay the last
    // block's: the tracks render as they did then, for one block.
    processor.withInternalVoices ([&] (zibro::output::InternalVoiceTable& voices) { samplerVoices = voices.slots(); });
    // What the serial order does between the sample players and the engines.
    decayReleasedSlots (processor);
    processor.applyPendingEngineReleases();
    processor.withInternalVoices ([&] (zibro::output::InternalVoiceTable& voices) { engineVoices = voices.slots(); });

    besideTaskCount = 0;
    if (besideSampleCount > 0)
        besideTasks[(size_t) besideTaskCount++] = { BesideKind::samplerGroup, -1, -1, 0.0f, nullptr };
    besideRenders.reset();
    std::fill_n (besideTaskOfTrack.begin(), count, -1);
    for (const auto kind : { BesideKind::fm, BesideKind::va })
        for (int i = 0; i < count; ++i)
        {
            const auto& track = tracks[(size_t) i];
            void* engine = nullptr;
            if (kind == BesideKind::fm && track.synthType == Sonvale::SynthType::FM)
            {
                auto* fm = processor.peekTrackFmVoiceManager (i);
                if (fmEngineRenders (fm))
                    engine = fm;
            }
            else if (kind == BesideKind::va && track.synthType == Sonvale::SynthType::VirtualAnalog)
            {
                auto* va = processor.peekTrackVaVoiceManager (i);
                if (vaEngineRenders (va))
                    engine = va;
            }
            if (engine == nullptr)
                continue;
            besideRenders.set ((size_t) i);
            besideLevel[(size_t) i] = instrumentLevel (block, track.id, track.volume);
            // Beyond the buffers a track renders on the audio thread at its place.
            if (buffers < maxBesideBuffers && besideTaskCount < Playback::RenderWorkerPool::maxTasks)
            {
                besideTaskOfTrack[(size_t) i] = besideTaskCount;
                besideTasks[(size_t) besideTaskCount++] = { kind, i, buffers++, besideLevel[(size_t) i], engine };
            }
        }

    besideBlock = block;
    renderWorkers.begin (&MidiGenerator::runBesideTask, this, besideTaskCount);

    // The sample-player tracks in their serial order, the audition aside.
    int nextSample = 0;
    for (int i = 0; i < count; ++i)
    {
        const auto& track = tracks[(size_t) i];
        if (! isSamplePlayerTrack (track))
            continue;
        bool produced = false;
        if (isActive (track.id))
        {
            // An active track means a group task: it is task 0.
            renderWorkers.waitFor (0);
            if (nextSample < besideSampleCount && besideSampleTracks[(size_t) nextSample].trackIndex == i)
            {
                const auto& entry = besideSampleTracks[(size_t) nextSample++];
                produced = entry.produced;
                if (produced)
                    RenderMath::deinterleave (besideBuffer (entry.buffer, 0), trackLeft.data(), trackRight.data(), n);
            }
            else if (renderSamplePlayerTrack (block, track.id, interleaved.data(), &samplerVoices))
            {
                produced = true;
                RenderMath::deinterleave (interleaved.data(), trackLeft.data(), trackRight.data(), n);
            }
        }
        finishSamplePlayerTrack (block, track.id, i, produced);
    }
    if (besideSampleCount > 0)
        renderWorkers.waitFor (0);
    sampler.cleanupReleasingVoices();

    // Then every FM track, then every virtual-analog one.
    for (const auto type : { Sonvale::SynthType::FM, Sonvale::SynthType::VirtualAnalog })
        for (int i = 0; i < count; ++i)
        {
            const auto& track = tracks[(size_t) i];
            if (track.synthType != type || ! besideRenders.test ((size_t) i))
                continue;
            if (const int task = besideTaskOfTrack[(size_t) i]; task >= 0)
            {
                renderWorkers.waitFor (task);
                const int buffer = besideTasks[(size_t) task].buffer;
                std::copy_n (besideBuffer (buffer, 0), n, trackLeft.data());
                std::copy_n (besideBuffer (buffer, 1), n, trackRight.data());
            }
            else if (type == Sonvale::SynthType::FM)
                renderFmTrackInto (block, i, *processor.peekTrackFmVoiceManager (i), besideLevel[(size_t) i],
                                   trackLeft.data(), trackRight.data(), fmMono.data(), &engineVoices);
            else
                renderVaTrackInto (block, i, *processor.peekTrackVaVoiceManager (i), besideLevel[(size_t) i],
                                   trackLeft.data(), trackRight.data(), &engineVoices);
            runOutputStage (block, OutputForm::instrument, track.id, i);
        }
    renderWorkers.waitForAll();
    return true;
}
