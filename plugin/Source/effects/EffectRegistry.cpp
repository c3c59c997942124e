/*
 * Fills the process-wide effect catalogue behind a static flag, so a second EffectRegistry reuses
 * the first one's work and still marks itself initialised.
 */
#include "effects/EffectRegistry.h"

#include "effects/library/AirwinRegistry.h"
#include "effects/zibroutils/ZibroUtils.h"
#include "log/DebugLog.h"

juce::String EffectRegistry::initAirwindowsRegistry()
{
    static bool initialized = false;
    if (initialized)
        return {};
    if (AirwinRegistry::fxByCategory.empty())
        AirwinRegistry::completeRegistry();
    // Called for its index rebuild, since the predicate gives every entry the same answer; skipped
    // when no utility effect was added.
    if (zibroutils::registerUtilityEffects() > 0)
        AirwinRegistry::filterAndRebuildRegistry ([] (const AirwinRegistry::awReg&) { return false; });
    initialized = true;
    const auto line = "Built-in effect registry: " + juce::String ((int) AirwinRegistry::registry.size()) + " effects in "
                      + juce::String ((int) AirwinRegistry::categories.size()) + " categories";
    appendDebugLog (line);
    return line;
}

void EffectRegistry::initialise()
{
    initAirwindowsRegistry();
    initialised = true;
}

int EffectRegistry::getNumEffects() const noexcept { return (int) AirwinRegistry::registry.size(); }
