// Internal synth voices: which built-in instrument a note sounds on, and the
// engines behind the voice table.

#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"
#include "editing/ProjectNotes.h"
#include "processor/ProcessorBlockParts.h"
#include "processor/VocalTracks.h"
#include "processor/RenderCopies.h"
#include "model/TrackListView.h"
#include "processor/SessionGraphs.h"
#include "processor/GraphInstrumentNotes.h"
#include "processor/TrackInstruments.h"
#include "sampler/SoundfontSynth.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "processor/TrackList.h"
#include "processor/TunedOutput.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "model/Track.h"
#include "playback/RenderContext.h"
#include "playback/output/InternalVoices.h"
#include "processor/ProcessorLimits.h"
#include "processor/ProcessorTunedOutput.h"
#include "vocal/pipelines/RenderPipelines.h"
#include "synth/va/VAVoiceManager.h"

#include <cmath>

namespace
{
// The defaults stand for an id that matches no note, and exists tells that case from a real note
// which happens to have the same values.
struct VoiceNoteInfo
{
    bool exists = false;
    int trackId = -1;
    int velocity = 100, pan = 64, expression = 127;
    int sampleMode = 0;
};
} // namespace

// Audio thread.
std::optional<Playback::VoiceNoteFields> TunedOutput::findInternalSynthNoteById (int noteId) const noexcept
{
    // Holds the snapshot for as long as it is read. The result is returned by value, so nothing
    // points into the snapshot afterwards.
    const Sonvale::harmony::RealtimeFrequencyCache::ScopedRead read (owner.getRenderCopies().getRenderFrequencyCache());
    const auto& snapshot = read.snapshot();
    // A snapshot with notes is the only source: an id missing from it is not looked for in the
    // store. The index is checked against the note count before it is used.
    if (! snapshot.notes.empty())
    {
        const auto it = snapshot.noteIndex.find (noteId);
        if (it == snapshot.noteIndex.end() || it->second >= snapshot.notes.size())
            return std::nullopt;
        const auto& n = snapshot.notes[it->second];
        return Playback::VoiceNoteFields { n.trackId, n.velocity, n.pan, n.expression, n.sampleMode() };
    }
    // No snapshot yet: the stored notes, when no edit holds them.
    const juce::SpinLock::ScopedTryLockType held (model.noteStore.lock());
    // The audio thread must not wait for an edit. A held lock gives the same answer as an unknown
    // id, so the note may sound with default values, or not at all if the caller named no track.
    if (! held.isLocked())
        return std::nullopt;
    if (const auto* n = model.noteStore.findNoteById (noteId))
        return Playback::VoiceNoteFields { n->trackId, n->velocity, n->pan, n->expression, n->details().sampleMode };
    return std::nullopt;
}

