// Tracks whose instrument is a per-track engine: FM, virtual analog, node
// graph and hosted plug-in, in that order, each rendered with its level into
// the track buffers and then through the output stage in instrument form.
// FM and virtual-analog voices follow their notes' solved frequencies and
// pitch curves in 64-sample steps.

#include "playback/MidiGenerator.h"

#include "playback/RenderAutomation.h"
#include "playback/RenderMath.h"
#include "playback/RenderContext.h"
#include "synth/fm/Dx7PostFilter.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/va/VAVoiceManager.h"

#include <algorithm>
#include <cmath>

namespace
{
bool anyFmVoiceActive (const Dx7VoiceManager& fm) noexcept
{
    for (int i = 0; i < Dx7VoiceManager::kNumVoices; ++i)
        if (fm.getVoice (i).active)
            return true;
    return false;
}

Dx7PostFilter::Settings filterSettingsOf (const Sonvale::Track& track) noexcept
{
    Dx7PostFilter::Settings s;
    s.model = track.dx7FilterType;
    s.mode = track.dx7FilterMode;
    s.cutoff = track.dx7FilterCutoff;
    s.resonance = track.dx7FilterResonance;
    s.drive = track.dx7FilterDrive;
    return s;
}

bool sameSettings (const Dx7PostFilter::Settings& a, const Dx7PostFilter::Settings& b) noexcept
{
    return a.model == b.model && a.mode == b.mode && a.cutoff == b.cutoff && a.resonance == b.resonance
           && a.drive == b.drive;
}

int trackCount (const Playback::RenderContext& processor) noexcept
{
    return std::min ({ processor.getNumTracks(), (int) processor.getRenderTracks().size(), MidiGenerator::maxTracks });
}
} // namespace

float MidiGenerator::instrumentLevel (const RenderBlock& block, int trackId, float volume) const noexcept
{
    auto& processor = *block.processor;
    if (! processor.isRenderTrackAudible (trackId))
        return 0.0f;
    return AutomationEval::getAutomatedTrackVolume (trackId, block.beat, volume, processor.getRenderAutomation(), processor);
}

void MidiGenerator::followPitchesFm (const RenderBlock& block, int trackIndex, int chunkOffset) noexcept
{
    auto* fm = block.processor->peekTrackFmVoiceManager (trackIndex);
    if (fm == nullptr)
        return;
    const juce::SpinLock::ScopedLockType held (block.processor->getInternalVoiceLock());
    for (const auto& v : block.processor->getInternalVoices().slots())
    {
        if (! (v.active && v.isFm && v.fmEngineIndex == trackIndex))
            continue;
        const float hz = block.processor->getActualNoteFrequencySafe (v.noteId, 0);
        if (! (hz > 0.0f))
            continue;
        fm->setPitchBend (v.midiNote, RenderMath::centsFromKey (hz, bendSemitonesAt (block, v.noteId, chunkOffset), v.midiNote));
    }
}

void MidiGenerator::followPitchesVa (const RenderBlock& block, int trackIndex, int chunkOffset) noexcept
{
    auto* va = block.processor->peekTrackVaVoiceManager (trackIndex);
    if (va == nullptr)
        return;
    const juce::SpinLock::ScopedLockType held (block.processor->getInternalVoiceLock());
    for (const auto& v : block.processor->getInternalVoices().slots())
    {
        if (! (v.active && v.isVa && v.vaEngineIndex == trackIndex))
            continue;
        const float f = block.processor->getActualNoteFrequencySafe (v.noteId, 0);
        if (! (f > 0.0f))
            continue;
        const double hz = (double) f * std::exp2 ((double) bendSemitonesAt (block, v.noteId, chunkOffset) / 12.0);
        for (auto& voice : va->voices)
        {
            if (! voice.active || voice.key != v.midiNote)
                continue;
            voice.targetFrequency = hz;
            voice.noteFrequency = hz;
            if (! voice.gliding)
                voice.currentFrequency = hz;
            break;
        }
    }
}

