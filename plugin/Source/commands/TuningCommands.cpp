// The tuning-state, equal-division, MTS-ESP and legacy-tuning commands. The
// settings are the processor's host parameters and the interval settings;
// set_tuning applies its keys in a fixed order (a later key may undo an
// earlier one: a ratio source of 0 turns snapping off again). None takes an
// undo snapshot.

#include "commands/CommandFamilies.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/NoteCommandParts.h"

#include "harmony/IntervalSettings.h"
#include "model/IntervalSets.h"
#include "processor/HarmonyTools.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "commands/CommandTracksAndTimeline.h"
#include "processor/TunedOutput.h"
#include "processor/TuningSharing.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace zibro::commands
{
namespace
{
// The unnamed namespace gives this file its own copy, so it does not clash at link time with the
// function of the same name in the transport commands.
juce::String objectText (juce::DynamicObject::Ptr object) { return juce::JSON::toString (juce::var (object.get()), true); }

// The lookup yields null for an id that is not a parameter, and the fallback is used then.
// Otherwise the atomic is loaded once, giving the parameter's current value as a float, also for
// switches and whole numbers.
float rawParameter (ProcessorFacets& processor, const char* id, float fallback)
{
    if (auto* value = processor.getParameters().getRawParameterValue (id))
        return value->load();
    return fallback;
}

// The cast drops any fraction before the clamp: 2.9 gives 2 and 9 gives 6. If the parameter is
// absent the result is mode 3, which isMpeMode accepts.
int processorOutputMode (ProcessorFacets& processor)
{
    return std::clamp ((int) rawParameter (processor, "tuningOutputMode", 3.0f), 0, 6);
}

// Expects a mode already resolved and clamped to 0 to 6; a track's negative "follow the processor"
// value must be replaced first, as tuningState does.
bool isMpeMode (int mode) { return mode == 0 || mode == 3 || mode == 5; }

// Shared by get_tuning_state and set_tuning, so both reply with the same keys. Most values are
// read from the host parameters, the rest from the interval settings.
juce::String tuningState (ProcessorFacets& processor)
{
    const auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    // Rounded, because a whole number kept as a float may sit slightly below its value: 18.9999
    // gives 19, where a plain cast would give 18.
    const int edo = (int) std::lround (rawParameter (processor, "edoStepsPerOctave", 12.0f));
    const int outputMode = processorOutputMode (processor);
    bool useMpe = false;
    // One track in an MPE mode is enough. A negative track mode stands for the processor's mode:
    // with output mode 3, a track at -1 counts as MPE and a track at 2 does not. A Zoda instance,
    // or a session without tracks, reports false.
    if (! processor.isZodaInstance())
        for (const auto& track : CommandTracks (processor).getTracks())
            useMpe = useMpe || isMpeMode (track.tuningOutputMode >= 0 ? std::clamp ((int) track.tuningOutputMode, 0, 6) : outputMode);
    // Switches are stored as floats, so anything above one half counts as on.
    const bool twelveTet = rawParameter (processor, "twelvetETOnly", 0.0f) > 0.5f;
    const int direction = std::clamp ((int) std::lround (rawParameter (processor, "harmonicWindowDirection", 0.0f)), 0, 2);

    juce::DynamicObject::Ptr state (new juce::DynamicObject());
    state->setProperty ("intervalSnapping", rawParameter (processor, "useIntervalSnapping", 0.0f) > 0.5f);
    state->setProperty ("ratioSourceMode", intervals.getRatioSourceMode());
    state->setProperty ("autoSubIntervals", rawParameter (processor, "useAutoSubIntervals", 0.0f) > 0.5f);
    state->setProperty ("naturalIntervalsOnly", rawParameter (processor, "naturalIntervalsOnly", 0.0f) > 0.5f);
    state->setProperty ("customSubIntervals", rawParameter (processor, "useCustomSubIntervals", 0.0f) > 0.5f);
    state->setProperty ("twelveTetOnly", twelveTet);
    state->setProperty ("twelveTetEffective", twelveTet);
    state->setProperty ("maxHarmonics", (int) rawParameter (processor, "maxHarmonics", 0.0f));
    // Limited to 1 to 4096 for the reply only: a stored 0 is shown as 1 and 5000 as 4096, while
    // the parameter itself is left alone.
    state->setProperty ("harmonicWindowStart",
                        std::clamp ((int) std::lround (rawParameter (processor, "harmonicWindowStart", 1.0f)), 1, 4096));
    state->setProperty ("harmonicWindowDirection", direction);
    // Derived from the direction and not stored separately: only direction 1 reports true, so
    // direction 2 gives false just as 0 does.
    state->setProperty ("harmonicWindowUtonal", direction == 1);
    state->setProperty ("tuningOutputMode", outputMode);
    state->setProperty ("lowestTenneyMinSpacingCents", (double) intervals.getLowestTenneyMinSpacingCents());
    state->setProperty ("harmonicGraphTenneyCeiling", (double) intervals.getHarmonicGraphTenneyCeiling());
    state->setProperty ("edoStepsPerOctave", edo);
    // Any division other than 12 counts as active, 24 for example.
    state->setProperty ("edoModeActive", edo != 12);
    state->setProperty ("useMPE", useMpe);
    return objectText (state);
}

juce::String getTuningState (ProcessorFacets& processor, const juce::var&) { return tuningState (processor); }

// Applies only the keys that are present, so a client can change one setting and leave the others.
// The three helpers differ just in the type they convert to.
juce::String setTuning (ProcessorFacets& processor, const juce::var& params)
{
    auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    auto& output = processor.getTunedOutput();
    // The presence test comes first, so the false passed to getBool never stands in for a missing
    // key; without it each call would switch off every flag it did not mention.
    auto flag = [&] (const char* key, auto&& apply)
    {
        if (hasParam (params, key))
            apply (getBool (params, key, false));
    };
    auto whole = [&] (const char* key, auto&& apply)
    {
        if (hasParam (params, key))
            apply (getInt (params, key, 0));
    };
    auto number = [&] (const char* key, auto&& apply)
    {
        if (hasParam (params, key))
            apply (getFloat (params, key, 0.0f));
    };
    flag ("intervalSnapping", [&] (bool on) { output.setUseIntervalSnapping (on); });
    // Must stay after intervalSnapping. A request with snapping true and source 0 ends with
    // snapping off; swapping the two lines would leave it on.
    whole ("ratioSourceMode", [&] (int mode) { intervals.setRatioSourceMode (mode); });
    flag ("autoSubIntervals", [&] (bool on) { intervals.setUseAutoSubIntervals (on); });
    flag ("naturalIntervalsOnly", [&] (bool on) { intervals.setNaturalIntervalsOnly (on); });
    flag ("customSubIntervals", [&] (bool on) { intervals.setUseCustomSubIntervals (on); });
    flag ("twelveTetOnly", [&] (bool on) { intervals.set12TETOnly (on); });
    whole ("maxHarmonics", [&] (int value) { intervals.setMaxHarmonics (value); });
    whole ("harmonicWindowStart", [&] (int value) { intervals.setHarmonicWindowStart (value); });
    whole ("harmonicWindowDirection", [&] (int value) { intervals.setHarmonicWindowDirection (value); });
    // Applied after harmonicWindowDirection, so the flag has the last word when a request carries
    // both.
    flag ("harmonicWindowUtonal", [&] (bool on) { intervals.setHarmonicWindowUtonal (on); });
    whole ("tuningOutputMode", [&] (int mode) { output.setTuningOutputMode (mode); });
    // Numbers go to the setters as they arrive, with no range check here. What was really kept
    // shows in the reply.
    number ("lowestTenneyMinSpacingCents", [&] (float cents) { intervals.setLowestTenneyMinSpacingCents (cents); });
    number ("harmonicGraphTenneyCeiling", [&] (float ceiling) { intervals.setHarmonicGraphTenneyCeiling (ceiling); });
    whole ("edoStepsPerOctave", [&] (int steps) { intervals.setEdoStepsPerOctave (steps); });
    // Built after the last setter has run, so the reply shows the combined result of all the keys
    // and not an echo of the request.
    return tuningState (processor);
}

// Without "stepsPerOctave" the command asks for 12, which is the value reported as EDO mode off.
juce::String setEdo (ProcessorFacets& processor, const juce::var& params)
{
    // Truncated toward zero: 19.9 steps ask for 19.
    const int steps = (int) std::trunc (getFloat (params, "stepsPerOctave", 12.0f));
    processor.getHarmonyTools().getIntervalSettings().setEdoStepsPerOctave (steps);
    // Read back from the parameter and not copied from steps, so the reply tells what is stored
    // even if the setter kept another value.
    const int stored = (int) std::lround (rawParameter (processor, "edoStepsPerOctave", 12.0f));
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("edoStepsPerOctave", stored);
    reply->setProperty ("edoModeActive", stored != 12);
    return objectText (reply);
}

// Both flags default to false, so a call without "enabled" asks for publishing to stop.
juce::String setMtsEspMaster (ProcessorFacets& processor, const juce::var& params)
{
    auto& sharing = processor.getTuningSharing();
    // Runs before the status is gathered, so the fields below describe the state after the change.
    // "ok" is the outcome of this call, while publishMTSESPMaster and registered are asked for
    // separately.
    const bool result = sharing.setPublishMTSESPMaster (getBool (params, "enabled", false),
                                                        getBool (params, "reinitializeStaleIPC", false));
    auto& master = sharing.getMtsMaster();
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("ok", result);
    reply->setProperty ("publishMTSESPMaster", sharing.isPublishingMTSESPMaster());
    reply->setProperty ("registered", master.isRegistered());
    const bool available = master.isLibraryAvailable();
    reply->setProperty ("libraryAvailable", available);
    // The client count is requested only when the library is available; otherwise 0 is reported
    // without calling into it.
    reply->setProperty ("clientCount", available ? master.getNumClients() : 0);
    return objectText (reply);
}

// Replaces the custom interval list. Snapping is switched on last, after the source mode, because
// setting a source mode can itself change snapping.
juce::String useDefaultJiIntervals (ProcessorFacets& processor, const juce::var&)
{
    auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    intervals.setCustomIntervals (Sonvale::getDefaultJIIntervals());
    intervals.setRatioSourceMode (1);
    processor.getTunedOutput().setUseIntervalSnapping (true);
    return "\"ok\"";
}

// Without "enabled" the command flips the track's present setting, and without "instanceCount" it
// keeps the track's count, so a bare call acts as a toggle on the selected track.
juce::String setLegacyTuning (ProcessorFacets& processor, const juce::var& params)
{
    const auto tracks = CommandTracks (processor);
    const int trackId = getInt (params, "trackId", tracks.getSelectedTrackId());
    const auto& list = tracks.getTracks();
    // The id is looked up before anything is changed, since the defaults below are read from the
    // track found. An id that matches no track ends the command with no effect.
    const auto track = std::find_if (list.begin(), list.end(), [trackId] (const auto& t) { return t.id == trackId; });
    if (track == list.end())
        return "\"invalid trackId\"";
    // A value converted to an integer: 0.5 counts as off.
    const bool enabled = hasParam (params, "enabled") ? getInt (params, "enabled", 0) != 0 : ! track->vst3LegacyTuning;
    // The clamp also covers the count taken from the track: 0 becomes 1 and 12 becomes 8.
    const int count = std::clamp (getInt (params, "instanceCount", track->vst3LegacyInstanceCount), 1, 8);
    processor.getTrackInstruments().setTrackLegacyTuning (trackId, enabled, count);
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    // The reply repeats the values handed to the setter, after defaults and clamping, so a client
    // that asked for 12 instances sees 8.
    reply->setProperty ("trackId", trackId);
    reply->setProperty ("legacyTuning", enabled);
    reply->setProperty ("instanceCount", count);
    return objectText (reply);
}

using TuningHandler = juce::String (*) (ProcessorFacets&, const juce::var&);

// Rejects a call without a session before the handler runs, so the handlers above can use the
// processor reference directly. The handler is a plain function pointer, copied into the returned
// closure.
CommandHandler withSession (TuningHandler handler)
{
    return [handler] (CommandContext& context, const juce::var& params)
    {
        if (context.processor == nullptr)
            return juce::String ("\"error: no session\"");
        return handler (*context.processor, params);
    };
}
} // namespace

// These names are what clients send. set_edo and the edoStepsPerOctave key of set_tuning reach the
// same setter; set_edo replies with just the two EDO fields.
void registerTuningCommands (CommandTable& table)
{
    table.add ("set_edo", withSession (&setEdo));
    table.add ("get_tuning_state", withSession (&getTuningState));
    table.add ("set_tuning", withSession (&setTuning));
    table.add ("set_mts_esp_master", withSession (&setMtsEspMaster));
    table.add ("use_default_ji_intervals", withSession (&useDefaultJiIntervals));
    table.add ("set_legacy_tuning", withSession (&setLegacyTuning));
}
} // namespace zibro::commands
