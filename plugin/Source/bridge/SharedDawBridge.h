#pragma once

// Stand-in for the process-wide DAW bridge: one holder at a time, with its
// two UDP ports; no socket is opened yet. The DAW bridge replaces it.
//
// Threads: message thread only.

namespace bridge
{
struct BridgePorts
{
    int portA = 0;
    int portB = 0;
};

// Takes the bridge for owner (releasing nothing else); false when another owner holds it.
bool acquire (const void* owner, BridgePorts ports);
// Releases the bridge when owner holds it.
void release (const void* owner);
const void* holder();
BridgePorts heldPorts();
} // namespace bridge