void MidiGenerator::applyFmFilter (const RenderBlock& block, int trackIndex) noexcept
{
    auto* left = block.processor->getTrackFmFilter (trackIndex, 0);
    auto* right = block.processor->getTrackFmFilter (trackIndex, 1);
    if (left == nullptr || right == nullptr)
        return;
    // Parameter changes reach the pair through the processor's block-start
    // push; settings written into the track record directly arrive here.
    auto& state = fmFilters[(size_t) trackIndex];
    if (state.sampleRate != block.sampleRate)
    {
        left->setSampleRate (block.sampleRate);
        right->setSampleRate (block.sampleRate);
        state.sampleRate = block.sampleRate;
    }
    const auto settings = filterSettingsOf (block.processor->getRenderTracks()[(size_t) trackIndex]);
    if (! state.configured || ! sameSettings (settings, state.applied))
    {
        left->setSettings (settings);
        right->setSettings (settings);
        state.applied = settings;
        state.configured = true;
    }
    // Each side through its own filter, so the two channels never share state.
    Dx7PostFilter::processPair (*left, *right, trackLeft.data(), trackRight.data(), block.numSamples);
}

void MidiGenerator::renderFmTracks (RenderBlock& block) noexcept
{
    auto& processor = *block.processor;
    const int count = trackCount (processor);
    const int n = block.numSamples;
    for (int i = 0; i < count; ++i)
    {
        const auto& track = processor.getRenderTracks()[(size_t) i];
        if (track.synthType != Sonvale::SynthType::FM)
            continue;
        auto* fm = processor.peekTrackFmVoiceManager (i);
        if (fm == nullptr || ! fm->isInitialised() || ! anyFmVoiceActive (*fm))
            continue;

        const float level = instrumentLevel (block, track.id, track.volume);
        // The tempo of the track's modulation matrix is set here once the
        // processor keeps per-track matrices (the engine reads it through its pointer).
        const auto& modulation = fm->getModulationOutputs();
        const float gain = Dx7Mod::outputGain (modulation);
        float balanceL = 1.0f, balanceR = 1.0f;
        Dx7Mod::panGains (modulation, balanceL, balanceR);

        if (fm->unisonVoices > 1)
        {
            std::fill_n (trackLeft.begin(), n, 0.0f);
            std::fill_n (trackRight.begin(), n, 0.0f);
            for (int offset = 0; offset < n; offset += pitchChunk)
            {
                const int length = std::min (pitchChunk, n - offset);
                followPitchesFm (block, i, offset);
                fm->processBlockStereo (trackLeft.data() + offset, trackRight.data() + offset, length);
            }
            juce::FloatVectorOperations::multiply (trackLeft.data(), level * gain * balanceL, n);
            juce::FloatVectorOperations::multiply (trackRight.data(), level * gain * balanceR, n);
        }
        else
        {
            std::fill_n (fmMono.begin(), n, 0.0f);
            for (int offset = 0; offset < n; offset += pitchChunk)
            {
                const int length = std::min (pitchChunk, n - offset);
                followPitchesFm (block, i, offset);
                fm->processBlock (fmMono.data() + offset, length, offset == 0);
            }
            juce::FloatVectorOperations::multiply (trackLeft.data(), fmMono.data(), level * gain * balanceL, n);
            juce::FloatVectorOperations::multiply (trackRight.data(), fmMono.data(), level * gain * balanceR, n);
        }
        if (track.dx7FilterEnabled)
            applyFmFilter (block, i);
        runOutputStage (block, OutputForm::instrument, track.id, i);
    }
}

void MidiGenerator::renderVaTracks (RenderBlock& block) noexcept
{
    auto& processor = *block.processor;
    const int count = trackCount (processor);
    const int n = block.numSamples;
    for (int i = 0; i < count; ++i)
    {
        const auto& track = processor.getRenderTracks()[(size_t) i];
        if (track.synthType != Sonvale::SynthType::VirtualAnalog)
            continue;
        auto* va = processor.peekTrackVaVoiceManager (i);
        if (va == nullptr || ! va->prepared || va->getActiveVoiceCount() == 0)
            continue;

        const float level = instrumentLevel (block, track.id, track.volume);
        std::fill_n (vaLeft.begin(), n, 0.0f);
        std::fill_n (vaRight.begin(), n, 0.0f);
        for (int offset = 0; offset < n; offset += pitchChunk)
        {
            const int length = std::min (pitchChunk, n - offset);
            followPitchesVa (block, i, offset);
            va->processBlock (vaLeft.data() + offset, vaRight.data() + offset, length);
        }
        for (int s = 0; s < n; ++s)
        {
            trackLeft[(size_t) s] = RenderMath::vaSoftClip (vaLeft[(size_t) s]) * level;
            trackRight[(size_t) s] = RenderMath::vaSoftClip (vaRight[(size_t) s]) * level;
        }
        runOutputStage (block, OutputForm::instrument, track.id, i);
    }
}

