#include "preferences/UserPreferences.h"

#include "userdata/ZibroPaths.h"

void UserPreferences::load()
{
    const auto file = ZibroPaths::getUserPreferencesFile();
    if (! file.existsAsFile())
        return;

    const auto root = juce::JSON::parse (file.loadFileAsString());
    auto* obj = root.getDynamicObject();
    if (obj == nullptr)
        return;

    auto readFloat = [obj] (const char* key, float fallback) {
        const auto v = obj->getProperty (key);
        return (v.isDouble() || v.isInt() || v.isInt64()) ? static_cast<float> (static_cast<double> (v)) : fallback;
    };

    interfaceScale = readFloat ("interfaceScale", interfaceScale);
    if (obj->hasProperty ("language"))
        languageCode = obj->getProperty ("language").toString();
    if (obj->hasProperty ("utauResamplerPath"))
        utauResamplerPath = obj->getProperty ("utauResamplerPath").toString();

    theme.filePath = obj->getProperty ("themeFile").toString();
    theme.name = obj->getProperty ("themeName").toString();
    theme.hueBase = readFloat ("themeHueBase", theme.hueBase);
    theme.hueAccent = readFloat ("themeHueAccent", theme.hueAccent);
    theme.saturation = readFloat ("themeSaturation", theme.saturation);
    theme.brightness = readFloat ("themeBrightness", theme.brightness);
    theme.contrast = readFloat ("themeContrast", theme.contrast);
    theme.isSet = static_cast<bool> (obj->getProperty ("themeSet"));

    if (auto* di = obj->getProperty ("DefaultInstrument").getDynamicObject())
    {
        auto readInt = [di] (const char* key, int fallback) {
            const auto v = di->getProperty (key);
            if (! (v.isInt() || v.isInt64() || v.isDouble()))
                return fallback;
            // A hand-edited huge number must not wrap into some other index.
            const auto d = static_cast<double> (v);
            return (d >= -2147483648.0 && d <= 2147483647.0) ? static_cast<int> (d) : fallback;
        };
        auto readBool = [di] (const char* key, bool fallback) {
            const auto v = di->getProperty (key);
            return (v.isBool() || v.isInt() || v.isInt64()) ? static_cast<bool> (v) : fallback;
        };
        DefaultInstrument d;
        d.isSet = readBool ("isSet", d.isSet);
        d.useExternal = readBool ("useExternal", d.useExternal);
        d.soundfontName = di->getProperty ("soundfontName").toString();
        d.presetIndex = readInt ("presetIndex", d.presetIndex);
        d.synthType = readInt ("synthType", d.synthType);
        // An engine this build does not know falls back to the sample player.
        if (d.synthType < 0 || d.synthType > 6)
            d.synthType = 0;
        d.dx7PatchIndex = readInt ("dx7PatchIndex", d.dx7PatchIndex);
        defaultInstrument = d;
    }
}

bool UserPreferences::save() const
{
    auto* obj = new juce::DynamicObject();
    juce::var root (obj);
    obj->setProperty ("interfaceScale", interfaceScale);
    obj->setProperty ("language", languageCode);
    obj->setProperty ("utauResamplerPath", utauResamplerPath);
    obj->setProperty ("themeFile", theme.filePath);
    obj->setProperty ("themeName", theme.name);
    obj->setProperty ("themeHueBase", theme.hueBase);
    obj->setProperty ("themeHueAccent", theme.hueAccent);
    obj->setProperty ("themeSaturation", theme.saturation);
    obj->setProperty ("themeBrightness", theme.brightness);
    obj->setProperty ("themeContrast", theme.contrast);
    obj->setProperty ("themeSet", theme.isSet);

    auto* di = new juce::DynamicObject();
    obj->setProperty ("DefaultInstrument", juce::var (di));
    di->setProperty ("isSet", defaultInstrument.isSet);
    di->setProperty ("useExternal", defaultInstrument.useExternal);
    di->setProperty ("soundfontName", defaultInstrument.soundfontName);
    di->setProperty ("presetIndex", defaultInstrument.presetIndex);
    di->setProperty ("synthType", defaultInstrument.synthType);
    di->setProperty ("dx7PatchIndex", defaultInstrument.dx7PatchIndex);

    const auto file = ZibroPaths::getUserPreferencesFile();
    file.getParentDirectory().createDirectory();
    return file.replaceWithText (juce::JSON::toString (root));
}

void UserPreferences::setThemePreference (const juce::String& filePath, const juce::String& name, float hueBase,
                                          float hueAccent, float saturation, float brightness, float contrast)
{
    theme.filePath = filePath;
    theme.name = name;
    theme.hueBase = hueBase;
    theme.hueAccent = hueAccent;
    theme.saturation = saturation;
    theme.brightness = brightness;
    theme.contrast = contrast;
    theme.isSet = true;
}
