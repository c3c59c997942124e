// The add-lane menu and the quick-add chip row under the lanes: which lanes
// the current track can have (controllers, sung expressions, track volume and
// envelope, video clip parameters, the last adjusted parameter, hosted
// instrument and effect parameters, tempo), the chips that reveal folded or
// hidden lanes or suggest new ones, and the row's layout and painting.

#include "lanes/MidiCCLanePanel.h"

#include "effects/EffectChain.h"
#include "model/MidiCCAutomation.h"
#include "model/Track.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/TrackEffectChains.h"
#include "lanes/LaneTracksAndTimeline.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"
#include "video/VideoAutomation.h"
#include "vocal/ExpressionCurves.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace
{
// The values are MIDI controller numbers in the order the "Common CCs" submenu shows them.
constexpr int commonCCs[] = { 1, 2, 4, 7, 10, 11, 64, 71, 74, 91 };
// The entries are subParam values of vocal lanes, listed in display order, which is why 8 comes
// before 7. The same numbers are encoded in menu ids (20000 + p) and chip codes (-200 - p), so a
// new entry must stay within 0 to 99 for the click handler to decode it.
constexpr int diffSingerOrder[] = { 0, 1, 2, 3, 4, 5, 6, 8, 7 };
constexpr int utauOrder[] = { 0, 1, 2, 7 };
// Ids the menu hands out when an item's own id is taken or out of its range:
// above every range the menu's ids use.
constexpr int freshMenuIdBase = 1 << 24;

// Builds the key by which lanes are compared and stored. In this code type 0 is track volume, 3
// tempo, 4 DiffSinger expression, 5 expression of the other vocal tracks, 6 a hosted plug-in
// parameter, 7 the envelope and 9 a video clip parameter. effectIndex is the chain slot for type
// 6, with -1 for the instrument, but carries the clip id for type 9.
Automation::LaneId makeLane (int type, int subParam, int trackId, int effectIndex, juce::String name = {})
{
    Automation::LaneId id;
    id.type = type;
    id.subParam = subParam;
    id.trackId = trackId;
    id.effectIndex = effectIndex;
    id.vst3Name = std::move (name);
    return id;
}

// Returns null when the id has no track, so callers test the result before reading the synth type
// or the clips.
const Sonvale::Track* trackWithId (ProcessorFacets& p, int trackId)
{
    const auto settings = LaneTracks (p);
    const int index = settings.trackIndexForId (trackId);
    return index < 0 ? nullptr : &settings.getTracks()[(std::size_t) index];
}

bool isDiffSinger (const Sonvale::Track& t) { return t.synthType == Sonvale::SynthType::DiffSinger; }
bool isVocal (const Sonvale::Track& t) { return t.synthType == Sonvale::SynthType::DiffSinger || t.synthType == Sonvale::SynthType::Utau; }

// Any track that is not DiffSinger gets the UTAU order, even one that is not vocal at all, so
// callers check isVocal first.
template <typename Visit>
void forEachVocalParam (const Sonvale::Track& t, Visit&& visit)
{
    if (isDiffSinger (t))
        for (int p : diffSingerOrder)
            visit (p);
    else
        for (int p : utauOrder)
            visit (p);
}

// An index outside the plug-in's parameter list gives an empty string, which the menu replaces by
// "Param n" and the chip row treats as no name.
juce::String paramName (juce::AudioPluginInstance& plugin, int index, int maxLength)
{
    const auto& params = plugin.getParameters();
    if (index < 0 || index >= params.size())
        return {};
    return params[index]->getName (maxLength);
}

// The hosted plug-in of slot e of the chain, null unless it is one with an instance.
ChainEffect* hostedEffect (AirwindowsEffectChain* chain, int e)
{
    if (chain == nullptr)
        return nullptr;
    int count = 0;
    {
        // The lock is held just long enough to copy the size. juce::SpinLock is not re-entrant, so
        // nothing that might take the same lock belongs in this scope.
        const juce::SpinLock::ScopedLockType held (chain->lock);
        count = (int) chain->effects.size();
    }
    if (e < 0 || e >= count)
        return nullptr;
    auto* effect = chain->getChainEffect (e);
    // Callers dereference hosted without testing it again, so both the kind and the instance have
    // to be checked here.
    return effect != nullptr && effect->kind == ChainEffect::Type::hostedPlugin && effect->hosted != nullptr ? effect
                                                                                                              : nullptr;
}

// Keeps chips narrow: a name of up to nine characters is used whole, a longer one becomes a fixed
// short word or the number. If the full name of controller 91 is longer than nine characters, for
// example, its chip reads "CC91".
juce::String chipCCLabel (int cc)
{
    auto name = MidiCC::getCCName (cc);
    if (name.length() <= 9)
        return name;
    switch (cc)
    {
        case 1: return "Mod";
        case 11: return "Expr";
        case 64: return "Sustain";
        case 74: return "Cutoff";
        default: return "CC" + juce::String (cc);
    }
}

// Strips the owner from a full lane name, so "FX2 Delay: Mix" becomes "Mix". A label ending in ":
// " comes back empty, which is why the chip code has a fallback label.
juce::String afterLastSeparator (const juce::String& label)
{
    return label.contains (": ") ? label.fromLastOccurrenceOf (": ", false, false) : label;
}

// Decides whether a hidden controller lane earns a chip. A lane whose points all sit at the start
// with the controller's default value does not count, and neither does an empty one; a point past
// beat 0.001 or a value more than 0.0001 off the default does. The add-lane menu is less strict
// and lists any hidden lane that has points.
bool holdsUserData (const MidiCC::Lane& lane)
{
    const float d = lanes::defaultCCValue (lane.cc);
    return std::any_of (lane.points.begin(), lane.points.end(),
                        [d] (const auto& p) { return p.beat > 0.001f || std::abs (p.value - d) > 1e-4f; });
}

// Normalised default of a new video parameter lane.
float videoLaneDefault (int id, int effectType)
{
    switch (id)
    {
        case 1: return 0.1983968f;
        case 5: case 6: case 7: case 8: return 0.0f;
        case 1001: case 3001: return 1.0f;
        case 1103: case 1104: return 0.4f;
        case 1105: return 0.1f;
        default: break;
    }
    // Effect parameters are numbered 2000 + 100 * slot + parameter. Id 2103 gives 103 % 100 = 3,
    // parameter 3 of slot 1; the slot itself does not affect the default.
    if (id >= 2000 && id <= 2999)
    {
        const int p = (id - 2000) % 100;
        if (p == 99)
            return 1.0f;
        // The parameter number is compared with paramCount before the table is indexed, because an
        // id can name a parameter that this effect type does not have. Such ids end up at 0.5.
        if (videofx::isValidEffectType (effectType) && p < videofx::effectDefFor (effectType).paramCount)
        {
            const auto& def = videofx::effectDefFor (effectType).params[(std::size_t) p];
            // Maps the default into 0 to 1: a default of 5 in a range of 0 to 20 gives 0.25. The
            // test above keeps an empty range from dividing by zero.
            if (def.maxValue > def.minValue)
                return juce::jlimit (0.0f, 1.0f, (def.defaultValue - def.minValue) / (def.maxValue - def.minValue));
        }
    }
    return 0.5f;
}
} // namespace