// Every graph-instrument track with a runnable patch renders, sounding or
// not, so envelopes release and patch state moves on; none does in a block
// whose graph-instrument lock the message thread holds.
void MidiGenerator::renderGraphTracks (RenderBlock& block) noexcept
{
    auto& processor = *block.processor;
    const int count = trackCount (processor);
    const int n = block.numSamples;
    bool entered = false;
    for (int i = 0; i < count; ++i)
    {
        const auto& track = processor.getRenderTracks()[(size_t) i];
        if (track.synthType != Sonvale::SynthType::NodeGraph || track.useExternalInstrument)
            continue;
        if (! entered)
        {
            if (! processor.beginGraphInstrumentBlock())
                return;
            entered = true;
        }
        if (! processor.renderGraphInstrument (track.id, trackLeft.data(), trackRight.data(), n, block.beat, block.bpm))
            continue;
        const float level = instrumentLevel (block, track.id, track.volume);
        juce::FloatVectorOperations::multiply (trackLeft.data(), level, n);
        juce::FloatVectorOperations::multiply (trackRight.data(), level, n);
        runOutputStage (block, OutputForm::instrument, track.id, i);
    }
    if (entered)
        processor.endGraphInstrumentBlock();
}

void MidiGenerator::renderHostedInstrument (RenderBlock& block, int trackIndex, float level) noexcept
{
    auto& processor = *block.processor;
    const int n = block.numSamples;
    auto* midi = hosted.stream (trackIndex);
    if (midi == nullptr || n > hostedAudio.getNumSamples())
        return;
    // The message thread holds the lock only while it changes the slot: the
    // track is silent for that block rather than waiting.
    const juce::SpinLock::ScopedTryLockType held (processor.getVST3InstrumentLock (trackIndex));
    if (! held.isLocked())
        return;
    auto* instrument = processor.getReadyVST3InstrumentAt (trackIndex);
    if (instrument == nullptr)
        return;

    juce::AudioBuffer<float> scratch (hostedAudio.getArrayOfWritePointers(), hostedChannels, n);
    processor.runNoteEffectsAt (trackIndex, scratch, *midi);

    const int outputs = instrument->getTotalNumOutputChannels();
    const int channels = std::max (instrument->getTotalNumInputChannels(), outputs);
    if (outputs <= 0 || channels > hostedChannels)
        return;
    juce::AudioBuffer<float> audio (hostedAudio.getArrayOfWritePointers(), channels, n);
    audio.clear();
    instrument->processBlock (audio, *midi);
    juce::FloatVectorOperations::copyWithMultiply (trackLeft.data(), audio.getReadPointer (0), level, n);
    juce::FloatVectorOperations::copyWithMultiply (trackRight.data(), audio.getReadPointer (outputs > 1 ? 1 : 0), level, n);
}

void MidiGenerator::renderHostedTracks (RenderBlock& block) noexcept
{
    auto& processor = *block.processor;
    const int count = trackCount (processor);
    const int n = block.numSamples;
    for (int i = 0; i < count; ++i)
    {
        const auto& track = processor.getRenderTracks()[(size_t) i];
        if (track.synthType != Sonvale::SynthType::HostedVST3)
            continue;
        // Without a ready instance (or while its slot changes) the track is
        // silent; it still passes its chain, meters and mix.
        std::fill_n (trackLeft.begin(), n, 0.0f);
        std::fill_n (trackRight.begin(), n, 0.0f);
        const float level = instrumentLevel (block, track.id, track.volume);
        auto* copies = track.vst3LegacyTuning ? getLegacyInstanceMidi (i) : nullptr;
        if (copies != nullptr && processor.renderLegacyInstrumentCopies (i, trackLeft.data(), trackRight.data(), *copies, n))
        {
            juce::FloatVectorOperations::multiply (trackLeft.data(), level, n);
            juce::FloatVectorOperations::multiply (trackRight.data(), level, n);
        }
        else
            renderHostedInstrument (block, i, level);
        runOutputStage (block, OutputForm::instrument, track.id, i);
    }
}
