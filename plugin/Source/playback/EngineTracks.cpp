// Tracks whose instrument is a per-track engine: FM, virtual analog, node
// graph and hosted plug-in, in that order, each rendered with its level into
// the track buffers and then through the output stage in instrument form.
// FM and virtual-analog voices follow their notes' solved frequencies and
// pitch curves in 64-sample steps.

#include "playback/MidiGenerator.h"

#include "playback/RenderAutomation.h"
#include "playback/RenderMath.h"
#include "playback/RenderContext.h"
#include "playback/HostedPluginCalls.h"
#include "effects/FiniteBlock.h"
#include "synth/fm/Dx7PostFilter.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/va/VAVoiceManager.h"

#include <algorithm>
#include <cmath>

namespace
{
// Puts the track's filter fields into one value, so applyFmFilter() can compare them with what the
// filters last received.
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

// Exact comparison is wanted, as any change, however small, has to reach the filters. A field
// added to the settings belongs here and in filterSettingsOf(), or changes to it alone would go
// unnoticed.
bool sameSettings (const Dx7PostFilter::Settings& a, const Dx7PostFilter::Settings& b) noexcept
{
    return a.model == b.model && a.mode == b.mode && a.cutoff == b.cutoff && a.resonance == b.resonance
           && a.drive == b.drive;
}

// The smallest of the three, so that an index below it is valid for each: with 12 tracks reported
// but 10 in the render list, the result is 10.
int trackCount (const Playback::RenderContext& processor) noexcept
{
    return std::min ({ processor.getNumTracks(), (int) processor.getRenderTracks().size(), MidiGenerator::maxTracks });
}

// Calls fn for every voice slot: of the frozen copy when there is one, else
// of the live table under its lock.
template <typename Fn>
void forEachVoice (Playback::RenderContext& processor, const MidiGenerator::VoiceSlots* frozen, Fn&& fn) noexcept
{
    // A frozen copy is read without taking the lock.
    if (frozen != nullptr)
    {
        for (const auto& v : *frozen)
            fn (v);
        return;
    }
    // fn runs for all slots while the lock is held, so it has to stay short.
    processor.withInternalVoices ([&] (zibro::output::InternalVoiceTable& voices)
                                  {
                                      for (const auto& v : voices.slots())
                                          fn (v);
                                  });
}
} // namespace

// An inaudible track gets 0 but its callers still render it, so its engine keeps moving and is in
// step when the track is heard again. Automation is read once, at the block's beat, and the result
// holds for the whole block.
float MidiGenerator::instrumentLevel (const RenderBlock& block, int trackId, float volume) const noexcept
{
    auto& processor = *block.processor;
    if (! processor.isRenderTrackAudible (trackId))
        return 0.0f;
    return AutomationEval::getAutomatedTrackVolume (trackId, block.beat, volume, processor.getRenderAutomation(), processor);
}

// False for a missing or uninitialised engine and for one without an active voice.
// renderFmTracks() then skips the track altogether, output stage included.
bool MidiGenerator::fmEngineRenders (const Dx7VoiceManager* fm) noexcept
{
    if (fm == nullptr || ! fm->isInitialised())
        return false;
    for (int i = 0; i < Dx7VoiceManager::kNumVoices; ++i)
        if (fm->getVoice (i).active)
            return true;
    return false;
}

// The virtual-analog counterpart of fmEngineRenders(), with the same effect on its track.
bool MidiGenerator::vaEngineRenders (const VAVoiceManager* va) noexcept
{
    return va != nullptr && va->prepared && va->getActiveVoiceCount() != 0;
}

// Called before each chunk so that a pitch curve moves within the block. The frequency and the
// bend at chunkOffset are combined into a distance in cents from the voice's MIDI key, which is
// how the FM engine takes its pitch.
void MidiGenerator::followPitchesFm (const RenderBlock& block, int trackIndex, int chunkOffset, const VoiceSlots* frozen) noexcept
{
    auto* fm = block.processor->peekTrackFmVoiceManager (trackIndex);
    if (fm == nullptr)
        return;
    forEachVoice (*block.processor, frozen, [&] (const zibro::output::InternalSynthVoice& v) {
        // The table holds voices of different engines and tracks; only active FM voices of this
        // track's engine pass.
        if (! (v.active && v.isFm && v.fmEngineIndex == trackIndex))
            return;
        const float hz = block.processor->getActualNoteFrequencySafe (v.noteId, 0);
        // Written as a negated comparison so that NaN is turned away along with zero and negative
        // values. The voice then keeps its last pitch.
        if (! (hz > 0.0f))
            return;
        fm->setPitchBend (v.midiNote, RenderMath::centsFromKey (hz, bendSemitonesAt (block, v.noteId, chunkOffset), v.midiNote));
    });
}