juce::String MidiCCLanePanel::getMenuCCName (int cc) { return MidiCC::getCCName (cc); }

float MidiCCLanePanel::getVideoLaneDefaultValue (int parameterId, int effectType)
{
    return videoLaneDefault (parameterId, effectType);
}

// Plug-in parameters (type 6) get a name built afresh from the live plug-in, such as "Synth:
// Cutoff" for the instrument or "FX2 Delay: Mix" for effectIndex 1. The result is empty when the
// plug-in or the parameter no longer exists.
juce::String MidiCCLanePanel::getLastAdjustedName (const zibro::recording::TouchedParam& param, int maxLength) const
{
    // For the other types the name comes from the recorder, not from param, so it describes
    // whatever parameter was touched last at the time of the call.
    if (param.type != 6)
        return processor.getRecording().getLastTouchedParamName();
    if (param.effectIndex < 0)
    {
        auto* instrument = processor.getPluginHosting().getVST3Instrument (param.trackId);
        if (instrument == nullptr || param.subParam < 0 || param.subParam >= instrument->getParameters().size())
            return {};
        return instrument->getName() + ": " + paramName (*instrument, param.subParam, maxLength);
    }
    auto* effect = hostedEffect (processor.getTrackEffectChains().getEffectChain (param.trackId), param.effectIndex);
    if (effect == nullptr || param.subParam < 0 || param.subParam >= effect->hosted->getParameters().size())
        return {};
    return "FX" + juce::String (param.effectIndex + 1) + " " + effect->getDisplayName() + ": "
           + paramName (*effect->hosted, param.subParam, maxLength);
}

