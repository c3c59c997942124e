#pragma once

// Translations of the interface texts. The language choice is real; the
// loaded tables are a stand-in (only the code is kept) until the
// translation files have a reader.
//
// Threads: message thread only.

#include <juce_core/juce_core.h>

namespace Translations
{
// Language codes offered: "en" plus the base names of the "*.json" files in
// the user's translations folder.
juce::StringArray getAvailableLanguages();
// Stand-in: records the code as the current language.
bool loadLanguage (const juce::String& code);
juce::String getCurrentLanguage();

// The code to load for a preference: "auto" takes the first two letters of
// the system language, lower-cased, when offered, else "en"; any other
// preference is returned unchanged.
juce::String resolveLanguageCode (const juce::String& preference, const juce::String& systemLanguage,
                                  const juce::StringArray& available);
} // namespace Translations
