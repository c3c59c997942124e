// The internal instrument render of one block: controller forwarding, the
// sample player per track with pitch curves and sample overlays, the sine
// fallback, the browser's FM audition, then the engine tracks, and the
// sidechain hand-over to the next block.

#include "playback/MidiGenerator.h"

#include "model/PitchBend.h"
#include "playback/RenderAutomation.h"
#include "playback/RenderMath.h"
#include "playback/SnapshotSampleNotes.h"
#include "playback/TrackCCAccess.h"
#include "playback/RenderContext.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "playback/SampleChainTable.h"
#include "sampler/SoundfontSynth.h"
#include "sampler/samples/SampleOverlayEngine.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/va/VAVoiceManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace
{
// Maps 1 to 16 onto 0 to 15 and wraps other values: 17 gives 0, and 0 gives -1 % 16 = -1, then (-1
// + 16) % 16 = 15. The added 16 is needed because % keeps the sign of its left operand.
int zeroBasedChannel (int midiChannel) noexcept
{
    return ((midiChannel - 1) % 16 + 16) % 16;
}

// Never shrinks, so a short block after a long one costs no allocation. The resize can throw, and
// both callers catch it, since they are noexcept and an escaping exception would end the process.
bool growTo (std::vector<float>& v, size_t n)
{
    if (v.size() < n)
        v.resize (n, 0.0f);
    return true;
}

// The peak is the larger magnitude of the two extremes: samples between -0.8 and 0.3 give 0.8.
float blockPeak (const float* data, int n) noexcept
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
    return std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
}

// An FM or VA slot whose engine exists and is prepared sounds on that engine;
// every other slot is heard through the sine fallback when no bank is loaded.
bool engineSoundsSlot (const Playback::RenderContext& processor, const zibro::output::InternalSynthVoice& v) noexcept
{
    // A slot whose engine is absent falls through to false, as does one that is neither FM nor VA,
    // and so goes to the sine fallback.
    if (v.isFm)
        if (auto* fm = processor.peekTrackFmVoiceManager (v.fmEngineIndex))
            return fm->isInitialised();
    if (v.isVa)
        if (auto* va = processor.peekTrackVaVoiceManager (v.vaEngineIndex))
            return va->prepared;
    return false;
}
} // namespace

