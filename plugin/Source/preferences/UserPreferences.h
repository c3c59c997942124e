#pragma once

// The per-user preferences record: what the program remembers for the user
// across projects (default instrument, favourites, own chords, interface
// scale, theme and language, graphics switches, plug-in hosting, crash
// reporting, browser bounds, recent projects, one-time migrations, guided
// tours, the last folders of the file dialogs). Kept as the XML document
// user_preferences.xml (ZibroPaths::getUserPreferencesFile), root
// "UserPreferences".
//
// Every setter changes its member and writes the whole document at once:
// there is no dirty flag and no save at shutdown, so the file is always the
// state after the last change. The file is the user's to edit by hand and is
// read as untrusted text (size, UTF-8 and nesting checked; every value held to
// its range).
//
// Threads: message thread only, no lock. Lifecycle: one per processor,
// constructed with the defaults and loaded once in the processor's
// constructor; never reloaded. Each instance rewrites the whole file: the
// last save wins.

#include "chords/ChordTemplates.h"

#include <juce_core/juce_core.h>

#include <set>
#include <vector>

class UserPreferences
{
public:
    // Ranges values read from the file are held to.
    static constexpr float minInterfaceScale = 0.75f;
    static constexpr float maxInterfaceScale = 3.0f;
    static constexpr float maxThemeHue = 360.0f;   // degrees
    static constexpr float maxThemeLevel = 2.0f;   // saturation, brightness, contrast
    static constexpr int maxRecentProjects = 10;
    static constexpr int minUndoMemoryLimitMB = 16;
    static constexpr int maxUndoMemoryLimitMB = 65536;
    static constexpr int defaultUndoMemoryLimitMB = 256;
    // The address space each plug-in worker may use, in MiB: a plug-in that
    // allocates without bound fails there instead of taking the machine down.
    static constexpr int minPluginWorkerMemoryMB = 256;
    static constexpr int maxPluginWorkerMemoryMB = 1 << 20;
    static constexpr int defaultPluginWorkerMemoryMB = 4096;
    // How long a request to a plug-in worker (a state transfer, the editor)
    // waits for its reply, in milliseconds.
    static constexpr int minPluginWorkerRequestTimeoutMs = 100;
    static constexpr int maxPluginWorkerRequestTimeoutMs = 600000;
    static constexpr int defaultPluginWorkerRequestTimeoutMs = 5000;
    // How long a plug-in worker may take to load its plug-in and report
    // ready, in seconds, before its slot shows it did not start in time.
    static constexpr int minPluginWorkerStartTimeoutSeconds = 1;
    static constexpr int maxPluginWorkerStartTimeoutSeconds = 600;
    static constexpr int defaultPluginWorkerStartTimeoutSeconds = 15;
    // The largest plug-in state, in MiB, that the program and its workers
    // take from each other; a larger one is refused before anything is
    // allocated for it. The top is what a plug-in's state size can hold.
    static constexpr int minPluginWorkerMaxStateMB = 1;
    static constexpr int maxPluginWorkerMaxStateMB = 2047;
    static constexpr int defaultPluginWorkerMaxStateMB = 256;

    // The instrument every new track starts with. Unset: tracks keep their own
    // defaults. useExternal: tracks play through the MIDI output instead of a
    // built-in engine; otherwise the remaining fields name the engine.
    struct DefaultInstrument
    {
        bool isSet = false;
        bool useExternal = true;
        juce::String soundfontName;
        int presetIndex = 0;
        // A Sonvale::SynthType value, handed back as stored: the track side
        // refuses kinds it does not know.
        int synthType = 0;
        int dx7PatchIndex = 0;
    };

    // A favourite SoundFont preset; ordered by name (case-sensitive), then preset.
    struct FavoriteKey
    {
        juce::String soundfontName;
        int presetIndex = 0;
        bool operator< (const FavoriteKey& other) const;
        bool operator== (const FavoriteKey& other) const;
    };

    // A chord the user saved: a trimmed, non-empty name and at least one voice.
    struct CustomChord
    {
        juce::String name;
        std::vector<Sonvale::chords::ChordVoice> voices;
    };

