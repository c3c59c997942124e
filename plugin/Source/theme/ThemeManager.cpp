/*
 * Keeps one set of theme parameters and carries it between JSON files, preferences and the
 * palette. Values coming from outside pass through clamped before they become current, and each
 * change ends in recomputePalette, which rebuilds the colours and then tells the listener.
 * Parameters and path are therefore both assigned before that call, so the listener sees a
 * matching pair. Reading and writing share the same key names, and the built-in themes are written
 * through the same JSON builder as saved ones.
 */
#include "theme/ThemeManager.h"

#include "log/DebugLog.h"
#include "safeio/AtomicFile.h"
#include "safeio/UntrustedFile.h"
#include "safeio/UntrustedText.h"
#include "theme/ColorPalette.h"
#include "userdata/ZibroPaths.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

ThemeParams ThemeManager::clamped (ThemeParams p)
{
    // Parameters come from theme files, preferences and stored projects, all
    // editable by hand: each is held to its range, and one that is no finite
    // number takes the default. The defaults are made once: the settings
    // sliders come through here on every movement, which must not allocate.
    static const ThemeParams defaults;
    // Hues are held at the ends and not wrapped: 400 becomes 360 and -20 becomes 0, while a NaN
    // saturation becomes 1. The finite test comes first because limiting a NaN would not give a
    // value in range.
    const auto hold = [] (float v, float fallback, float hi)
    { return std::isfinite (v) ? juce::jlimit (0.0f, hi, v) : fallback; };
    p.hueBase = hold (p.hueBase, defaults.hueBase, maxHue);
    p.hueAccent = hold (p.hueAccent, defaults.hueAccent, maxHue);
    p.saturation = hold (p.saturation, defaults.saturation, maxLevel);
    p.saturationAccent = hold (p.saturationAccent, defaults.saturationAccent, maxLevel);
    p.brightness = hold (p.brightness, defaults.brightness, maxLevel);
    p.contrast = hold (p.contrast, defaults.contrast, maxLevel);
    return p;
}

ThemeManager& ThemeManager::getInstance()
{
    static ThemeManager instance;
    return instance;
}

void ThemeManager::recomputePalette()
{
    // The palette is rebuilt before the callback, so a listener that repaints at once reads the
    // new colours. The callback is optional, and calling an empty std::function would throw.
    ++rebuilds;
    ColorPalette::recompute();
    if (onThemeChanged)
        onThemeChanged();
}

void ThemeManager::resetToDefaultTheme()
{
    currentPath.clear();
    current = getDefaultThemeParams();
    recomputePalette();
}

void ThemeManager::restoreThemePreference (const ThemeParams& params, const juce::String& filePath)
{
    // The path is tested for being absolute before a juce::File is made from it, as that class
    // expects absolute paths. The file is not read here: params apply even when the path is
    // dropped, for example after the theme file was deleted.
    currentPath = (filePath.isNotEmpty() && juce::File::isAbsolutePath (filePath) && juce::File (filePath).existsAsFile())
                      ? filePath
                      : juce::String();
    current = clamped (params);
    recomputePalette();
}

void ThemeManager::setCurrentParams (const ThemeParams& params)
{
    current = clamped (params);
    recomputePalette();
}

void ThemeManager::setCurrentParams (const ThemeParams& params, const juce::String& filePath)
{
    current = clamped (params);
    // Set before the palette is rebuilt, so that onThemeChanged already finds the new path.
    currentPath = filePath;
    recomputePalette();
}

// ---------------------------------------------------------------------------
// Theme files

