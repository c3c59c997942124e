#pragma once

// Note previews: the editor hears a pitch before or while editing it.
// Requests are queued from any thread but the audio thread, which sounds
// them at its next block; ghost notes and the recorded-note ring.

#include "playback/preview/PreviewQueues.h"
#include "playback/preview/PreviewServices.h"
#include "playback/preview/PreviewTypes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <vector>

class ProcessorFacets;
namespace Sonvale::editing
{
struct ProjectNotes;
}

class NotePreviews
{
    ProcessorFacets& owner;
    Sonvale::editing::ProjectNotes& model;

public:
    explicit NotePreviews (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes)
        : owner (processor), model (notes)
    {
    }
    NotePreviews (const NotePreviews&) = delete;
    NotePreviews& operator= (const NotePreviews&) = delete;

    // --- previews (ProcessorPreviews.cpp) ---
    // Any thread but the audio thread; the audio thread sounds the queued
    // requests at its next block.
    using PendingPreview = Sonvale::preview::PendingPreview;
    using PreviewNote = Sonvale::preview::PreviewNote;
    using PreviewGeneratedNote = Sonvale::preview::PreviewGeneratedNote;
    using GhostNote = Sonvale::preview::GhostNote;
    using RecordedNote = Sonvale::preview::RecordedNote;
    static constexpr int heldNoteCount = 2176;        // 0..2047 incoming MIDI, 2048 + key previews
    static constexpr int previewHeldNoteBase = 2048;
    static constexpr int recordedNoteRingSize = 256;
    static constexpr int chordHoverFirstId = -10000;   // voice i plays as -10000 - i
    static constexpr int chordHoverVoices = 64;

    void triggerNotePreview (int noteId, int velocity, float gain = 1.0f);
    void triggerMidiNotePreview (int midiNote, int velocity, int trackId);
    // A frequency that is not finite and above 0 queues nothing.
    void triggerFrequencyPreview (float frequencyHz, int velocity, int trackId, int previewId);
    void triggerChordHoverFrequencyPreview (float frequencyHz, int velocity, int trackId, int voiceIndex);
    void stopChordHoverPreviews();
    void stopMidiNotePreview (int midiNote);
    void stopAllPreviews();
    void updatePreviewPitch (int noteId);
    void setGhostNotes (const std::vector<GhostNote>& notes);
    void clearGhostNotes();
    std::vector<GhostNote> getGhostNotes() const;
    void setRecordMidiInput (bool on) noexcept { recordMidiInput.store (on); }
    bool isRecordingMidiInput() const noexcept { return recordMidiInput.load(); }
    // Editor: takes the oldest recorded note; false when the ring is empty.
    bool takeRecordedNote (RecordedNote& out) noexcept;
    // Appends to the ring unless it is full (then the note is dropped: false).
    bool pushRecordedNote (const RecordedNote& note) noexcept;
    int getPitchBendRangeSetting() const noexcept;
    // The member-channel pool previews take channels from; a pool of our own
    // until the processor's output pool replaces it.
    void setMemberChannelSource (Sonvale::preview::MemberChannelSource* source) noexcept;
    Sonvale::preview::MemberChannelSource& getMemberChannelSource() noexcept;


    // The request, note-off and ghost-note lists, shared with the audio
    // thread's preview emitters (the playback generator).
    Sonvale::preview::PreviewQueues& getQueues() noexcept { return queues; }
    std::atomic<bool> recordMidiInput { false };
    // --- end previews ---

    void queuePreviewNoteOffs (const PreviewGeneratedNote* offs, size_t count);
    // Transport stop while recording: every held preview key ends at `playhead`.
    void closeHeldNotes (float playhead);
private:
    friend class SonvaleProcessor;
    Sonvale::preview::PreviewQueues queues;
    std::array<Sonvale::preview::HeldNote, heldNoteCount> heldNotes {};
    int choosePreviewTrack (int trackId) const noexcept;
    void stopSoundingPreview (const PreviewNote& preview);
    std::array<RecordedNote, recordedNoteRingSize> recordedNotes {};
    std::atomic<int> recordedWriteIndex { 0 }, recordedReadIndex { 0 };
    juce::SpinLock recordedWriteLock; // incoming MIDI and previews both write
    Sonvale::preview::MemberChannelPool fallbackMemberChannels;
    Sonvale::preview::MemberChannelSource* memberChannels = &fallbackMemberChannels;
};
