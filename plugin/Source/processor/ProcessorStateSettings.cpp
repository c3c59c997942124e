// The session's settings, view state and parameters as the state document
// reads and replaces them (the timeline, lanes and graph are in
// ProcessorStateTimeline.cpp). Under the state lock (see
// ProcessorStateSession.h): the fields are set directly, so a restore neither
// marks the session edited nor broadcasts to other instances.

#include "processor/Recording.h"
#include "processor/TunedOutput.h"
#include "playback/output/IncomingMidi.h"
#include "recording/InputTakeBuffer.h"
#include "processor/Transport.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorStateSession.h"
#include "state/TempoFromLane.h"
#include "processor/BlockRenderContext.h"
#include "processor/SonvaleProcessor.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "state/SessionDocumentState.h"
#include "processor/UserSettings.h"

#include "model/SwingGrid.h"
#include "theme/ThemeManager.h"
#include "model/IntervalSets.h"
#include "model/MidiCCAutomation.h"
#include "processor/TrackSettings.h"
#include "state/SettingsTypes.h"
#include "log/DebugLog.h"
#include "safeio/UntrustedText.h"

#include <cmath>
#include <limits>
#include <utility>

using namespace zibro::state;

// copyState first writes the current parameter values into the tree and then returns a deep copy,
// so the XML is a snapshot that later parameter moves do not touch. The caller owns it. Its root
// tag is the tree's type, which replaceParameterTree checks before it takes a document back.
std::unique_ptr<juce::XmlElement> ProcessorStateSession::parameterTreeXml() { return p.parameters.copyState().createXml(); }