// Besides the menu this fills addMenuActions, addMenuVideoLanes and the last-touched snapshot,
// which handleAddLaneMenuResult reads once an item is chosen. Each call discards the previous
// contents, so ids are valid only for the menu built last.
juce::PopupMenu MidiCCLanePanel::buildAddLaneMenu()
{
    const int t = currentTrackId;
    addMenuActions.clear();
    addMenuVideoLanes.clear();
    int nextFresh = freshMenuIdBase;
    // The item's own id when it is free, else a fresh one.
    const auto idFor = [&] (int wanted, bool inRange, AddLaneAction action) {
        // Two items may want the same id. If hidden controller 7 has points, its entry at the top
        // takes 1007; the "Common CCs" entry then finds 1007 taken and gets 16777216 instead. Both
        // map to the same action, so either one opens lane 7.
        const int id = inRange && addMenuActions.count (wanted) == 0 ? wanted : nextFresh++;
        addMenuActions[id] = action;
        return id;
    };
    using A = AddLaneAction;
    const auto& visible = getVisibleLanes();
    const auto isVisible = [&] (int cc) { return std::find (visible.begin(), visible.end(), cc) != visible.end(); };

    juce::PopupMenu menu;
    // Track id -1 stands for the tempo context, the one place where a tempo lane is offered.
    if (t == -1)
    {
        menu.addItem (idFor (50000, true, { A::tempo }), "BPM Automation");
        menu.addSeparator();
    }

    {
        bool any = false;
        auto& automation = ccAutomation();
        // The lane list is read under its lock, and the enclosing block releases it before the
        // rest of the menu is built.
        const juce::SpinLock::ScopedLockType held (automation.lock);
        for (const auto& lane : automation.lanes)
        {
            // Lists controllers that hold points but are not on show, so recorded data can be
            // brought back. The range check keeps 1000 + cc within 1000 to 1127.
            if (lane.points.empty() || lane.cc < 0 || lane.cc > 127 || isVisible (lane.cc))
                continue;
            menu.addItem (idFor (1000 + lane.cc, true, { A::ccLane, lane.cc }),
                          MidiCC::getCCName (lane.cc) + " (" + juce::String ((int) lane.points.size()) + " pts)");
            any = true;
        }
        if (any)
            menu.addSeparator();
    }

    juce::PopupMenu common;
    // Controllers already on show stay in the list but are disabled, so the submenu keeps the same
    // entries and order.
    for (int cc : commonCCs)
        common.addItem (idFor (1000 + cc, true, { A::ccLane, cc }), MidiCC::getCCName (cc), ! isVisible (cc));
    menu.addSubMenu ("Common CCs", common);
    menu.addSeparator();
    menu.addItem (idFor (1, true, { A::customCC }), "Custom CC Number...");

    const auto* track = trackWithId (processor, t);
    if (t >= 0)
    {
        if (track != nullptr && isVocal (*track))
        {
            menu.addSeparator();
            juce::PopupMenu vocal;
            forEachVocalParam (*track, [&] (int p) {
                vocal.addItem (idFor (20000 + p, true, { A::vocalExpression, p }), ExpressionCurves::getParamInfo (p).name);
            });
            menu.addSubMenu (juce::String (isDiffSinger (*track) ? "DiffSinger" : "UTAU") + " Expression", vocal);
        }
        menu.addSeparator();
        juce::PopupMenu params;
        params.addItem (idFor (30001, true, { A::trackVolume }), "Volume");
        const char* envelope[] = { "Attack", "Decay", "Sustain", "Release" };
        // The envelope stages are subParam 1 to 4, one more than the loop index: Attack is id
        // 30002 with subParam 1, Release is id 30005 with subParam 4.
        for (int k = 0; k < 4; ++k)
            params.addItem (idFor (30002 + k, true, { A::synthEnvelope, k + 1 }), envelope[k]);
        menu.addSubMenu ("Track Parameters", params);
    }

    if (track != nullptr)
    {
        juce::PopupMenu video;
        for (const auto& clip : track->clips)
        {
            if (clip.kind != Sonvale::Clip::kindVideo)
                continue;
            juce::PopupMenu clipMenu;
            const juce::String owner = "Clip " + juce::String (clip.id);
            // The action holds an index into addMenuVideoLanes rather than the lane itself, so the
            // entry is pushed right after its index is taken. The effect type is kept beside the
            // lane because the default value of a new lane depends on it.
            const auto addEntry = [&] (int parameterId, int effectType) {
                auto lane = makeLane (9, parameterId, t, clip.id);
                const auto name = VideoAutomation::displayNameFor (lane, effectType, owner);
                // The lane keeps the full name including the clip, while the menu item shows only
                // the part after the last separator, since the submenu already names the clip.
                lane.vst3Name = name;
                const int entry = (int) addMenuVideoLanes.size();
                addMenuVideoLanes.push_back ({ lane, effectType });
                clipMenu.addItem (idFor (60000 + entry, true, { A::videoParam, entry }), afterLastSeparator (name));
            };
            // These parameters belong to the clip itself and not to an effect slot, hence the
            // effect type of -1.
            for (int parameterId : { 1001, 1, 2, 3, 4, 5, 6, 7, 8 })
                addEntry (parameterId, -1);
            for (int s = 0; s < VideoClipParams::numEffectSlots; ++s)
            {
                const int type = clip.videoParams.effects[(std::size_t) s].type;
                // Slots without a valid effect are skipped, but s keeps counting, so the ids of
                // later slots still reflect their real position.
                if (! videofx::isValidEffectType (type))
                    continue;
                // Parameter 3 of slot 1 becomes 2000 + 100 + 3 = 2103, the form that
                // videoLaneDefault takes apart again.
                for (int p = 0; p < videofx::effectDefFor (type).paramCount; ++p)
                    addEntry (2000 + 100 * s + p, type);
            }
            video.addSubMenu (owner, clipMenu);
        }
        // Without a video clip on the track, neither the separator nor an empty submenu is added.
        if (video.getNumItems() > 0)
        {
            menu.addSeparator();
            menu.addSubMenu ("Video", video);
        }
    }

    menu.addSeparator();
    // The touched parameter is copied while the menu is built, so the choice later applies to the
    // parameter named in the item even if another one is moved while the menu is open.
    addMenuLastTouched = processor.getRecording().getLastTouchedParam();
    addMenuLastTouchedName = {};
    if (addMenuLastTouched.valid && addMenuLastTouched.trackId == t)
    {
        addMenuLastTouchedName = getLastAdjustedName (addMenuLastTouched, 64);
        menu.addItem (idFor (2, true, { A::lastAdjusted }), "Last Adjusted: " + addMenuLastTouchedName);
    }

    if (track != nullptr)
    {
        if (auto* instrument = processor.getPluginHosting().getVST3Instrument (t))
        {
            juce::PopupMenu params;
            const int count = instrument->getParameters().size();
            for (int k = 0; k < count; ++k)
            {
                auto name = paramName (*instrument, k, 64);
                // Parameters from 5000 on would run into the effect ids that start at 10000, so
                // they are given fresh ids.
                params.addItem (idFor (5000 + k, k < 5000, { A::instrumentParam, k }),
                                name.isEmpty() ? "Param " + juce::String (k) : name);
            }
            menu.addSubMenu ((instrument->getName().isEmpty() ? juce::String ("VST3") : instrument->getName()) + " Parameters",
                             params);
        }
        auto* chain = processor.getTrackEffectChains().getEffectChain (t);
        int count = 0;
        if (chain != nullptr)
        {
            const juce::SpinLock::ScopedLockType held (chain->lock);
            count = (int) chain->effects.size();
        }
        // Slots that do not hold a hosted plug-in are skipped without renumbering: a plug-in in
        // slot 2 is shown as "FX3" even when the first two slots hold something else.
        for (int e = 0; e < count; ++e)
        {
            auto* effect = hostedEffect (chain, e);
            if (effect == nullptr)
                continue;
            juce::PopupMenu params;
            const int n = effect->hosted->getParameters().size();
            for (int k = 0; k < n; ++k)
            {
                auto name = paramName (*effect->hosted, k, 64);
                // Each slot has 1000 ids, so parameter 5 of slot 1 gets 11005. High slots can
                // reach the vocal ids, as slot 10 with parameter 1 gives 20001; idFor then hands
                // out a fresh id if that one is taken.
                params.addItem (idFor (10000 + 1000 * e + k, k < 1000, { A::effectParam, k, e }),
                                name.isEmpty() ? "Param " + juce::String (k) : name);
            }
            menu.addSubMenu ("FX" + juce::String (e + 1) + " " + effect->getDisplayName() + " Parameters", params);
        }
    }
    return menu;
}

