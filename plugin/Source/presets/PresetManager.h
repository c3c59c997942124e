#pragma once

// Presets: files that restore the whole project setup (parameters, tracks
// with their instruments and mix, harmony and view settings) in one step.
// The manager saves the session's state document as a ".zibro-preset" file
// in the user's "Presets" folder, lists, loads and deletes those files, and
// holds the one factory preset, "Default". It reads two kinds of document:
// the state document ("SonvaleState"), which is what it writes, and the
// older settings document ("ZibroPreset"), applied element by element
// through the session's setters. Preset files come from outside: they are
// read through the guarded readers and written with the atomic writer.
//
// Every operation answers by its result alone; a failure leaves the session
// and the current preset name as they were.
//
// Threads: message thread only. Lifecycle: the processor makes one on first
// use, over its own PresetSession, and keeps it for its life.

#include "presets/PresetSession.h"

#include <juce_core/juce_core.h>

class PresetManager
{
public:
    static constexpr const char* fileExtension = ".zibro-preset";
    static constexpr const char* factoryPresetName = "Default";
    // A preset file is refused beyond this size, before it is parsed.
    static constexpr std::int64_t maxPresetFileBytes = std::int64_t (256) << 20;

    explicit PresetManager (zibro::presets::PresetSession& session);

    // "~/.local/share/Zibro/Presets", created when missing.
    juce::File getPresetDirectory() const;
    // The file name a preset of that name is saved under: the ten characters
    // space / \ : * ? " < > | each become "_"; everything else stays.
    static juce::String presetFileNameFor (const juce::String& name);

    // Writes the state document with the name in its "presetName" (as given),
    // replacing a file of that name; the current name becomes name.
    bool savePreset (const juce::String& name);
    // A preset file of either kind; the current name becomes its
    // "presetName", or the file's name without extension when it has none.
    bool loadPreset (const juce::File& file);
    // A parsed document of either kind; the current name is not touched.
    bool applyPresetXml (const juce::XmlElement& xml);
    // A settings document (or a state document read as one): false for any
    // other root, else its known elements are applied in document order.
    bool applySettingsXml (const juce::XmlElement& xml);

    juce::StringArray getFactoryPresetNames() const;
    // The text of that factory preset; empty for any other name.
    juce::String getFactoryPresetXml (const juce::String& name) const;
    bool loadFactoryPreset (const juce::String& name);

    // The "*.zibro-preset" files of the preset folder (not its subfolders),
    // by full path in character order.
    juce::Array<juce::File> getUserPresets() const;
    // False when file is not an existing file, else the deletion's result.
    bool deletePreset (const juce::File& file);

    juce::String getCurrentPresetName() const { return currentPreset; }

private:
    zibro::presets::PresetSession& session;
    juce::String currentPreset { factoryPresetName };
};
