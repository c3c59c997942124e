#pragma once

// The readers every command handler reads its parameter object with, and the
// error object of the handlers that answer with objects. A reader returns the
// default only when params is not an object or lacks the key; a key present
// with null converts like an empty value (empty text, 0, false). Nothing is
// clamped: handlers validate what they read. Pure; any thread.

#include <juce_core/juce_core.h>

namespace zibro::commands
{
juce::String getString (const juce::var& params, const juce::Identifier& key, const juce::String& defaultValue);
float getFloat (const juce::var& params, const juce::Identifier& key, float defaultValue);
// Doubles truncate toward zero, texts give their leading integer, bools 0 or 1.
int getInt (const juce::var& params, const juce::Identifier& key, int defaultValue);
// Numbers: not zero. Texts: a leading integer not zero, or "true"/"yes" in
// any case once trimmed. Objects and arrays: true.
bool getBool (const juce::var& params, const juce::Identifier& key, bool defaultValue);

// {"error": message} as multi-line JSON, no trailing newline.
juce::String videoErrorJson (const juce::String& message);
} // namespace zibro::commands