    struct ThemePreference
    {
        juce::String filePath;
        juce::String name { "Default" };
        float hueBase = 252.0f;
        float hueAccent = 252.0f;
        float saturation = 1.0f;
        float brightness = 1.0f;
        float contrast = 1.0f;
        bool isSet = false;
    };

    struct BrowserBounds
    {
        int x = -1;
        int y = -1;
        int width = 0;
        int height = 0;
        bool isSet() const noexcept { return width > 0 && height > 0; }
    };

    // Last folders of the file dialogs; an empty File means none remembered.
    // tuningsLastDir has no accessor: it is only carried through the file.
    struct DialogDefaults
    {
        juce::File projectsLastDir;
        juce::File midiLastDir;
        juce::File audioImportLastDir;
        juce::File rendersLastDir;
        juce::File tuningsLastDir;
    };

    // Where hosted plug-ins loaded from now on run. Stored as its integer; a
    // value from the file is taken as it is.
    enum class PluginHostingMode : int
    {
        inProcess = 0,       // "In Zibro"
        separateProcess = 1, // "Separate process (crash protection)": a crashing plug-in cannot take the program down
    };
    static constexpr PluginHostingMode pluginHostingInProcess = PluginHostingMode::inProcess;
    static constexpr PluginHostingMode pluginHostingSandboxed = PluginHostingMode::separateProcess;

    // ---- Persistence

    // Reads the document into the record. A missing, oversized, malformed or
    // foreign document keeps the record as it is. A file in the older JSON
    // form is read once and rewritten as the XML document.
    void load();
    // Writes the whole document atomically; false (the previous file kept
    // whole) when it could not be written.
    bool save() const;
    static juce::File getPrefsFile();

    // ---- Default instrument
    const DefaultInstrument& getDefaultInstrument() const noexcept { return defaultInstrument; }
    void setDefaultInstrument (const DefaultInstrument& instrument);
    // A built-in instrument: useExternal false, isSet true.
    void setDefaultInstrument (const juce::String& soundfontName, int presetIndex, int synthType, int dx7PatchIndex);
    void setDefaultToExternal();

    // ---- Favourites
    const std::set<FavoriteKey>& getFavorites() const noexcept { return favorites; }
    bool isFavorite (const juce::String& soundfontName, int presetIndex) const;
    bool hasFavorites() const noexcept { return ! favorites.empty(); }
    void toggleFavorite (const juce::String& soundfontName, int presetIndex);

    const std::set<juce::String>& getEffectFavorites() const noexcept { return effectFavorites; }
    bool isEffectFavorite (const juce::String& name) const;
    void toggleEffectFavorite (const juce::String& name);

    // ---- Custom chords, in saving order
    const std::vector<CustomChord>& getCustomChords() const noexcept { return customChords; }
    bool hasCustomChords() const noexcept { return ! customChords.empty(); }
    // Trims the name; a blank name does nothing. A chord of exactly that name
    // is replaced, otherwise the chord is appended.
    void addCustomChord (const juce::String& name, const std::vector<Sonvale::chords::ChordVoice>& voices);

    // ---- Interface
    float getInterfaceScale() const noexcept { return interfaceScale; }
    // Stored unchanged: the processor clamps before it calls this.
    void setInterfaceScale (float scale);

    const ThemePreference& getThemePreference() const noexcept { return theme; }
    // Empty name: "Default"; hues held to 0..360, the factors to 0..2; isSet.
    void setThemePreference (const juce::String& filePath, const juce::String& name, float hueBase, float hueAccent,
                             float saturation, float brightness, float contrast);

    // A language code, or "auto" for the system language.
    juce::String getLanguageCode() const { return languageCode; }
    void setLanguage (const juce::String& code);

    // ---- UTAU
    // The external UTAU resampler program for voicebank tracks without one of
    // their own. Stored as "resamplerPath" of the "UTAU" element.
    juce::String getUtauResamplerPath() const { return utauResamplerPath; }
    // Also remembers a non-empty path among the resamplers the user chose.
    // Returns whether the document was written.
    bool setUtauResamplerPath (const juce::String& path);
    // Every resampler program the user has chosen here ("Resampler" children
    // of "UTAU"). A project may name a resampler per track; only these are
    // run, so opening a project never starts a program the user did not pick.
    const juce::StringArray& getUtauResamplers() const noexcept { return utauResamplers; }
    bool isUtauResamplerAllowed (const juce::String& path) const;

