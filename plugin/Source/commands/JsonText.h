#pragma once

// JSON text written as juce::JSON writes it, without building the var tree
// first: numbers as juce's JSON writer prints a double, and the reply line
// of a command as the server made it by parsing the command's text and
// writing it again. Pure; any thread.

#include <juce_core/juce_core.h>

#include <string>

namespace zibro::commands
{
// Appends `value` as juce's JSON writer prints a double ("null" when not finite).
void appendJsonNumber (std::string& out, double value);

// Appends what juce::JSON::toString (juce::JSON::parse (text), true) gives
// for a text that parses as an object or an array, in one pass; false (with
// `out` left partly written) for a text it does not follow as juce's parser
// reads it.
bool rewriteJsonAsJuceWrites (const char* text, std::size_t length, std::string& out);

// The reply line: {"id": id, "result": R} and a newline, R being the text
// parsed as JSON and written again when it parses as an object or an array,
// else the text as a JSON string; what juce::JSON::toString of that object
// gives, through one pass over the text for the usual replies.
juce::String replyLineFor (const juce::var& id, const juce::String& text);
} // namespace zibro::commands