// Audio thread (emitters) and the preview paths.
void TunedOutput::startInternalSynthVoice (int noteId, float frequencyHz, int trackId, int startOffset) noexcept
{
    // Each return before the voice request leaves the table without a voice for the note, because
    // another part plays it, its track cannot be resolved, or the synth is off.
    if (owner.getRawParameterValue ("useInternalSynth", 0.0f) <= 0.5f)
        return;

    VoiceNoteInfo info;
    if (const auto note = findInternalSynthNoteById (noteId))
        info = { true, note->trackId, note->velocity, note->pan, note->expression, note->sampleMode };
    if (info.exists && info.sampleMode == 2)
        return; // vocal resynthesis plays the note itself

    // A track named by the caller wins over the note's own. With trackId -1 and a note on track 4
    // the voice belongs to 4; with -1 and no known note there is no track, and nothing starts.
    const int effectiveTrackId = trackId >= 0 ? trackId : (info.exists ? info.trackId : -1);
    if (effectiveTrackId < 0)
        return;
    const int index = owner.getTrackList().trackIndexForId (effectiveTrackId);
    if (index < 0)
        return;
    // The index comes from the track list but is used on the render copy, which may hold fewer
    // tracks at this moment, so it is checked against the copy's size.
    const auto& renderTracks = owner.getRenderCopies().getRenderTracks();
    if (index >= (int) renderTracks.size())
        return;
    const auto& track = renderTracks[(size_t) index];
    if (track.useExternalInstrument || track.synthType == Sonvale::SynthType::HostedVST3)
        return;
    // A graph instrument's patch reads its notes from the block's evaluation state.
    if (track.synthType == Sonvale::SynthType::NodeGraph)
    {
        // The function captures nothing, so all it needs travels in the plain argument struct, and
        // the call can be kept for later without owning memory. Velocity is scaled and held within
        // 0 to 1: 100 becomes about 0.79.
        internalVoices.callOrKeep (
            [] (void* notes, const zibro::output::InternalVoiceTable::CallArgs& a) noexcept {
                static_cast<zibro::graphinst::SoundingNotes*> (notes)->start (a.a, a.b, (float) a.d, (float) a.e);
            },
            &owner.getSessionGraphs().getGraphInstrumentNotes(),
            { noteId, effectiveTrackId, 0, (double) frequencyHz,
              (double) juce::jlimit (0.0f, 1.0f, (float) (info.exists ? info.velocity : 100) / 127.0f) });
        return;
    }
    // The pipelines' track mutexes are only tried here: a render worker may
    // hold one for long. A busy state counts as not rendered, so the
    // fall-back voice sounds rather than nothing.
    auto renderedNow = [] (VocalTrackState* state) noexcept {
        if (state == nullptr || ! state->mutex.try_lock())
            return false;
        // One rendered phrase is enough to silence the fall-back voice. The mutex is released
        // right after the read, since a render worker may need it.
        const bool rendered = state->renderedPhrases > 0;
        state->mutex.unlock();
        return rendered;
    };
    if (track.synthType == Sonvale::SynthType::DiffSinger && renderedNow (owner.getVocalTracks().getDiffSingerPipeline().trackStateAt (index)))
        return;
    if (track.synthType == Sonvale::SynthType::Utau && renderedNow (owner.getVocalTracks().getUtauPipeline().trackStateAt (index)))
        return;

    zibro::output::VoiceStartRequest r;
    r.noteId = noteId;
    r.frequencyHz = frequencyHz;
    r.trackId = effectiveTrackId;
    r.trackIndex = index;
    // Whatever is neither FM nor virtual analog goes to the sample player. That includes
    // DiffSinger and Utau tracks with nothing rendered yet, whose fall-back voice is made here.
    r.kind = track.synthType == Sonvale::SynthType::FM              ? zibro::output::VoiceEngineKind::fm
             : track.synthType == Sonvale::SynthType::VirtualAnalog ? zibro::output::VoiceEngineKind::virtualAnalog
                                                                    : zibro::output::VoiceEngineKind::samplePlayer;
    // For an unknown note the request keeps its own defaults.
    if (info.exists)
    {
        r.velocity = info.velocity;
        r.pan = info.pan;
        r.expression = info.expression;
    }
    r.preset = track.soundfontPreset;
    // Only the sample player needs a bank. The call may replace the preset set above, and false
    // means the note must not start.
    if (r.kind == zibro::output::VoiceEngineKind::samplePlayer
        && ! sampleNoteBank (index, effectiveTrackId, r.bankName, r.preset))
        return;
    const auto envelope = owner.getRenderContext().getMidiGenerator().envelopeFor (
        index, { track.adsrAttack, track.adsrDecay, track.adsrSustain, track.adsrRelease });
    r.attack = envelope[0];
    r.decay = envelope[1];
    r.sustain = envelope[2];
    r.release = envelope[3];
    // A track that is not audible still gets its voice, at gain 0, so the note is not left out of
    // the voice table.
    r.audibleGain = owner.getRenderCopies().isRenderTrackAudible (effectiveTrackId) ? 1.0f : 0.0f;
    // The track counts MIDI channels from 1 and the request from 0: channel 10 becomes 9.
    r.midiChannel0 = track.midiChannel - 1;
    r.startOffset = startOffset;
    internalVoices.start (r, voiceEngines);
}

