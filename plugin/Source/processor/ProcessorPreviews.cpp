// Note previews: the editor hears a pitch before or while editing it. These
// operations compute key, pitch wheel and member channel and queue a request;
// the audio thread sounds it at its next block. They run on the message
// thread or the command server's thread, never on the audio thread.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/NotePreviews.h"
#include "processor/NoteFrequencies.h"
#include "processor/TrackInstruments.h"
#include "sampler/SoundfontSynth.h"
#include "sampler/samples/SampleOverlayEngine.h"
#include "processor/TrackList.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "playback/output/IncomingMidi.h"

#include "playback/preview/PreviewPitch.h"
#include "model/Track.h"
#include "playback/preview/PreviewQueues.h"
#include "playback/preview/PreviewServices.h"
#include "playback/preview/PreviewTypes.h"

#include <algorithm>
#include <cmath>

namespace
{
// Chord hover ids count downwards from chordHoverFirstId, one for each voice. If the first id were
// -100 with 8 voices, -100 to -107 would be accepted and -108 refused.
bool inChordHoverRange (int id) noexcept
{
    return id <= NotePreviews::chordHoverFirstId
           && id > NotePreviews::chordHoverFirstId - NotePreviews::chordHoverVoices;
}

// Removes matching elements in one pass and keeps the others in order. The action sees each match
// before anything is moved over it, so it can still read the channel or engine to release. For a,
// b, c with b matching: the action runs on b, c moves to b's place, and the tail is cut. The
// action must not change the list itself.
template <typename List, typename Pred, typename Action>
void eraseIf (List& list, Pred pred, Action action)
{
    auto out = list.begin();
    for (auto it = list.begin(); it != list.end(); ++it)
    {
        if (pred (*it))
        {
            action (*it);
            continue;
        }
        // Until the first match both iterators are equal, and an element must not be moved onto
        // itself.
        if (out != it)
            *out = std::move (*it);
        ++out;
    }
    list.erase (out, list.end());
}
} // namespace

int NotePreviews::getPitchBendRangeSetting() const noexcept
{
    // The cast cuts off fractions, so 0.5 becomes 0 and is then raised to 1: callers do not have
    // to handle a range of zero.
    return std::max (1, (int) owner.getRawParameterValue ("pitchBendRange", 48.0f));
}

// Tries the requested track, then the selected one, then the first in the list. The result is 0
// only when there are no tracks.
int NotePreviews::choosePreviewTrack (int trackId) const noexcept
{
    auto exists = [this] (int id) {
        return std::any_of (model.tracks.begin(), model.tracks.end(), [id] (const Sonvale::Track& t) { return t.id == id; });
    };
    if (exists (trackId))
        return trackId;
    if (exists (owner.getTrackList().getSelectedTrackId()))
        return owner.getTrackList().getSelectedTrackId();
    return model.tracks.empty() ? 0 : model.tracks.front().id;
}

// Ends one preview on whichever engine holds it, but does not take it out of the active list; the
// callers do that. They call it from inside withRequests, so it runs while the request lists are
// held.
void NotePreviews::stopSoundingPreview (const PreviewNote& p)
{
    {
        PreviewGeneratedNote off;
        off.noteId = p.noteId;
        off.midiNote = p.midiNote;
        off.channel = p.channel;
        off.isHosted = p.isHosted;
        off.hostedTrackIndex = p.hostedTrackIndex;
        off.hostedChannel = p.hostedChannel;
        off.hostedInstance = p.hostedInstance;
        off.hostedKey = p.hostedKey;
        off.endBeat = 0.0f;
        off.trackId = 0;
        // The member channel goes back with this note-off. Callers therefore must not release the
        // channel of a sounding preview themselves, or it would be given back twice.
        off.releasesMemberChannel = true;
        queuePreviewNoteOffs (&off, 1);
    }
    if (p.isSoundFont)
        owner.getTrackInstruments().getSoundfontSynth().noteOff (p.channel + 200);

    using Request = Sonvale::preview::EngineReleaseQueue::Request;
    using Kind = Sonvale::preview::EngineReleaseQueue::Kind;
    // FM and VA keys are released through a queue and not by a direct call on the engine. A
    // negative index means that no engine was assigned, and nothing is queued.
    if (p.isFm && p.fmEngineIndex >= 0)
        owner.getTransport().getEngineReleaseQueue().push (Request { Kind::fmKey, p.fmEngineIndex, p.midiNote });
    if (p.isVa && p.vaEngineIndex >= 0)
        owner.getTransport().getEngineReleaseQueue().push (Request { Kind::vaKey, p.vaEngineIndex, p.midiNote });
}

