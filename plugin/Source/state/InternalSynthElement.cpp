// "InternalSynth": the instrument, tuning, output and metronome settings.
// This build reads only the MTS-ESP switches; the element itself is kept and
// written back with the live switches in it, so a build that reads more
// finds every other setting as it was saved.

#include "state/DocumentElements.h"
#include "state/KeptElements.h"
#include "state/XmlValues.h"

#include <optional>

namespace zibro::state
{
namespace
{
const juce::Identifier tag ("InternalSynth"), useMTSESP ("useMTSESP"), publishMTSESPMaster ("publishMTSESPMaster");

// A session that never read the element: the settings this build holds as
// parameters go in too, since a full reader takes absent ones at their
// defaults (the internal synth off among them).
std::unique_ptr<juce::XmlElement> freshElement (StateSession& session)
{
    auto e = std::make_unique<juce::XmlElement> (tag);
    const auto tree = session.parameterTreeXml();
    auto value = [&tree] (const char* id) -> std::optional<double> {
        if (tree == nullptr)
            return std::nullopt;
        for (const auto* param : tree->getChildIterator())
            if (param->getStringAttribute ("id") == id && param->hasAttribute ("value"))
                return readDouble (*param, "value", 0.0);
        return std::nullopt;
    };
    static const std::pair<const char*, const char*> flags[] = {
        { "enabled", "useInternalSynth" },
        { "muteMidi", "muteMidiOutput" },
    };
    for (const auto& [attribute, id] : flags)
        if (const auto v = value (id))
            writeBool (*e, attribute, *v > 0.5);
    if (const auto v = value ("pitchBendRange"))
        e->setAttribute ("pitchBendRange", (int) *v);
    static const std::pair<const char*, const char*> laterFlags[] = {
        { "useIntervalSnapping", "useIntervalSnapping" },
        { "useAutoSubIntervals", "useAutoSubIntervals" },
        { "naturalIntervalsOnly", "naturalIntervalsOnly" },
        { "useCustomSubIntervals", "useCustomSubIntervals" },
    };
    for (const auto& [attribute, id] : laterFlags)
        if (const auto v = value (id))
            writeBool (*e, attribute, *v > 0.5);
    return e;
}
} // namespace

void writeInternalSynth (ChildSink& root, WriteContext& w)
{
    std::unique_ptr<juce::XmlElement> e;
    if (const auto* kept = w.session.keptElements().find (tag.toString()); kept != nullptr && ! kept->empty())
        e = std::make_unique<juce::XmlElement> (*kept->back());
    else
        e = freshElement (w.session);
    const auto switches = w.session.mtsEspSwitches();
    writeBool (*e, useMTSESP, switches.useMtsEsp);
    writeBool (*e, publishMTSESPMaster, switches.publishMtsEspMaster);
    root.add (std::move (e));
}

void readInternalSynth (const juce::XmlElement& e, ReadContext& r)
{
    r.session.keptElements().keep (e, false);
    MtsEspSwitches switches;
    switches.useMtsEsp = readFlag (e, useMTSESP.toString());
    switches.publishMtsEspMaster = readFlag (e, publishMTSESPMaster.toString());
    r.session.mtsEspSwitchesRestored (switches);
}
} // namespace zibro::state