// Fills a cheap fingerprint of what parameterTreeXml would write, so two marks can be compared
// without building any XML. The change count covers edits to the tree itself. The raw values cover
// a parameter that has moved while its new value has not yet been written into the tree, which the
// count alone would miss.
bool ProcessorStateSession::parameterTreeMark (ParameterTreeMark& mark)
{
    // The values a copy of the tree writes into it first.
    // The processor's parameters are all made with it: the list of their
    // raw values is found on the first mark and read from then on.
    auto& sources = p.parameterMarkValues;
    // The cached pointers stay valid because the atomics belong to the parameter tree and live as
    // long as it does. Parameters without an id, or with an id the tree does not know, are left
    // out, so an index into this list is not the processor's parameter index.
    if (sources.empty())
        for (auto* parameter : static_cast<juce::AudioProcessor&> (p).getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                if (auto* value = p.parameters.getRawParameterValue (withId->paramID))
                    sources.push_back (value);
    mark.treeChanges = p.parameterTreeChanges.count();
    // The list keeps its order once filled, so values at the same index in two marks belong to the
    // same parameter.
    mark.values.resize (sources.size());
    // Each value is loaded on its own, so the mark is not one atomic snapshot: a parameter moving
    // during the loop may show up in this mark or only in the next.
    for (std::size_t i = 0; i < sources.size(); ++i)
        mark.values[i] = sources[i]->load();
    return true;
}

// The values are cleaned in a detached tree first and swapped in with one replaceState, so the
// live parameters never see a half-checked document. Values that other objects keep outside the
// tree are copied over at the end, once the parameters hold the restored ones.
void ProcessorStateSession::replaceParameterTree (const juce::XmlElement& tree)
{
    // A tree of another type would replace the processor's own and break
    // every later save; hostile documents stop here.
    if (tree.getTagName() != p.parameters.state.getType().toString())
        return;
    // JUCE reads each parameter's value with its own number reader, which
    // overflows on long exponents ("0e10000000716"): every value is read
    // guarded here and put into the tree as a number. One that is no number,
    // or lies outside its parameter's range, takes the parameter's default.
    auto state = juce::ValueTree::fromXml (tree);
    juce::StringArray reset;
    // A ValueTree is a handle to a shared node, so setting a property on this copy changes the
    // node inside state.
    for (auto child : state)
    {
        const auto id = child.getProperty ("id").toString();
        auto* parameter = p.parameters.getParameter (id);
        // Children that name no known parameter, or carry no value, stay in the tree as they came.
        if (parameter == nullptr || ! child.hasProperty ("value"))
            continue;
        const auto& range = parameter->getNormalisableRange();
        // Compared as the parameter holds it: "0.001" is the float 0.001f.
        const auto read = zibro::safeio::parseUntrustedDouble (child.getProperty ("value").toString());
        // The magnitude is checked as a double because converting one beyond float's range is
        // undefined: 1e39 is refused here, before the cast. Infinities and NaN fail the same
        // comparison. The 0.0f used for a refused value is only a placeholder, replaced by the
        // default below.
        const bool fits = read && std::abs (*read) <= (double) std::numeric_limits<float>::max();
        auto value = fits ? (float) *read : 0.0f;
        // Both ends of the range are accepted.
        if (! fits || ! (value >= range.start && value <= range.end))
        {
            // getDefaultValue is normalised to 0..1 while the tree stores plain values, hence the
            // conversion: in a linear range of 0 to 200, a default of 0.25 is stored as 50.
            value = range.convertFrom0to1 (parameter->getDefaultValue());
            reset.add (id);
        }
        // Written for accepted values too, since the XML left them as text. The null undo manager
        // keeps the correction out of any undo history.
        child.setProperty ("value", value, nullptr);
    }
    if (! reset.isEmpty())
    {
        // The notice names every parameter that was reset, and clearing the told flag marks this
        // new text as not yet shown, even if an earlier notice was.
        auto& document = p.getProjectSession().documentState;
        document.parameterNotice = "The saved session held values for " + juce::String (reset.size())
                                   + (reset.size() == 1 ? " parameter" : " parameters")
                                   + " that could not be read or lay outside their range; they were set to their defaults: "
                                   + reset.joinIntoString (", ") + ".";
        document.parameterNoticeTold = false;
        appendDebugLog ("[STATE] " + document.parameterNotice);
    }
    // The mute has to be up before replaceState, which moves the parameters and so triggers their
    // listeners.
    p.suppressParameterCallbacks.store (true);
    p.parameters.replaceState (state);
    p.suppressParameterCallbacks.store (false);
    // The listener was muted while restoring: the values it keeps follow the restored ones here.
    if (auto* master = p.parameters.getRawParameterValue ("masterVolume"))
        p.blockContext.restoreMasterVolumeTarget (juce::jlimit (0.0f, 1.0f, master->load()));
    // Rounded to the nearest whole number before clamping, so 15.6 gives 16 and 0.2 gives 1, the
    // lowest count allowed.
    if (auto* harmonics = p.parameters.getRawParameterValue ("maxHarmonics"))
        p.intervalSettings.maxHarmonics.store (juce::jlimit (1, 128, static_cast<int> (std::lround (harmonics->load()))));
}

// Settles which of two stored forms of the tempo wins. A tempo lane with points rebuilds the map.
// Without one, the map stands, or is made from the preview tempo, and the lane is then derived
// from it. Both the lanes and the document's map must therefore be loaded before this runs.
void ProcessorStateSession::reconcileTempoAfterLoad (bool tempoMapApplied)
{
    const Automation::AutomationLane* lane = nullptr;
    // The tempo lane is bound to no track and no effect, which is what the two -1 ids select. The
    // first match is used and later duplicates are ignored.
    for (const auto& l : p.getRecording().getAutomationStore().lanes)
        if (l.laneId.type == 3 && l.laneId.subParam == 0 && l.laneId.trackId == -1 && l.laneId.effectIndex == -1)
        {
            lane = &l;
            break;
        }
    // A lane without points counts as no lane, so an empty one cannot wipe the tempo map.
    if (lane != nullptr && ! lane->points.empty())
    {
        // The document's own tempo map (read just before) keeps the exact
        // tempos the float lane cannot hold.
        p.getTransport().getTempoMapForEdit().setPoints (zibro::state::tempoPointsFromLane (
            lane->points, tempoMapApplied ? p.getTransport().getTempoMap().getPoints() : TempoMap::Points {},
            Transport::tempoLaneMinBpm, Transport::tempoLaneMaxBpm));
        // Read back from the map so that the preview parameter follows the first tempo the map
        // really holds, not the lane's float. The parameter takes a normalised value, hence the
        // conversion.
        const auto stored = p.getTransport().getTempoMap().getPoints();
        if (! stored.empty())
            if (auto* param = p.parameters.getParameter ("previewBpm"))
                param->setValueNotifyingHost (p.parameters.getParameterRange ("previewBpm").convertTo0to1 ((float) stored.front().bpm));
        // The lane was the source here, so the step below that writes the map back into the lane
        // is skipped.
        return;
    }
    // With neither a lane nor a map in the document, the song gets a single point at beat 0
    // holding the preview tempo, clamped to the map's limits.
    if (! tempoMapApplied)
        p.getTransport().getTempoMapForEdit().setPoints ({ { 0.0, juce::jlimit (TempoMap::minBpm, TempoMap::maxBpm, (double) p.getTransport().getPreviewBpm()) } });
    // The lane mirrors the map where it can hold the tempos (20..250 bpm);
    // a faster song keeps its map and no lane, so no later load clamps it.
    p.getTransport().syncTempoMapToAutomationTempo (false);
}

bool ProcessorStateSession::editorSettings (EditorSettings& out)
{
    // The whole stored block is copied first, then the fields whose live value is kept elsewhere
    // are overwritten. In the other order the copy would replace them with stale ones.
    out = p.getProjectSession().documentState.settings.editor;
    out.uiScale = p.getUserSettings().getUIScaleFactor();
    out.gridSwingAmount = p.getTransport().getGridSwingAmount();
    out.gridSwingEnabled = p.getTransport().isGridSwingEnabled();
    out.gridSwingDivision = p.getTransport().getGridSwingDivision();
    return true;
}

void ProcessorStateSession::applyEditorSettings (const EditorSettings& s)
{
    p.getProjectSession().documentState.settings.editor = s;
    p.getProjectSession().editorSizeStored = true;
    // The scale is a user preference saved to disk: only a change writes it.
    if (std::isfinite (s.uiScale) && s.uiScale != p.getUserSettings().getUIScaleFactor())
        p.getUserSettings().setUIScaleFactor (s.uiScale);
    // NaN is caught before the clamp, because std::clamp would return it unchanged. Infinities
    // need no such care: they end at -1 or 1, as 1.7 ends at 1.
    p.getTransport().restoreGridSwing (std::isnan (s.gridSwingAmount) ? 0.0f : std::clamp (s.gridSwingAmount, -1.0f, 1.0f),
                                       s.gridSwingEnabled, SwingGrid::sanitizeDivision (s.gridSwingDivision));
}

bool ProcessorStateSession::loopSection (LoopSectionSettings& out)
{
    out = { p.getTransport().isLoopEnabled(), p.getTransport().getLoopStartBeat(), p.getTransport().getLoopSectionEnd() };
    return true;
}

void ProcessorStateSession::applyLoopSection (const LoopSectionSettings& s)
{
    p.getTransport().setLoopSection (s.enabled, s.startBeat, s.endBeat);
}

bool ProcessorStateSession::midiCCAssignments (MidiCCAssignments& out)
{
    out = p.getProjectSession().documentState.settings.midiCC;
    // The incoming MIDI handler owns the tempo controller in use, so its number replaces the
    // stored one in the copy.
    out.bpmCC = p.getTunedOutput().getIncomingMidi().getTempoController();
    return true;
}

void ProcessorStateSession::applyMidiCCAssignments (const MidiCCAssignments& s)
{
    p.getProjectSession().documentState.settings.midiCC = s;
    p.getTunedOutput().getIncomingMidi().setTempoController (s.bpmCC);
}

bool ProcessorStateSession::customIntervals (bool sub, std::vector<Sonvale::IntervalRatio>& out)
{
    out = sub ? p.intervalSettings.getCustomSubIntervals() : p.intervalSettings.getCustomIntervals();
    return true;
}

void ProcessorStateSession::applyCustomIntervals (bool sub, std::vector<Sonvale::IntervalRatio> list)
{
    if (sub)
        p.intervalSettings.setCustomSubIntervals (std::move (list));
    else
        p.intervalSettings.setCustomIntervals (std::move (list));
}

bool ProcessorStateSession::contextMenu (ContextMenuSettings& out)
{
    out = p.getProjectSession().documentState.settings.contextMenu;
    return true;
}

void ProcessorStateSession::applyContextMenu (const ContextMenuSettings& s)
{
    p.getProjectSession().documentState.settings.contextMenu = s;
    // Link creation reads its own copy of the flag.
    p.getNotesAndLinks().autoRootMasters = s.autoRootMasters;
}

bool ProcessorStateSession::auxPianoRoll (AuxPianoRollSettings& out)
{
    // The processor keeps track ids; the document keeps list positions.
    out.collapsed = p.getTrackSettings().auxPianoRollCollapsed;
    out.splitRatio = p.getProjectSession().documentState.settings.auxSplitRatio;
    out.trackPositions.clear();
    // Ids become positions in the current track order: with tracks 7, 9 and 12 and the ids 9 and
    // 12 held, positions 1 and 2 are saved. An id whose track no longer exists matches nothing and
    // drops out of the document.
    for (std::size_t i = 0; i < p.tracks.size(); ++i)
        if (p.getTrackSettings().auxTrackIds.count (p.tracks[i].id) != 0)
            out.trackPositions.insert ((int) i);
    return true;
}

// The reverse of auxPianoRoll, resolving positions to ids. The restored track list must be in
// place first, or the positions would pick ids from the wrong list.
void ProcessorStateSession::applyAuxPianoRoll (const AuxPianoRollSettings& s)
{
    p.getTrackSettings().auxPianoRollCollapsed = s.collapsed;
    p.getProjectSession().documentState.settings.auxSplitRatio = s.splitRatio;
    p.getTrackSettings().auxTrackIds.clear();
    // Positions outside the list are skipped: with three tracks, 0 to 2 are valid and 3 or -1 is
    // ignored.
    for (const int position : s.trackPositions)
        if (position >= 0 && position < (int) p.tracks.size())
            p.getTrackSettings().auxTrackIds.insert (p.tracks[(std::size_t) position].id);
}

ShortcutManager* ProcessorStateSession::shortcutManager() { return &p.getProgramServices().getShortcutManager(); }

bool ProcessorStateSession::theme (ThemeChoice& out)
{
    const auto& themes = ThemeManager::getInstance();
    const auto& params = themes.getCurrentParams();
    out.name = params.name;
    out.hueBase = params.hueBase;
    out.hueAccent = params.hueAccent;
    out.saturation = params.saturation;
    out.brightness = params.brightness;
    out.contrast = params.contrast;
    out.path = themes.getCurrentThemePath();
    return true;
}

// Only parked here, because applying a theme calls out to listeners, which must not happen under
// the state lock. applyAfterRestore picks it up, and a second choice before then replaces the
// first.
void ProcessorStateSession::themeRestored (const ThemeChoice& choice) { p.getProjectSession().documentState.settings.pendingTheme = choice; }

void ProcessorStateSession::applyAfterRestore (SonvaleProcessor& processor)
{
    // Taking the choice and clearing it in one step means it is applied once: another call without
    // a new restore returns below and leaves the current theme alone.
    const auto pending = std::exchange (processor.getProjectSession().documentState.settings.pendingTheme, std::nullopt);
    if (! pending.has_value())
        return;
    auto& themes = ThemeManager::getInstance();
    if (pending->resetToDefault)
    {
        themes.resetToDefaultTheme();
    }
    else
    {
        ThemeParams params;
        params.name = pending->name;
        params.hueBase = pending->hueBase;
        params.hueAccent = pending->hueAccent;
        params.saturation = pending->saturation;
        params.brightness = pending->brightness;
        params.contrast = pending->contrast;
        themes.restoreThemePreference (params, pending->path);
    }
    // Reached after a reset as well as after a restored theme, so the user's preference follows
    // whichever was applied.
    processor.getUserSettings().saveCurrentThemeToUserPreferences();
}

bool ProcessorStateSession::bridgePorts (BridgePorts& out)
{
    const auto& services = p.getProgramServices();
    out = { services.holdsDawBridge(), services.getBridgePortA(), services.getBridgePortB() };
    return true;
}

void ProcessorStateSession::applyBridgePorts (const BridgePorts& s)
{
    // Stored for the next connection; a restore does not reconnect.
    p.getProgramServices().keepBridgePorts (s.receivePort, s.sendPort);
}

namespace
{
// Reads the parameter's plain value, not its 0..1 form, and gives the fallback when the tree has
// no parameter with that id.
float parameterValue (const juce::AudioProcessorValueTreeState& tree, const char* id, float fallback)
{
    if (const auto* v = tree.getRawParameterValue (id))
        return v->load();
    return fallback;
}
} // namespace

bool ProcessorStateSession::internalSynth (InternalSynthSettings& out)
{
    const auto& tree = p.parameters;
    const auto& intervals = p.intervalSettings;
    const auto& held = p.getProjectSession().documentState.settings;
    out.enabled = parameterValue (tree, "useInternalSynth", 0.0f) > 0.5f;
    out.muteMidi = parameterValue (tree, "muteMidiOutput", 0.0f) > 0.5f;
    out.pitchBendRange = (int) parameterValue (tree, "pitchBendRange", 48.0f);
    out.showOnlyActiveChannels = held.showOnlyActiveChannels;
    out.useIntervalSnapping = parameterValue (tree, "useIntervalSnapping", 1.0f) > 0.5f;
    out.ratioSourceMode = intervals.getRatioSourceMode();
    out.lowestTenneyMinSpacingCents = intervals.getLowestTenneyMinSpacingCents();
    out.harmonicWindowStart = intervals.getHarmonicWindowStart();
    out.harmonicWindowDirection = intervals.getHarmonicWindowDirection();
    out.harmonicWindowUtonal = intervals.getHarmonicWindowUtonal();
    out.useAutoSubIntervals = parameterValue (tree, "useAutoSubIntervals", 1.0f) > 0.5f;
    out.naturalIntervalsOnly = parameterValue (tree, "naturalIntervalsOnly", 0.0f) > 0.5f;
    out.useCustomSubIntervals = parameterValue (tree, "useCustomSubIntervals", 0.0f) > 0.5f;
    out.defaultSoundfont = held.defaultSoundfont;
    out.effectTier = held.effectTier;
    // Taken from the render context's target, not from the parameter. Both restore paths,
    // replaceParameterTree and applyInternalSynth, set that target explicitly, so it stays in step
    // while callbacks are muted.
    out.masterVolume = p.blockContext.getMasterVolumeTarget();
    out.metronomeEnabled = p.getTransport().getMetronomeSettings().enabled.load();
    out.metronomeVolume = p.getTransport().getMetronome().volume.load();
    out.metronomeCountIn = p.getTransport().getMetronomeSettings().countInBars.load();
    out.loadedByZodaHost = p.isZodaInstance();
    out.globalTuningOutputMode = (int) parameterValue (tree, "tuningOutputMode", 0.0f);
    return true;
}

// The parameters are set with their callbacks muted and the sharing flags
// raised: a restore neither marks the session edited nor tells the other
// instances. The values the muted listener keeps are set here.
void ProcessorStateSession::applyInternalSynth (const InternalSynthRestore& s)
{
    auto& intervals = p.intervalSettings;
    // The earlier state of all three flags is remembered and put back at the end, so a call made
    // inside an already muted section leaves it muted. Nothing returns early in between; an added
    // early return would have to restore them too, or the callbacks would stay off.
    const bool wasSuppressed = p.suppressParameterCallbacks.exchange (true);
    const bool wasSharing = std::exchange (p.getTransport().applyingSharedSetting, true);
    const bool wasRemote = std::exchange (intervals.applyingRemoteSetting, true);
    // Takes plain values and normalises them, since setValueNotifyingHost expects 0..1. An id
    // without a parameter is ignored.
    auto set = [this] (const char* id, float plain) {
        if (auto* param = p.parameters.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (plain));
    };
    auto flag = [] (bool on) { return on ? 1.0f : 0.0f; };

    set ("useInternalSynth", flag (s.enabled));
    set ("muteMidiOutput", flag (s.muteMidi));
    // Optional fields are applied only when present, so a document without them leaves the current
    // value in place.
    if (s.useMPE.has_value())
        set ("useMPE", flag (*s.useMPE));
    // Out-of-range values move to the nearest limit: 0 becomes 1 and 120 becomes 96.
    set ("pitchBendRange", (float) juce::jlimit (1, 96, s.pitchBendRange));
    p.getProjectSession().documentState.settings.showOnlyActiveChannels = s.showOnlyActiveChannels;
    if (s.useIntervalSnapping.has_value())
        set ("useIntervalSnapping", flag (*s.useIntervalSnapping));
    if (s.ratioSourceMode.has_value())
        intervals.setRatioSourceMode (*s.ratioSourceMode);
    // A NaN or infinite spacing is ignored and the current one kept.
    if (std::isfinite (s.lowestTenneyMinSpacingCents))
        intervals.setLowestTenneyMinSpacingCents (s.lowestTenneyMinSpacingCents);
    intervals.setHarmonicWindowStart (s.harmonicWindowStart);
    if (s.harmonicWindowDirection.has_value())
        intervals.setHarmonicWindowDirection (*s.harmonicWindowDirection);
    if (s.harmonicWindowUtonal.has_value())
        intervals.setHarmonicWindowUtonal (*s.harmonicWindowUtonal);
    intervals.setUseAutoSubIntervals (s.useAutoSubIntervals);
    intervals.setNaturalIntervalsOnly (s.naturalIntervalsOnly);
    intervals.setUseCustomSubIntervals (s.useCustomSubIntervals);
    if (s.defaultSoundfont.has_value())
        p.getProjectSession().documentState.settings.defaultSoundfont = *s.defaultSoundfont;
    p.getProjectSession().documentState.settings.effectTier = s.effectTier;
    if (s.masterVolume.has_value())
    {
        // jlimit would let NaN through, as every comparison with it is false, so NaN is turned
        // into silence first.
        const float v = std::isnan (*s.masterVolume) ? 0.0f : juce::jlimit (0.0f, 1.0f, *s.masterVolume);
        p.blockContext.restoreMasterVolumeTarget (v);
        set ("masterVolume", v);
    }
    if (s.metronomeEnabled.has_value())
    {
        // The switch is held twice, in the settings that internalSynth saves from and in the
        // metronome itself, so both copies must be written together. The count-in below follows
        // the same rule, while the volume has one copy.
        p.getTransport().getMetronomeSettings().enabled.store (*s.metronomeEnabled);
        p.getTransport().getMetronome().enabled.store (*s.metronomeEnabled);
    }
    if (s.metronomeVolume.has_value())
        p.getTransport().getMetronome().volume.store (*s.metronomeVolume);
    if (s.metronomeCountIn.has_value())
    {
        p.getTransport().getMetronomeSettings().countInBars.store (*s.metronomeCountIn);
        p.getTransport().getMetronome().countInBars.store (*s.metronomeCountIn);
    }

    intervals.applyingRemoteSetting = wasRemote;
    p.getTransport().applyingSharedSetting = wasSharing;
    p.suppressParameterCallbacks.store (wasSuppressed);
}

void ProcessorStateSession::applyMaxHarmonics (int value)
{
    auto& settings = p.intervalSettings;
    // Put back at the end rather than cleared, so a call from within another guarded restore does
    // not end that guard early.
    const bool wasApplying = settings.applyingRemoteSetting;
    settings.applyingRemoteSetting = true; // a restore is not shared with other instances
    p.suppressParameterCallbacks.store (true);
    settings.setMaxHarmonics (value);
    p.suppressParameterCallbacks.store (false);
    settings.applyingRemoteSetting = wasApplying;
}

