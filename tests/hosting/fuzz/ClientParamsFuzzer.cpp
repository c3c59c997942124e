// A "get_params" reply line as a worker may send it. It goes through the
// JSON-RPC reader the client's sidecar manager uses, then through the
// client's reader of the parameter list. Every parameter taken has its own
// non-negative index, values and defaults in 0..1, a non-negative step count,
// and there are never more than the reader's bound.

#include "hosting/PluginSandboxClient.h"
#include "sidecar/SidecarProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <unordered_set>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto message = zibro::sidecar::parseChildLine ({ reinterpret_cast<const char*> (data), size });
    if (message.kind != zibro::sidecar::ChildMessage::Kind::reply || message.isError)
        return 0;
    const auto list = sandboxread::readParameterList (message.result);
    if (list.size() > sandboxread::maxParameters)
        std::abort();
    std::unordered_set<int> seen;
    for (const auto& p : list)
        if (p.index < 0 || ! seen.insert (p.index).second || ! (p.value >= 0.0f && p.value <= 1.0f)
            || ! (p.defaultValue >= 0.0f && p.defaultValue <= 1.0f) || p.numSteps < 0)
            std::abort();
    return 0;
}
