// Starting, retuning and stopping the voice slots of the built-in
// instruments. This is the least form the render needs: a note sounds on its
// track's engine (sample player, FM, virtual analog) or as the sine fallback;
// vocal-track checks and SFZ library resolution are not made here.

#include "playback/MidiGenerator.h"

#include "harmony/RealtimeFrequencyCache.h"
#include "processor/SonvaleProcessor.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
// Values copied out of the render snapshot, so nothing points into it once the read ends. A note
// id the snapshot lacks keeps these defaults, and the voice still starts at velocity 100 if the
// caller names a track.
struct NoteFacts
{
    bool found = false;
    int trackId = -1;
    int velocity = 100, pan = 64, expression = 127;
    int sampleMode = 0;
};

NoteFacts noteFacts (const SonvaleProcessor& processor, int noteId) noexcept
{
    NoteFacts facts;
    const Sonvale::harmony::RealtimeFrequencyCache::ScopedRead held (processor.getRenderFrequencyCache());
    const auto& snapshot = held.snapshot();
    const auto found = snapshot.noteIndex.find (noteId);
    // An index past the end of the notes counts as not found, so the defaults go back instead of a
    // read out of range.
    if (found == snapshot.noteIndex.end() || found->second >= snapshot.notes.size())
        return facts;
    const auto& note = snapshot.notes[found->second];
    facts.found = true;
    facts.trackId = note.trackId;
    facts.velocity = note.velocity;
    facts.pan = note.pan;
    facts.expression = note.expression;
    facts.sampleMode = note.sampleMode;
    return facts;
}
} // namespace

