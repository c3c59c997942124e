#pragma once

// The tuning preset store: the 25 factory presets (stored as complete preset
// documents), the user preset files (".zibro-tuning" XML) in the per-user
// Tunings folder, and the older factory names that projects and settings may
// still carry. It only reads presets, writes the browser's saves, and
// remembers the name of the last one loaded; applying a preset to the
// processor is its callers' work.
//
// Preset names are stored in projects ("tuningPresetName") and matched
// exactly, so the factory names live in one table (TuningPresetManager.cpp)
// from which the list, the stored documents and the older-name map are made.
// Threads: message thread.

#include "model/IntervalSets.h"

#include <juce_core/juce_core.h>

#include <vector>

class TuningPresetManager
{
public:
    struct TuningData
    {
        std::vector<Sonvale::IntervalRatio> intervals, subIntervals; // empty intervals: nothing loaded
    };

    static constexpr int numFactoryPresets = 25;
    static constexpr const char* fileExtension = ".zibro-tuning";

    juce::String currentName { "5-limit JI (chromatic)" };

    // The factory names in list order (the browser's ids 1 to 25, the toolbar's order).
    static const juce::StringArray& getFactoryNames();
    // An older factory name mapped to its current one; any other name unchanged.
    static juce::String getCanonicalFactoryName (const juce::String& name);
    // The stored document of a factory preset (name canonicalised first), or empty.
    static juce::String getFactoryTuningXml (const juce::String& name);

    // The folder, created when it is not a directory.
    static juce::File getPresetFolder();
    // Ten characters that file systems refuse become underscores; then the extension.
    static juce::String presetFileNameFor (const juce::String& name);
    // The document a user preset is written as (sub-intervals only when there are any).
    static juce::String buildPresetXml (const juce::String& name,
                                        const std::vector<Sonvale::IntervalRatio>& intervals,
                                        const std::vector<Sonvale::IntervalRatio>& subIntervals);

    // The ".zibro-tuning" files directly in the folder, sorted by full path in character-code order.
    juce::Array<juce::File> getUserPresets() const;

    // Unreadable or malformed files give an empty result and leave currentName alone.
    TuningData load (const juce::File& file);
    // Unknown names give an empty result; otherwise currentName becomes the canonical name.
    TuningData loadFactory (const juce::String& name);

    // Writes (replacing any earlier file of that name) and, only when the
    // write succeeded, sets currentName to the name as given.
    bool saveUserPreset (const juce::String& name,
                         const std::vector<Sonvale::IntervalRatio>& intervals,
                         const std::vector<Sonvale::IntervalRatio>& subIntervals);
};
