// Preferences and theme files as a user or another program left them: the
// bytes are loaded as the preferences file (the XML document, or the JSON
// object of earlier versions, which load rewrites as the document) and read
// as a JSON theme; every value that comes out must be in range, and a
// rewritten document must load again to the same values.

#include "preferences/UserPreferences.h"
#include "safeio/UntrustedText.h"
#include "theme/ThemeManager.h"
#include "userdata/ZibroPaths.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}

bool inRange (float v, float lo, float hi) { return std::isfinite (v) && v >= lo && v <= hi; }

// A home of the fuzzer's own, so the real preferences are never touched.
const juce::File& preferencesFile()
{
    static const juce::File file = [] {
        const char* tmp = std::getenv ("TMPDIR");
        const auto home = juce::File (juce::String (tmp != nullptr ? tmp : "/tmp"))
                              .getChildFile ("zibro-settings-fuzz-" + juce::String (::getpid()));
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        for (const char* v : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
            ::unsetenv (v);
        const auto f = ZibroPaths::getUserPreferencesFile();
        f.getParentDirectory().createDirectory();
        return f;
    }();
    return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes (reinterpret_cast<const char*> (data), size);
    juce::var parsed;
    const auto result = zibro::safeio::parseUntrustedJson (bytes, parsed);
    check (result.wasOk() || parsed.isVoid());

    // As the preferences file.
    check (preferencesFile().replaceWithData (data, size));
    UserPreferences prefs;
    prefs.load();
    check (inRange (prefs.getInterfaceScale(), UserPreferences::minInterfaceScale, UserPreferences::maxInterfaceScale));
    const auto& t = prefs.getThemePreference();
    check (inRange (t.hueBase, 0.0f, UserPreferences::maxThemeHue) && inRange (t.hueAccent, 0.0f, UserPreferences::maxThemeHue));
    check (inRange (t.saturation, 0.0f, UserPreferences::maxThemeLevel)
           && inRange (t.brightness, 0.0f, UserPreferences::maxThemeLevel)
           && inRange (t.contrast, 0.0f, UserPreferences::maxThemeLevel));
    const auto& d = prefs.getDefaultInstrument();
    check (d.presetIndex >= 0 && d.dx7PatchIndex >= 0);
    check (prefs.getRecentProjects().size() <= UserPreferences::maxRecentProjects);
    for (const auto& chord : prefs.getCustomChords())
    {
        check (chord.name.isNotEmpty() && chord.name == chord.name.trim() && ! chord.voices.empty());
        for (const auto& v : chord.voices)
            check (v.numerator >= 1 && v.denominator >= 1);
    }

    // What the record holds comes back whole from its own document.
    check (prefs.save());
    const auto written = preferencesFile().loadFileAsString();
    UserPreferences again;
    again.load();
    check (again.save());
    check (preferencesFile().loadFileAsString() == written);

    // As a theme file: whatever numbers it holds are clamped on the way in.
    if (auto* obj = parsed.getDynamicObject())
    {
        ThemeParams p;
        const auto number = [obj] (const char* key, float fallback)
        {
            const auto v = obj->getProperty (key);
            return (v.isDouble() || v.isInt() || v.isInt64()) ? (float) (double) v : fallback;
        };
        p.hueBase = number ("hueBase", p.hueBase);
        p.hueAccent = number ("hueAccent", p.hueAccent);
        p.saturation = number ("saturation", p.saturation);
        p.saturationAccent = number ("saturationAccent", p.saturationAccent);
        p.brightness = number ("brightness", p.brightness);
        p.contrast = number ("contrast", p.contrast);
        const auto c = ThemeManager::clamped (p);
        for (float v : { c.hueBase, c.hueAccent })
            check (inRange (v, 0.0f, ThemeManager::maxHue));
        for (float v : { c.saturation, c.saturationAccent, c.brightness, c.contrast })
            check (inRange (v, 0.0f, ThemeManager::maxLevel));
    }
    return 0;
}