// Retunes the slot that already holds this note id, restrikes it if it was released, or else
// claims the first free slot. The frequency must be above zero because the key comes from its
// logarithm.
void MidiGenerator::startInternalSynthVoice (SonvaleProcessor& processor, int noteId, float frequencyHz, int trackId,
                                             int startOffset) noexcept
{
    // A missing parameter counts as switched on; only a value of 0.5 or less stops the start.
    if (auto* use = processor.getParameters().getRawParameterValue ("useInternalSynth"))
        if (use->load() <= 0.5f)
            return;
    const auto facts = noteFacts (processor, noteId);
    if (facts.found && facts.sampleMode == 2)
        return;
    // A negative track argument falls back to the note's own track. If the note was not found
    // either, the result is still -1 and nothing starts.
    const int effectiveTrackId = trackId >= 0 ? trackId : facts.trackId;
    if (effectiveTrackId < 0)
        return;
    const int trackIndex = processor.trackIndexForId (effectiveTrackId);
    if (trackIndex < 0)
        return;
    const auto& track = processor.getTracks()[(size_t) trackIndex];
    if (track.useExternalInstrument || track.synthType == Sonvale::SynthType::HostedVST3
        || track.synthType == Sonvale::SynthType::NodeGraph)
        return;

    // The string copy may allocate and throw, and an exception leaving this noexcept method would
    // end the process, so a failure drops the note. It is also done before the spin lock is taken,
    // which keeps the lock short.
    std::string bankName;
    try
    {
        bankName = track.soundfontName.toStdString();
    }
    catch (...)
    {
        return;
    }
    const int preset = track.soundfontPreset;
    const float audibleGain = processor.isTrackAudible (effectiveTrackId) ? 1.0f : 0.0f;
    const int velocity = facts.velocity;
    const float normalisedVelocity = velocity < 0 ? 0.0f : std::clamp ((float) velocity / 127.0f, 0.0f, 1.0f);
    // Velocity 100 gives 0.3 x 100 / 127, about 0.236; 127 gives the full 0.3.
    const float gain = 0.3f * normalisedVelocity;
    const bool isFm = track.synthType == Sonvale::SynthType::FM;
    const bool isVa = track.synthType == Sonvale::SynthType::VirtualAnalog;
    startOffset = std::max (0, startOffset);

    auto& sampler = processor.getSoundfontSynth();
    auto* fm = isFm ? processor.peekTrackFmVoiceManager (trackIndex) : nullptr;
    auto* va = isVa ? processor.peekTrackVaVoiceManager (trackIndex) : nullptr;

    const juce::SpinLock::ScopedLockType held (voiceTable.lock);
    // Position on the equal-tempered key scale, with 440 Hz at 69. For 450 Hz this is about 69.39,
    // so the key is 69 and the rest is about 39 cents.
    const double exactKey = 69.0 + 12.0 * std::log2 ((double) frequencyHz / 440.0);
    const int roundedKey = (int) std::lround (exactKey);
    const int key = std::clamp (roundedKey, 0, 127);
    const float cents = (float) ((exactKey - roundedKey) * 100.0);

    // Returns false only when the sample player refuses the note, and the callers then free the
    // slot. Runs under the voice lock and expects the slot's midiNote to be set already.
    auto startEngine = [&] (int slotIndex, InternalSynthVoice& slot, bool restrike) -> bool {
        if (isFm)
        {
            slot.fmEngineIndex = trackIndex;
            slot.vaEngineIndex = -1;
            if (fm != nullptr && fm->isInitialised())
            {
                if (restrike)
                    fm->noteOff (roundedKey);
                fm->noteOn (slot.midiNote, velocity);
                // The engine is started by whole key, so the distance to the exact pitch follows
                // as a bend in cents: 450 Hz on key 69 sends about 39.
                fm->setPitchBend (slot.midiNote, (float) ((exactKey - slot.midiNote) * 100.0));
            }
            return true;
        }
        if (isVa)
        {
            slot.fmEngineIndex = -1;
            slot.vaEngineIndex = trackIndex;
            if (va != nullptr && va->prepared)
            {
                if (restrike)
                    va->noteOff (slot.midiNote);
                // Set for this one start and cleared straight after, so a later note does not
                // inherit the offset. The exact frequency goes in with the note, so no bend
                // follows.
                va->pendingStartOffset = startOffset;
                va->noteOnInternal (slot.midiNote, velocity, (double) frequencyHz);
                va->pendingStartOffset = 0;
            }
            return true;
        }
        slot.fmEngineIndex = slot.vaEngineIndex = -1;
        if (! sampler.isLoaded())
            return true; // sounds as the sine fallback
        const float expressionGain = (float) facts.expression / 127.0f * normalisedVelocity;
        // The channel wraps into 0 to 15: 1 and 17 both give 0, and 0 gives 15.
        if (! sampler.noteOn (slotIndex, bankName, preset, slot.midiNote, expressionGain, cents, track.adsrAttack,
                              track.adsrDecay, track.adsrSustain, track.adsrRelease, audibleGain,
                              ((track.midiChannel - 1) % 16 + 16) % 16, startOffset))
            return false;
        sampler.setVoiceTrackId (slotIndex, effectiveTrackId);
        // Controller 10 is pan and 64 its centre, so a centred note sends nothing.
        if (facts.pan != 64)
            sampler.sendVoiceCC (slotIndex, 10, facts.pan);
        return true;
    };

    // This search must come before the one for a free slot, or a retune would start a second voice
    // under the same note id.
    for (int s = 0; s < InternalVoiceTable::numSlots; ++s)
    {
        auto& slot = voiceTable.voices[(size_t) s];
        if (! slot.active || slot.noteId != noteId)
            continue;
        if (! slot.released)
        {
            slot.targetGain = gain;
            slot.frequencyHz = frequencyHz;
            // Measured from the key the voice started on, which stays unchanged because the later
            // note-off uses it. A voice begun at 440 Hz and moved to 493.88 Hz keeps key 69 and
            // bends by 200 cents.
            const float bend = (float) ((exactKey - slot.midiNote) * 100.0);
            if (isFm && fm != nullptr && fm->isInitialised())
                fm->setPitchBend (slot.midiNote, bend);
            else if (isVa && va != nullptr && va->prepared)
            {
                for (auto& voice : va->voices)
                    if (voice.active && voice.key == slot.midiNote)
                    {
                        // A gliding voice only gets a new target and keeps sliding; any other
                        // jumps to the new frequency at once.
                        voice.targetFrequency = voice.noteFrequency = frequencyHz;
                        if (! voice.gliding)
                            voice.currentFrequency = frequencyHz;
                        break;
                    }
            }
            else if (sampler.isLoaded())
                sampler.setVoicePitch (s, bend);
            return;
        }
        // Restrike of a slot still fading after its release. The envelope is left alone, so the
        // sine fallback climbs from its present level rather than from silence.
        slot.frequencyHz = frequencyHz;
        slot.midiNote = key;
        slot.trackId = effectiveTrackId;
        slot.released = false;
        slot.startOffset = startOffset;
        slot.sustained = false;
        slot.phase = 0.0;
        slot.isFm = isFm;
        slot.isVa = isVa;
        slot.isSoundFont = ! isFm && ! isVa;
        slot.targetGain = gain;
        if (! startEngine (s, slot, true))
        {
            slot.active = false;
            slot.released = false;
            slot.sustained = false;
            slot.noteId = -1;
        }
        return;
    }

    for (int s = 0; s < InternalVoiceTable::numSlots; ++s)
    {
        auto& slot = voiceTable.voices[(size_t) s];
        if (slot.active)
            continue;
        // Clears what the last note left behind, such as its released flag and envelope, before
        // the new values go in.
        slot = InternalSynthVoice {};
        slot.active = true;
        slot.frequencyHz = frequencyHz;
        slot.noteId = noteId;
        slot.midiNote = key;
        slot.trackId = effectiveTrackId;
        slot.startOffset = startOffset;
        slot.isFm = isFm;
        slot.isVa = isVa;
        slot.isSoundFont = ! isFm && ! isVa;
        slot.targetGain = gain;
        if (! startEngine (s, slot, false))
            slot = InternalSynthVoice {};
        return;
    }
    // All slots sound: the note is dropped, nothing is stolen.
}