// Works like followPitchesFm(), but writes frequencies straight into the engine's voices instead
// of sending a bend.
void MidiGenerator::followPitchesVa (const RenderBlock& block, int trackIndex, int chunkOffset, const VoiceSlots* frozen) noexcept
{
    auto* va = block.processor->peekTrackVaVoiceManager (trackIndex);
    if (va == nullptr)
        return;
    forEachVoice (*block.processor, frozen, [&] (const zibro::output::InternalSynthVoice& v) {
        if (! (v.active && v.isVa && v.vaEngineIndex == trackIndex))
            return;
        const float f = block.processor->getActualNoteFrequencySafe (v.noteId, 0);
        if (! (f > 0.0f))
            return;
        // The bend is in semitones, so 440 Hz with a bend of 12 becomes 880 Hz.
        const double hz = (double) f * std::exp2 ((double) bendSemitonesAt (block, v.noteId, chunkOffset) / 12.0);
        for (auto& voice : va->voices)
        {
            // The voice is found by its key among the active ones, and the search ends at the
            // first match, so one table entry moves at most one engine voice.
            if (! voice.active || voice.key != v.midiNote)
                continue;
            voice.targetFrequency = hz;
            voice.noteFrequency = hz;
            // During a glide only the target moves; setting the current frequency as well would
            // jump to the end of the glide.
            if (! voice.gliding)
                voice.currentFrequency = hz;
            break;
        }
    });
}

// Needs both filters of the pair; if either is missing the audio passes unfiltered. What was last
// applied is remembered per track index, so unchanged settings are not sent again with every
// block.
void MidiGenerator::applyFmFilter (const RenderBlock& block, int trackIndex, float* trackL, float* trackR) noexcept
{
    auto* left = block.processor->getTrackFmFilter (trackIndex, 0);
    auto* right = block.processor->getTrackFmFilter (trackIndex, 1);
    if (left == nullptr || right == nullptr)
        return;
    // Parameter changes reach the pair through the processor's block-start
    // push; settings written into the track record directly arrive here.
    auto& state = fmFilters[(size_t) trackIndex];
    // Checked apart from the settings, because the rate can change while the track's filter values
    // stay the same.
    if (state.sampleRate != block.sampleRate)
    {
        left->setSampleRate (block.sampleRate);
        right->setSampleRate (block.sampleRate);
        state.sampleRate = block.sampleRate;
    }
    const auto settings = filterSettingsOf (block.processor->getRenderTracks()[(size_t) trackIndex]);
    // configured forces the first push even if the track's settings happen to equal the initial
    // contents of applied.
    if (! state.configured || ! sameSettings (settings, state.applied))
    {
        left->setSettings (settings);
        right->setSettings (settings);
        state.applied = settings;
        state.configured = true;
    }
    // Each side through its own filter, so the two channels never share state.
    Dx7PostFilter::processPair (*left, *right, trackL, trackR, block.numSamples);
}

