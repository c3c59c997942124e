/*
 * Reads interval options from the host parameters by string id and writes them back, with a
 * fallback for an id the tree lacks. Setters with a numeric range clamp before they write, and
 * some then pass the clamped value to the other instances. The ratio lists build on the getters:
 * the active list is chosen from the current mode, and the two generated lists are rebuilt only
 * when the inputs they were made from have changed.
 */
#include "harmony/IntervalSettings.h"

#include "instances/GlobalInstanceRegistry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace Sonvale::harmony
{
namespace
{
// Keeps the list ascending and free of equal values. Into 5/4, 3/2 a new 4/3 (1.333) goes before
// 3/2. Ratios are compared by value and not reduced, so 6/4 is refused while 3/2 is present, and
// whichever spelling came first stays.
void insertInterval (std::vector<IntervalRatio>& list, int numerator, int denominator)
{
    if (numerator <= 0 || denominator <= 0)
        return;
    const auto value = static_cast<float> (numerator) / static_cast<float> (denominator);
    const auto valueOf = [] (const IntervalRatio& r) { return static_cast<float> (r.num) / static_cast<float> (r.den); };
    for (const auto& r : list)
        if (std::abs (valueOf (r) - value) < 1e-6f)
            return;
    // The first entry not below the new value; when there is none this is end(), and the ratio is
    // appended.
    const auto at = std::find_if (list.begin(), list.end(), [&] (const IntervalRatio& r) { return ! (valueOf (r) < value); });
    IntervalRatio ratio;
    ratio.num = numerator;
    ratio.den = denominator;
    list.insert (at, ratio);
}

// An index outside the list, negative ones included, changes nothing.
void eraseAt (std::vector<IntervalRatio>& list, int index)
{
    if (index >= 0 && index < static_cast<int> (list.size()))
        list.erase (list.begin() + index);
}

// Rounds to nearest, so a stored step that comes back as 2.9999 reads as 3 where a plain cast
// would give 2.
int roundToInt (float v) { return static_cast<int> (std::lround (v)); }
} // namespace

IntervalSettings::IntervalSettings (juce::AudioProcessorValueTreeState& params, SettingsListener* s)
    : parameters (params), sender (s)
{
}

const std::vector<IntervalRatio>& IntervalSettings::defaultJIIntervals()
{
    // Built on the first call and kept until the program ends, so references to it do not expire.
    static const std::vector<IntervalRatio> list = getDefaultJIIntervals();
    return list;
}

// An empty result means the tree has no such parameter, which callers can tell apart from a stored
// 0.
std::optional<float> IntervalSettings::raw (const char* id) const
{
    if (const auto* value = parameters.getRawParameterValue (id))
        return value->load();
    return std::nullopt;
}

bool IntervalSettings::isOn (const char* id, bool fallback) const
{
    const auto v = raw (id);
    return v ? *v > 0.5f : fallback;
}

void IntervalSettings::write (const char* id, float value)
{
    // The host call expects the normalised 0..1 position, so the plain value is converted through
    // the parameter's own range first. An unknown id is ignored.
    if (auto* p = parameters.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void IntervalSettings::broadcast (const char* key, const juce::var& value)
{
    // Applying a received setting goes through without being sent on; otherwise instances would
    // echo it to each other.
    if (! applyingRemoteSetting)
        GlobalInstanceRegistry::broadcastSetting (sender, key, value);
}

int IntervalSettings::getMaxHarmonics() const { return static_cast<int> (raw ("maxHarmonics").value_or (27.0f)); }

int IntervalSettings::getRatioSourceMode() const
{
    // Mode 0 stands for snapping switched off, whatever mode is stored. With snapping on, a stored
    // 0 reads as 1.
    if (! getUseIntervalSnapping())
        return 0;
    const auto mode = roundToInt (raw ("ratioSourceMode").value_or (1.0f));
    return mode == 2 || mode == 3 ? mode : 1;
}

float IntervalSettings::getLowestTenneyMinSpacingCents() const
{
    const auto v = raw ("lowestTenneyMinSpacingCents").value_or (0.0f);
    return v < 0.0f ? 0.0f : std::min (v, 200.0f);
}

float IntervalSettings::getHarmonicGraphTenneyCeiling() const
{
    return std::clamp (raw ("harmonicGraphTenneyCeiling").value_or (9.0f), 2.0f, 14.0f);
}

int IntervalSettings::getHarmonicWindowStart() const
{
    return std::clamp (roundToInt (raw ("harmonicWindowStart").value_or (1.0f)), 1, 4096);
}

int IntervalSettings::getHarmonicWindowDirection() const
{
    return std::clamp (roundToInt (raw ("harmonicWindowDirection").value_or (0.0f)), 0, 2);
}

bool IntervalSettings::getHarmonicWindowUtonal() const
{
    const auto v = raw ("harmonicWindowDirection");
    return v && roundToInt (*v) == 1;
}

bool IntervalSettings::getUseIntervalSnapping() const { return isOn ("useIntervalSnapping", true); }
bool IntervalSettings::getUseAutoSubIntervals() const { return isOn ("useAutoSubIntervals", true); }
bool IntervalSettings::getNaturalIntervalsOnly() const { return isOn ("naturalIntervalsOnly", false); }
bool IntervalSettings::getUseCustomSubIntervals() const { return isOn ("useCustomSubIntervals", false); }
int IntervalSettings::getEdoStepsPerOctave() const { return roundToInt (raw ("edoStepsPerOctave").value_or (12.0f)); }
bool IntervalSettings::is12TETEffective() const { return isOn ("twelvetETOnly", false); }

void IntervalSettings::setMaxHarmonics (int value)
{
    // Clamped once, up front, so that the working copy, the parameter and the broadcast agree: 200
    // becomes 128 in all three.
    value = std::clamp (value, 1, 128);
    maxHarmonics = value;
    write ("maxHarmonics", static_cast<float> (value));
    broadcast ("maxHarmonics", value);
}

// One choice drives two parameters: 3 writes mode 3 and snapping on, 0 writes mode 0 and snapping
// off. Both must be written, since the getter looks at snapping before the mode.
void IntervalSettings::setRatioSourceMode (int mode)
{
    mode = std::clamp (mode, 0, 3);
    write ("ratioSourceMode", static_cast<float> (mode));
    write ("useIntervalSnapping", mode >= 1 ? 1.0f : 0.0f);
}

void IntervalSettings::setLowestTenneyMinSpacingCents (float cents)
{
    cents = std::clamp (cents, 0.0f, 200.0f);
    write ("lowestTenneyMinSpacingCents", cents);
    broadcast ("lowestTenneyMinSpacingCents", static_cast<double> (cents));
}

void IntervalSettings::setHarmonicGraphTenneyCeiling (float ceiling)
{
    ceiling = std::clamp (ceiling, 2.0f, 14.0f);
    write ("harmonicGraphTenneyCeiling", ceiling);
    broadcast ("harmonicGraphTenneyCeiling", static_cast<double> (ceiling));
}

void IntervalSettings::setHarmonicWindowStart (int start)
{
    start = std::clamp (start, 1, 4096);
    write ("harmonicWindowStart", static_cast<float> (start));
    broadcast ("harmonicWindowStart", start);
}

void IntervalSettings::setHarmonicWindowDirection (int direction)
{
    direction = std::clamp (direction, 0, 2);
    write ("harmonicWindowDirection", static_cast<float> (direction));
    broadcast ("harmonicWindowDirection", direction);
}

// Passing false writes direction 0, so it also replaces a direction of 2.
void IntervalSettings::setHarmonicWindowUtonal (bool utonal) { setHarmonicWindowDirection (utonal ? 1 : 0); }
void IntervalSettings::setUseAutoSubIntervals (bool on) { write ("useAutoSubIntervals", on ? 1.0f : 0.0f); }
void IntervalSettings::setUseCustomSubIntervals (bool on) { write ("useCustomSubIntervals", on ? 1.0f : 0.0f); }
void IntervalSettings::setNaturalIntervalsOnly (bool on) { write ("naturalIntervalsOnly", on ? 1.0f : 0.0f); }
void IntervalSettings::set12TETOnly (bool on) { write ("twelvetETOnly", on ? 1.0f : 0.0f); }
void IntervalSettings::setEdoStepsPerOctave (int steps) { write ("edoStepsPerOctave", static_cast<float> (std::clamp (steps, 2, 72))); }

void IntervalSettings::addCustomInterval (int n, int d) { insertInterval (customIntervals, n, d); }
void IntervalSettings::removeCustomInterval (int index) { eraseAt (customIntervals, index); }
void IntervalSettings::addCustomSubInterval (int n, int d) { insertInterval (customSubIntervals, n, d); }
void IntervalSettings::removeCustomSubInterval (int index) { eraseAt (customSubIntervals, index); }

// The plain getter returns the parameter unclamped; the generators and their cache keys use this
// bounded count.
int IntervalSettings::clampedHarmonicCount() const { return std::clamp (getMaxHarmonics(), 1, 128); }

// Snapping off bypasses the generated lists even if mode 2 or 3 is stored. The remaining cases use
// the custom list, and an empty custom list means the defaults, so removing the last custom ratio
// brings those back.
const std::vector<IntervalRatio>& IntervalSettings::getActiveIntervals() const
{
    if (getUseIntervalSnapping())
    {
        const auto mode = roundToInt (raw ("ratioSourceMode").value_or (1.0f));
        if (mode == 2)
            return getLowestTenneyIntervals();
        if (mode == 3)
            return getHarmonicWindowIntervals();
    }
    return customIntervals.empty() ? defaultJIIntervals() : customIntervals;
}

const std::vector<IntervalRatio>& IntervalSettings::getLowestTenneyIntervals() const
{
    const auto n = clampedHarmonicCount();
    const auto s = getLowestTenneyMinSpacingCents();
    // The initial count of 0 and spacing of -1 lie outside what the getters return, so the first
    // call generates. Spacing is a float and matches within 0.001: after 10.0, a request for
    // 10.0004 reuses the list. An empty list is not taken as a hit and is generated again.
    if (n == tenneyCount && std::abs (s - tenneySpacing) < 0.001f && ! tenneyList.empty())
        return tenneyList;
    tenneyList = generateLowestTenneyIntervals (n, s);
    // The keys are stored after the list, so if generating throws, the old keys still describe the
    // old list.
    tenneyCount = n;
    tenneySpacing = s;
    return tenneyList;
}

const std::vector<IntervalRatio>& IntervalSettings::getHarmonicWindowIntervals() const
{
    const auto n = clampedHarmonicCount();
    const auto start = getHarmonicWindowStart();
    const auto direction = getHarmonicWindowDirection();
    // The inputs are whole numbers here, so they are compared exactly. The starting direction of
    // -1 is outside the getter's 0..2.
    if (n == windowCount && start == windowStart && direction == windowDirection && ! windowList.empty())
        return windowList;
    // The getter's clamp to 0..2 bounds the number cast to the enum here.
    windowList = generateHarmonicWindowIntervals (n, start, static_cast<HarmonicWindowDirection> (direction));
    windowCount = n;
    windowStart = start;
    windowDirection = direction;
    return windowList;
}
} // namespace Sonvale::harmony