void MidiCCLanePanel::showAddLaneMenu()
{
    // The menu returns its result after this method has ended, and the panel may be deleted by
    // then, so the callback goes through a SafePointer.
    juce::Component::SafePointer<MidiCCLanePanel> self (this);
    buildAddLaneMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [self] (int id) {
        if (self != nullptr)
            self->handleAddLaneMenuResult (id);
    });
}

void MidiCCLanePanel::applyAddCCLaneDialog (int result, const juce::String& text)
{
    // Only the OK button, with result 1, adds a lane. The number is clamped, so 200 becomes 127,
    // and text that does not start with a number reads as 0.
    if (result == 1)
        addLane (juce::jlimit (0, 127, text.getIntValue()));
}

// Turns the chosen id back into the action recorded by buildAddLaneMenu. Id 0 means that the menu
// was dismissed.
void MidiCCLanePanel::handleAddLaneMenuResult (int id)
{
    const auto found = addMenuActions.find (id);
    if (id == 0 || found == addMenuActions.end())
        return;
    const auto action = found->second;
    const int t = currentTrackId;
    using A = AddLaneAction;
    switch (action.kind)
    {
        case A::customCC:
        {
            juce::Component::SafePointer<MidiCCLanePanel> self (this);
            // The window has to outlive this method, because its text is read when the user closes
            // it. The final false argument stops JUCE from deleting it on dismissal; the callback
            // deletes it instead, after the text has been read and also when the panel is already
            // gone.
            auto* window = new juce::AlertWindow ("Add CC Lane", "Enter MIDI CC number (0-127):",
                                                  juce::MessageBoxIconType::QuestionIcon);
            window->addTextEditor ("cc", "1", "CC Number:");
            window->addButton ("OK", 1);
            window->addButton ("Cancel", 0);
            window->enterModalState (true, juce::ModalCallbackFunction::create ([self, window] (int result) {
                                         if (self != nullptr)
                                             self->applyAddCCLaneDialog (result, window->getTextEditorContents ("cc"));
                                         delete window;
                                     }),
                                     false);
            break;
        }
        case A::lastAdjusted:
            // Uses the snapshot and the name taken when the menu was built, not the recorder's
            // current state.
            if (addMenuLastTouched.valid)
                addVST3Lane (makeLane (addMenuLastTouched.type, addMenuLastTouched.subParam, t,
                                       addMenuLastTouched.effectIndex, addMenuLastTouchedName));
            break;
        case A::ccLane: addLane (action.a); break;
        case A::instrumentParam:
        {
            // The name stays empty if the instrument has gone or has fewer parameters than when
            // the menu was built; the lane is added all the same.
            juce::String name;
            if (auto* instrument = processor.getPluginHosting().getVST3Instrument (t);
                instrument != nullptr && action.a < instrument->getParameters().size())
                name = instrument->getName() + ": " + paramName (*instrument, action.a, 64);
            addVST3Lane (makeLane (6, action.a, t, -1, name));
            break;
        }
        case A::effectParam:
        {
            juce::String name;
            if (auto* effect = hostedEffect (processor.getTrackEffectChains().getEffectChain (t), action.b);
                effect != nullptr && action.a < effect->hosted->getParameters().size())
                name = "FX" + juce::String (action.b + 1) + " " + effect->getDisplayName() + ": "
                       + paramName (*effect->hosted, action.a, 64);
            addVST3Lane (makeLane (6, action.a, t, action.b, name));
            break;
        }
        case A::vocalExpression:
        {
            const auto* track = trackWithId (processor, t);
            // The lane type follows the synth type at this moment: 4 for DiffSinger, 5 for
            // everything else, including a track that is not found.
            addVST3Lane (makeLane (track != nullptr && isDiffSinger (*track) ? 4 : 5, action.a, t, -1));
            break;
        }
        case A::trackVolume: addVST3Lane (makeLane (0, 0, t, -1)); break;
        case A::synthEnvelope: addVST3Lane (makeLane (7, action.a, t, -1)); break;
        // The tempo lane belongs to no track, so its track id is -1 rather than t.
        case A::tempo: addVST3Lane (makeLane (3, 0, -1, -1)); break;
        case A::videoParam:
        {
            if (action.a < 0 || action.a >= (int) addMenuVideoLanes.size())
                break;
            const auto entry = addMenuVideoLanes[(std::size_t) action.a];
            auto& store = processor.getRecording().getAutomationStore();
            // Lanes are matched by sameLaneAs before getLane is called. Only a lane not yet in the
            // store receives the computed default; one that is already there keeps its own.
            const bool exists = std::any_of (store.lanes.begin(), store.lanes.end(), [&] (const auto& lane) {
                return lane.laneId.sameLaneAs (entry.lane);
            });
            if (! exists)
                store.getLane (entry.lane).defaultValue = videoLaneDefault (entry.lane.subParam, entry.effectType);
            addVST3Lane (entry.lane);
            break;
        }
    }
}