// Renders one track in chunks, with pitches updated before each. With more than one unison voice
// the engine writes stereo directly; otherwise it renders into mono, which is then spread to both
// sides. A null frozen makes the pitch updates read the live voice table.
void MidiGenerator::renderFmTrackInto (const RenderBlock& block, int i, Dx7VoiceManager& fm, float level, float* left,
                                       float* right, float* mono, const VoiceSlots* frozen) noexcept
{
    const int n = block.numSamples;
    // The tempo of the track's modulation matrix is set here once the
    // processor keeps per-track matrices (the engine reads it through its pointer).
    const auto& modulation = fm.getModulationOutputs();
    // Gain and pan are read once, before the chunks, and so stay constant over the block.
    const float gain = Dx7Mod::outputGain (modulation);
    float balanceL = 1.0f, balanceR = 1.0f;
    Dx7Mod::panGains (modulation, balanceL, balanceR);

    if (fm.unisonVoices > 1)
    {
        // The buffers are shared between tracks and may still hold the previous track's audio.
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
        for (int offset = 0; offset < n; offset += pitchChunk)
        {
            // The last chunk takes the remainder: 150 samples run as 64, 64 and 22.
            const int length = std::min (pitchChunk, n - offset);
            followPitchesFm (block, i, offset, frozen);
            fm.processBlockStereo (left + offset, right + offset, length);
        }
        juce::FloatVectorOperations::multiply (left, level * gain * balanceL, n);
        juce::FloatVectorOperations::multiply (right, level * gain * balanceR, n);
    }
    else
    {
        std::fill_n (mono, n, 0.0f);
        for (int offset = 0; offset < n; offset += pitchChunk)
        {
            const int length = std::min (pitchChunk, n - offset);
            followPitchesFm (block, i, offset, frozen);
            // The last argument is true only for the first chunk of the block.
            fm.processBlock (mono + offset, length, offset == 0);
        }
        // Level, modulation gain and balance go into a single multiplication per side, and mono
        // itself is left unchanged.
        juce::FloatVectorOperations::multiply (left, mono, level * gain * balanceL, n);
        juce::FloatVectorOperations::multiply (right, mono, level * gain * balanceR, n);
    }
    // The filter comes after the level, so volume changes alter the signal that enters it.
    if (block.processor->getRenderTracks()[(size_t) i].dx7FilterEnabled)
        applyFmFilter (block, i, left, right);
}

// Follows the same chunk pattern as the FM path, but the engine always writes stereo.
void MidiGenerator::renderVaTrackInto (const RenderBlock& block, int i, VAVoiceManager& va, float level, float* left,
                                       float* right, const VoiceSlots* frozen) noexcept
{
    const int n = block.numSamples;
    std::fill_n (left, n, 0.0f);
    std::fill_n (right, n, 0.0f);
    for (int offset = 0; offset < n; offset += pitchChunk)
    {
        const int length = std::min (pitchChunk, n - offset);
        followPitchesVa (block, i, offset, frozen);
        va.processBlock (left + offset, right + offset, length);
    }
    // Clipping comes before the level, so turning the track down makes it quieter without changing
    // how hard it is clipped.
    for (int s = 0; s < n; ++s)
    {
        left[s] = RenderMath::vaSoftClip (left[s]) * level;
        right[s] = RenderMath::vaSoftClip (right[s]) * level;
    }
}

// All tracks use the same scratch buffers, so each must pass through runOutputStage() before the
// next one overwrites them.
void MidiGenerator::renderFmTracks (RenderBlock& block) noexcept
{
    auto& processor = *block.processor;
    const int count = trackCount (processor);
    for (int i = 0; i < count; ++i)
    {
        const auto& track = processor.getRenderTracks()[(size_t) i];
        if (track.synthType != Sonvale::SynthType::FM)
            continue;
        auto* fm = processor.peekTrackFmVoiceManager (i);
        if (! fmEngineRenders (fm))
            continue;
        const float level = instrumentLevel (block, track.id, track.volume);
        renderFmTrackInto (block, i, *fm, level, trackLeft.data(), trackRight.data(), fmMono.data(), nullptr);
        runOutputStage (block, OutputForm::instrument, track.id, i);
    }
}

