#pragma once

// Stand-in for the floating instrument browser: its two static calls, each
// counted for tests. Message thread.

class InstrumentBrowser
{
public:
    static void refreshIfOpen() { ++refreshCalls(); }
    static void closeIfOpen() { ++closeCalls(); }

    static int& refreshCalls()
    {
        static int n = 0;
        return n;
    }
    static int& closeCalls()
    {
        static int n = 0;
        return n;
    }
};
