// Request lines as the worker reads them from its standard input, one input a
// session of a fresh handler (so a state sent in pieces can span lines). The
// handler must answer each line it answers with one JSON object carrying an
// id and either a result or an error, and never give the plug-in a state over
// its limit.

#include "FuzzPlugin.h"

#include "PluginHostWorker/WorkerRequests.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The fuzzing thread is the message thread, so the handler's tasks run at once.
    static auto* messages = juce::MessageManager::getInstance();
    juce::ignoreUnused (messages);
    static workerfuzz::FuzzPlugin plugin;
    constexpr std::size_t stateLimit = std::size_t (1) << 20;

    std::mutex lock;
    zibrohost::WorkerContext context (plugin, lock);
    zibrohost::RequestHandler handler (context, stateLimit);
    std::istringstream input (std::string (reinterpret_cast<const char*> (data), size));
    std::FILE* output = std::tmpfile();
    if (output == nullptr)
        std::abort();
    handler.run (input, output);
    context.stopCapture();

    std::rewind (output);
    std::string line;
    for (int c; (c = std::fgetc (output)) != EOF;)
    {
        if (c != '\n')
        {
            line.push_back ((char) c);
            continue;
        }
        const auto reply = juce::JSON::parse (juce::String::fromUTF8 (line.data(), (int) line.size()));
        auto* object = reply.getDynamicObject();
        if (object == nullptr || ! object->hasProperty ("id") || object->hasProperty ("result") == object->hasProperty ("error"))
            std::abort();
        line.clear();
    }
    std::fclose (output);
    if (! line.empty() || plugin.state.getSize() > stateLimit)
        std::abort();
    return 0;
}