// Reads the note and works out its pitch under the note lock, then queues the request from local
// copies after the lock is gone. A negative velocity stands for the note's own. Notes with a
// sample take a separate path and never reach the request queue.
void NotePreviews::triggerNotePreview (int noteId, int velocity, float gain)
{
    int key = 0;
    // 8192 is the centre of the 14-bit MIDI pitch wheel, so without a usable link the stored key
    // sounds unbent.
    int wheel = 8192;
    double semitones = 0.0;
    int trackId = 0;
    {
        auto noteHeld = owner.getNoteStoreAccess().lockNotes();
        const auto* note = owner.getNoteStoreAccess().findNoteById (noteId);
        if (note == nullptr)
            return;

        if (note->details().samplePath.isNotEmpty())
        {
            const float frequency = owner.getNoteFrequencies().getActualNoteFrequency (noteId, 0);
            // Copied because the note pointer may only be used while the lock is held, and the
            // lock is released before the audition starts.
            auto copy = *note;
            if (velocity >= 0)
                copy.velocity = velocity;
            const int index = owner.getTrackList().trackIndexForId (copy.trackId);
            // The audition engine takes its own locks; the note lock is not needed for it.
            noteHeld.release();
            owner.getTrackInstruments().getSampleOverlayEngine().triggerPreview (copy, frequency, owner.getPreparedSampleRate(), owner.getTransport().getPreviewBpm(), index);
            return;
        }

        if (velocity < 0)
            velocity = note->velocity;
        key = note->midiNote;
        trackId = note->trackId;
        // The first link in list order whose master exists, found through the
        // slave index: a drag previews every moved note.
        const auto allLinks = model.linkStore.links();
        // The list size serves as "none found", and any real index is smaller.
        std::size_t first = allLinks.size();
        // The slave index need not give positions in ascending order, so the smallest with an
        // existing master is kept. For positions 7, 3, 5 where the master of 3 is missing: 7 is
        // taken, 3 is passed over, 5 replaces 7.
        for (const std::size_t at : model.linkStore.linksWithSlave (noteId))
            if (at < first && owner.getNoteStoreAccess().findNoteById (allLinks[at].masterNoteId) != nullptr)
                first = at;
        if (first < allLinks.size())
        {
            // The slave's frequency is the master's times slaveHarmonic / masterHarmonic, shifted
            // by whole octaves. A master at 200 Hz with 3 / 2 and an octaveTranspose of -1 gives
            // 200 * 1.5 * 0.5 = 150 Hz.
            const auto& link = allLinks[first];
            // In double: the float product alone would be a few 1e-4 cent off.
            const double f = owner.getNoteFrequencies().getActualNoteFrequency (link.masterNoteId, 0) * (double) link.slaveHarmonic
                             / (double) link.masterHarmonic * std::ldexp (1.0, link.octaveTranspose);
            // A link that gives no usable pitch (a zero harmonic) leaves the stored key.
            if (const auto pitch = Sonvale::preview::previewPitchForFrequency ((float) f, getPitchBendRangeSetting()))
            {
                key = pitch->key;
                wheel = pitch->pitchWheel;
                // The distance from the chosen key in fractional semitones, for a frequency 1 %
                // above the key about 0.17. It travels in the request beside the wheel value.
                semitones = 12.0 * std::log2 (f / Sonvale::preview::keyFrequency (key));
            }
        }
    }

    if (owner.getTransport().isPreviewPlaying())
    {
        // An unknown track id falls back to the first track, so that the test below looks at a
        // track that exists.
        const int playingTrack = std::any_of (model.tracks.begin(), model.tracks.end(), [trackId] (const Sonvale::Track& t) {
                                     return t.id == trackId;
                                 })
                                     ? trackId
                                     : (model.tracks.empty() ? 0 : model.tracks.front().id);
        const bool playing = queues.withTransportNotes ([playingTrack] (Sonvale::preview::PreviewQueues::TransportLists& lists) {
            return std::any_of (lists.sounding.begin(), lists.sounding.end(),
                                [playingTrack] (const PreviewGeneratedNote& e) { return e.trackId == playingTrack; });
        });
        if (playing)
            return; // the track is playing in the transport
    }

    // Instrument and list room are prepared before the request lists are held, so the push below
    // should not have to allocate while the audio thread may want them.
    owner.getTrackInstruments().preparePreviewInstrumentForTrack (trackId);
    owner.getTransport().reservePreviewLists();
    queues.withRequests ([&] (std::vector<PendingPreview>& pendingPreviews, std::vector<PreviewNote>&) {
        // A request for this note that is still waiting is replaced, so quick repeats during a
        // drag do not pile up. It has not sounded yet, so no note-off will return its channel and
        // it is released here.
        eraseIf (pendingPreviews, [noteId] (const PendingPreview& r) { return r.noteId == noteId; },
                 [this] (const PendingPreview& r) { memberChannels->releaseChannel (r.channel); });
        // Allocated after the release above, so the channel just given back is available again.
        const int channel = memberChannels->allocateChannel();
        pendingPreviews.push_back ({ noteId, key, velocity, wheel, channel, trackId, gain, semitones });
    });
}

