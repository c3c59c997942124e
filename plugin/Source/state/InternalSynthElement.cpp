// "InternalSynth": the instrument, tuning, output, metronome and master
// settings. A session that does not hold them reads only the MTS-ESP
// switches; the element itself is then kept and written back with the live
// switches in it, so a build that reads more finds every other setting as it
// was saved.

#include "state/DocumentElements.h"
#include "state/KeptElements.h"
#include "state/SettingsElements.h"
#include "state/XmlValues.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zibro::state
{
namespace
{
const juce::Identifier tag ("InternalSynth"), enabledId ("enabled"), muteMidiId ("muteMidi"), useMPEId ("useMPE"),
    pitchBendRangeId ("pitchBendRange"), showOnlyActiveChannelsId ("showOnlyActiveChannels"),
    useIntervalSnappingId ("useIntervalSnapping"), ratioSourceModeId ("ratioSourceMode"),
    lowestTenneyId ("lowestTenneyMinSpacingCents"), windowStartId ("harmonicWindowStart"),
    windowDirectionId ("harmonicWindowDirection"), windowUtonalId ("harmonicWindowUtonal"),
    useAutoSubIntervalsId ("useAutoSubIntervals"), naturalIntervalsOnlyId ("naturalIntervalsOnly"),
    useCustomSubIntervalsId ("useCustomSubIntervals"), useMTSESP ("useMTSESP"), publishMTSESPMaster ("publishMTSESPMaster"),
    defaultSoundfontId ("defaultSoundfont"), effectTierId ("effectTier"), masterVolumeId ("masterVolume"),
    metronomeEnabledId ("metronomeEnabled"), metronomeVolumeId ("metronomeVolume"), metronomeCountInId ("metronomeCountIn");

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

void writeKeptOrFresh (ChildSink& root, WriteContext& w)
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

void writeFull (ChildSink& root, WriteContext& w, const InternalSynthSettings& s)
{
    auto& e = *root.add (tag);
    writeBool (e, enabledId, s.enabled);
    writeBool (e, muteMidiId, s.muteMidi);
    writeBool (e, useMPEId, deriveUseMPE (s.loadedByZodaHost, w.session.tracks(), s.globalTuningOutputMode));
    e.setAttribute (pitchBendRangeId, s.pitchBendRange);
    writeBool (e, showOnlyActiveChannelsId, s.showOnlyActiveChannels);
    writeBool (e, useIntervalSnappingId, s.useIntervalSnapping);
    e.setAttribute (ratioSourceModeId, s.ratioSourceMode);
    writeFloat (e, lowestTenneyId, s.lowestTenneyMinSpacingCents);
    e.setAttribute (windowStartId, s.harmonicWindowStart);
    e.setAttribute (windowDirectionId, s.harmonicWindowDirection);
    writeBool (e, windowUtonalId, s.harmonicWindowUtonal);
    writeBool (e, useAutoSubIntervalsId, s.useAutoSubIntervals);
    writeBool (e, naturalIntervalsOnlyId, s.naturalIntervalsOnly);
    writeBool (e, useCustomSubIntervalsId, s.useCustomSubIntervals);
    const auto switches = w.session.mtsEspSwitches();
    writeBool (e, useMTSESP, switches.useMtsEsp);
    writeBool (e, publishMTSESPMaster, switches.publishMtsEspMaster);
    e.setAttribute (defaultSoundfontId, s.defaultSoundfont);
    e.setAttribute (effectTierId, s.effectTier);
    writeFloat (e, masterVolumeId, s.masterVolume);
    writeBool (e, metronomeEnabledId, s.metronomeEnabled);
    writeFloat (e, metronomeVolumeId, s.metronomeVolume);
    e.setAttribute (metronomeCountInId, s.metronomeCountIn);
}

InternalSynthRestore readFull (const juce::XmlElement& e, const ReadContext& r, const InternalSynthSettings& current)
{
    InternalSynthRestore s;
    s.enabled = readFlag (e, enabledId, false);
    s.muteMidi = readFlag (e, muteMidiId, false);
    // A parameter tree restored earlier already holds the switch.
    if (! r.apvtsApplied)
        s.useMPE = readFlag (e, useMPEId, true);
    s.pitchBendRange = readInt (e, pitchBendRangeId, 48);
    s.showOnlyActiveChannels = readFlag (e, showOnlyActiveChannelsId, false);
    // The ratio source replaced the snapping switch; a document with both follows the source.
    if (e.hasAttribute (ratioSourceModeId))
        s.ratioSourceMode = readInt (e, ratioSourceModeId, 1);
    else
        s.useIntervalSnapping = readFlag (e, useIntervalSnappingId, true);
    s.lowestTenneyMinSpacingCents = readFloat (e, lowestTenneyId, current.lowestTenneyMinSpacingCents);
    s.harmonicWindowStart = readInt (e, windowStartId, current.harmonicWindowStart);
    // Likewise the window direction replaced the utonal switch.
    if (e.hasAttribute (windowDirectionId))
        s.harmonicWindowDirection = readInt (e, windowDirectionId, current.harmonicWindowDirection);
    else
        s.harmonicWindowUtonal = readFlag (e, windowUtonalId, current.harmonicWindowUtonal);
    s.useAutoSubIntervals = readFlag (e, useAutoSubIntervalsId, true);
    s.naturalIntervalsOnly = readFlag (e, naturalIntervalsOnlyId, false);
    s.useCustomSubIntervals = readFlag (e, useCustomSubIntervalsId, false);
    if (const auto name = e.getStringAttribute (defaultSoundfontId); name.isNotEmpty())
        s.defaultSoundfont = name;
    s.effectTier = std::clamp (readInt (e, effectTierId, 0), 0, 3);
    if (e.hasAttribute (masterVolumeId))
        s.masterVolume = readFloat (e, masterVolumeId, 0.8f);
    if (e.hasAttribute (metronomeEnabledId))
        s.metronomeEnabled = readFlag (e, metronomeEnabledId, false);
    if (e.hasAttribute (metronomeVolumeId))
        s.metronomeVolume = std::clamp (readFloat (e, metronomeVolumeId, 0.6f), 0.0f, 1.0f);
    if (e.hasAttribute (metronomeCountInId))
        s.metronomeCountIn = std::clamp (readInt (e, metronomeCountInId, 0), 0, 4);
    return s;
}
} // namespace

bool deriveUseMPE (bool loadedByZodaHost, const std::vector<Sonvale::Track>& tracks, int globalTuningOutputMode)
{
    if (loadedByZodaHost)
        return false;
    return std::any_of (tracks.begin(), tracks.end(), [globalTuningOutputMode] (const Sonvale::Track& t) {
        const int mode = t.tuningOutputMode == -1 ? globalTuningOutputMode : std::clamp ((int) t.tuningOutputMode, 0, 6);
        return mode == 0 || mode == 3 || mode == 5;
    });
}

void writeInternalSynth (ChildSink& root, WriteContext& w)
{
    InternalSynthSettings s;
    if (w.session.internalSynth (s))
        writeFull (root, w, s);
    else
        writeKeptOrFresh (root, w);
}

void readInternalSynth (const juce::XmlElement& e, ReadContext& r)
{
    InternalSynthSettings current;
    const bool held = r.session.internalSynth (current);
    if (held)
        r.session.applyInternalSynth (readFull (e, r, current));
    else
        r.session.keptElements().keep (e, false);
    MtsEspSwitches switches;
    switches.useMtsEsp = readFlag (e, useMTSESP.toString());
    switches.publishMtsEspMaster = readFlag (e, publishMTSESPMaster.toString());
    r.session.mtsEspSwitchesRestored (switches);
}
} // namespace zibro::state