void MidiGenerator::renderVaTracks (RenderBlock& block) noexcept
{
    auto& processor = *block.processor;
    const int count = trackCount (processor);
    for (int i = 0; i < count; ++i)
    {
        const auto& track = processor.getRenderTracks()[(size_t) i];
        if (track.synthType != Sonvale::SynthType::VirtualAnalog)
            continue;
        auto* va = processor.peekTrackVaVoiceManager (i);
        // As with FM, an engine with nothing to play skips both the rendering and the output
        // stage.
        if (! vaEngineRenders (va))
            continue;
        const float level = instrumentLevel (block, track.id, track.volume);
        renderVaTrackInto (block, i, *va, level, trackLeft.data(), trackRight.data(), nullptr);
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
        // A track flagged to use an external instrument is left out here even though its type is
        // NodeGraph.
        if (track.synthType != Sonvale::SynthType::NodeGraph || track.useExternalInstrument)
            continue;
        // The lock is tried at the first graph track, so a project without one never touches it.
        // On failure the method returns without the matching end call, because nothing was
        // entered.
        if (! entered)
        {
            if (! processor.beginGraphInstrumentBlock())
                return;
            entered = true;
        }
        // Skips only this track. The lock stays held for the following ones, so this must not
        // become a return, which would miss endGraphInstrumentBlock().
        if (! processor.renderGraphInstrument (track.id, trackLeft.data(), trackRight.data(), n, block.beat, block.bpm))
            continue;
        const float level = instrumentLevel (block, track.id, track.volume);
        // Applied after rendering, so a muted track's patch still advances.
        juce::FloatVectorOperations::multiply (trackLeft.data(), level, n);
        juce::FloatVectorOperations::multiply (trackRight.data(), level, n);
        runOutputStage (block, OutputForm::instrument, track.id, i);
    }
    if (entered)
        processor.endGraphInstrumentBlock();
}

// Expects the track buffers to be cleared by the caller: on every early exit they are left as they
// are and so count as silence. The level is applied further down, in
// renderReadyHostedInstrument().
void MidiGenerator::renderHostedInstrument (RenderBlock& block, int trackIndex, float level) noexcept
{
    auto* midi = hosted.stream (trackIndex);
    // A block longer than hostedAudio would run past its end, so it is not rendered.
    if (midi == nullptr || block.numSamples > hostedAudio.getNumSamples())
        return;
    // The message thread holds the lock only while it changes the slot: the
    // track is silent for that block rather than waiting.
    block.processor->tryWithHostedInstrument (trackIndex, [&] (juce::AudioPluginInstance& instrument)
                                              { renderReadyHostedInstrument (block, trackIndex, level, &instrument); });
}

