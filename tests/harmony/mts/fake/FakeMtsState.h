#pragma once

// The state the fake MTS-ESP library exposes to tests (fakeMts_state).
struct FakeMtsState
{
    bool outsideMaster = false; // another program holds the master role
    bool staleMaster = false;   // a master that died without deregistering
    bool registered = false;    // this process is the master
    int clients = 0;
    int reinitializeCalls = 0;
    int tableWrites = 0, noteWrites = 0, channelWrites = 0, channelTableWrites = 0;
    double table[128] = {};
    double channelTable[16][128] = {};
    bool multiChannel[16] = {}; // the channel's own table is in use
    double outsideOffsetSemitones = 0.0;
    const char* outsideScaleName = "";
};
