#include "synth/fm/Dx7PostFilter.h"

#include <algorithm>
#include <cmath>

VA::FilterParams Dx7PostFilter::makeParams (const Settings& s) noexcept
{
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