// Collects the chips in display order: folded or hidden lanes first, then suggestions, then stored
// plug-in lanes without a row. The code tells handleQuickAddClick what to do: 0 to 127 is a
// controller, automationLaneBase + i a row, -100 the last adjusted parameter, -500 tempo, -200 - p
// a vocal parameter and -1000 a stored lane found through its laneId. existing separates lanes to
// reveal from mere suggestions.
std::vector<MidiCCLanePanel::QuickAddChip> MidiCCLanePanel::getQuickAddChips() const
{
    std::vector<QuickAddChip> chips;
    const auto& visible = getVisibleLanes();
    const auto isVisible = [&] (int cc) { return std::find (visible.begin(), visible.end(), cc) != visible.end(); };
    const auto hasCode = [&] (int code) {
        return std::any_of (chips.begin(), chips.end(), [code] (const QuickAddChip& c) { return c.code == code; });
    };
    const auto rowMatches = [&] (const Automation::LaneId& id) { return findVST3Lane (id) >= 0; };

    if (velocityVisible && ! velocityExpanded)
    {
        const char* labels[] = { "Vel", "Pan", "Expr" };
        // The mode is clamped before it picks a label, so a value outside 0 to 2 cannot index past
        // the array.
        chips.push_back ({ labels[juce::jlimit (0, 2, velocityLaneMode)], velColor, -1, true, {}, false });
    }
    // This loop covers controllers that are on show but folded, the next one those not on show
    // that hold data, so a controller cannot get a chip from both.
    for (int cc : visible)
        if (cc >= 0 && cc <= 127 && ! isLaneExpanded (cc))
            chips.push_back ({ chipCCLabel (cc), getCCColor (cc), cc, true, {}, false });
    {
        auto& automation = ccAutomation();
        const juce::SpinLock::ScopedLockType held (automation.lock);
        for (const auto& lane : automation.lanes)
            if (lane.cc >= 0 && lane.cc <= 127 && ! isVisible (lane.cc) && holdsUserData (lane))
                chips.push_back ({ chipCCLabel (lane.cc), getCCColor (lane.cc), lane.cc, true, {}, false });
    }

    const auto& store = processor.getRecording().getAutomationStore();
    const auto storeLane = [&] (const Automation::LaneId& id) -> const Automation::AutomationLane* {
        for (const auto& lane : store.lanes)
            if (lane.laneId.sameLaneAs (id))
                return &lane;
        return nullptr;
    };
    for (int i = 0; i < (int) vst3Lanes.size(); ++i)
    {
        const auto& lane = vst3Lanes[(std::size_t) i];
        if (! isVST3LaneForCurrentTrack (i) || isVST3LaneExpanded (i))
            continue;
        // A folded video lane gets a chip only once it has points in the store.
        if (lane.type == 9)
        {
            const auto* stored = storeLane (lane);
            if (stored == nullptr || stored->points.empty())
                continue;
        }
        auto label = lane.getDisplayName();
        auto colour = getVST3LaneColor (i);
        // The parameter table is consulted only for subParam 0 to 8, the values used in the vocal
        // orders above; other values keep the lane's general name and colour.
        if ((lane.type == 4 || lane.type == 5) && lane.subParam >= 0 && lane.subParam <= 8)
        {
            label = ExpressionCurves::getParamInfo (lane.subParam).shortName;
            colour = ExpressionCurves::getParamInfo (lane.subParam).colour();
        }
        else if (lane.type == 3)
        {
            label = "Tempo";
            colour = juce::Colour (0xffe8a838);
        }
        else if (lane.type == 0)
        {
            label = "Volume";
            colour = ColorPalette::accentGreen;
        }
        else if (lane.type == 7)
            colour = ColorPalette::accentCyan;
        else if (lane.type == 9)
            colour = juce::Colour (0xff9c6ade);
        label = afterLastSeparator (label);
        if (label.isEmpty())
            label = "P" + juce::String (lane.subParam);
        chips.push_back ({ label, colour, automationLaneBase + i, true, lane, true });
    }

    const auto last = processor.getRecording().getLastTouchedParam();
    // The suggestion is dropped when the parameter belongs to another track or already has a row,
    // folded or not.
    if (last.valid && last.trackId == currentTrackId
        && ! rowMatches (makeLane (last.type, last.subParam, last.trackId, last.effectIndex)))
    {
        juce::String name;
        if (last.type == 6)
        {
            // The parameter's own name (at most 32 characters), not the lane's full name.
            if (last.effectIndex < 0)
            {
                if (auto* instrument = processor.getPluginHosting().getVST3Instrument (last.trackId))
                    name = paramName (*instrument, last.subParam, 32);
            }
            else if (auto* effect = hostedEffect (processor.getTrackEffectChains().getEffectChain (last.trackId),
                                                  last.effectIndex))
                name = paramName (*effect->hosted, last.subParam, 32);
        }
        else
            name = processor.getRecording().getLastTouchedParamName();
        // An empty name means the plug-in or parameter could not be found, so no chip is offered.
        if (name.isNotEmpty())
            chips.push_back ({ name, juce::Colour (0xffe8d44d), -100, false, {}, false });
    }

    // Offered only in the tempo context and only while no tempo row exists; a folded tempo row
    // already has its chip from the loop above.
    if (currentTrackId == -1 && ! rowMatches (makeLane (3, 0, -1, -1)))
        chips.push_back ({ "BPM", juce::Colour (0xffe8a838), -500, false, {}, false });

    struct Suggestion
    {
        int cc;
        const char* label;
        juce::uint32 colour;
    };
    // This has to run after the controller loops, because hasCode looks for chips they have added.
    // If controller 64 is hidden but holds data, it already has a chip, and a second "Sustain"
    // would be misleading.
    for (const auto& s : { Suggestion { 1, "Mod", 0xff5dade2 }, Suggestion { 11, "Expr", 0xff48c9b0 },
                           Suggestion { 64, "Sustain", 0xfff4d03f }, Suggestion { 74, "Cutoff", 0xffeb984e } })
        if (! hasCode (s.cc) && ! isVisible (s.cc))
            chips.push_back ({ s.label, juce::Colour (s.colour), s.cc, false, {}, false });

    // Offers the vocal parameters that have no row yet. Parameter 7 gets code -207, which the
    // click handler turns back into 7.
    if (const auto* track = trackWithId (processor, currentTrackId); track != nullptr && isVocal (*track))
        forEachVocalParam (*track, [&] (int p) {
            if (! rowMatches (makeLane (isDiffSinger (*track) ? 4 : 5, p, currentTrackId, -1)))
                chips.push_back ({ ExpressionCurves::getParamInfo (p).shortName, ExpressionCurves::getParamInfo (p).colour(),
                                   -200 - p, false, {}, false });
        });

    // Finds plug-in automation that has points but no row in the panel. All these chips share code
    // -1000 and are told apart by their laneId.
    for (const auto& lane : store.lanes)
    {
        if (lane.laneId.type != 6 || lane.laneId.trackId != currentTrackId || lane.points.empty() || rowMatches (lane.laneId))
            continue;
        auto label = afterLastSeparator (lane.laneId.getDisplayName());
        if (label.isEmpty())
            label = "P" + juce::String (lane.laneId.subParam);
        chips.push_back ({ label, juce::Colour (0xffd4a5e8), -1000, true, lane.laneId, true });
    }
    return chips;
}

