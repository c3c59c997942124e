#pragma once

// The command table: one handler per command name, filled by each command
// family from its own file (CommandFamilies.h), read by
// CommandServer::dispatch. Filled once when the server is made, read-only
// after, so any thread may look names up.

#include <juce_core/juce_core.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <unordered_map>

class ProcessorFacets;
class LuaScriptEngine;
struct TranscriptionCache;

namespace zibro::commands
{
class MessageThreadGate;
namespace embed
{
struct EmbedRing;
}

// What a handler may reach. processor is null in a server made without a
// session. Valid while the handler runs.
struct CommandContext
{
    ProcessorFacets* processor = nullptr;
    LuaScriptEngine& luaEngine;
    TranscriptionCache& transcriptionCache;
    // The server's gate for hops onto the message thread from a connection
    // thread (null outside a server).
    std::shared_ptr<MessageThreadGate> messageThreadGate {};
    // The server's embedded-editor frame ring (null outside a server); the
    // message thread's only.
    embed::EmbedRing* embedRing = nullptr;
};

// A handler takes the request's parameter object (any value; the readers of
// CommandParams.h treat a non-object as empty) and returns its reply text:
// a quoted text or a JSON object text.
using CommandHandler = std::function<juce::String (CommandContext&, const juce::var& params)>;

// A reply too large to build whole on the message thread (a project's every
// note): the handler runs there and takes a copy of what it answers with,
// and `write` makes the reply's JSON text from that copy later, on the
// connection's thread, handing it on in pieces as it goes (emit returns
// false once the client is gone, and write then stops). A reply that is
// text alone (an error) leaves write empty.
struct StreamedReply
{
    using Emit = std::function<bool (const char* data, std::size_t size)>;
    juce::String text;
    std::function<void (const Emit& emit)> write;
};
using StreamedHandler = std::function<StreamedReply (CommandContext&, const juce::var& params)>;

class CommandTable
{
public:
    // A name registered twice is a programming error (asserted); the first stays.
    void add (const juce::String& name, CommandHandler handler);
    // A command whose reply the server writes in pieces off the message
    // thread; find still gives a handler that writes it whole (for the Lua
    // engine and the editor, which call dispatch).
    void addStreamed (const juce::String& name, StreamedHandler handler);
    // Each name answers videoErrorJson ("<name> is not available yet"): the
    // names of a family whose handlers are still to come.
    void addNotAvailableYet (std::initializer_list<const char*> names);

    // The handler of `name` (if any, streamed or not) first asks `refusal`:
    // a reply it gives is the command's, else the handler runs.
    using Refusal = std::function<juce::String (CommandContext&)>;
    void refuseWhen (const juce::String& name, const Refusal& refusal);

    const CommandHandler* find (const juce::String& name) const;
    const StreamedHandler* findStreamed (const juce::String& name) const;
    bool contains (const juce::String& name) const { return find (name) != nullptr; }
    std::size_t size() const noexcept { return handlers.size(); }
    juce::StringArray getNames() const;

private:
    struct Hash
    {
        std::size_t operator() (const juce::String& s) const noexcept { return (std::size_t) s.hash(); }
    };
    std::unordered_map<juce::String, CommandHandler, Hash> handlers;
    std::unordered_map<juce::String, StreamedHandler, Hash> streamedHandlers;
};

// The text of a stand-in's reply.
juce::String notAvailableYet (const juce::String& name);

// The reply's text whole: its text, or every piece write gives.
juce::String wholeText (const StreamedReply& reply);
} // namespace zibro::commands
