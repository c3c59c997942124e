/*
 * Clamps filter settings into the section's parameter record and filters two channels in place.
 * processPair() copies both channels run by run into double buffers on the stack, has the sections
 * process them as a group, and writes the results back as floats.
 */
#include "synth/fm/Dx7PostFilter.h"

#include <algorithm>
#include <cmath>

VA::FilterParams Dx7PostFilter::makeParams (const Settings& s) noexcept
{
    // std::clamp lets NaN through, so non-finite values are replaced first; an infinite cutoff
    // therefore becomes 1000 Hz, not 20000.
    auto finiteOr = [] (double v, double fallback) { return std::isfinite (v) ? v : fallback; };
    VA::FilterParams p;
    p.filterType1 = std::clamp (s.model, 0, 2);
    p.filterMode1 = static_cast<VA::FilterMode> (std::clamp (s.mode, 0, 3));
    p.cutoff1 = std::clamp (finiteOr (s.cutoff, 1000.0), 20.0, 20000.0);
    p.resonance1 = std::clamp (finiteOr (s.resonance, 0.0), 0.0, 1.0);
    p.drive1 = std::clamp (finiteOr (s.drive, 0.0), 0.0, 1.0);
    p.filterRouting = static_cast<std::int32_t> (VA::FilterRouting::Single);
    return p;
}

void Dx7PostFilter::processPair (Dx7PostFilter& left, Dx7PostFilter& right, float* leftSamples, float* rightSamples, int numSamples) noexcept
{
    // The grouped path needs both buffers and an active first filter on each side; otherwise each
    // channel takes its own process call.
    if (leftSamples == nullptr || rightSamples == nullptr || numSamples <= 0 || left.section.getActiveFilter (0) == nullptr
        || right.section.getActiveFilter (0) == nullptr)
    {
        left.process (leftSamples, numSamples);
        right.process (rightSamples, numSamples);
        return;
    }
    // The section's double block form is its per-sample form over the run;
    // the float form flushes tiny states once at the end, as here.
    constexpr int kRun = 256;
    double l[kRun], r[kRun];
    VA::FilterSection* sections[2] = { &left.section, &right.section };
    double* runs[2] = { l, r };
    for (int at = 0; at < numSamples; at += kRun)
    {
        // The last run may be short: 600 samples go as 256, 256 and 88.
        const int n = std::min (kRun, numSamples - at);
        std::copy (leftSamples + at, leftSamples + at + n, l);
        std::copy (rightSamples + at, rightSamples + at + n, r);
        VA::FilterSection::processGroup (sections, runs, 2, n);
        for (int i = 0; i < n; ++i)
        {
            leftSamples[at + i] = static_cast<float> (l[i]);
            rightSamples[at + i] = static_cast<float> (r[i]);
        }
    }
    left.section.flushDenormals();
    right.section.flushDenormals();
}
