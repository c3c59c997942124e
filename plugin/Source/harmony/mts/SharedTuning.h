#pragma once

// The processor's side of tuning shared between instances and with MTS-ESP:
// switching publication as MTS-ESP master on and off (with its log line),
// mirroring an outside MTS-ESP master's tuning into the registry's shared
// table, and publishing the notes an instance sounds to the registry.
//
// Threads: switchMasterPublisher on the message thread. SharedTuningMirror and
// NoteSnapshotPublisher on the audio thread: they fill preallocated records and
// hand them over with the registry's try-lock, so a busy registry skips a block
// (and the work is retried next block) instead of blocking.

#include "harmony/mts/MtsEspClient.h"
#include "instances/GlobalInstanceRegistry.h"
#include "instances/MTSMasterWrapper.h"

#include <cstddef>
#include <string>

namespace mts
{
struct MasterSwitchOutcome
{
    bool result = false;
    bool flagChanged = false; // the caller marks its state dirty
    std::string logLine;
};

// Enables or disables publication and updates `publishFlag`.
MasterSwitchOutcome switchMasterPublisher (MTSMasterWrapper& wrapper, bool& publishFlag, bool enable,
                                           bool reinitializeStaleIPC);

class SharedTuningMirror
{
public:
    // Only the registry's master instance acts. With useMTSESP and an outside
    // master present, stores its table when it differs from the one this
    // mirror stored last; otherwise clears a valid shared tuning to 12-TET once.
    void update (const void* instance, bool useMTSESP, const MtsEspClient* client) noexcept;

private:
    SharedTuningTable table, stored;
    bool hasStored = false;
};

struct SoundingNote
{
    int midiNote = 60;
    bool active = false;
    double tuningOffsetSemitones = 0.0;
};

class NoteSnapshotPublisher
{
public:
    NoteSnapshotPublisher();
    // Publishes when the sounding notes (keys and frequencies, in slot order)
    // differ from the last published snapshot; true when one was published.
    bool publish (const void* instance, const SoundingNote* slots, size_t count, double timeSeconds) noexcept;
    int lastPublishedCount() const noexcept { return lastCount; }

private:
    NoteSnapshot snapshot;
    std::vector<std::pair<int, float>> published; // the notes of the last published snapshot
    int lastCount = 0;
};
} // namespace mts