// Sizes the scratch buffers before anything renders, so the passes can write up to numSamples
// without checking. A failed allocation comes back as false, and the caller then leaves the block
// silent.
bool MidiGenerator::ensureRenderBuffers (int numSamples) noexcept
{
    const auto n = (size_t) std::max (0, numSamples);
    try
    {
        // Two floats per frame, left then right; the other vectors hold one channel each.
        growTo (interleaved, 2 * n);
        for (auto* v : { &trackLeft, &trackRight, &sampleLeft, &sampleRight, &fmMono })
            growTo (*v, n);
        // The resize neither keeps the old samples nor clears the new ones, so the contents must
        // be written before they are read.
        if (hostedAudio.getNumSamples() < (int) n)
            hostedAudio.setSize (hostedChannels, (int) n, false, false, true);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

// Reads a note's bend curve at the beat where a chunk starts. A note starting at beat 4 and
// lasting 2 beats is at position 0.5 on beat 5, and at 120 bpm its length is 1 second. A note that
// is not in the snapshot, or has no bend, gives 0 semitones.
float MidiGenerator::bendSemitonesAt (const RenderBlock& block, int noteId, int chunkOffset) const noexcept
{
    if (block.snapshot == nullptr)
        return 0.0f;
    const auto found = block.snapshot->noteIndex.find (noteId);
    if (found == block.snapshot->noteIndex.end() || found->second >= block.snapshot->notes.size())
        return 0.0f;
    const auto& record = block.snapshot->notes[found->second];
    // Written as a negated comparison so that a NaN length is turned away too.
    if (! record.hasPitchBend() || ! (record.lengthBeats > 0.0f))
        return 0.0f;
    const auto& note = *record.whole;
    const double chunkBeat = (double) block.beat + (double) chunkOffset * block.beatsPerSample;
    // The clamp holds the curve's first value before the note starts and its last value after it
    // ends, as a releasing voice can still be sounding then.
    const float position = std::clamp ((float) ((chunkBeat - note.startBeat) / note.lengthBeats), 0.0f, 1.0f);
    const float seconds = (float) (note.lengthBeats / block.bpm * 60.0);
    return Sonvale::interpolatePitchBend (note.pitchBendPoints, position, seconds);
}

// Order matters here: meters and sidechain flags are reset and buffers sized first, controllers go
// out before the voices render so that they act on this same block, and the sidechain hand-over
// runs last, when the track passes are done.
void MidiGenerator::renderInternalSynthAudio (Playback::RenderContext& processor, juce::AudioBuffer<float>& buffer) noexcept
{
    if (processor.rawParameter ("useInternalSynth", 1.0f) <= 0.5f)
        return;
    const int numChannels = buffer.getNumChannels();
    if (numChannels <= 0)
        return;
    const int n = buffer.getNumSamples();
    if (! buffer.hasBeenCleared())
        buffer.clear();
    // All meters start the block at zero, so a track that renders nothing does not go on showing
    // its last level.
    for (int i = 0; i < maxTracks; ++i)
    {
        auto& meter = processor.getOutputMeters().getTrackMeter (i);
        meter.peakL.store (0.0f, std::memory_order_relaxed);
        meter.peakR.store (0.0f, std::memory_order_relaxed);
    }
    // Cleared ahead of the early return below, so captures of the last block cannot pass for
    // captures of a block that renders nothing.
    sidechainCaptured.fill (false);
    sidechainOwner = &processor;
    sidechainSamples = n;
    if (n <= 0 || ! ensureRenderBuffers (n))
        return;

    // Held until the method returns. The block keeps a bare pointer into this snapshot, so the
    // passes below all read the same notes and none may keep that pointer beyond the call.
    const Sonvale::harmony::RealtimeFrequencyCache::ScopedRead snapshot (processor.getRenderFrequencyCache());
    RenderBlock block;
    block.processor = &processor;
    block.snapshot = &snapshot.snapshot();
    block.beat = (float) getBlockBeat();
    block.bpm = getBlockBpm();
    // The prepared rate wins, then the host's, then 44100, so the divisions by the rate below have
    // a positive divisor.
    block.sampleRate = processor.getPreparedSampleRate() > 0.0 ? processor.getPreparedSampleRate() : processor.getHostSampleRate();
    if (! (block.sampleRate > 0.0))
        block.sampleRate = 44100.0;
    // At 120 bpm and 48000 Hz this is 2 beats a second over 48000 samples, about 0.0000417 beats a
    // sample.
    block.beatsPerSample = block.bpm / 60.0;
    if (block.sampleRate > 1.0)
        block.beatsPerSample /= block.sampleRate;
    block.numSamples = n;
    block.outL = buffer.getWritePointer (0);
    // A null outR marks a mono output.
    block.outR = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    // The effect chains and graph instruments of this block read the values.
    processor.evaluateGridAudioModulation (getBlockBeat());

    forwardControllers (block);

    auto& sampler = processor.getSoundfontSynth();
    // With render workers the SoundFont, FM and VA tracks render concurrently;
    // a mono output, the sine fallback and the browser's audition keep to the
    // serial order.
    const bool renderedBeside = numChannels > 1 && sampler.isLoaded() && ! processor.browserAuditionActive.load()
                                && renderTracksBeside (block);
    // renderTracksBeside stands last in the condition, so it is called only when the other tests
    // pass; if it returns false the block takes the serial path.
    if (! renderedBeside)
    {
        if (sampler.isLoaded())
        {
            // In mono the whole bank renders in one call straight to the output, without the
            // per-track pitch curves, overlays and output stage of the stereo branch.
            if (numChannels == 1)
                sampler.render (block.outL, n, 1);
            else
                renderSamplePlayerTracks (block);
            // Belongs to the branch with a bank only: the sine fallback moves the envelopes
            // itself, and running both would fade a slot twice.
            decayReleasedSlots (processor);
        }
        else
        {
            renderSineFallback (block, buffer);
            // The samples attached to notes need no bank: they sound through the
            // same per-track pass (it finds no sample-player voices to render).
            if (numChannels > 1)
                renderSamplePlayerTracks (block);
        }

        renderBrowserAudition (block, buffer);
        // Key-ups the message thread handed over reach the FM and VA engines before they render.
        processor.applyPendingEngineReleases();
        renderFmTracks (block);
        renderVaTracks (block);
    }
    renderGraphTracks (block);
    renderHostedTracks (block);
    handOverSidechains (n);
}

// Reads each controller lane once, at the block's first beat, and passes the value to whichever of
// the sampler, the sustain state and the track's FM and VA engines use it. Values therefore change
// in steps of one block.
void MidiGenerator::forwardControllers (RenderBlock& block) noexcept
{
    auto& processor = *block.processor;
    const auto& tracks = processor.getRenderTracks();
    // The index reaches into the track list and into fixed arrays of maxTracks, so the smallest of
    // the three counts is the limit.
    const int count = std::min ({ processor.getNumTracks(), (int) tracks.size(), maxTracks });
    auto& sampler = processor.getSoundfontSynth();
    for (int i = 0; i < count; ++i)
    {
        const auto& track = tracks[(size_t) i];
        const auto access = Playback::trackCCAutomation (processor, i);
        // Only tried, so the audio thread does not wait. A track whose lock is taken elsewhere
        // keeps its last controller values for this block.
        const juce::SpinLock::ScopedTryLockType held (access.lock);
        if (! held.isLocked())
            continue;

        auto* fm = processor.peekTrackFmVoiceManager (i);
        auto* va = processor.peekTrackVaVoiceManager (i);
        for (const int c : forwardCCs)
        {
            const float v = AutomationEval::getEffectiveCCValueAtBeat (
                processor, AutomationEval::findCCLane (access.automation, c), track.id, c, block.beat);
            // A negative value means no automation applies; skipping it leaves the controller as
            // it was last set.
            if (v < 0.0f)
                continue;
            // A lane value of 0.5 gives 63.5, which rounds to 64.
            const int k = std::clamp ((int) std::round (127.0f * v), 0, 127);
            sampler.sendMidiCC (zeroBasedChannel (track.midiChannel), c, k);
            if (c == 64)
            {
                auto& voices = processor.getInternalVoices();
                const bool wasHeld = voices.isSustainHeld (i);
                // Follows the MIDI rule that 64 and above is pedal down: 0.5 rounds to 64 and
                // holds, 0.49 rounds to 62 and lets go.
                const bool nowHeld = std::round (127.0f * v) > 63.0f;
                voices.setSustainHeld (i, nowHeld);
                // Acts only on the change from held to not held, so a pedal that stays up does not
                // release voices again in later blocks. The new state is stored first.
                if (wasHeld && ! nowHeld)
                    processor.releaseSustainedInternalSynthVoices (track.id);
            }
            if (fm != nullptr)
            {
                auto& controllers = fm->getControllers();
                // The table is indexed by controller number, so it must reach the highest number
                // in forwardCCs. The wheel, breath and foot values are also kept in fields of
                // their own.
                controllers.values[(size_t) c] = k;
                if (c == 1)
                    controllers.modWheel = k;
                else if (c == 2)
                    controllers.breath = k;
                else if (c == 4)
                    controllers.foot = k;
            }
            // Only the upper end needs limiting, as negative values were skipped above.
            if (c == 1 && va != nullptr)
                va->setModWheel (std::min (v, 1.0f));
        }
        // Stored for the track as the lane's own value, not scaled to 0 to 127. A negative result
        // leaves the last stored mix in place.
        const float reverb = AutomationEval::getEffectiveCCValueAtBeat (
            processor, AutomationEval::findCCLane (access.automation, 91), track.id, 91, block.beat);
        if (reverb >= 0.0f)
            automatedReverbMix[(size_t) i] = reverb;
    }
}

// Renders the tracks one after another through the same scratch buffers, so each track must be
// finished by its output stage before the next one starts.
void MidiGenerator::renderSamplePlayerTracks (RenderBlock& block) noexcept
{
    auto& processor = *block.processor;
    auto& sampler = processor.getSoundfontSynth();
    const auto& tracks = processor.getRenderTracks();
    const int count = std::min ({ processor.getNumTracks(), (int) tracks.size(), maxTracks });
    const int n = block.numSamples;

    std::array<int, SoundfontSynth::kNumVoiceSlots> activeIds {};
    // Collected once for all tracks, so a track with no sounding voice skips the sampler but can
    // still play overlays or an effect tail.
    const int activeCount = sampler.collectActiveTrackIds (activeIds.data(), (int) activeIds.size());
    // Must be set before the loop, as finishSamplePlayerTrack reads it for each track.
    overlaysCollected = sampleOverlaysSound (block);

    for (int i = 0; i < count; ++i)
    {
        const auto& track = tracks[(size_t) i];
        // These types are left to the passes for FM, VA and hosted tracks.
        if (track.synthType == Sonvale::SynthType::FM || track.synthType == Sonvale::SynthType::VirtualAnalog
            || track.synthType == Sonvale::SynthType::HostedVST3)
            continue;
        // A graph instrument's output stage runs in its own pass: a second one
        // here would mix the track twice a block and step its gain ramp twice.
        if (track.synthType == Sonvale::SynthType::NodeGraph && ! track.useExternalInstrument)
            continue;

        bool produced = false;
        const bool active = std::find (activeIds.begin(), activeIds.begin() + activeCount, track.id)
                            != activeIds.begin() + activeCount;
        if (active && renderSamplePlayerTrack (block, track.id, interleaved.data(), nullptr))
        {
            produced = true;
            RenderMath::deinterleave (interleaved.data(), trackLeft.data(), trackRight.data(), n);
        }
        finishSamplePlayerTrack (block, track.id, i, produced);
    }
    // Runs once, after the loop, so a releasing voice has been rendered with its track before the
    // cleanup looks at it.
    sampler.cleanupReleasingVoices();
}

// Takes a track from raw sampler sound to the output: silence if there was none, overlays added on
// top, then the output stage.
void MidiGenerator::finishSamplePlayerTrack (RenderBlock& block, int trackId, int trackIndex, bool produced) noexcept
{
    if (! produced)
    {
        // The buffers still hold the previous track's samples, and overlays are added rather than
        // written, so they must be zeroed.
        std::fill_n (trackLeft.begin(), block.numSamples, 0.0f);
        std::fill_n (trackRight.begin(), block.numSamples, 0.0f);
    }
    if (overlaysCollected && mixSampleOverlaysForTrack (block, trackId))
        produced = true;

    // A track without new sound still goes through the stage while its chainTail bit is set, so
    // that effects can ring out; with the bit clear the stage is skipped.
    if (produced)
        runOutputStage (block, OutputForm::samplePlayer, trackId, trackIndex);
    else if (chainTail.test ((size_t) trackIndex))
        runOutputStage (block, OutputForm::tail, trackId, trackIndex);
}

// Sample overlays sound only while the preview transport plays; they are
// read from the render snapshot rather than a fresh projection.
bool MidiGenerator::sampleOverlaysSound (const RenderBlock& block) noexcept
{
    // Stops at the first note that could sound: one with a sample path, not muted, on a track that
    // exists.
    auto& processor = *block.processor;
    if (processor.previewTransportPlaying.load())
        for (const auto& note : Playback::SnapshotSampleNotes (*block.snapshot))
            if (note.details().samplePath.isNotEmpty() && ! note.muted && processor.trackIndexForId (note.trackId) >= 0)
                return true;
    return false;
}

// Renders one track's sampler voices into out, which must hold 2 * n floats, and returns whether
// there was sound. Without bends the block is one sampler call; with a bend it is cut into chunks
// and the voices are retuned before each.
bool MidiGenerator::renderSamplePlayerTrack (const RenderBlock& block, int trackId, float* out,
                                             const VoiceSlots* frozen) noexcept
{
    auto& processor = *block.processor;
    auto& sampler = processor.getSoundfontSynth();
    const int n = block.numSamples;
    std::fill_n (out, 2 * n, 0.0f);

    // The live table is read under its lock; a frozen copy needs none.
    const auto withSlots = [&] (auto&& fn) {
        if (frozen != nullptr)
            fn (*frozen);
        else
            processor.withInternalVoices ([&] (zibro::output::InternalVoiceTable& voices) { fn (voices.slots()); });
    };

    // One bent voice is enough to cut up the whole track, as the sampler renders a track's voices
    // together.
    bool bent = false;
    withSlots ([&] (const VoiceSlots& slots) {
        for (const auto& v : slots)
        {
            if (! (v.active && v.isSoundFont && v.trackId == trackId))
                continue;
            const auto found = block.snapshot->noteIndex.find (v.noteId);
            if (found != block.snapshot->noteIndex.end() && found->second < block.snapshot->notes.size()
                && block.snapshot->notes[found->second].hasPitchBend())
            {
                bent = true;
                break;
            }
        }
    });
    if (! bent)
        return sampler.renderTrackStereoInterleaved (trackId, out, n);

    bool sound = false;
    // The last chunk takes what is left: were pitchChunk 32, a block of 100 would run as 32, 32,
    // 32 and 4.
    for (int offset = 0; offset < n; offset += pitchChunk)
    {
        const int length = std::min (pitchChunk, n - offset);
        // The live table's lock is taken anew for each chunk and let go before the sampler
        // renders, which keeps each hold short.
        withSlots ([&] (const VoiceSlots& slots) {
            for (int slot = 0; slot < zibro::output::InternalVoiceTable::numSlots; ++slot)
            {
                const auto& v = slots[(size_t) slot];
                if (! (v.active && v.isSoundFont && v.trackId == trackId))
                    continue;
                // A note without a usable frequency keeps the pitch its voice already has.
                const float hz = processor.getActualNoteFrequencySafe (v.noteId, 0);
                if (! (hz > 0.0f))
                    continue;
                const float bend = bendSemitonesAt (block, v.noteId, offset);
                // The table's slot number is used as the sampler's voice number, so the two
                // numberings must stay in step.
                sampler.setVoicePitch (slot, RenderMath::centsFromKey (hz, bend, v.midiNote));
            }
        });
        // The render call stands on the left of the || on purpose: the other way round, chunks
        // after the first sounding one would be skipped.
        sound = sampler.renderTrackStereoInterleaved (trackId, out + 2 * offset, length) || sound;
    }
    return sound;
}

// Adds the samples attached to this track's notes to trackLeft and trackRight, which must already
// hold valid audio or silence. Paths with a usable effect chain are mixed into a scratch pair and
// processed first; the rest are mixed in directly. Returns true only if a path produced sound in
// this block, not for a tail alone.
bool MidiGenerator::mixSampleOverlaysForTrack (RenderBlock& block, int trackId) noexcept
{
    auto& processor = *block.processor;
    auto& overlay = processor.getSampleOverlayEngine();
    // Held for the whole mix: the chains found through it stay the ones of this block.
    const auto chains = processor.getSampleChains().read();
    const auto& notes = block.snapshot->wholeNotes;
    const auto* sampleNotes = block.snapshot->sampleNotesIndexed ? &block.snapshot->sampleNotes : nullptr;
    const int n = block.numSamples;

    // This track's distinct sample paths; the strings live in the snapshot.
    overlayPaths.clear();
    for (const auto& note : Playback::SnapshotSampleNotes (*block.snapshot))
    {
        if (note.trackId != trackId || note.muted || note.details().samplePath.isEmpty())
            continue;
        // Compares the text, not the pointer, so notes sharing a sample give one entry and the
        // sample is mixed once.
        if (std::none_of (overlayPaths.begin(), overlayPaths.end(),
                          [&] (const juce::String* p) { return *p == note.details().samplePath; }))
        {
            if (overlayPaths.size() == overlayPaths.capacity())
                break; // room is reserved up front: never grow on the audio thread
            overlayPaths.push_back (&note.details().samplePath);
        }
    }
    if (overlayPaths.empty())
        return false;

    static const zibro::samples::SampleOverlayEngine::NotePredicate noResynthesis;
    static const std::array<float, 256> gainTable = [] {
        std::array<float, 256> t {};
        t[0] = 1.0f;
        return t;
    }();
    // Beat 8 at 120 bpm gives 480 / 120 = 4 seconds. A tempo of 1 or less counts as 1, which
    // avoids dividing by zero.
    double seconds = 60.0 * (double) block.beat;
    if (block.bpm > 1.0)
        seconds /= block.bpm;

    // Null stands for dry playback, whether the path has no chain, its chain is empty or its lock
    // is taken.
    auto chainFor = [&] (const juce::String& path) -> AirwindowsEffectChain* {
        auto* found = chains->find (path);
        if (found == nullptr)
            return nullptr;
        // Tried only: while the message thread changes the chain the overlay plays dry.
        const juce::SpinLock::ScopedTryLockType held (found->lock);
        return ! held.isLocked() || found->effects.empty() ? nullptr : found;
    };
    // Finds or makes the flag that says a path's effects are still ringing. Null means that the
    // room is full of running tails; the path then still plays through its chain, but stops
    // without a tail.
    auto tailFlag = [&] (const juce::String& path) -> bool* {
        for (auto& entry : overlayTailFlags)
            if (entry.first == path)
                return &entry.second;
        // A path's string is shared, not copied, so an entry allocates nothing;
        // when the reserved room is full a path whose tail has ended gives its place.
        if (overlayTailFlags.size() < overlayTailFlags.capacity())
        {
            overlayTailFlags.emplace_back (path, false);
            return &overlayTailFlags.back().second;
        }
        for (auto& entry : overlayTailFlags)
            if (! entry.second)
            {
                entry.first = path;
                return &entry.second;
            }
        return nullptr;
    };

    bool any = false;
    float* sl = sampleLeft.data();
    float* sr = sampleRight.data();
    for (const auto* path : overlayPaths)
    {
        auto* chain = chainFor (*path);
        if (chain == nullptr)
            continue;
        // Each path needs a clean scratch, or its chain would process the previous path's sound as
        // well.
        std::fill_n (sl, n, 0.0f);
        std::fill_n (sr, n, 0.0f);
        const bool produced = overlay.mixSampleOverlays (notes, sl, sr, n, seconds, block.sampleRate, block.bpm,
                                                         gainTable.data(), trackId, path, noResynthesis, sampleNotes);
        bool* tail = tailFlag (*path);
        bool add = false;
        if (produced)
        {
            if (chain->hasEffects())
            {
                // Remembered while there is sound, so that later blocks without any keep feeding
                // the chain silence until it has died away.
                if (tail != nullptr)
                    *tail = true;
                chain->process (sl, sr, n, nullptr);
            }
            add = true;
            any = true;
        }
        else if (tail != nullptr && *tail)
        {
            if (chain->hasEffects())
                chain->process (sl, sr, n, nullptr);
            // The tail ends only when both sides peak below 0.000001, about -120 dB; that last
            // block is not added.
            if (blockPeak (sl, n) < 1.0e-6f && blockPeak (sr, n) < 1.0e-6f)
                *tail = false;
            else
                add = true;
        }
        if (add)
        {
            juce::FloatVectorOperations::add (trackLeft.data(), sl, n);
            juce::FloatVectorOperations::add (trackRight.data(), sr, n);
        }
    }
    for (const auto* path : overlayPaths)
    {
        if (chainFor (*path) != nullptr)
            continue;
        // The mix call comes before the ||, so each path is mixed even when an earlier one has
        // already set the result.
        any = overlay.mixSampleOverlays (notes, trackLeft.data(), trackRight.data(), n, seconds, block.sampleRate,
                                         block.bpm, gainTable.data(), trackId, path, noResynthesis, sampleNotes)
              || any;
    }
    return any;
}

void MidiGenerator::decayReleasedSlots (Playback::RenderContext& processor) noexcept
{
    processor.withInternalVoices ([&] (zibro::output::InternalVoiceTable& voices) {
        for (auto& v : voices.slots())
        {
            if (! (v.active && v.released))
                continue;
            v.envelope *= 0.99f;
            if (v.envelope < 0.001f)
            {
                v.active = false;
                v.released = false;
                v.envelope = 0.0f;
            }
        }
    });
}

void MidiGenerator::renderSineFallback (RenderBlock& block, juce::AudioBuffer<float>& buffer) noexcept
{
    auto& processor = *block.processor;
    const int n = block.numSamples;
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    const double rate = block.sampleRate;
    // One-pole smoothing with a time constant of 10 ms: at 48000 Hz each sample closes about 0.2
    // percent of the gap to the target gain, which avoids clicks.
    const float smoothing = (float) (1.0 - std::exp (-1.0 / (0.01 * rate)));
    constexpr double twoPi = 6.283185307179586;

    processor.withInternalVoices ([&] (zibro::output::InternalVoiceTable& voices) {
        for (auto& v : voices.slots())
        {
            if (! v.active || engineSoundsSlot (processor, v))
                continue;
            // At or above Nyquist a sine only folds back as an alias: such a
            // voice runs its envelope silently, its phase held.
            const bool audible = std::isfinite (v.frequencyHz) && v.frequencyHz > 0.0f
                                 && (double) v.frequencyHz < 0.5 * rate;
            const double increment = audible ? twoPi * (double) v.frequencyHz / rate : 0.0;
            // A note can begin partway through the block. The offset is used once and cleared, so
            // the voice starts at sample 0 in the next block; one past the end renders nothing
            // now.
            const int start = std::clamp ((int) v.startOffset, 0, n);
            v.startOffset = 0;
            // Rotation recurrence: (c, s) turns by the increment each sample.
            double c = std::cos (v.phase), s = std::sin (v.phase);
            // Turning the pair costs a few multiplications instead of a sine call per sample. It
            // restarts from the stored phase each block, so rounding in the pair does not build up
            // from block to block.
            const double ci = std::cos (increment), si = std::sin (increment);
            int rendered = 0;
            for (int k = start; k < n; ++k)
            {
                v.envelope += (v.targetGain - v.envelope) * smoothing;
                // Only a released voice frees its slot here; a held one may pass through zero
                // gain, as it does when it starts from silence.
                if (v.released && v.envelope < 0.0001f)
                {
                    v.active = false;
                    v.released = false;
                    v.envelope = 0.0f;
                    break;
                }
                const float sample = audible ? v.envelope * (float) s : 0.0f;
                left[k] += sample;
                if (right != nullptr)
                    right[k] += sample;
                // The new cosine waits in nc because the next line still needs the old one.
                const double nc = c * ci - s * si;
                s = s * ci + c * si;
                c = nc;
                ++rendered;
            }
            // Advances by the samples really rendered and wraps to one turn, which keeps the wave
            // continuous across blocks. At 441 Hz and 44100 Hz, 512 samples add 32.17 radians,
            // leaving about 0.754 from a phase of zero.
            v.phase = std::fmod (v.phase + increment * rendered, twoPi);
        }
    });
}

void MidiGenerator::renderBrowserAudition (RenderBlock& block, juce::AudioBuffer<float>& buffer) noexcept
{
    auto& processor = *block.processor;
    if (! processor.browserAuditionActive.load())
        return;
    auto& fm = processor.getDx7VoiceManager();
    // The browser plays this engine from the message thread under the voice
    // lock; while it holds it the audition sits this block out.
    processor.tryWithInternalVoices ([&] (zibro::output::InternalVoiceTable&) {
        if (! fm.isInitialised())
            return;
        bool sounding = false;
        // Stops at the first active voice; with none active the engine is not run at all.
        for (int i = 0; i < Dx7VoiceManager::kNumVoices && ! sounding; ++i)
            sounding = fm.getVoice (i).active;
        if (! sounding)
            return;
        const int n = block.numSamples;
        // Mono and plain stereo both use the mono render, the latter copying it to both sides.
        // Only more than one unison voice calls for the stereo render.
        if (buffer.getNumChannels() == 1)
            fm.processBlock (block.outL, n, true);
        else if (fm.unisonVoices > 1)
            fm.processBlockStereo (block.outL, block.outR, n);
        else
        {
            // Through the scratch so only the audition, not the mix, is copied to the right.
            std::fill_n (fmMono.begin(), n, 0.0f);
            fm.processBlock (fmMono.data(), n, true);
            juce::FloatVectorOperations::add (block.outL, fmMono.data(), n);
            juce::FloatVectorOperations::add (block.outR, fmMono.data(), n);
        }
    });
}

// Copies this block's captured sidechains to the buffers kept for the next block. Without a
// capture only the flag is passed on, and the older samples stay behind it unused.
void MidiGenerator::handOverSidechains (int numSamples) noexcept
{
    for (size_t i = 0; i < (size_t) maxTracks; ++i)
    {
        sidechainCapturedPrev[i] = sidechainCaptured[i];
        if (! sidechainCaptured[i])
            continue;
        try
        {
            // Grown per track, so a failed allocation withdraws the flag of this track alone and
            // the others are still handed over.
            growTo (sidechainPrevLeft[i], (size_t) numSamples);
            growTo (sidechainPrevRight[i], (size_t) numSamples);
        }
        catch (...)
        {
            sidechainCapturedPrev[i] = false;
            continue;
        }
        // A set flag must mean that the captured buffers hold at least numSamples, as the copy
        // does not check their size.
        std::memcpy (sidechainPrevLeft[i].data(), sidechainLeft[i].data(), sizeof (float) * (size_t) numSamples);
        std::memcpy (sidechainPrevRight[i].data(), sidechainRight[i].data(), sizeof (float) * (size_t) numSamples);
    }
}