void NotePreviews::triggerMidiNotePreview (int midiNote, int velocity, int trackId)
{
    const int track = choosePreviewTrack (trackId);
    owner.getTrackInstruments().preparePreviewInstrumentForTrack (track);
    owner.getTransport().reservePreviewLists();

    queues.withRequests ([&] (std::vector<PendingPreview>& pendingPreviews, std::vector<PreviewNote>& activePreviews) {
        // A preview already sounding on this key is stopped first, whatever its id, so the new one
        // does not stack on top of it.
        eraseIf (activePreviews, [midiNote] (const PreviewNote& p) { return p.midiNote == midiNote; },
                 [this] (const PreviewNote& p) { stopSoundingPreview (p); });
        const int channel = memberChannels->allocateChannel();
        // Plain key previews share the id -1 and carry a centred wheel, full gain and no semitone
        // offset.
        pendingPreviews.push_back ({ -1, midiNote, velocity, 8192, channel, track, 1.0f, 0.0 });

        const int slot = previewHeldNoteBase + midiNote;
        // The key is remembered as held only while recording is armed and the transport plays,
        // because its start is a playhead position. stopMidiNotePreview or closeHeldNotes turns
        // the entry into a recorded note.
        if (recordMidiInput.load() && owner.getTransport().isPreviewPlaying() && slot >= 0 && slot < heldNoteCount)
            heldNotes[(size_t) slot] = { true, midiNote, velocity, (float) owner.getTransport().getPreviewPlayheadBeat(), track };
    });
}

void NotePreviews::triggerFrequencyPreview (float frequencyHz, int velocity, int trackId, int previewId)
{
    // A frequency that yields no pitch ends the call before a channel is allocated, so there is
    // nothing to give back.
    const auto pitch = Sonvale::preview::previewPitchForFrequency (frequencyHz, getPitchBendRangeSetting());
    if (! pitch)
        return;
    const int track = choosePreviewTrack (trackId);
    owner.getTrackInstruments().preparePreviewInstrumentForTrack (track);
    owner.getTransport().reservePreviewLists();

    queues.withRequests ([&] (std::vector<PendingPreview>& pendingPreviews, std::vector<PreviewNote>&) {
        const int channel = memberChannels->allocateChannel();
        pendingPreviews.push_back ({ previewId, pitch->key, velocity, pitch->pitchWheel, channel, track, 1.0f, pitch->semitones });
    });
}

