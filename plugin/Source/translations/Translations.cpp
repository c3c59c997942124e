#include "translations/Translations.h"

#include "safeio/UntrustedText.h"
#include "userdata/ZibroPaths.h"

#include <cstdlib>

namespace Translations
{
namespace
{
// The code becomes a file name: nothing in it may step into another folder.
bool isPlainCode (const juce::String& code)
{
    for (const auto c : code)
        if (! ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return code.isNotEmpty();
}
} // namespace

const std::vector<LanguageInfo>& getAvailableLanguages()
{
    static const std::vector<LanguageInfo> languages {
        { "en", "English", "English" },
        { "ja", "Japanese", juce::String::fromUTF8 ("日本語") },
        { "zh", "Chinese", juce::String::fromUTF8 ("中文") },
        { "ko", "Korean", juce::String::fromUTF8 ("한국어") },
        { "es", "Spanish", juce::String::fromUTF8 ("Español") },
        { "fr", "French", juce::String::fromUTF8 ("Français") },
        { "de", "German", "Deutsch" },
        { "pt", "Portuguese", juce::String::fromUTF8 ("Português") },
        { "ru", "Russian", juce::String::fromUTF8 ("Русский") },
        { "it", "Italian", "Italiano" },
    };
    return languages;
}

void loadLanguage (const juce::String& code)
{
    if (code == "en" || ! isPlainCode (code))
    {
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        return;
    }

    const auto name = code + ".txt";
    auto file = getApplicationTranslationsDir().getChildFile (name);
    if (! file.existsAsFile())
        file = getTranslationsDir().getChildFile (name);
    // A translation file may come from anyone: read as bytes into checked UTF-8.
    juce::String text, error;
    if (! zibro::safeio::readUntrustedTextFile (file, 16 << 20, text, error))
        text = {};
    // The toolkit owns the table it is given and deletes the one it replaces.
    juce::LocalisedStrings::setCurrentMappings (text.isEmpty() ? nullptr : new juce::LocalisedStrings (text, true));
}

juce::String languageForLocale (const juce::String& locale)
{
    const auto code = locale.substring (0, 2).toLowerCase();
    for (const auto& language : getAvailableLanguages())
        if (language.code == code)
            return code;
    return "en";
}

juce::String detectSystemLanguage()
{
    // The toolkit's own query answers with the language's English name
    // ("German"); the locale names the code. Messages follow LC_ALL, then
    // LC_MESSAGES, then LANG.
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const char* value = std::getenv (variable); value != nullptr && *value != '\0')
            return languageForLocale (juce::String::fromUTF8 (value));
    return "en";
}

juce::File getTranslationsDir() { return ZibroPaths::ensureDirectory (ZibroPaths::getConfigDirectory().getChildFile ("translations")); }

juce::File getApplicationTranslationsDir()
{
    return juce::File::getSpecialLocation (juce::File::currentApplicationFile).getParentDirectory().getChildFile ("translations");
}

void ensureTranslationsDirectory()
{
    (void) getTranslationsDir();
    ZibroPaths::ensureDirectory (getApplicationTranslationsDir());
}
} // namespace Translations
