// Untrusted output of a helper process: the bytes are fed to the line
// splitter in pieces (the first byte sets the piece length and the line cap),
// and every line it hands out goes through the JSON-RPC reader. Lines stay
// within the cap, the buffer never holds more than a line, and a usable reply
// id other than 0 is one the text also names.

#include "sidecar/SidecarProtocol.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace zibro::sidecar;
    if (size < 1)
        return 0;
    const std::size_t piece = 1 + (data[0] & 0x3f);
    const std::size_t cap = (data[0] & 0x40) != 0 ? 64 : maxLineBytes;
    LineSplitter splitter (cap);
    const auto onLine = [cap] (std::string_view line) {
        if (line.empty() || line.size() > cap)
            std::abort();
        const auto message = parseChildLine (line);
        // An id the text does not name as a number may read as 0 (no request
        // has it) or, as JSON true, as 1; never as any other request's id.
        if (message.kind == ChildMessage::Kind::reply && message.idUsable && message.id != 0
            && ! message.idText.containsAnyOf ("0123456789") && message.idText != "true")
            std::abort();
        if (message.kind == ChildMessage::Kind::invalid && (message.idUsable || message.isError))
            std::abort();
        logExcerpt (line);
    };
    const auto onOverlong = [cap] (std::size_t length) {
        if (length <= cap)
            std::abort();
    };
    for (std::size_t at = 1; at < size; at += piece)
    {
        splitter.feed ({ reinterpret_cast<const char*> (data + at), std::min (piece, size - at) }, onLine, onOverlong);
        if (splitter.bufferedBytes() > cap + piece)
            std::abort();
    }
    return 0;
}