void NotePreviews::triggerChordHoverFrequencyPreview (float frequencyHz, int velocity, int trackId, int voiceIndex)
{
    // Clamping keeps the id inside the range that stopChordHoverPreviews clears. With 8 voices an
    // index of 12 becomes voice 7, and -1 becomes voice 0; voices beyond the last share its id.
    const int voice = std::clamp (voiceIndex, 0, chordHoverVoices - 1);
    triggerFrequencyPreview (frequencyHz, velocity, trackId, chordHoverFirstId - voice);
}

void NotePreviews::stopChordHoverPreviews()
{
    queues.withRequests ([this] (std::vector<PendingPreview>& pendingPreviews, std::vector<PreviewNote>& activePreviews) {
        // Waiting requests get no note-off, so their channels are released directly.
        eraseIf (pendingPreviews, [] (const PendingPreview& r) { return inChordHoverRange (r.noteId); },
                 [this] (const PendingPreview& r) { memberChannels->releaseChannel (r.channel); });
        // Their channels go back when the audio thread sends the note-offs.
        eraseIf (activePreviews, [] (const PreviewNote& p) { return inChordHoverRange (p.noteId); },
                 [this] (const PreviewNote& p) { stopSoundingPreview (p); });
    });
}

void NotePreviews::stopMidiNotePreview (int midiNote)
{
    const int slot = previewHeldNoteBase + midiNote;
    if (recordMidiInput.load() && slot >= 0 && slot < heldNoteCount && heldNotes[(size_t) slot].active)
    {
        auto& entry = heldNotes[(size_t) slot];
        // Pressed at beat 4.0 and released at 5.5 gives a length of 1.5. If the playhead has
        // jumped back before the start, the length is negative and nothing is recorded.
        const float length = (float) owner.getTransport().getPreviewPlayheadBeat() - entry.startBeat;
        if (length > 0.001f)
            pushRecordedNote ({ entry.midiNote, entry.startBeat, length, entry.velocity, entry.trackId });
        // Cleared even when the note was too short to keep, so that closeHeldNotes does not pick
        // it up later.
        entry.active = false;
    }

    queues.withRequests ([this, midiNote] (std::vector<PendingPreview>& pendingPreviews, std::vector<PreviewNote>& activePreviews) {
        // Matching is by key and not by id, so a note preview sounding on the same key stops as
        // well.
        eraseIf (activePreviews, [midiNote] (const PreviewNote& p) { return p.midiNote == midiNote; },
                 [this] (const PreviewNote& p) { stopSoundingPreview (p); });
        eraseIf (pendingPreviews, [midiNote] (const PendingPreview& r) { return r.midiNote == midiNote; },
                 [this] (const PendingPreview& r) { memberChannels->releaseChannel (r.channel); });
    });
}

// Clears both lists, with a different way back for the channels: waiting requests release theirs
// here, sounding previews through their note-offs.
void NotePreviews::stopAllPreviews()
{
    owner.getTrackInstruments().getSampleOverlayEngine().stopAllPreviews();

    queues.withRequests ([this] (std::vector<PendingPreview>& pendingPreviews, std::vector<PreviewNote>& activePreviews) {
        for (const auto& r : pendingPreviews)
            memberChannels->releaseChannel (r.channel);
        pendingPreviews.clear();
        for (const auto& p : activePreviews)
            stopSoundingPreview (p);
        activePreviews.clear();

        // While the transport plays, its own voices keep sounding.
        if (! owner.getTransport().isPreviewPlaying())
        {
            if (owner.getTransport().getInternalVoiceControl() != nullptr)
                owner.getTransport().getInternalVoiceControl()->releaseAllVoices();
            owner.getTrackInstruments().getSoundfontSynth().allNotesOff();
            owner.getTransport().releaseEnginesForStop();
        }
    });
}

// Retunes a voice that may already be sounding, without queueing a new request. The lock is held
// to the end, so the note cannot vanish between the lookup and the frequency read.
void NotePreviews::updatePreviewPitch (int noteId)
{
    const auto noteHeld = owner.getNoteStoreAccess().lockNotes();
    if (owner.getNoteStoreAccess().findNoteById (noteId) == nullptr)
        return;
    const float f = owner.getNoteFrequencies().getActualNoteFrequency (noteId, 0);
    // NaN, infinite, zero and negative frequencies are dropped here, and the voice keeps its
    // present pitch.
    if (! std::isfinite (f) || f <= 0.0f)
        return;
    if (owner.getTransport().getInternalVoiceControl() != nullptr)
        owner.getTransport().getInternalVoiceControl()->retuneVoice (noteId, f);
}

