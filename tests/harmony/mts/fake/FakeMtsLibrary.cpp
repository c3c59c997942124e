// A stand-in for the MTS-ESP library, loaded by tests through dlopen. It
// records what the master side sends and lets a test play an outside master.
// Built three times: whole, without the optional master names
// (FAKE_MTS_REQUIRED_ONLY) and without a required one (FAKE_MTS_NO_NOTE_TUNING).

#include "FakeMtsState.h"

#include <cmath>
#include <cstring>

namespace
{
FakeMtsState state;
int clientToken = 0;
} // namespace

extern "C"
{
FakeMtsState* fakeMts_state() { return &state; }

// Client side.
void* MTS_RegisterClient() { return &clientToken; }
void MTS_DeregisterClient (void*) {}
// A master in this process counts as one, as does one that died.
bool MTS_HasMaster (const void*)
{
    ++state.hasMasterCalls;
    return state.outsideMaster || state.staleMaster || state.registered;
}
// A master in this process answers from what it published: the channel's
// own table once switched on, the global table otherwise.
double MTS_NoteToFrequency (const void*, char note, char channel)
{
    const int n = (int) note, c = (int) channel;
    if (state.registered && n >= 0 && n < 128)
        return c >= 0 && c < 16 && state.multiChannel[c] ? state.channelTable[c][n] : state.table[n];
    return 440.0 * std::pow (2.0, (n - 69 + state.outsideOffsetSemitones) / 12.0);
}
const char* MTS_GetScaleName (const void*) { return state.outsideScaleName; }

// Master side: the required names.
void MTS_RegisterMaster (void*)
{
    state.record ("RegisterMaster");
    ++state.registerCalls;
    state.registered = true;
}
void MTS_DeregisterMaster()
{
    state.record ("DeregisterMaster");
    ++state.deregisterCalls;
    state.registered = false;
}
#ifndef FAKE_MTS_NO_NOTE_TUNING
void MTS_SetNoteTuning (double freq, char note)
{
    ++state.noteWrites;
    state.table[(int) note] = freq;
}
#endif

#ifndef FAKE_MTS_REQUIRED_ONLY
bool MTS_HasIPC() { return state.staleMaster || state.outsideMaster; }
void MTS_Reinitialize()
{
    state.record ("Reinitialize");
    ++state.reinitializeCalls;
    state.staleMaster = false;
}
int MTS_GetVersionNumber() { return state.version; }
int MTS_GetNumClients() { return state.clients; }
void MTS_SetNoteTunings (const double* freqs)
{
    state.record ("SetNoteTunings");
    ++state.tableWrites;
    for (int i = 0; i < 128; ++i)
        state.table[i] = freqs[i];
}
void MTS_SetScaleName (const char* name)
{
    state.record ("SetScaleName");
    std::strncpy (state.scaleName, name, sizeof (state.scaleName) - 1);
}
void MTS_SetPeriodRatio (double ratio)
{
    state.record ("SetPeriodRatio");
    state.periodRatio = ratio;
}
void MTS_SetMapSize (int size)
{
    state.record ("SetMapSize");
    state.mapSize = size;
}
void MTS_SetMapStartKey (int key)
{
    state.record ("SetMapStartKey");
    state.mapStartKey = key;
}
void MTS_SetRefKey (int key)
{
    state.record ("SetRefKey");
    state.refKey = key;
}
void MTS_ClearNoteFilter() { state.record ("ClearNoteFilter"); }
void MTS_SetMultiChannelNoteTuning (double freq, char note, char channel)
{
    ++state.channelWrites;
    state.channelTable[(int) channel][(int) note] = freq;
}
void MTS_SetMultiChannelNoteTunings (const double* freqs, char channel)
{
    state.record ("SetMultiChannelNoteTunings");
    ++state.channelTableWrites;
    for (int i = 0; i < 128; ++i)
        state.channelTable[(int) channel][i] = freqs[i];
}
void MTS_SetMultiChannel (bool on, char channel)
{
    state.record (on ? "SetMultiChannelOn" : "SetMultiChannelOff");
    state.multiChannel[(int) channel] = on;
}
#endif
}
