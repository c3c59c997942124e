// The About tab: the title, version and build, the window backend the
// program runs on, the libraries this build is made with and their
// licences, the "Website" button and the update panel. Message thread.

#include "settings/SettingsMenuComponent.h"

#include "preferences/ExternalProgram.h"
#include "preferences/ServerAddresses.h"
#include "preferences/ZibroVersion.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <cstdlib>

#ifndef ZIBRO_SOURCE_REVISION
// versionLine knows this fallback and leaves it out of the line.
#define ZIBRO_SOURCE_REVISION "unknown"
#endif

namespace
{
// Offsets in the same content space paintAboutTab draws in. The library rows there start at 108
// and take 9 * 14 + 26 = 152 pixels, ending at 260, above the panel at 366. The button covers 62
// to 82, above the section header at 88.
constexpr int updatePanelTop = 366, websiteTop = 62;

// An unset variable and an empty one look the same to the caller.
juce::String environmentValue (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}
} // namespace

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. paintAboutTab draws one row per entry: a new entry adds 14 pixels, or 26 with a note, and
// must still end above updatePanelTop.
const std::vector<SettingsMenuComponent::LibraryCredit>& SettingsMenuComponent::libraryCredits()
{
    // What the program links, with the licences Debian's packages give for them.
    static const std::vector<LibraryCredit> credits = {
        { "JUCE 7.0.5", "GPL-3 / ISC (core modules)", "Debian's juce-modules-source" },
        { "Rubber Band", "GPL-2+", "" },
        { "libFLAC", "GPL-2+ or LGPL-2.1+", "" },
        { "libvorbis", "BSD-3-Clause", "" },
        { "libogg", "BSD-3-Clause", "" },
        { "zlib", "Zlib", "" },
        { "OpenSSL", "Apache-2.0", "" },
        { "FreeType", "FTL", "" },
        { "ALSA library", "LGPL-2.1+", "" },
        { "Xlib", "MIT", "" },
    };
    return credits;
}

// The first source that names a backend decides: arguments in their given order, then the two
// override variables, then what the session reports. Arguments must match exactly, while the
// override values are trimmed and compared without regard to case.
juce::String SettingsMenuComponent::windowBackendText (const juce::StringArray& arguments,
                                                       const std::function<juce::String (const char*)>& environment)
{
    for (const auto& argument : arguments)
    {
        if (argument == "--wayland" || argument == "--backend=wayland")
            return "Wayland (--wayland)";
        if (argument == "--x11" || argument == "--backend=x11")
            return "X11 (--x11)";
    }
    // The second variable counts only when the first is empty. Any other text in the first, such
    // as "auto", hides the second and falls through to the session checks.
    auto chosen = environment ("ZIBRO_WINDOW_BACKEND");
    if (chosen.isEmpty())
        chosen = environment ("JUCE_LINUX_BACKEND");
    chosen = chosen.trim().toLowerCase();
    if (chosen == "wayland")
        return "Wayland (env override)";
    if (chosen == "x11")
        return "X11 (env override)";
    const auto session = environment ("XDG_SESSION_TYPE").toLowerCase();
    // Wayland is tested before X11 because a Wayland session commonly sets DISPLAY too, for
    // XWayland; the other order could report "X11" there.
    if (session == "wayland" || environment ("WAYLAND_DISPLAY").isNotEmpty())
        return "Wayland";
    if (session == "x11" || environment ("DISPLAY").isNotEmpty())
        return "X11";
    return "unknown";
}

// Version "1.2", build "B" and hash "abc" give "Version 1.2 | Build B | abc"; an empty or
// "unknown" hash ends the line after the build.
juce::String SettingsMenuComponent::versionLine (const juce::String& version, const juce::String& build,
                                                 const juce::String& hash)
{
    auto line = "Version " + version + " | Build " + build;
    if (hash.isNotEmpty() && hash != "unknown")
        line << " | " << hash;
    return line;
}

void SettingsMenuComponent::buildAboutTab()
{
    // addChildComponent adds without showing; both stay hidden until showAboutTab.
    addChildComponent (websiteButton);
    addChildComponent (updatePanel);
    syncAboutTab();
}

// Can run again at any time: it sets the text, style, enabled state and click handler anew and
// adds no component.
void SettingsMenuComponent::syncAboutTab()
{
    websiteButton.setButtonText (TRANS ("Website"));
    styleActionButton (websiteButton);
    // The address is a setting of its own; without one the button is off.
    websiteButton.setEnabled (zibro::isSafeWebAddress (zibro::ServerAddresses::get().website));
    websiteButton.onClick = [] {
        // The address is read and checked again at the click, since the setting may have changed
        // after the button was enabled.
        const auto page = zibro::ServerAddresses::get().website;
        if (zibro::isSafeWebAddress (page))
            zibro::spawnDetached ({ "xdg-open", page });
    };
}

void SettingsMenuComponent::showAboutTab()
{
    // Brings the button in line with an address changed since the last sync.
    websiteButton.setEnabled (zibro::isSafeWebAddress (zibro::ServerAddresses::get().website));
    websiteButton.setVisible (true);
    updatePanel.setVisible (true);
}

void SettingsMenuComponent::layoutAboutTab()
{
    const int c = getWidth() - 96;
    // Below the backend line (content y 42 to 56), so both stay readable.
    websiteButton.setBounds (contentX, websiteTop, 100, 20);
    updatePanel.setBounds (contentX, updatePanelTop, c, 58);
}

void SettingsMenuComponent::paintAboutTab (juce::Graphics& g, int top) const
{
    const int w = getWidth();
    const auto left = juce::Justification::centredLeft;
    g.setColour (ColorPalette::textBrightest);
    g.setFont (ui::font (13.0f, true));
    g.drawText ("Zibro - Veltaro MIDI Editor", 8, top, w - 96, 14, left, true);
    g.setColour (ColorPalette::textSecondary);
    g.setFont (ui::font (10.0f));
    // __DATE__ and __TIME__ give the moment this source file was compiled, so a build that reuses
    // its object file keeps the older stamp.
    g.drawText (versionLine (zibro::versionString, juce::String (__DATE__) + " " + __TIME__, ZIBRO_SOURCE_REVISION), 8,
                top + 14, w - 96, 14, left, true);
    const auto backend =
        windowBackendText (juce::JUCEApplicationBase::getCommandLineParameterArray(), environmentValue);
    g.drawText ("Window backend: " + backend, 8, top + 42, w - 96, 14, left, true);
    paintSectionHeader (g, "Third-Party Libraries", top + 88);
    int y = top + 108;
    for (const auto& credit : libraryCredits())
    {
        g.setFont (ui::font (10.0f));
        g.setColour (ColorPalette::textPrimary);
        g.drawText (credit.name, 8, y, 160, 14, left, true);
        g.setColour (ColorPalette::textMuted);
        // Starting at 170 with width w - 258, the column ends at w - 88, the same right edge as
        // the lines above (8 + w - 96) and the note below (18 + w - 106).
        g.drawText (credit.licence, 170, y, w - 258, 14, left, true);
        if (juce::String (credit.note).isNotEmpty())
        {
            g.setColour (ColorPalette::textDim);
            g.setFont (ui::font (9.0f));
            g.drawText (juce::String ("  ") + credit.note, 18, y + 14, w - 106, 12, left, true);
            // A row with a note is 14 pixels for the name and 12 for the note under it.
            y += 26;
        }
        else
            y += 14;
    }
}
