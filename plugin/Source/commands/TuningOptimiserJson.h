#pragma once

// The JSON vocabulary of the two retuning passes: the option keys a request
// may carry (read with the parameter readers, nothing clamped: the passes
// bound what they use) and the result objects, keys in their fixed order.
// Also the guard and the message-thread hold the commands run a pass under.

#include "harmony/PerfectHarmony.h"
#include "harmony/RootPathTuner.h"
#include "log/DebugLog.h"

#include <juce_core/juce_core.h>

#include <exception>
#include <functional>
#include <optional>

namespace zibro::commands
{
using RootPathTuneOptions = Sonvale::harmony::rootpath::RootPathTuneOptions;
using RootPathTuneResult = Sonvale::harmony::rootpath::RootPathTuneResult;
using PerfectHarmonyOptions = Sonvale::harmony::perfect::PerfectHarmonyOptions;
using PerfectHarmonyResult = Sonvale::harmony::perfect::PerfectHarmonyResult;

// The built-in options with every root-path key of params read over them;
// "apply" and "includeAnalysis" default to the values given. Number keys are
// read as 32-bit floats, so double fields left absent hold their float default.
RootPathTuneOptions getRootPathTuneOptions (const juce::var& params, bool applyDefault, bool includeAnalysisDefault);
PerfectHarmonyOptions getPerfectHarmonyOptions (const juce::var& params);

// The 54 statistics in their order, then "analysis" when the run built one.
juce::var rootPathTuneResultToJson (const RootPathTuneResult& result);
juce::var perfectHarmonyResultToJson (const PerfectHarmonyResult& result);

// Runs a pass; an exception leaves one debug-log line, logPrefix + "
// Command transform failed: " + its message (or "... failed with an unknown
// exception"), and gives the all-zero result. `log` is the debug log but in tests.
template <typename Result>
Result runGuardedPass (const char* logPrefix, const std::function<Result()>& pass,
                       const std::function<void (const juce::String&)>& log = appendDebugLog)
{
    try
    {
        return pass();
    }
    catch (const std::exception& e)
    {
        log (juce::String (logPrefix) + " Command transform failed: " + juce::String (e.what()));
    }
    catch (...)
    {
        log (juce::String (logPrefix) + " Command transform failed with an unknown exception");
    }
    return Result {};
}

// Runs fn on the message thread: directly when already there, else under the
// message-manager lock (waiting without a time-out). Nothing when the lock
// is not gained.
std::optional<juce::String> withMessageThread (const std::function<juce::String()>& fn);
} // namespace zibro::commands