// Audio thread. Every sample-player note of a track, timeline or preview,
// chooses its bank here, so all of them play the same instrument.
bool TunedOutput::sampleNoteBank (int trackIndex, int trackId, const std::string*& bank, int& preset) noexcept
{
    // A null bank together with a true result means that no bank was chosen; sampleNoteOn then
    // passes its own stand-by string.
    bank = nullptr;
    const auto& renderTracks = owner.getRenderCopies().getRenderTracks();
    if (trackIndex < 0 || trackIndex >= (int) renderTracks.size())
        return false;
    const auto& track = renderTracks[(size_t) trackIndex];
    preset = track.soundfontPreset;
    // Tracks beyond the fixed arrays have no place for a converted name. They still play, with the
    // track's preset and no bank.
    if (trackIndex >= ProcessorLimits::maxTracks)
        return true;
    // The bank name as the sample player wants it, converted only when it changes.
    if (track.soundfontName != voiceBankSource[(size_t) trackIndex])
    {
        // The source and the converted name must change together, as the comparison above looks
        // only at the source. Kept in a member, the converted string outlives this call.
        voiceBankSource[(size_t) trackIndex] = track.soundfontName;
        voiceBankNames[(size_t) trackIndex] = track.soundfontName.toStdString();
    }
    // A library preset plays its track's own member bank, which the sound-font
    // library's loader thread prepares: until then the note plays nothing.
    return owner.getTrackInstruments().getSoundfontRegistry().noteStartBank (trackIndex, trackId, voiceBankNames[(size_t) trackIndex],
                                                  track.soundfontPreset, bank, preset, track.soundfontBank);
}

void TunedOutput::stopInternalSynthVoice (int noteId) noexcept
{
    // The stop goes to the graph notes and to the voice table without asking which of them played
    // the note. The track's synth type may have changed since the start, and choosing by it could
    // leave the note sounding.
    internalVoices.callOrKeep (
        [] (void* notes, const zibro::output::InternalVoiceTable::CallArgs& a) noexcept {
            static_cast<zibro::graphinst::SoundingNotes*> (notes)->stop (a.a);
        },
        &owner.getSessionGraphs().getGraphInstrumentNotes(), { noteId });
    internalVoices.stop (noteId, voiceEngines);
}

void TunedOutput::releaseSustainedInternalSynthVoices (int trackId) noexcept
{
    // An id that is not in the track list is ignored.
    if (owner.getTrackList().trackIndexForId (trackId) >= 0)
        internalVoices.releaseSustained (trackId, voiceEngines);
}

zibro::output::InternalVoiceTable& TunedOutput::getInternalVoices() noexcept { return internalVoices; }

void TunedOutput::releaseVocalFallbackVoices (int trackId) noexcept
{
    // Unlike releaseSustainedInternalSynthVoices, this does not ask the track list first, so the
    // id of a track that has already left the list is passed on too.
    internalVoices.releaseTrackVoices (trackId, voiceEngines);
}

void TunedOutput::releaseAllInternalSynthVoices() noexcept
{
    // Graph instrument notes are held outside the voice table, so releasing the table alone would
    // leave them sounding.
    internalVoices.callOrKeep (
        [] (void* notes, const zibro::output::InternalVoiceTable::CallArgs&) noexcept {
            static_cast<zibro::graphinst::SoundingNotes*> (notes)->clear();
        },
        &owner.getSessionGraphs().getGraphInstrumentNotes(), {});
    internalVoices.releaseAll (voiceEngines);
}

bool ProcessorVoiceEngines::sampleLoaded() noexcept { return processor.getTrackInstruments().getSoundfontSynth().isLoaded(); }

bool ProcessorVoiceEngines::sampleNoteOn (int slot, const zibro::output::VoiceStartRequest& r, int key, float velocity,
                                          float cents) noexcept
{
    // A static string, so that both sides of the choice below are existing objects and no string
    // is built or copied when a note starts.
    static const std::string currentBank;
    return processor.getTrackInstruments().getSoundfontSynth().noteOn (slot, r.bankName != nullptr ? *r.bankName : currentBank, r.preset, key,
                                            velocity, cents, r.attack, r.decay, r.sustain, r.release, r.audibleGain,
                                            r.midiChannel0, r.startOffset);
}

void ProcessorVoiceEngines::sampleNoteOff (int slot) noexcept { processor.getTrackInstruments().getSoundfontSynth().noteOff (slot); }
void ProcessorVoiceEngines::sampleSetPitch (int slot, float cents) noexcept { processor.getTrackInstruments().getSoundfontSynth().setVoicePitch (slot, cents); }
void ProcessorVoiceEngines::sampleSetTrackId (int slot, int id) noexcept { processor.getTrackInstruments().getSoundfontSynth().setVoiceTrackId (slot, id); }

