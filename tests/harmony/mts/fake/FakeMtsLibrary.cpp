// A stand-in for the MTS-ESP library, loaded by tests through dlopen. It
// records what the master side sends and lets a test play an outside master.

#include "FakeMtsState.h"

#include <cmath>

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
// A master in this process counts as one.
bool MTS_HasMaster (const void*) { return state.outsideMaster || state.registered; }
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

// Master side.
bool MTS_CanRegisterMaster() { return ! state.outsideMaster && ! state.staleMaster && ! state.registered; }
bool MTS_HasIPC() { return state.staleMaster || state.outsideMaster; }
void MTS_Reinitialize()
{
    ++state.reinitializeCalls;
    state.staleMaster = false;
}
void MTS_RegisterMaster() { state.registered = true; }
void MTS_DeregisterMaster() { state.registered = false; }
int MTS_GetNumClients() { return state.clients; }
void MTS_SetNoteTunings (const double* freqs)
{
    ++state.tableWrites;
    for (int i = 0; i < 128; ++i)
        state.table[i] = freqs[i];
}
void MTS_SetNoteTuning (double freq, char note)
{
    ++state.noteWrites;
    state.table[(int) note] = freq;
}
void MTS_SetMultiChannelNoteTuning (double freq, char note, char channel)
{
    ++state.channelWrites;
    state.channelTable[(int) channel][(int) note] = freq;
}
void MTS_SetMultiChannelNoteTunings (const double* freqs, char channel)
{
    ++state.channelTableWrites;
    for (int i = 0; i < 128; ++i)
        state.channelTable[(int) channel][i] = freqs[i];
}
void MTS_SetMultiChannel (bool on, char channel) { state.multiChannel[(int) channel] = on; }
}