namespace
{
// Caller holds the voice lock.
void releaseSlot (SonvaleProcessor& processor, int slotIndex, InternalSynthVoice& slot) noexcept
{
    slot.released = true;
    slot.sustained = false;
    slot.targetGain = 0.0f;
    // FM and virtual-analog slots are free again as soon as the note-off is passed on. If the
    // engine is gone, the slot is still freed.
    if (slot.isFm)
    {
        if (auto* fm = processor.peekTrackFmVoiceManager (slot.fmEngineIndex))
            fm->noteOff (slot.midiNote);
        slot.active = false;
    }
    else if (slot.isVa)
    {
        if (auto* va = processor.peekTrackVaVoiceManager (slot.vaEngineIndex))
            va->noteOff (slot.midiNote);
        slot.active = false;
    }
    else if (processor.getSoundfontSynth().isLoaded())
    {
        // Stopped by slot, not by key, so two notes on one key end separately. The slot stays
        // active here while the release sounds.
        processor.getSoundfontSynth().noteOff (slotIndex);
    }
}
} // namespace

void MidiGenerator::stopInternalSynthVoice (SonvaleProcessor& processor, int noteId) noexcept
{
    const juce::SpinLock::ScopedLockType held (voiceTable.lock);
    for (int s = 0; s < InternalVoiceTable::numSlots; ++s)
    {
        auto& slot = voiceTable.voices[(size_t) s];
        if (! slot.active || slot.noteId != noteId)
            continue;
        const int index = processor.trackIndexForId (slot.trackId);
        // While the track's sustain is held, the stop is only noted and the voice sounds on. A
        // track no longer found, or beyond the flag array, skips this and releases at once.
        if (index >= 0 && index < InternalVoiceTable::numTracks && voiceTable.trackSustainHeld[(size_t) index])
        {
            slot.sustained = true;
            return;
        }
        releaseSlot (processor, s, slot);
        return;
    }
}

void MidiGenerator::releaseSustainedInternalSynthVoices (SonvaleProcessor& processor, int trackId) noexcept
{
    if (processor.trackIndexForId (trackId) < 0)
        return;
    const juce::SpinLock::ScopedLockType held (voiceTable.lock);
    for (int s = 0; s < InternalVoiceTable::numSlots; ++s)
    {
        auto& slot = voiceTable.voices[(size_t) s];
        // Only notes whose stop arrived during the hold are released; those not yet stopped carry
        // on. The search runs through the whole table, since many slots can be waiting.
        if (slot.active && slot.sustained && slot.trackId == trackId)
            releaseSlot (processor, s, slot);
    }
}
