// A request line as a client may send it, bytes and all, through the
// server's own parse and dispatch (processRequestLine) without a socket or a
// session, on the message thread, so a command that hops to it runs at once.
// Commands that act on the machine (quitting, files written where the
// request says, windows, scripts) are passed over; every other name, known
// or not, is dispatched. The reply is one line holding a JSON object with an
// "id" and a "result", or an "error", which the guarded reader reads back.

#include "commands/CommandServer.h"
#include "safeio/UntrustedText.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{
struct Rig
{
    Rig() { juce::MessageManager::getInstance(); }
    CommandServer server { "ZibroCommandServer", 0 };
};

// Known commands the fuzzer lets run: they only read, or answer "no session".
bool mayRun (const juce::String& method)
{
    static const juce::StringArray readers { "ping", "get_notes", "get_timeline_notes", "get_debug_log", "get_selection",
                                             "get_tracks", "get_links", "list_commands" };
    return readers.contains (method);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Rig rig;
    const std::string_view line (reinterpret_cast<const char*> (data), size);
    juce::var request;
    if (zibro::safeio::parseUntrustedJson (line, request).wasOk() && request.isObject())
        if (const auto method = request.getProperty ("method", {}).toString();
            rig.server.getCommandTable().contains (method) && ! mayRun (method))
            return 0;

    const auto reply = rig.server.processRequestLine (line);
    const std::string_view text (reply.toRawUTF8(), reply.getNumBytesAsUTF8());
    if (text.empty() || text.back() != '\n' || text.find ('\n') != text.size() - 1)
        std::abort();
    juce::var parsed;
    if (zibro::safeio::parseUntrustedJson (text.substr (0, text.size() - 1), parsed).failed() || ! parsed.isObject()
        || ! (parsed.hasProperty ("error") || (parsed.hasProperty ("id") && parsed.hasProperty ("result"))))
        std::abort();
    return 0;
}
