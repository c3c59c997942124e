/*
 * Keeps the handlers of the commands in two maps keyed by name: one gives a reply as a whole text,
 * the other holds those that can also write it in pieces. addStreamed fills both from one handler,
 * so find serves either kind, and refuseWhen wraps both entries to keep them in step. No lock
 * guards the maps, so registering and wrapping must be over before other threads look names up.
 */
#include "commands/CommandTable.h"
#include "commands/CommandParams.h"

namespace zibro::commands
{
void CommandTable::add (const juce::String& name, CommandHandler handler)
{
    const bool added = handlers.emplace (name, std::move (handler)).second;
    jassert (added);
    juce::ignoreUnused (added);
}

void CommandTable::addStreamed (const juce::String& name, StreamedHandler handler)
{
    // Takes a copy of handler, since the next statement moves the original into the second map.
    add (name, [handler] (CommandContext& context, const juce::var& params) { return wholeText (handler (context, params)); });
    streamedHandlers.emplace (name, std::move (handler));
}

void CommandTable::addNotAvailableYet (std::initializer_list<const char*> names)
{
    for (const char* name : names)
        add (name, [n = juce::String (name)] (CommandContext&, const juce::var&) { return notAvailableYet (n); });
}

void CommandTable::refuseWhen (const juce::String& name, const Refusal& refusal)
{
    // Call this after the name is registered: an unknown name is passed over silently. A second
    // call wraps the first, so the latest refusal is asked first.
    if (const auto it = handlers.find (name); it != handlers.end())
        it->second = [refusal, handler = std::move (it->second)] (CommandContext& context, const juce::var& params) {
            const auto refused = refusal (context);
            return refused.isNotEmpty() ? refused : handler (context, params);
        };
    if (const auto it = streamedHandlers.find (name); it != streamedHandlers.end())
        it->second = [refusal, handler = std::move (it->second)] (CommandContext& context, const juce::var& params) {
            const auto refused = refusal (context);
            return refused.isNotEmpty() ? StreamedReply { refused, {} } : handler (context, params);
        };
}

const CommandHandler* CommandTable::find (const juce::String& name) const
{
    const auto it = handlers.find (name);
    return it != handlers.end() ? &it->second : nullptr;
}

const StreamedHandler* CommandTable::findStreamed (const juce::String& name) const
{
    const auto it = streamedHandlers.find (name);
    return it != streamedHandlers.end() ? &it->second : nullptr;
}

juce::StringArray CommandTable::getNames() const
{
    juce::StringArray names;
    for (const auto& [name, handler] : handlers)
        names.add (name);
    // The map's order is unspecified; sorting makes the list the same on each call.
    names.sort (false);
    return names;
}

juce::String notAvailableYet (const juce::String& name) { return videoErrorJson (name + " is not available yet"); }

juce::String wholeText (const StreamedReply& reply)
{
    if (! reply.write)
        return reply.text;
    std::string text;
    reply.write ([&text] (const char* data, std::size_t size) {
        text.append (data, size);
        return true;
    });
    // Decoded only once all the bytes are joined, so a character split between two pieces
    // survives.
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace zibro::commands
