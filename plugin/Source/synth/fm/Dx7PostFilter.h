#pragma once

// The FM engine's post filter: the virtual-analog filter section with its
// first filter only (routing Single), run over the FM manager's output when
// the track's FM filter is on. The manager itself never filters; the owner
// (the processor, one per track) keeps this beside the manager.
//
// Threads: the owner's; setSampleRate while preparing, the rest on the audio
// thread (setSettings computes coefficients, allocates nothing).

#include "synth/va/VAFilters.h"

class Dx7PostFilter
{
public:
    struct Settings
    {
        int model = 0;          // 0 state-variable, 1 ladder, 2 Sallen-Key
        int mode = 0;           // 0 low-pass, 1 high-pass, 2 band-pass, 3 notch
        double cutoff = 1000.0; // Hz
        double resonance = 0.0; // 0..1
        double drive = 0.0;     // 0..1
    };

    // The section record for the settings: model 0..2, mode 0..3, cutoff
    // 20..20000 Hz, resonance and drive 0..1, filter 1 only, routing Single.
    static VA::FilterParams makeParams (const Settings& settings) noexcept;

    void setSampleRate (double sampleRate) noexcept { section.setSampleRate (sampleRate); }
    void setSettings (const Settings& settings) noexcept { section.setParams (makeParams (settings)); }
    void reset() noexcept { section.reset(); }
    // In place over one channel.
    void process (float* samples, int numSamples) noexcept { section.processBlock (samples, numSamples); }
    // process on each channel with its own filter, the two side by side;
    // every sample as the two process calls give.
    static void processPair (Dx7PostFilter& left, Dx7PostFilter& right, float* leftSamples, float* rightSamples, int numSamples) noexcept;

    VA::FilterSection& getSection() noexcept { return section; }

private:
    VA::FilterSection section;
};
