/*
 * Records which owner holds the bridge and on which ports, refusing another owner until the holder
 * releases it; nothing here locks.
 */
#include "bridge/SharedDawBridge.h"

namespace bridge
{
namespace
{
const void* currentHolder = nullptr;
BridgePorts currentPorts;
} // namespace

bool acquire (const void* owner, BridgePorts ports)
{
    if (currentHolder != nullptr && currentHolder != owner)
        return false;
    // The holder may acquire again, which replaces its ports.
    currentHolder = owner;
    currentPorts = ports;
    return true;
}

void release (const void* owner)
{
    // A release by a non-holder changes nothing.
    if (currentHolder == owner)
    {
        currentHolder = nullptr;
        currentPorts = {};
    }
}

const void* holder() { return currentHolder; }
BridgePorts heldPorts() { return currentPorts; }
} // namespace bridge