void NotePreviews::setGhostNotes (const std::vector<GhostNote>& notes)
{
    auto copy = notes; // allocate outside the spin lock the audio thread takes
    // After the swap the local vector holds the previous ghost notes, which are freed on return,
    // outside the lock.
    queues.swapGhostNotes (copy);
}

void NotePreviews::clearGhostNotes()
{
    // Swapping with an empty vector clears the list and likewise leaves the freeing to the end of
    // this method.
    std::vector<GhostNote> old;
    queues.swapGhostNotes (old);
}

std::vector<NotePreviews::GhostNote> NotePreviews::getGhostNotes() const
{
    return queues.copyGhostNotes();
}

// Message thread (or another non-audio thread): note-offs for the next block.
void NotePreviews::queuePreviewNoteOffs (const PreviewGeneratedNote* offs, size_t count)
{
    queues.queueNoteOffs (offs, count);
}

// Ends all held keys at the given playhead, with the same minimum length as stopMidiNotePreview. A
// key released later finds its entry inactive and is not recorded twice.
void NotePreviews::closeHeldNotes (float playhead)
{
    for (auto& held : heldNotes)
    {
        if (! held.active)
            continue;
        if (playhead - held.startBeat > 0.001f)
            pushRecordedNote ({ held.midiNote, held.startBeat, playhead - held.startBeat, held.velocity, held.trackId });
        held.active = false;
    }
}

bool NotePreviews::pushRecordedNote (const RecordedNote& note) noexcept
{
    // Several threads may write, so writers take turns on this lock; the reader does not take it
    // and relies on the two indices.
    const juce::SpinLock::ScopedLockType held (recordedWriteLock);
    const int w = recordedWriteIndex.load (std::memory_order_relaxed);
    const int next = (w + 1) % recordedNoteRingSize;
    // Equal indices mean empty, so one slot stays unused to tell full from empty: a ring of 8
    // holds 7 notes. When it is full the new note is dropped and the result is false.
    if (next == recordedReadIndex.load (std::memory_order_acquire))
        return false;
    recordedNotes[(size_t) w] = note;
    // Published after the note is stored. The release pairs with the reader's acquire, so a reader
    // that sees the new index also sees the whole note.
    recordedWriteIndex.store (next, std::memory_order_release);
    return true;
}

// Hands out one note per call, those from incoming MIDI first, and false once both rings are
// empty. The read index is advanced without a lock, so only one thread at a time may call this.
bool NotePreviews::takeRecordedNote (RecordedNote& out) noexcept
{
    // Notes recorded from incoming MIDI wait in that engine's own ring.
    if (owner.getTunedOutput().getIncomingMidi().recordedNotes().pop (out))
        return true;
    const int r = recordedReadIndex.load (std::memory_order_relaxed);
    if (r == recordedWriteIndex.load (std::memory_order_acquire))
        return false;
    // Copied out before the read index moves on, since a writer may reuse the slot from then on.
    out = recordedNotes[(size_t) r];
    recordedReadIndex.store ((r + 1) % recordedNoteRingSize, std::memory_order_release);
    return true;
}

void NotePreviews::setMemberChannelSource (Sonvale::preview::MemberChannelSource* source) noexcept
{
    // Null selects the built-in fallback, so the pointer can be used without a check. The source
    // is not owned here and must outlive its use.
    memberChannels = source != nullptr ? source : &fallbackMemberChannels;
}

Sonvale::preview::MemberChannelSource& NotePreviews::getMemberChannelSource() noexcept { return *memberChannels; }

AreaPtr<NotePreviews> ProcessorFacets::makeNotePreviews (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes)
{
    return AreaPtr<NotePreviews> (new NotePreviews (facets, notes));
}

void dropArea (NotePreviews* area) noexcept { delete area; }