int MidiCCLanePanel::getChipWidth (const QuickAddChip& chip)
{
    // Rounding up means that the height computed from these widths never has fewer rows than
    // layoutQuickAddChips needs with its unrounded widths at the same positive panel width.
    return (int) std::ceil (ui::font (9.0f).getStringWidthFloat (chip.label) + 12.0f);
}

namespace
{
// The chips' rectangles and, last, the "+" button's, from x 4 and rowTop + 2.
template <typename Width>
std::vector<juce::Rectangle<float>> layoutChipRow (int count, Width&& widthOf, float W, float rowTop)
{
    std::vector<juce::Rectangle<float>> places;
    float x = 4.0f, y = rowTop + 2.0f;
    for (int i = 0; i < count; ++i)
    {
        const float w = widthOf (i);
        // A chip must leave room for the gap and the "+" button behind it, 23 pixels in all. With
        // W = 100 and two 40-pixel chips, the first ends well within the row (4 + 40 + 23 = 67),
        // but the second would need 47 + 40 + 23 = 110 and moves to the next row. The test on x
        // keeps a chip wider than the panel at the start of its row instead of leaving an empty
        // row above it.
        if (x > 4.0f && x + w + 3.0f + 20.0f > W)
        {
            x = 4.0f;
            y += 20.0f;
        }
        places.push_back ({ x, y, w, 16.0f });
        x += w + 3.0f;
    }
    // This takes effect after a chip too wide for its row: with W = 100 and a 90-pixel chip, x is
    // 97 and the button would end at 117, so it gets a row of its own.
    if (x > 4.0f && x + 20.0f > W)
    {
        x = 4.0f;
        y += 20.0f;
    }
    places.push_back ({ x, y, 20.0f, 16.0f });
    return places;
}
} // namespace

