/*
 * Moves tuning and note state between MTS-ESP and the registry the plugin's instances share.
 * switchMasterPublisher turns publishing on or off and reports the outcome with a log line.
 * SharedTuningMirror copies an outside master's tuning into the registry, and
 * NoteSnapshotPublisher puts the sounding notes there. Both remember what the registry last
 * accepted, so unchanged data is not sent again and a refused write is tried at the next call.
 */
#include "harmony/mts/SharedTuning.h"

#include <cmath>

namespace mts
{
MasterSwitchOutcome switchMasterPublisher (MTSMasterWrapper& wrapper, bool& publishFlag, bool enable,
                                           bool reinitializeStaleIPC)
{
    MasterSwitchOutcome out;
    const bool before = publishFlag;
    if (enable)
    {
        out.result = wrapper.setEnabled (true, reinitializeStaleIPC);
        // The flag follows the result, so a failed enable also clears a flag that was set, and
        // flagChanged then tells the caller.
        publishFlag = out.result;
        if (out.result)
            out.logLine = "[MTS-ESP] master publisher enabled clients=" + std::to_string (wrapper.getNumClients());
        else
            out.logLine = std::string ("[MTS-ESP] master publisher unavailable")
                          + (wrapper.isLibraryAvailable() ? " (another master may already be active)" : " (libMTS not found)");
    }
    else
    {
        publishFlag = false;
        wrapper.setEnabled (false, false);
        out.result = true;
        out.logLine = "[MTS-ESP] master publisher disabled";
    }
    out.flagChanged = before != publishFlag;
    return out;
}

void SharedTuningMirror::update (const void* instance, bool useMTSESP, const MtsEspClient* client) noexcept
{
    // Only the master instance writes the shared tuning, so instances do not overwrite each other.
    if (! GlobalInstanceRegistry::isMasterInstance (instance))
        return;
    if (useMTSESP && client != nullptr && client->isRegistered() && client->hasMaster())
    {
        for (int n = 0; n < 128; ++n)
            table.frequencies[(size_t) n] = client->noteToFrequency (n, -1);
        table.setName (client->scaleName());
        table.valid = true;
        // An unchanged outside tuning leaves the registry alone.
        if (hasStored && table.frequencies == stored.frequencies && table.name == stored.name && stored.valid)
            return;
        if (GlobalInstanceRegistry::trySetSharedTuning (table))
        {
            // Remembered only once the registry took it.
            stored = table;
            hasStored = true;
        }
        return;
    }
    // Forgotten so that the same outside tuning is stored afresh when it returns.
    hasStored = false;
    // No answer from the registry counts as no tuning here; the next call asks again.
    if (GlobalInstanceRegistry::tryHasSharedTuning().value_or (false))
    {
        table = SharedTuningTable::twelveTet();
        GlobalInstanceRegistry::trySetSharedTuning (table);
    }
}

NoteSnapshotPublisher::NoteSnapshotPublisher()
{
    snapshot.notes.reserve (NoteSnapshot::reservedNotes);
    published.reserve (NoteSnapshot::reservedNotes);
}

bool NoteSnapshotPublisher::publish (const void* instance, const SoundingNote* slots, size_t count,
                                     double timeSeconds) noexcept
{
    snapshot.notes.clear();
    // Stopping at the capacity keeps emplace_back from allocating; further active notes are left
    // out.
    for (size_t i = 0; i < count && snapshot.notes.size() < snapshot.notes.capacity(); ++i)
        if (slots[i].active)
            snapshot.notes.emplace_back (
                slots[i].midiNote,
                (float) (440.0 * std::pow (2.0, (slots[i].midiNote - 69 + slots[i].tuningOffsetSemitones) / 12.0)));
    // Only the notes are compared, so a new time alone publishes nothing.
    if (snapshot.notes == published)
        return false;
    snapshot.timeSeconds = timeSeconds;
    if (! GlobalInstanceRegistry::tryUpdateNoteSnapshot (instance, snapshot))
        return false; // busy: try again next block
    published.assign (snapshot.notes.begin(), snapshot.notes.end()); // within the reserved room
    lastCount = (int) published.size();
    return true;
}
} // namespace mts
