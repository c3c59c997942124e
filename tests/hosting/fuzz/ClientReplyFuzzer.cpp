// A reply line as a worker may send it: the first byte picks the piece
// length asked for (255: a whole state, up to the limit), the rest is the
// line. It goes through the JSON-RPC reader the client's sidecar manager
// uses, then through the client's readers of a state reply and a state
// piece. A decoded state is exactly the size announced, never over the
// limit or other than asked for; a count is never negative.

#include "hosting/PluginSandboxClient.h"
#include "sidecar/SidecarProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    constexpr std::size_t limit = 1 << 16;
    const std::size_t expected = data[0] == 0xff ? std::string::npos : (std::size_t) data[0] * 97;
    const auto message = zibro::sidecar::parseChildLine ({ reinterpret_cast<const char*> (data + 1), size - 1 });
    if (message.kind != zibro::sidecar::ChildMessage::Kind::reply || message.isError)
        return 0;

    juce::MemoryBlock state;
    if (sandboxread::decodeBounded (message.result, expected, limit, state)
        && (expected != std::string::npos ? state.getSize() != expected : state.getSize() > limit))
        std::abort();
    juce::int64 count = -1;
    for (const char* name : { "size", "token" })
        if (sandboxread::readCount (message.result, name, count) && count < 0)
            std::abort();
    return 0;
}
