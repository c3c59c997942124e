/*
 * Tests a new note's fields against a small table of ranges and answers the first breach as a JSON
 * error text, or an empty string when there is none. The table's order matters: startBeat comes
 * before lengthBeats, so the end of the note can be tested in the same pass.
 */
#include "commands/NewNoteChecks.h"

#include <cmath>

namespace zibro::commands
{
namespace
{
juce::String refusal (const juce::String& field, const char* rule)
{
    return juce::JSON::toString (juce::var ("error: " + field + " must be " + rule));
}

// The field's number, when it is one (a bool or a text is not).
bool numberOf (const juce::var& value, double& number)
{
    if (! (value.isInt() || value.isInt64() || value.isDouble()))
        return false;
    number = (double) value;
    return true;
}
} // namespace

juce::String checkNewNoteFields (const juce::var& note, const juce::String& prefix)
{
    auto* object = note.getDynamicObject();
    if (object == nullptr || note.isArray())
        return {};
    struct Field
    {
        const char* name;
        double low, high;
        bool whole;
        const char* rule;
    };
    static_assert (timelineEndBeat == 1048576.0, "the rules below name the end");
    const Field fields[] = {
        { "midiNote", 0.0, 127.0, true, "a whole number from 0 to 127" },
        { "velocity", 1.0, 127.0, true, "a whole number from 1 to 127" },
        { "startBeat", 0.0, timelineEndBeat, false, "a finite number of beats from 0 to 1048576" },
        { "lengthBeats", shortestNoteBeats, timelineEndBeat, false, "a finite number of beats from 0.001 to 1048576" },
    };
    double start = 0.0;
    for (const auto& f : fields)
    {
        if (! object->hasProperty (f.name))
            continue;
        double v = 0.0;
        // NaN fails both range comparisons, so only isfinite stops it. For whole fields 60.0
        // passes and 60.5 does not.
        if (! numberOf (object->getProperty (f.name), v) || ! std::isfinite (v) || v < f.low || v > f.high
            || (f.whole && v != std::floor (v)))
            return refusal (prefix + f.name, f.rule);
        // Comparing pointers is enough, because f.name is the table's own pointer. An absent
        // startBeat counts as 0 in the sum.
        if (f.name == fields[2].name)
            start = v;
        else if (f.name == fields[3].name && start + v > timelineEndBeat)
            return refusal (prefix + "startBeat + lengthBeats", "at most 1048576 beats");
    }
    return {};
}
} // namespace zibro::commands