    // ---- Graphics switches. The note glow has no setter: it changes only
    // through the file or the factory reset.
    bool getNoteGlowEnabled() const noexcept { return noteGlowEnabled; }
    bool getLinkGlowEnabled() const noexcept { return linkGlowEnabled; }
    void setLinkGlowEnabled (bool on);
    bool getGlassmorphismEnabled() const noexcept { return glassmorphismEnabled; }
    void setGlassmorphismEnabled (bool on);
    bool getAdvancedLinkMode() const noexcept { return advancedLinkMode; }
    void setAdvancedLinkMode (bool on);
    bool getFullQualityBendsEnabled() const noexcept { return fullQualityBendsEnabled; }
    void setFullQualityBendsEnabled (bool on);
    bool getTrackMetersEnabled() const noexcept { return trackMetersEnabled; }
    void setTrackMetersEnabled (bool on);

    // ---- Hosted plug-ins
    // Editor windows kept above the program's windows, and shown as the
    // generic parameter editor instead of the plug-in's own.
    bool getHostedPluginWindowsAlwaysOnTop() const noexcept { return hostedPluginWindowsAlwaysOnTop; }
    void setHostedPluginWindowsAlwaysOnTop (bool on);
    bool getUseGenericHostedPluginEditors() const noexcept { return useGenericHostedPluginEditors; }
    void setUseGenericHostedPluginEditors (bool on);
    PluginHostingMode getPluginHostingMode() const noexcept { return pluginHostingMode; }
    void setPluginHostingMode (PluginHostingMode mode);
    // Held to minPluginWorkerMemoryMB..maxPluginWorkerMemoryMB; read by
    // workers started from then on.
    int getPluginWorkerMemoryMB() const noexcept { return pluginWorkerMemoryMB; }
    void setPluginWorkerMemoryMB (int megabytes);
    // Held to min..maxPluginWorkerRequestTimeoutMs; read by workers started from then on.
    int getPluginWorkerRequestTimeoutMs() const noexcept { return pluginWorkerRequestTimeoutMs; }
    void setPluginWorkerRequestTimeoutMs (int milliseconds);
    // Held to minPluginWorkerStartTimeoutSeconds..maxPluginWorkerStartTimeoutSeconds;
    // read by workers started from then on.
    int getPluginWorkerStartTimeoutSeconds() const noexcept { return pluginWorkerStartTimeoutSeconds; }
    void setPluginWorkerStartTimeoutSeconds (int seconds);
    // Held to min..maxPluginWorkerMaxStateMB; read by workers started from then on.
    int getPluginWorkerMaxStateMB() const noexcept { return pluginWorkerMaxStateMB; }
    void setPluginWorkerMaxStateMB (int megabytes);

    bool getCrashReportingEnabled() const noexcept { return crashReportingEnabled; }
    void setCrashReportingEnabled (bool on);

    // The most memory the undo history keeps, in MiB; past it the oldest steps go.
    int getUndoMemoryLimitMB() const noexcept { return undoMemoryLimitMB; }
    void setUndoMemoryLimitMB (int megabytes);

    // ---- Browser bounds (read directly)
    BrowserBounds instrumentBrowserBounds;
    BrowserBounds effectBrowserBounds;
    void setInstrumentBrowserBounds (int x, int y, int width, int height);
    void setEffectBrowserBounds (int x, int y, int width, int height);

    // ---- Recent projects, most recent first, at most maxRecentProjects
    const juce::Array<juce::File>& getRecentProjects() const noexcept { return recentProjects; }
    // A file that does not exist does nothing (no save); otherwise it moves
    // to the front without duplicates and the oldest beyond the limit drop.
    void touchRecentProject (const juce::File& file);

    // ---- One-time steps
    // Set once the samples folder has been indexed into the sample catalogue
    // for the first time; stored as "migrated" of "SampleCatalogMigration".
    bool isSampleLibraryMigrated() const noexcept { return sampleLibraryMigrated; }
    void setSampleLibraryMigrated (bool migrated);
    bool getProjectMigrationScanComplete() const noexcept { return projectMigrationScanComplete; }
    void setProjectMigrationScanComplete (bool complete);

