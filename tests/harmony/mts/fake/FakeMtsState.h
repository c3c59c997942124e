#pragma once

// The state the fake MTS-ESP library exposes to tests (fakeMts_state).
struct FakeMtsState
{
    bool outsideMaster = false; // another program holds the master role
    bool staleMaster = false;   // a master that died without deregistering
    bool registered = false;    // this process is the master
    int clients = 0;
    int version = 0x10003;
    int reinitializeCalls = 0, registerCalls = 0, deregisterCalls = 0, hasMasterCalls = 0;
    int tableWrites = 0, noteWrites = 0, channelWrites = 0, channelTableWrites = 0;
    double table[128] = {};
    double channelTable[16][128] = {};
    bool multiChannel[16] = {}; // the channel's own table is in use
    double outsideOffsetSemitones = 0.0;
    const char* outsideScaleName = "";

    // What the master side set, and every master-side call in order.
    char scaleName[64] = {};
    double periodRatio = 0.0;
    int mapSize = 0, mapStartKey = 0, refKey = 0;
    static constexpr int maxCalls = 512;
    char calls[maxCalls][32] = {};
    int callCount = 0;

    void record (const char* name)
    {
        if (callCount >= maxCalls)
            return;
        int i = 0;
        for (; name[i] != '\0' && i < 31; ++i)
            calls[callCount][i] = name[i];
        calls[callCount][i] = '\0';
        ++callCount;
    }
};
