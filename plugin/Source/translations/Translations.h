#pragma once

// The language of the interface. Interface texts are written in English and
// go through the toolkit's translation lookup (juce::translate / TRANS);
// this installs, or removes, the one process-wide table that lookup consults.
// It also holds the fixed list of interface languages that the language menus
// offer, and finds the system's language for the choice "auto".
//
// A table is a <code>.txt file in the toolkit's localisation format, looked
// for first in the "translations" folder beside the program's own file (the
// plug-in file in the plug-in build), then in <config>/translations.
//
// Threads: message thread (loadLanguage replaces a process-wide table; the
// last call wins for every window). Lifecycle: the language list is built on
// first use and kept until the process ends.

#include <juce_core/juce_core.h>

#include <vector>

namespace Translations
{
struct LanguageInfo
{
    const juce::String code;        // two letters
    const juce::String englishName;
    const juce::String nativeName;
};

// The ten interface languages in menu order, English first.
const std::vector<LanguageInfo>& getAvailableLanguages();

// Installs the table of code; "en", an empty code, a code that is no plain
// name (anything but ASCII letters, digits, "-" and "_"), a missing or an
// empty file remove the table, so the interface shows English. Lookups
// ignore the case of the English text.
void loadLanguage (const juce::String& code);

// The system's language as a listed code, "en" when it is not listed.
juce::String detectSystemLanguage();
// The same for one locale name such as "pt_BR.UTF-8": its first two letters,
// lower-cased, when they are a listed code, else "en".
juce::String languageForLocale (const juce::String& locale);

// <config>/translations (ensured).
juce::File getTranslationsDir();
// "translations" beside the program's own file (not ensured).
juce::File getApplicationTranslationsDir();
// Creates both folders when missing; failures are ignored.
void ensureTranslationsDirectory();
} // namespace Translations
