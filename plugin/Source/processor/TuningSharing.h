#pragma once

// Tuning shared between instances and with MTS-ESP: this instance as
// MTS-ESP master, the sounding-note snapshots and the registry's shared
// tuning table. The audio-thread calls never wait and never allocate.

#include "harmony/mts/MtsEspClient.h"
#include "harmony/mts/SharedTuning.h"
#include "instances/GlobalInstanceRegistry.h"
#include "instances/MTSMasterWrapper.h"

#include <array>
#include <atomic>
#include <optional>
#include <vector>

class ProcessorFacets;

class TuningSharing
{
    ProcessorFacets& owner;

public:
    explicit TuningSharing (ProcessorFacets& processor) : owner (processor) {}
    TuningSharing (const TuningSharing&) = delete;
    TuningSharing& operator= (const TuningSharing&) = delete;

    // --- tuning shared between instances and MTS-ESP (ProcessorSharedTuning.cpp) ---
    // Message thread: publication as MTS-ESP master; logs the outcome.
    bool setPublishMTSESPMaster (bool enable, bool reinitializeStaleIPC);
    bool isPublishingMTSESPMaster() const noexcept;
    bool isUsingMTSESP() const noexcept;
    void setUseMTSESP (bool use) noexcept;
    // Audio thread: never wait (try-locks) and never allocate.
    // Mirrors a note's tuning to an outside MTS-ESP tuning when this instance publishes one.
    void publishMTSESPNoteTuning (int note, int channel, double frequency) noexcept;
    void updateSharedTuningFromMTSESP() noexcept;
    // The sounding slots are read by the caller under their own lock.
    void updateNoteSnapshotIfNeeded (const mts::SoundingNote* slots, size_t count) noexcept;
    int getLastSnapshotNoteCount() const noexcept { return noteSnapshotPublisher.lastPublishedCount(); }
    // Audio thread, once per block after the instruments rendered: publishes
    // the sounding DAW notes when their number changed, then mirrors an
    // outside MTS-ESP master's tuning on the registry's master instance.
    void updateSharedTuningForBlock() noexcept;

    // Message thread, after a restore released the state lock: re-applies the
    // restored master publication.
    void applyRestoredMtsPublication();
    // A restored "publishMTSESPMaster", applied by applyRestoredMtsPublication.
    void holdRestoredMtsPublication (bool publish) { restoredMtsPublication = publish; }
    const mts::MtsEspClient& getMtsClient() const noexcept { return mtsClient; }
    bool isMasterInstance() const noexcept;
    // The MTS-ESP master registration, for status queries.
    MTSMasterWrapper& getMtsMaster() noexcept { return mtsMaster; }
    std::vector<NoteSnapshot> getCrossInstanceNoteSnapshots() const { return GlobalInstanceRegistry::getNoteSnapshots(); }
    SharedTuningTable getSharedTuning() const { return GlobalInstanceRegistry::getSharedTuning(); }
    bool hasSharedTuning() const { return GlobalInstanceRegistry::hasSharedTuning(); }

private:
    friend class SonvaleProcessor;
    mts::SharedTuningMirror sharedTuningMirror;
    mts::NoteSnapshotPublisher noteSnapshotPublisher;
    mts::MtsEspClient mtsClient;
    // Tuning sharing: the flags are message-thread settings the audio thread reads.
    std::atomic<bool> publishMTSESPMaster { false };
    std::atomic<bool> useMTSESP { false };
    MTSMasterWrapper mtsMaster;
    // The block's sounding DAW notes as the snapshot publisher reads them.
    std::array<mts::SoundingNote, 256> soundingNoteScratch {};
    // A restored "publishMTSESPMaster", applied once the state lock is released.
    std::optional<bool> restoredMtsPublication;
};