namespace
{
// Plain pointers and numbers, so that the table below can be constexpr. The six values stand in
// the order themeJson expects.
struct BuiltInTheme
{
    const char* file;
    const char* name;
    const char* description;
    double hueBase, hueAccent, saturation, saturationAccent, brightness, contrast;
};

// shouldWriteTheme compares against the file names "Default.json" and "BlueViolet.json", so
// renaming either entry has to be done there too.
constexpr BuiltInTheme builtInThemes[] = {
    { "Default.json", "Default", "Classic blue-violet theme", 252, 252, 1, 1, 1, 1 },
    { "BlueViolet.json", "Blue Violet", "Vivid blue-violet, high sat", 252, 252, 1.5, 1, 1, 1.2 },
    { "CyanBlue.json", "Cyan Blue", "Website-matched cyan-blue", 205, 252, 1.5, 1, 1, 1 },
    { "Midnight.json", "Midnight", "Darker, less saturated", 252, 252, 0.6, 1, 0.8, 1 },
    { "Forest.json", "Forest", "Earthy green-teal theme", 180, 180, 1, 1, 1, 1 },
    { "Ember.json", "Ember", "Warm orange-red theme", 30, 30, 1, 1, 1, 1 },
    { "Amethyst.json", "Amethyst", "Rich purple theme", 285, 285, 1, 1, 1, 1 },
};

// Theme files are the user's to edit: read through the guarded reader. False
// unless the file holds a JSON object.
bool readThemeObject (const juce::File& file, juce::var& parsed)
{
    juce::MemoryBlock bytes;
    juce::String error;
    if (! zibro::safeio::readUntrustedFile (file, 1 << 20, bytes, error))
        return false;
    zibro::safeio::JsonLimits limits;
    limits.maxDepth = 32;
    if (zibro::safeio::parseUntrustedJson (std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize()),
                                           parsed, limits)
            .failed())
        return false;
    // A true result promises a non-null object; shouldWriteTheme uses the pointer without another
    // test.
    return parsed.getDynamicObject() != nullptr;
}

// Decides whether the built-in version goes over what is on disk. The values tested for are ones
// the table does not hold for that file, and themeJson always writes "hueAccent", so a file just
// written gives false on the next run and is not written again.
bool shouldWriteTheme (const juce::File& file, const BuiltInTheme& theme)
{
    if (! file.existsAsFile())
        return true;
    juce::var parsed;
    if (! readThemeObject (file, parsed))
        return false; // not ours to replace: someone's own file
    auto* obj = parsed.getDynamicObject();
    // A missing key reads as 0, which matches none of the values below.
    const double hueBase = obj->getProperty ("hueBase");
    const double saturation = obj->getProperty ("saturation");
    const juce::String fileName (theme.file);
    // A "Default.json" with hueBase 205 and saturation 1.5 is replaced by the table's 252 and 1.
    // The tolerances allow for rounded numbers in the file.
    if (fileName == "Default.json" && std::abs (hueBase - 205.0) <= 0.5 && std::abs (saturation - 1.5) <= 0.01)
        return true;
    if (fileName == "BlueViolet.json" && std::abs (saturation - 1.0) <= 0.01)
        return true;
    return ! obj->hasProperty ("hueAccent");
}

juce::String themeJson (const juce::String& name, const juce::String& author, const juce::String& description,
                        const double (&numbers)[6])
{
    // The numbers array has to follow this order; nothing but position ties a value to its key.
    static constexpr const char* numberKeys[] = { "hueBase", "hueAccent", "saturation", "saturationAccent",
                                                  "brightness", "contrast" };
    auto* obj = new juce::DynamicObject();
    // The var takes shared ownership of the new object, which is freed when root goes out of
    // scope.
    juce::var root (obj);
    obj->setProperty ("name", name);
    obj->setProperty ("author", author);
    obj->setProperty ("description", description);
    for (int i = 0; i < 6; ++i)
        obj->setProperty (numberKeys[i], numbers[i]);
    // Line ends are first reduced to "\n" and then widened, so a "\r\n" already present does not
    // turn into "\r\r\n".
    return juce::JSON::toString (root, false, 15).replace ("\r\n", "\n").replace ("\n", "\r\n");
}

juce::String themeJson (const BuiltInTheme& t)
{
    const double numbers[6] = { t.hueBase, t.hueAccent, t.saturation, t.saturationAccent, t.brightness, t.contrast };
    return themeJson (t.name, "Zibro", t.description, numbers);
}

// The shortest decimal that reads back as the same float, so a saved 0.6 is
// written as 0.6 and not as the float's exact binary value.
double shortestDecimal (float v)
{
    char text[32];
    // to_chars adds no terminator, so the end passed leaves one byte for the '\0' that strtod
    // needs. Widening 0.6f directly would give about 0.6000000238; going through the text "0.6"
    // gives the double nearest 0.6.
    const auto result = std::to_chars (text, text + sizeof (text) - 1, v);
    *result.ptr = '\0';
    return std::strtod (text, nullptr);
}

