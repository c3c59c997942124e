// Interface scale, the user's theme preference and the built-in theme files.
// Message thread.

#include "processor/SonvaleProcessor.h"

#include "log/DebugLog.h"
#include "safeio/AtomicFile.h"
#include "safeio/UntrustedText.h"
#include "theme/ThemeManager.h"
#include "userdata/ZibroPaths.h"

#include <cmath>

void SonvaleProcessor::setUIScaleFactor (float scale)
{
    scale = juce::jlimit (0.75f, 3.0f, scale);
    uiScaleFactor = scale;
    preferences.setInterfaceScale (scale);
    preferences.save();
}

void SonvaleProcessor::applyUserThemePreference()
{
    auto& themes = ThemeManager::getInstance();
    themes.resetToDefaultTheme();

    const auto& pref = preferences.getThemePreference();
    if (! pref.isSet)
        return;

    ThemeParams p;
    p.name = pref.name.isNotEmpty() ? pref.name : juce::String ("Default");
    p.hueBase = pref.hueBase;
    p.hueAccent = pref.hueAccent;
    p.saturation = pref.saturation;
    p.brightness = pref.brightness;
    p.contrast = pref.contrast;
    themes.restoreThemePreference (p, pref.filePath);
}

void SonvaleProcessor::saveCurrentThemeToUserPreferences()
{
    auto& themes = ThemeManager::getInstance();
    const auto& p = themes.getCurrentParams();
    preferences.setThemePreference (themes.getCurrentThemePath(), p.name.isNotEmpty() ? p.name : juce::String ("Default"),
                                    juce::jlimit (0.0f, 360.0f, p.hueBase), juce::jlimit (0.0f, 360.0f, p.hueAccent),
                                    juce::jlimit (0.0f, 2.0f, p.saturation), juce::jlimit (0.0f, 2.0f, p.brightness),
                                    juce::jlimit (0.0f, 2.0f, p.contrast));
    preferences.save();
}

namespace
{
struct BuiltInTheme
{
    const char* file;
    const char* name;
    const char* description;
    double hueBase, hueAccent, saturation, saturationAccent, brightness, contrast;
};

constexpr BuiltInTheme builtInThemes[] = {
    { "Default.json", "Default", "Classic blue-violet theme", 252, 252, 1, 1, 1, 1 },
    { "BlueViolet.json", "Blue Violet", "Vivid blue-violet, high sat", 252, 252, 1.5, 1, 1, 1.2 },
    { "CyanBlue.json", "Cyan Blue", "Website-matched cyan-blue", 205, 252, 1.5, 1, 1, 1 },
    { "Midnight.json", "Midnight", "Darker, less saturated", 252, 252, 0.6, 1, 0.8, 1 },
    { "Forest.json", "Forest", "Earthy green-teal theme", 180, 180, 1, 1, 1, 1 },
    { "Ember.json", "Ember", "Warm orange-red theme", 30, 30, 1, 1, 1, 1 },
    { "Amethyst.json", "Amethyst", "Rich purple theme", 285, 285, 1, 1, 1, 1 },
};

bool shouldWriteTheme (const juce::File& file, const BuiltInTheme& theme)
{
    if (! file.existsAsFile())
        return true;
    // Theme files are the user's to edit: read through the guarded reader.
    juce::MemoryBlock bytes;
    if (file.getSize() > (1 << 20) || ! file.loadFileAsData (bytes))
        return false;
    juce::var parsed;
    zibro::safeio::JsonLimits limits;
    limits.maxDepth = 32;
    if (zibro::safeio::parseUntrustedJson (std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize()),
                                           parsed, limits)
            .failed())
        return false; // not ours to replace
    auto* obj = parsed.getDynamicObject();
    if (obj == nullptr)
        return false; // someone's own file: leave it
    const double hueBase = obj->getProperty ("hueBase");
    const double saturation = obj->getProperty ("saturation");
    const juce::String fileName (theme.file);
    if (fileName == "Default.json" && std::abs (hueBase - 205.0) <= 0.5 && std::abs (saturation - 1.5) <= 0.01)
        return true;
    if (fileName == "BlueViolet.json" && std::abs (saturation - 1.0) <= 0.01)
        return true;
    return ! obj->hasProperty ("hueAccent");
}

juce::String themeJson (const BuiltInTheme& t)
{
    auto* obj = new juce::DynamicObject();
    juce::var root (obj);
    obj->setProperty ("name", t.name);
    obj->setProperty ("author", "Zibro");
    obj->setProperty ("description", t.description);
    obj->setProperty ("hueBase", t.hueBase);
    obj->setProperty ("hueAccent", t.hueAccent);
    obj->setProperty ("saturation", t.saturation);
    obj->setProperty ("saturationAccent", t.saturationAccent);
    obj->setProperty ("brightness", t.brightness);
    obj->setProperty ("contrast", t.contrast);
    return juce::JSON::toString (root, false, 15).replace ("\r\n", "\n").replace ("\n", "\r\n");
}
} // namespace

void SonvaleProcessor::seedThemeFiles()
{
    ThemeManager::getInstance();
    auto dir = ZibroPaths::getDataDirectory().getChildFile ("Themes");
    dir.createDirectory();
    for (const auto& theme : builtInThemes)
    {
        const auto file = dir.getChildFile (theme.file);
        if (shouldWriteTheme (file, theme))
        {
            juce::String error;
            if (! zibro::safeio::writeTextAtomically (file, themeJson (theme), &error))
                appendDebugLog ("[Theme] " + error);
        }
    }
}
