#include "preferences/UserPreferences.h"

#include "log/DebugLog.h"
#include "safeio/AtomicFile.h"
#include "safeio/UntrustedText.h"
#include "userdata/ZibroPaths.h"

#include <cmath>

namespace
{
// The file is the user's to edit by hand: it is read through the guarded JSON
// reader, and no record of a few strings and numbers is this large.
constexpr juce::int64 maxPreferencesBytes = 4 << 20;
} // namespace

void UserPreferences::load()
{
    const auto file = ZibroPaths::getUserPreferencesFile();
    // Temporaries of a save that was cut off (a crash, a power cut) go first.
    if (file.getParentDirectory().isDirectory())
        zibro::safeio::removeStaleTemporaries (file.getParentDirectory());
    if (! file.existsAsFile())
        return;
    if (file.getSize() > maxPreferencesBytes)
    {
        appendDebugLog ("[Preferences] " + file.getFullPathName() + " is too large to be preferences; defaults kept");
        return;
    }

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return;
    juce::var root;
    zibro::safeio::JsonLimits limits;
    limits.maxBytes = (std::size_t) maxPreferencesBytes;
    limits.maxDepth = 32;
    const auto parsed = zibro::safeio::parseUntrustedJson (
        std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize()), root, limits);
    if (parsed.failed())
    {
        appendDebugLog ("[Preferences] " + file.getFullPathName() + " was not read: " + parsed.getErrorMessage());
        return;
    }
    auto* obj = root.getDynamicObject();
    if (obj == nullptr)
        return;

    // Every number is held to the range the program uses it in; a value that
    // is no finite number keeps the default.
    auto readFloat = [obj] (const char* key, float fallback, float lo, float hi) {
        const auto v = obj->getProperty (key);
        if (! (v.isDouble() || v.isInt() || v.isInt64()))
            return fallback;
        const auto d = static_cast<double> (v);
        return std::isfinite (d) ? static_cast<float> (juce::jlimit ((double) lo, (double) hi, d)) : fallback;
    };

    interfaceScale = readFloat ("interfaceScale", interfaceScale, minInterfaceScale, maxInterfaceScale);
    if (obj->hasProperty ("language"))
        languageCode = obj->getProperty ("language").toString();
    // Files written before the "UTAU" object kept the path at the top level.
    if (obj->hasProperty ("utauResamplerPath"))
        setUtauResamplerPath (obj->getProperty ("utauResamplerPath").toString());
    if (auto* utau = obj->getProperty ("UTAU").getDynamicObject())
    {
        if (const auto* list = utau->getProperty ("resamplers").getArray())
            for (const auto& entry : *list)
                if (entry.isString() && entry.toString().isNotEmpty())
                    utauResamplers.addIfNotAlreadyThere (entry.toString());
        if (utau->hasProperty ("resamplerPath"))
            setUtauResamplerPath (utau->getProperty ("resamplerPath").toString());
    }

    theme.filePath = obj->getProperty ("themeFile").toString();
    theme.name = obj->getProperty ("themeName").toString();
    theme.hueBase = readFloat ("themeHueBase", theme.hueBase, 0.0f, maxThemeHue);
    theme.hueAccent = readFloat ("themeHueAccent", theme.hueAccent, 0.0f, maxThemeHue);
    theme.saturation = readFloat ("themeSaturation", theme.saturation, 0.0f, maxThemeLevel);
    theme.brightness = readFloat ("themeBrightness", theme.brightness, 0.0f, maxThemeLevel);
    theme.contrast = readFloat ("themeContrast", theme.contrast, 0.0f, maxThemeLevel);
    theme.isSet = static_cast<bool> (obj->getProperty ("themeSet"));

    if (auto* migration = obj->getProperty ("SampleCatalogMigration").getDynamicObject())
    {
        const auto v = migration->getProperty ("migrated");
        sampleLibraryMigrated = (v.isBool() || v.isInt() || v.isInt64()) && static_cast<bool> (v);
    }

    if (auto* di = obj->getProperty ("DefaultInstrument").getDynamicObject())
    {
        auto readInt = [di] (const char* key, int fallback) {
            const auto v = di->getProperty (key);
            if (! (v.isInt() || v.isInt64() || v.isDouble()))
                return fallback;
            // A hand-edited huge or negative number must not wrap into some
            // other index.
            const auto d = static_cast<double> (v);
            return (d >= 0.0 && d <= 2147483647.0) ? static_cast<int> (d) : fallback;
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

    if (auto* hosting = obj->getProperty ("PluginHosting").getDynamicObject())
    {
        const auto v = hosting->getProperty ("mode");
        if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
            pluginHostingMode = static_cast<int> (juce::jlimit (-2147483648.0, 2147483647.0, static_cast<double> (v)));
    }
    auto readFlag = [obj] (const char* key, bool fallback) {
        const auto v = obj->getProperty (key);
        return (v.isBool() || v.isInt() || v.isInt64()) ? static_cast<bool> (v) : fallback;
    };
    hostedPluginWindowsAlwaysOnTop = readFlag ("hostedPluginWindowsAlwaysOnTop", hostedPluginWindowsAlwaysOnTop);
    useGenericHostedPluginEditors = readFlag ("useGenericHostedPluginEditors", useGenericHostedPluginEditors);
}

void UserPreferences::setUtauResamplerPath (const juce::String& path)
{
    utauResamplerPath = path;
    if (path.isNotEmpty())
        utauResamplers.addIfNotAlreadyThere (path);
}

bool UserPreferences::isUtauResamplerAllowed (const juce::String& path) const
{
    return path.isNotEmpty() && (path == utauResamplerPath || utauResamplers.contains (path));
}

bool UserPreferences::save() const
{
    auto* obj = new juce::DynamicObject();
    juce::var root (obj);
    obj->setProperty ("interfaceScale", interfaceScale);
    obj->setProperty ("language", languageCode);
    auto* utau = new juce::DynamicObject();
    obj->setProperty ("UTAU", juce::var (utau));
    if (utauResamplerPath.isNotEmpty())
        utau->setProperty ("resamplerPath", utauResamplerPath);
    juce::Array<juce::var> resamplers;
    for (const auto& r : utauResamplers)
        resamplers.add (r);
    utau->setProperty ("resamplers", resamplers);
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

    auto* hosting = new juce::DynamicObject();
    obj->setProperty ("PluginHosting", juce::var (hosting));
    hosting->setProperty ("mode", pluginHostingMode);
    obj->setProperty ("hostedPluginWindowsAlwaysOnTop", hostedPluginWindowsAlwaysOnTop);
    obj->setProperty ("useGenericHostedPluginEditors", useGenericHostedPluginEditors);
    auto* migration = new juce::DynamicObject();
    obj->setProperty ("SampleCatalogMigration", juce::var (migration));
    migration->setProperty ("migrated", sampleLibraryMigrated);

    const auto file = ZibroPaths::getUserPreferencesFile();
    file.getParentDirectory().createDirectory();
    // A full disk or a failed write must leave the previous file whole.
    juce::String error;
    if (zibro::safeio::writeTextAtomically (file, juce::JSON::toString (root), &error))
        return true;
    appendDebugLog ("[Preferences] could not save " + file.getFullPathName() + ": " + error);
    return false;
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