// Runs inside tryWithHostedInstrument(), which hands over the instance. It uses the MIDI stream
// without a null check because renderHostedInstrument() has already made one.
void MidiGenerator::renderReadyHostedInstrument (RenderBlock& block, int trackIndex, float level,
                                                 juce::AudioPluginInstance* instrument) noexcept
{
    auto& processor = *block.processor;
    const auto& track = processor.getRenderTracks()[(size_t) trackIndex];
    const int n = block.numSamples;
    auto* midi = hosted.stream (trackIndex);

    // Parameters are set before the instance processes, so automation takes effect in this same
    // block.
    AutomationEval::applyHostedInstrumentAutomation (*instrument, track.id, block.beat, processor.getRenderAutomation(),
                                                     processor);

    // Wraps the memory of hostedAudio instead of copying it. The note effects run before the
    // output check, so they process the stream even for an instance that has no outputs.
    juce::AudioBuffer<float> scratch (hostedAudio.getArrayOfWritePointers(), hostedChannels, n);
    processor.runNoteEffectsAt (trackIndex, scratch, *midi);

    const int inputs = Playback::hostedInputChannels (*instrument);
    const int outputs = Playback::hostedOutputChannels (*instrument);
    if (outputs <= 0)
        return;
    const int source = track.vst3SidechainSourceTrackId;
    // This method is noexcept, so an exception from the plug-in that got past it would end the
    // whole host process.
    try
    {
        // With at most two channels each way and no sidechain source chosen, the instance works in
        // place on the track buffers. These were cleared beforehand, so its inputs are silent.
        if (inputs <= 2 && outputs <= 2 && source < 0)
        {
            float* channels[2] = { trackLeft.data(), trackRight.data() };
            juce::AudioBuffer<float> audio (channels, 2, n);
            Playback::processHosted (*instrument, audio, *midi);
        }
        else
        {
            // Inputs and outputs share one buffer, which needs the larger of the two counts: 4 in
            // and 2 out gives 4, 2 in and 8 out gives 8. At least 2 are kept because channel 1 is
            // read after processing.
            int count = std::max (2, inputs);
            if (outputs > 2)
                count = std::max (count, outputs);
            // More channels than hostedAudio provides cannot be served, and the track stays
            // silent.
            if (count > hostedChannels)
                return;
            juce::AudioBuffer<float> audio (hostedAudio.getArrayOfWritePointers(), count, n);
            // The note effects used the same memory as scratch, and so may an earlier track.
            // Inputs that get no sidechain signal must read as silence.
            audio.clear();
            const float* left = nullptr;
            const float* right = nullptr;
            // If the source track has no audio to offer, the instance still plays, with a silent
            // sidechain.
            if (inputs > 2 && source >= 0 && getSidechainSource (source, left, right))
            {
                // The instance's inputs beyond the main pair are its sidechain.
                if (inputs == 3)
                {
                    // A single sidechain channel gets the mean of both sides: 0.5 and 0.3 become
                    // 0.4.
                    juce::FloatVectorOperations::add (audio.getWritePointer (2), left, right, n);
                    juce::FloatVectorOperations::multiply (audio.getWritePointer (2), 0.5f, n);
                }
                else
                {
                    // Here there are at least four inputs, so channel 3 exists. Any beyond it stay
                    // silent.
                    juce::FloatVectorOperations::copy (audio.getWritePointer (2), left, n);
                    juce::FloatVectorOperations::copy (audio.getWritePointer (3), right, n);
                }
            }
            Playback::processHosted (*instrument, audio, *midi);
            // Only the first two output channels go on to the track; further ones are not read.
            juce::FloatVectorOperations::copy (trackLeft.data(), audio.getReadPointer (0), n);
            juce::FloatVectorOperations::copy (trackRight.data(), audio.getReadPointer (1), n);
        }
    }
    catch (...)
    {
        // Disabled until it is loaded again; its notes end on the output so
        // nothing hangs there.
        std::fill_n (trackLeft.begin(), n, 0.0f);
        std::fill_n (trackRight.begin(), n, 0.0f);
        processor.disableFailedVST3Instrument (trackIndex, workingMidi, hosted);
        return;
    }
    // A mono instrument sounds on both sides.
    if (outputs == 1)
        juce::FloatVectorOperations::copy (trackRight.data(), trackLeft.data(), n);
    // Checked after a mono output has been doubled and before the level. One bad sample drops the
    // whole block.
    if (! zibro::fx::allFinite (trackLeft.data(), trackRight.data(), n))
    {
        // A NaN would stay in every filter and reverb after it, and in the mix.
        std::fill_n (trackLeft.begin(), n, 0.0f);
        std::fill_n (trackRight.begin(), n, 0.0f);
        processor.muteNonFiniteVST3Instrument (trackIndex, workingMidi, hosted);
        return;
    }
    juce::FloatVectorOperations::multiply (trackLeft.data(), level, n);
    juce::FloatVectorOperations::multiply (trackRight.data(), level, n);
}

// Clears the buffers, renders through either the legacy copies or the single instance, and then
// always runs the output stage, so effect tails on a silent track can continue.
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
        // copies stays null unless the track asks for legacy tuning and has MIDI prepared for it,
        // and the test below then goes straight to the ordinary path. That path also takes over in
        // the same block when the copies report that they did not render.
        auto* copies = track.vst3LegacyTuning ? getLegacyInstanceMidi (i) : nullptr;
        if (copies != nullptr && processor.renderLegacyInstrumentCopies (i, trackLeft.data(), trackRight.data(), *copies, n))
        {
            if (! zibro::fx::allFinite (trackLeft.data(), trackRight.data(), n))
            {
                // One copy's NaN is the instrument's: all of them are muted.
                std::fill_n (trackLeft.begin(), n, 0.0f);
                std::fill_n (trackRight.begin(), n, 0.0f);
                processor.muteNonFiniteVST3Instrument (i, workingMidi, hosted);
            }
            // The level belongs inside this branch, as the other path applies its own; moving it
            // below both would scale the ordinary path twice.
            juce::FloatVectorOperations::multiply (trackLeft.data(), level, n);
            juce::FloatVectorOperations::multiply (trackRight.data(), level, n);
        }
        else
            renderHostedInstrument (block, i, level);
        runOutputStage (block, OutputForm::instrument, track.id, i);
    }
}