// Taken as it is; the manager's clamping holds it to its range afterwards.
float numberOr (const juce::var& object, const char* key, float fallback)
{
    if (! object.hasProperty (key))
        return fallback;
    const double v = object.getProperty (key, {});
    // NaN marks a value that is present but unusable, and clamped then swaps it for the default.
    if (! std::isfinite (v))
        return std::numeric_limits<float>::quiet_NaN();
    // Limited before the cast, since a double beyond float's range has no defined conversion.
    // 1e300 becomes 1e30 here and ends at the top of its range in clamped.
    return (float) juce::jlimit (-1.0e30, 1.0e30, v);
}

juce::String textOr (const juce::var& object, const char* key, const juce::String& fallback)
{
    // Only a missing key gives the fallback; a key holding empty text gives empty text.
    return object.hasProperty (key) ? object.getProperty (key, {}).toString() : fallback;
}
} // namespace

juce::File ThemeManager::getThemesDirectory() const
{
    return ZibroPaths::getThemesDirectory();
}

void ThemeManager::ensureThemesDirectory() const
{
    auto dir = getThemesDirectory();
    dir.createDirectory();
    for (const auto& theme : builtInThemes)
    {
        const auto file = dir.getChildFile (theme.file);
        if (shouldWriteTheme (file, theme))
        {
            juce::String error;
            // A failed write is logged and the loop goes on, so one locked file does not keep the
            // other themes from being installed.
            if (! zibro::safeio::writeTextAtomically (file, themeJson (theme), &error))
                appendDebugLog ("[Theme] " + error);
        }
    }
}

std::vector<ThemeInfo> ThemeManager::getAvailableThemes() const
{
    std::vector<ThemeInfo> themes;
    const auto dir = getThemesDirectory();
    if (! dir.isDirectory())
        return themes;
    for (const auto& entry : juce::RangedDirectoryIterator (dir, false, "*.json", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        juce::var parsed;
        // A broken file is left out of the list without stopping the scan.
        if (! readThemeObject (file, parsed))
            continue;
        themes.push_back ({ textOr (parsed, "name", file.getFileNameWithoutExtension()), file.getFullPathName(),
                            textOr (parsed, "author", {}), textOr (parsed, "description", {}) });
    }
    return themes;
}

void ThemeManager::loadTheme (const juce::String& filePath)
{
    juce::var parsed;
    const juce::File file = juce::File::isAbsolutePath (filePath) ? juce::File (filePath) : juce::File();
    if (file == juce::File() || ! readThemeObject (file, parsed))
    {
        // The setCurrentParams overload used here leaves the path alone, so it has to be cleared
        // first or the listener would see the old file beside the default colours.
        currentPath.clear();
        setCurrentParams (getDefaultThemeParams());
        return;
    }
    // Missing numbers come from the defaults and not from the theme in use, so a file looks the
    // same whatever was active before it.
    const ThemeParams defaults;
    ThemeParams p;
    p.name = textOr (parsed, "name", "Unnamed");
    p.author = textOr (parsed, "author", {});
    p.description = textOr (parsed, "description", {});
    p.hueBase = numberOr (parsed, "hueBase", defaults.hueBase);
    p.hueAccent = numberOr (parsed, "hueAccent", defaults.hueAccent);
    p.saturation = numberOr (parsed, "saturation", defaults.saturation);
    p.saturationAccent = numberOr (parsed, "saturationAccent", defaults.saturationAccent);
    p.brightness = numberOr (parsed, "brightness", defaults.brightness);
    p.contrast = numberOr (parsed, "contrast", defaults.contrast);
    currentPath = filePath;
    setCurrentParams (p);
}

bool ThemeManager::saveTheme (const juce::String& filePath) const
{
    if (! juce::File::isAbsolutePath (filePath))
        return false;
    // Converted so that the file shows short decimals; the order is that of the keys in themeJson.
    const double numbers[6] = { shortestDecimal (current.hueBase),    shortestDecimal (current.hueAccent),
                                shortestDecimal (current.saturation), shortestDecimal (current.saturationAccent),
                                shortestDecimal (current.brightness), shortestDecimal (current.contrast) };
    juce::String error;
    if (! zibro::safeio::writeTextAtomically (juce::File (filePath), themeJson (current.name, current.author,
                                                                               current.description, numbers),
                                              &error))
    {
        appendDebugLog ("[Theme] " + error);
        return false;
    }
    return true;
}
