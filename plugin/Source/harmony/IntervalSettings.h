#pragma once

// What a new link may choose its ratio from: the interval-set options kept as
// host parameters, the two custom interval lists and the generated lists
// (lowest Tenney height, harmonic window) cached under their inputs. Five of
// the values are shared with the other instances of the process through the
// instance registry's setting broadcast.
//
// Threads: message thread for everything except the plain parameter getters,
// which read the tree's atomic raw values and may run on any thread. The
// interval-set getters regenerate their caches and must not run concurrently.
// Lifecycle: owned by the processor, lives as long as its parameter tree.

#include "model/IntervalSets.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>
#include <vector>

class SettingsListener;
namespace juce
{
class AudioProcessorValueTreeState;
}

namespace Sonvale::harmony
{
class IntervalSettings
{
public:
    // sender: this instance's listener, excluded from its own broadcasts.
    IntervalSettings (juce::AudioProcessorValueTreeState& parameters, SettingsListener* sender);

    int getMaxHarmonics() const;
    int getRatioSourceMode() const;
    float getLowestTenneyMinSpacingCents() const;
    float getHarmonicGraphTenneyCeiling() const;
    int getHarmonicWindowStart() const;
    int getHarmonicWindowDirection() const;
    bool getHarmonicWindowUtonal() const;
    bool getUseIntervalSnapping() const;
    bool getUseAutoSubIntervals() const;
    bool getNaturalIntervalsOnly() const;
    bool getUseCustomSubIntervals() const;
    int getEdoStepsPerOctave() const;
    bool is12TETEffective() const;

    void setMaxHarmonics (int value);
    void setRatioSourceMode (int mode);
    void setLowestTenneyMinSpacingCents (float cents);
    void setHarmonicGraphTenneyCeiling (float ceiling);
    void setHarmonicWindowStart (int start);
    void setHarmonicWindowDirection (int direction);
    void setHarmonicWindowUtonal (bool utonal);
    void setUseAutoSubIntervals (bool on);
    void setUseCustomSubIntervals (bool on);
    void setNaturalIntervalsOnly (bool on);
    void set12TETOnly (bool on);
    void setEdoStepsPerOctave (int steps);

    // Ignored for a non-positive term or a value within 1e-6 of an entry.
    void addCustomInterval (int numerator, int denominator);
    void removeCustomInterval (int index);
    void addCustomSubInterval (int numerator, int denominator);
    void removeCustomSubInterval (int index);
    const std::vector<IntervalRatio>& getCustomIntervals() const noexcept { return customIntervals; }
    const std::vector<IntervalRatio>& getCustomSubIntervals() const noexcept { return customSubIntervals; }
    // Restores a saved list as it was saved (it starts empty).
    void setCustomIntervals (std::vector<IntervalRatio> list) { customIntervals = std::move (list); }
    void setCustomSubIntervals (std::vector<IntervalRatio> list) { customSubIntervals = std::move (list); }

    // References stay valid until the next call that regenerates that list or
    // changes the custom list.
    const std::vector<IntervalRatio>& getActiveIntervals() const;
    const std::vector<IntervalRatio>& getLowestTenneyIntervals() const;
    const std::vector<IntervalRatio>& getHarmonicWindowIntervals() const;

    static const std::vector<IntervalRatio>& defaultJIIntervals();

    // Working copy used by harmonic-series searches; the parameter listener
    // also writes it (rounded, clamped to 1..128), from whatever thread the
    // host changes the parameter on, hence atomic.
    std::atomic<int> maxHarmonics { 27 };
    // True only while a setting received from another instance is applied.
    bool applyingRemoteSetting = false;

private:
    juce::AudioProcessorValueTreeState& parameters;
    SettingsListener* sender;
    std::vector<IntervalRatio> customIntervals;
    std::vector<IntervalRatio> customSubIntervals;

    mutable int tenneyCount = 0;
    mutable float tenneySpacing = -1.0f;
    mutable std::vector<IntervalRatio> tenneyList;
    mutable int windowCount = 0, windowStart = 0, windowDirection = -1;
    mutable std::vector<IntervalRatio> windowList;

    std::optional<float> raw (const char* id) const;
    bool isOn (const char* id, bool fallback) const;
    void write (const char* id, float value);
    void broadcast (const char* key, const juce::var& value);
    int clampedHarmonicCount() const;
};
} // namespace Sonvale::harmony
