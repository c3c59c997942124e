#include "commands/CommandServer.h"

CommandServer::CommandServer (juce::String name, int p) : threadName (std::move (name)), port (p) {}

CommandServer::~CommandServer() { stopListening(); }

bool CommandServer::startListening()
{
    listening = true;
    return true;
}

void CommandServer::stopListening() { listening = false; }

int parseCommandPort (const char* environmentValue, int fallback, juce::String* error)
{
    if (environmentValue == nullptr || *environmentValue == 0)
        return fallback;

    const auto text = juce::String (environmentValue).trim();
    const bool allDigits = text.isNotEmpty() && text.length() <= 5 && text.containsOnly ("0123456789");
    const int value = allDigits ? text.getIntValue() : 0;
    if (allDigits && value >= 1 && value <= 65535)
        return value;

    if (error != nullptr)
        *error = "[CommandServer] ignoring ZIBRO_COMMAND_PORT=\"" + juce::String (environmentValue)
                 + "\" (not a port 1..65535), using " + juce::String (fallback);
    return fallback;
}
