#include "translations/Translations.h"

#include "userdata/ZibroPaths.h"

namespace Translations
{
namespace
{
juce::String& current()
{
    static juce::String code { "en" };
    return code;
}

juce::File userFolder() { return ZibroPaths::getConfigDirectory().getChildFile ("translations"); }
} // namespace

juce::StringArray getAvailableLanguages()
{
    juce::StringArray codes { "en" };
    for (const auto& f : userFolder().findChildFiles (juce::File::findFiles, false, "*.json"))
        codes.addIfNotAlreadyThere (f.getFileNameWithoutExtension().toLowerCase());
    return codes;
}

bool loadLanguage (const juce::String& code)
{
    current() = code;
    return true;
}

juce::String getCurrentLanguage() { return current(); }

juce::String resolveLanguageCode (const juce::String& preference, const juce::String& systemLanguage,
                                  const juce::StringArray& available)
{
    if (preference != "auto")
        return preference;
    const auto code = systemLanguage.substring (0, 2).toLowerCase();
    return available.contains (code) ? code : juce::String ("en");
}
} // namespace Translations
