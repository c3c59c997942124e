#pragma once

// The per-user preferences record: the fields the processor reads at start-up
// and writes back when the user changes the interface scale or the theme.
// Stored as a JSON object in ZibroPaths::getUserPreferencesFile().
//
// Threads: message thread only. Lifecycle: one per processor, loaded in the
// processor's constructor, saved on every change that asks for it.
// Only the fields the processor needs so far are held; the full preferences
// add to this record.

#include <juce_core/juce_core.h>

class UserPreferences
{
public:
    // Ranges values read from the file are held to.
    static constexpr float minInterfaceScale = 0.75f;
    static constexpr float maxInterfaceScale = 3.0f;
    static constexpr float maxThemeHue = 360.0f;   // degrees
    static constexpr float maxThemeLevel = 2.0f;   // saturation, brightness, contrast


    // Reads the preferences file; a missing or unreadable file keeps the defaults.
    void load();
    // Writes the preferences file atomically; false (the previous file kept
    // whole) when it could not be written.
    bool save() const;

    float getInterfaceScale() const noexcept { return interfaceScale; }
    void setInterfaceScale (float scale) noexcept { interfaceScale = scale; }

    juce::String getLanguageCode() const { return languageCode; }

    struct ThemePreference
    {
        juce::String filePath;
        juce::String name;
        float hueBase = 252.0f;
        float hueAccent = 252.0f;
        float saturation = 1.0f;
        float brightness = 1.0f;
        float contrast = 1.0f;
        bool isSet = false;
    };

    const ThemePreference& getThemePreference() const noexcept { return theme; }
    void setThemePreference (const juce::String& filePath, const juce::String& name, float hueBase, float hueAccent,
                             float saturation, float brightness, float contrast);

    // The external UTAU resampler program for voicebank tracks without one of
    // their own. Stored as "resamplerPath" of the "UTAU" object.
    juce::String getUtauResamplerPath() const { return utauResamplerPath; }
    // Also remembers a non-empty path among the resamplers the user chose.
    void setUtauResamplerPath (const juce::String& path);
    // Every resampler program the user has chosen here ("resamplers" of
    // "UTAU"). A project may name a resampler per track; only these are run,
    // so opening a project never starts a program the user did not pick.
    const juce::StringArray& getUtauResamplers() const noexcept { return utauResamplers; }
    bool isUtauResamplerAllowed (const juce::String& path) const;

    // The instrument every new track starts with. Unset: tracks keep their own
    // defaults. useExternal: tracks play through the MIDI output instead of a
    // built-in engine; otherwise the remaining fields name the engine.
    struct DefaultInstrument
    {
        bool isSet = false;
        bool useExternal = true;
        juce::String soundfontName;
        int presetIndex = 0;
        int synthType = 0; // a Sonvale::SynthType value, 0..6
        int dx7PatchIndex = 0;
    };

    const DefaultInstrument& getDefaultInstrument() const noexcept { return defaultInstrument; }
    void setDefaultInstrument (const DefaultInstrument& instrument) noexcept { defaultInstrument = instrument; }

    // Where hosted plug-ins loaded from now on run: 1 in the separate worker
    // process (a crashing plug-in cannot take the program down), 0 in process.
    // Stored as "mode" of the "PluginHosting" object.
    static constexpr int pluginHostingInProcess = 0;
    static constexpr int pluginHostingSandboxed = 1;
    int getPluginHostingMode() const noexcept { return pluginHostingMode; }
    void setPluginHostingMode (int mode) noexcept { pluginHostingMode = mode; }

    // Hosted plug-in editor windows: kept above the program's windows, and
    // shown as the generic parameter editor instead of the plug-in's own.
    bool getHostedPluginWindowsAlwaysOnTop() const noexcept { return hostedPluginWindowsAlwaysOnTop; }
    void setHostedPluginWindowsAlwaysOnTop (bool on) noexcept { hostedPluginWindowsAlwaysOnTop = on; }
    bool getUseGenericHostedPluginEditors() const noexcept { return useGenericHostedPluginEditors; }
    void setUseGenericHostedPluginEditors (bool on) noexcept { useGenericHostedPluginEditors = on; }

    // Set once the samples folder has been indexed into the sample catalogue
    // for the first time; stored as "migrated" of "SampleCatalogMigration".
    bool isSampleLibraryMigrated() const noexcept { return sampleLibraryMigrated; }
    void setSampleLibraryMigrated (bool migrated) noexcept { sampleLibraryMigrated = migrated; }

private:
    float interfaceScale = 1.0f;
    juce::String languageCode { "auto" };
    juce::String utauResamplerPath;
    juce::StringArray utauResamplers;
    ThemePreference theme;
    DefaultInstrument defaultInstrument;
    int pluginHostingMode = pluginHostingSandboxed;
    bool hostedPluginWindowsAlwaysOnTop = false;
    bool useGenericHostedPluginEditors = false;
    bool sampleLibraryMigrated = false;
};