int MidiCCLanePanel::getChipRowHeight (const std::vector<int>& chipWidths, int width)
{
    // A panel without a width yet is measured as if it were 800 pixels wide, so that the chips do
    // not each take a row.
    const float W = width <= 0 ? 800.0f : (float) width;
    const auto places = layoutChipRow ((int) chipWidths.size(), [&] (int i) { return (float) chipWidths[(std::size_t) i]; }, W, 0.0f);
    if (chipWidths.empty())
        return 20;
    // The last rectangle is the "+" button, so its row is the last one. Rows are 20 pixels apart,
    // starting at y = 2: a button at y = 42 gives 40 / 20 + 1 = 3 rows, or 60 pixels.
    return (int) std::lround ((places.back().getY() - 2.0f) / 20.0f + 1.0f) * 20;
}

int MidiCCLanePanel::getAddButtonHeight() const
{
    std::vector<int> widths;
    for (const auto& chip : getQuickAddChips())
        widths.push_back (getChipWidth (chip));
    return getChipRowHeight (widths, getWidth());
}

std::vector<juce::Rectangle<float>> MidiCCLanePanel::layoutQuickAddChips (const std::vector<QuickAddChip>& chips,
                                                                         int rowTop) const
{
    // Painting and hit testing both get their rectangles here, so a click lands on the chip that
    // was drawn as long as both pass the same rowTop.
    const auto font = ui::font (9.0f);
    return layoutChipRow (
        (int) chips.size(), [&] (int i) { return font.getStringWidthFloat (chips[(std::size_t) i].label) + 12.0f; },
        (float) getWidth(), (float) rowTop);
}