void ProcessorVoiceEngines::sampleVoiceCC (int slot, int controller, int value) noexcept
{
    processor.getTrackInstruments().getSoundfontSynth().sendVoiceCC (slot, controller, value);
}

bool ProcessorVoiceEngines::fmExists (int i) noexcept { return processor.getTrackInstruments().peekTrackFmVoiceManager (i) != nullptr; }

// Asks for more than fmExists: a manager may exist and not be initialised yet, and the two answers
// let a caller tell these cases apart.
bool ProcessorVoiceEngines::fmReady (int i) noexcept
{
    auto* fm = processor.getTrackInstruments().peekTrackFmVoiceManager (i);
    return fm != nullptr && fm->isInitialised();
}

void ProcessorVoiceEngines::fmNoteOn (int i, int key, int velocity) noexcept
{
    // The manager is fetched and tested again on every call, so a track without one drops the
    // event instead of dereferencing null.
    if (auto* fm = processor.getTrackInstruments().peekTrackFmVoiceManager (i))
        fm->noteOn (key, velocity);
}

void ProcessorVoiceEngines::fmNoteOff (int i, int key) noexcept
{
    if (auto* fm = processor.getTrackInstruments().peekTrackFmVoiceManager (i))
        fm->noteOff (key);
}

void ProcessorVoiceEngines::fmSetPitchBend (int i, int key, float cents) noexcept
{
    // FM pitch is set as a bend in cents for one key, whereas the virtual analog engine takes a
    // frequency in hertz in vaRetune.
    if (auto* fm = processor.getTrackInstruments().peekTrackFmVoiceManager (i))
        fm->setPitchBend (key, cents);
}

void ProcessorVoiceEngines::fmSetController (int i, int controller, int value) noexcept
{
    // The controller is used as an array index, so numbers outside 0 to 127 are dropped. The value
    // applies to the track's whole manager, not to one key.
    if (auto* fm = processor.getTrackInstruments().peekTrackFmVoiceManager (i); fm != nullptr && controller >= 0 && controller < 128)
        fm->getControllers().values[(size_t) controller] = value;
}

bool ProcessorVoiceEngines::vaExists (int i) noexcept { return processor.getTrackInstruments().peekTrackVaVoiceManager (i) != nullptr; }

bool ProcessorVoiceEngines::vaReady (int i) noexcept
{
    auto* va = processor.getTrackInstruments().peekTrackVaVoiceManager (i);
    return va != nullptr && va->prepared;
}

void ProcessorVoiceEngines::vaNoteOn (int i, int key, int velocity, double hz, int startOffset) noexcept
{
    if (auto* va = processor.getTrackInstruments().peekTrackVaVoiceManager (i))
    {
        // The offset reaches the new voice through a member, because noteOnInternal has no
        // parameter for it. It must be set before the call and put back to 0 after, or a later
        // note started by another path would inherit it.
        va->pendingStartOffset = startOffset;
        va->noteOnInternal (key, velocity, hz);
        va->pendingStartOffset = 0;
    }
}

void ProcessorVoiceEngines::vaNoteOff (int i, int key) noexcept
{
    if (auto* va = processor.getTrackInstruments().peekTrackVaVoiceManager (i))
        va->noteOff (key);
}

void ProcessorVoiceEngines::vaRetune (int i, int key, double hz) noexcept
{
    auto* va = processor.getTrackInstruments().peekTrackVaVoiceManager (i);
    if (va == nullptr)
        return;
    // Only the first active voice with this key is retuned, then the search ends. If none is
    // active, nothing changes.
    for (auto& v : va->voices)
        if (v.active && v.key == key)
        {
            v.targetFrequency = hz;
            v.noteFrequency = hz;
            // A gliding voice keeps its present frequency and heads for the new target. Any other
            // voice must jump at once: retuned from 440 to 445 Hz, it continues at 445.
            if (! v.gliding)
                v.currentFrequency = hz;
            return;
        }
}

// Asks the track list afresh on each call, so the answer follows tracks that were moved or
// removed. A negative result means the id is unknown.
int ProcessorVoiceEngines::trackIndexForId (int trackId) noexcept { return processor.getTrackList().trackIndexForId (trackId); }