    // SFZ instrument folders the user chose not to move into the Soundfonts folder.
    const std::set<juce::String>& getDeclinedSfzMoves() const noexcept { return declinedSfzMoves; }
    void addDeclinedSfzMove (const juce::String& name);

    // ---- Guided tours
    bool getWelcomeTutorialAutoShown() const noexcept { return welcomeTutorialAutoShown; }
    void setWelcomeTutorialAutoShown (bool shown);
    const std::set<juce::String>& getCompletedTutorials() const noexcept { return completedTutorials; }
    bool isTutorialCompleted (const juce::String& id) const;
    // An empty id does nothing; writes only when the id is new.
    void markTutorialCompleted (const juce::String& id);

    // ---- Dialog folders
    juce::File getDialogProjectsLastDir() const { return dialogDefaults.projectsLastDir; }
    juce::File getDialogMidiLastDir() const { return dialogDefaults.midiLastDir; }
    juce::File getDialogAudioImportLastDir() const { return dialogDefaults.audioImportLastDir; }
    juce::File getDialogRendersLastDir() const { return dialogDefaults.rendersLastDir; }
    void setDialogProjectsLastDir (const juce::File& folder);
    void setDialogMidiLastDir (const juce::File& folder);
    void setDialogAudioImportLastDir (const juce::File& folder);
    void setDialogRendersLastDir (const juce::File& folder);

    // <data>/Projects, <data>/MIDI, <data>/Audio, <data>/Exports (each ensured).
    static juce::File getDefaultProjectsDirectory();
    static juce::File getDefaultMidiDirectory();
    static juce::File getDefaultAudioImportDirectory();
    static juce::File getDefaultRendersDirectory();
    // saved when it names an existing folder, else fallback.
    static juce::File getSavedOrDefaultDirectory (const juce::File& saved, const juce::File& fallback);
    // <home>/midi: where dialogs of older versions defaulted; remembered
    // folders equal to it are forgotten on load.
    static juce::File getLegacyMidiDefaultDirectory();
    static bool isSamePath (const juce::File& a, const juce::File& b);

    // Every member back to its default; the file is deleted and written anew
    // with the defaults.
    void resetToFactoryDefaults();

private:
    bool loadDocument (const juce::XmlElement& root);
    bool loadLegacyJson (const juce::DynamicObject& obj);
    std::unique_ptr<juce::XmlElement> createDocument() const;

    DefaultInstrument defaultInstrument;
    std::set<FavoriteKey> favorites;
    std::set<juce::String> effectFavorites;
    std::vector<CustomChord> customChords;
    float interfaceScale = 1.0f;
    ThemePreference theme;
    juce::String utauResamplerPath;
    juce::StringArray utauResamplers;
    juce::String languageCode { "auto" };
    bool noteGlowEnabled = true;
    bool linkGlowEnabled = true;
    bool glassmorphismEnabled = true;
    bool advancedLinkMode = true;
    bool fullQualityBendsEnabled = true;
    bool trackMetersEnabled = true;
    bool hostedPluginWindowsAlwaysOnTop = false;
    bool useGenericHostedPluginEditors = false;
    PluginHostingMode pluginHostingMode = PluginHostingMode::separateProcess;
    bool crashReportingEnabled = false;
    int undoMemoryLimitMB = defaultUndoMemoryLimitMB;
    int pluginWorkerMemoryMB = defaultPluginWorkerMemoryMB;
    int pluginWorkerRequestTimeoutMs = defaultPluginWorkerRequestTimeoutMs;
    int pluginWorkerStartTimeoutSeconds = defaultPluginWorkerStartTimeoutSeconds;
    int pluginWorkerMaxStateMB = defaultPluginWorkerMaxStateMB;
    juce::Array<juce::File> recentProjects;
    bool projectMigrationScanComplete = false;
    bool sampleLibraryMigrated = false;
    std::set<juce::String> declinedSfzMoves;
    bool welcomeTutorialAutoShown = false;
    std::set<juce::String> completedTutorials;
    DialogDefaults dialogDefaults;
};