void MidiCCLanePanel::paintAddButton (juce::Graphics& g, juce::Rectangle<int> row)
{
    if (row.isEmpty())
        return;
    g.setColour (ColorPalette::bgRaised.withAlpha (0.5f));
    g.fillRect (row);
    // The chips are collected afresh on each paint, so the row follows the lanes and the last
    // touched parameter without any cached state.
    const auto chips = getQuickAddChips();
    const auto places = layoutQuickAddChips (chips, row.getY());
    g.setFont (ui::font (9.0f));
    for (std::size_t i = 0; i < chips.size(); ++i)
    {
        const auto& chip = chips[i];
        const auto r = places[i];
        // Lanes that already exist are drawn stronger than suggestions, in fill, outline and text.
        const bool f = chip.existing;
        g.setColour (chip.colour.withAlpha (f ? 0.28f : 0.15f));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (chip.colour.withAlpha (f ? 0.65f : 0.35f));
        g.drawRoundedRectangle (r, 3.0f, f ? 1.0f : 0.5f);
        g.setColour (chip.colour.withAlpha (f ? 1.0f : 0.85f));
        g.drawText (chip.label, r.toNearestInt(), juce::Justification::centred, false);
    }
    // The layout adds the button's rectangle even when there are no chips, so places is not empty
    // here.
    const auto plus = places.back();
    g.setColour (juce::Colour (0xff888888).withAlpha (0.15f));
    g.fillRoundedRectangle (plus, 3.0f);
    g.setColour (juce::Colour (0xff888888).withAlpha (0.5f));
    g.drawText ("+", plus.toNearestInt(), juce::Justification::centred, false);
}

void MidiCCLanePanel::handleQuickAddClick (juce::Point<int> position)
{
    const auto chips = getQuickAddChips();
    // The chip row starts below the expanded lanes. The row given to paintAddButton has to begin
    // at this same height, or clicks would miss the painted chips.
    const auto places = layoutQuickAddChips (chips, getExpandedLanesHeight());
    int hit = -1;
    for (std::size_t i = 0; i < chips.size(); ++i)
        if (places[i].contains (position.toFloat()))
        {
            hit = (int) i;
            break;
        }
    // The loop tests only the chips, so the "+" button and the empty space in the row both end up
    // here and open the full menu.
    if (hit < 0)
        return showAddLaneMenu();

    const auto& chip = chips[(std::size_t) hit];
    const auto notify = [this] {
        if (onLayoutChanged)
            onLayoutChanged();
        repaint();
    };
    if (chip.existing && chip.isAutomationLane)
    {
        // The row is looked up by lane identity rather than by the index in the chip's code. A
        // folded row is opened; a stored lane without a row (code -1000) is added instead.
        if (const int row = findVST3Lane (chip.laneId); row >= 0)
        {
            vst3LaneExpanded[getVST3LaneExpansionKey (vst3Lanes[(std::size_t) row])] = true;
            persistUIStateChange();
            notify();
        }
        else
            addVST3Lane (chip.laneId);
        return;
    }
    if (chip.existing)
    {
        if (chip.code == velocityLane)
        {
            velocityVisible = velocityExpanded = true;
            persistUIStateChange();
        }
        else if (chip.code >= 0 && chip.code <= 999)
        {
            auto& visible = getVisibleLanes();
            // A controller chip may stand for a folded lane or for a hidden one with data, so the
            // number is added only if it is missing; otherwise the lane would be listed twice.
            if (std::find (visible.begin(), visible.end(), chip.code) == visible.end())
                visible.push_back (chip.code);
            ccLaneExpanded[chip.code] = true;
            persistUIStateChange();
        }
        else if (const int i = chip.code - automationLaneBase; i >= 0 && i < (int) vst3Lanes.size())
        {
            vst3LaneExpanded[getVST3LaneExpansionKey (vst3Lanes[(std::size_t) i])] = true;
            persistUIStateChange();
        }
        notify();
        return;
    }
    if (chip.code == -100)
    {
        // The last touched parameter is read again at the click, and nothing happens if it is no
        // longer valid. The lane gets the full name here, not the short one on the chip.
        const auto last = processor.getRecording().getLastTouchedParam();
        if (last.valid)
            addVST3Lane (makeLane (last.type, last.subParam, currentTrackId, last.effectIndex, getLastAdjustedName (last, 64)));
    }
    else if (chip.code == -500)
        addVST3Lane (makeLane (3, 0, -1, -1));
    else if (chip.code >= -299 && chip.code <= -200)
    {
        const auto* track = trackWithId (processor, currentTrackId);
        // Undoes the encoding of the chip: code -207 gives 207 - 200 = 7. The lane type is chosen
        // by the same test that getQuickAddChips uses, so the new row matches and the suggestion
        // disappears.
        addVST3Lane (makeLane (track != nullptr && isDiffSinger (*track) ? 4 : 5, -chip.code - 200, currentTrackId, -1));
    }
    else if (chip.code >= 0 && chip.code <= 127)
        addLane (chip.code);
}
