// The effect devices of the panel: built-in and hosted effect tiles, their
// bypass, remove and sidechain handlers, the knob handlers and menu, the knob
// sync and the asynchronous insertion of a hosted effect.

#include "devicechain/DevicePanel.h"

#include "effects/EffectChain.h"
#include "effects/zibroutils/ZibroUtils.h"
#include "hosting/VST3PluginScanner.h"
#include "log/DebugLog.h"
#include "model/AutomationLane.h"
#include "processor/GraphSinkTargets.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "processor/UndoSteps.h"
#include "theme/ColorPalette.h"
#include "ui/KnobTooltip.h"

#include <algorithm>
#include <cmath>

namespace
{
// The entry kinds as plain ints, so that the resolveEntry overloads can take a negative kind to
// mean any kind.
constexpr int builtInKind = (int) ChainEffect::Type::builtIn;
constexpr int hostedKind = (int) ChainEffect::Type::hostedPlugin;
constexpr int builtInLaneType = 8, hostedLaneType = 6;
// Length limits for parameter texts: short under a knob, longer for the last touched parameter and
// the menu, longest for the name of an automation lane.
constexpr int knobNameChars = 20, touchedNameChars = 32, laneNameChars = 64, valueTextChars = 24;

// Chain indices count from 0 but the label counts from 1: index 2, effect "Comp" and parameter
// "Ratio" give "FX3 Comp: Ratio".
juce::String effectLabel (int chainIndex, const juce::String& effectName, const juce::String& parameterName)
{
    return "FX" + juce::String (chainIndex + 1) + " " + effectName + ": " + parameterName;
}

// Both lane types are addressed by track, chain index and parameter number. The vst3Name field
// carries the label for built-in effects too.
Automation::LaneId laneFor (int type, int parameter, int track, int chainIndex, const juce::String& name)
{
    Automation::LaneId lane;
    lane.type = type;
    lane.subParam = parameter;
    lane.trackId = track;
    lane.effectIndex = chainIndex;
    lane.vst3Name = name;
    return lane;
}
} // namespace

// Hashes the name to a hue, so a category gets the same colour each time without a table. "Ab"
// gives 65 * 31 + 98 = 2113, and 2113 % 360 = 313 degrees. Unsigned arithmetic lets long names
// wrap without undefined behaviour, and the cast through signed char gives the same hash whether
// plain char is signed or not.
juce::Colour DevicePanel::getCategoryColor (const std::string& category)
{
    std::uint32_t h = 0;
    for (const char c : category)
        h = h * 31u + (std::uint32_t) (std::int32_t) (signed char) c;
    return juce::Colour::fromHSV ((float) (h % 360u) / 360.0f, 0.5f, 0.7f, 1.0f);
}

// Logarithmic position of a time between 1 ms and 5 s, a ratio of 5000, so short times get as much
// travel as long ones: 0.1 s lands at ln 100 / ln 5000, about 0.54. Times outside the range go to
// the ends, which also keeps zero and negative values away from the logarithm.
float DevicePanel::timeToNorm (float seconds)
{
    if (seconds < 0.001f)
        return 0.0f;
    if (seconds > 5.0f)
        return 1.0f;
    return std::log (seconds / 0.001f) / std::log (5000.0f);
}

// The same curve from 50 ms to 5 s, a ratio of 100: 0.5 s lands at 0.5.
float DevicePanel::releaseToNorm (float seconds)
{
    if (seconds < 0.05f)
        return 0.0f;
    if (seconds > 5.0f)
        return 1.0f;
    return std::log (seconds / 0.05f) / std::log (100.0f);
}

// --- hosted parameters ---

float DevicePanel::snapHostedParameterValue (juce::AudioProcessorParameter& parameter, float value)
{
    // Clamping comes first, so the rounding below can only reach real steps. With 5 steps, 0.3 * 4
    // = 1.2 rounds to 1 and gives 0.25. A discrete parameter with one step skips the rounding,
    // which would divide by zero.
    value = juce::jlimit (0.0f, 1.0f, value);
    if (parameter.isBoolean())
        return value >= 0.5f ? 1.0f : 0.0f;
    const int steps = parameter.getNumSteps();
    if (parameter.isDiscrete() && steps > 1)
        return (float) std::round (value * (float) (steps - 1)) / (float) (steps - 1);
    return value;
}

// The knob step that matches snapHostedParameterValue: 5 steps are 0.25 apart, a switch has only 0
// and 1, and a continuous parameter moves in thousandths.
float DevicePanel::getHostedParameterInterval (juce::AudioProcessorParameter& parameter)
{
    if (parameter.isBoolean())
        return 1.0f;
    const int steps = parameter.getNumSteps();
    if (parameter.isDiscrete() && steps > 1)
        return 1.0f / (float) (steps - 1);
    return 0.001f;
}

// Removing the index before putting it in front keeps the list free of duplicates: touching 9 in
// 4, 2, 9 gives 9, 4, 2. The oldest entry drops off once the list is too long.
void DevicePanel::vst3MruTouch (int track, int paramIndex)
{
    auto& list = vst3ParamMru[track];
    list.erase (std::remove (list.begin(), list.end(), paramIndex), list.end());
    list.insert (list.begin(), paramIndex);
    if ((int) list.size() > hostedParamMruLength)
        list.resize ((size_t) hostedParamMruLength);
}

// Touched indices at or past paramCount are skipped, since the list may have been filled while the
// track had an instrument with more parameters. With 9, 2 touched and 5 parameters the result is
// 2, 0, 1, 3, 4; with 10 parameters it is 9, 2, 0, 1, 3, 4, 5.
std::vector<int> DevicePanel::getVst3DisplayParams (int track, int paramCount)
{
    std::vector<int> shown;
    for (const int index : vst3ParamMru[track])
        if (index < paramCount && (int) shown.size() < hostedParamMruLength)
            shown.push_back (index);
    for (int index = 0; index < paramCount && (int) shown.size() < hostedParamMruLength; ++index)
        if (std::find (shown.begin(), shown.end(), index) == shown.end())
            shown.push_back (index);
    return shown;
}

// --- finding a device's entry ---

int DevicePanel::effectIdOf (const DeviceBlock* block) const
{
    // The pointer is only a lookup key here, so a block that has been erased from the map is never
    // dereferenced; it just yields -1.
    const auto found = effectIdOfDevice.find (block);
    return found != effectIdOfDevice.end() ? found->second : -1;
}

// Looks in the chain shown at the time of the call, so the pointer is good only for immediate use
// and must not be kept across an edit. The id check matters after a removal: with ids 10, 11, 12,
// removing the first leaves 12 at index 1, and the device built for 11 at index 1 is refused
// instead of changing 12.
ChainEffect* DevicePanel::resolveEntry (int chainIndex, int effectId, int kind)
{
    auto* chain = getActiveEffectChain();
    if (chain == nullptr || chainIndex < 0)
        return nullptr;
    auto* entry = chain->getChainEffect (chainIndex);
    if (entry == nullptr || entry->stableId != effectId || (kind >= 0 && (int) entry->kind != kind))
        return nullptr;
    return entry;
}

ChainEffect* DevicePanel::resolveEntry (const DeviceBlock* block, int kind)
{
    return block != nullptr ? resolveEntry (block->chainIndex, effectIdOf (block), kind) : nullptr;
}

// Empty when no source is set or the source track no longer exists, so callers can append the
// result without checking.
juce::String DevicePanel::sidechainDetail (const ChainEffect& entry, bool checkLateRender) const
{
    const int source = entry.sidechainSourceTrackId.load();
    if (source < 0 || ! trackExists (source))
        return {};
    juce::String text = " | Aux: " + trackNameOf (source);
    if (checkLateRender && processor.getTrackInstruments().sidechainSourceRendersLate (source, trackId))
        text += juce::String (juce::CharPointer_UTF8 (lateRenderWarning));
    return text;
}

// --- building the devices ---

void DevicePanel::rebuildEffectDevicesFromChain()
{
    // This rebuild does the work of one still posted, so the posted one is dropped.
    cancelPendingUpdate();
    // Must come before the clear, which deletes the blocks and would leave the selection dangling.
    // A selected device outside this array, such as the instrument, stays selected.
    if (selectedDevice != nullptr && effectDevices.contains (selectedDevice))
        selectedDevice = nullptr;
    effectDevices.clear();
    // The map is keyed by address, and a new block may be allocated where an old one was, so no
    // old id may remain.
    effectIdOfDevice.clear();

    if (auto* chain = getActiveEffectChain())
    {
        const int count = effectChainSize();
        for (int index = 0; index < count; ++index)
        {
            // A slot that yields no entry or no device is skipped, so a device's place in
            // effectDevices can differ from its slot; code that needs the slot reads chainIndex.
            auto* entry = chain->getChainEffect (index);
            if (entry == nullptr)
                continue;
            DeviceBlock* block = nullptr;
            if (entry->kind == ChainEffect::Type::builtIn)
                block = createAirwindowsDeviceBlock (index);
            else if (entry->kind == ChainEffect::Type::hostedPlugin)
                block = createVST3DeviceBlock (index);
            else
            {
                // A graph effect shows its name; its editor is not available yet.
                block = new DeviceBlock (entry->graphName.isNotEmpty() ? entry->graphName : entry->getDisplayName(),
                                         ColorPalette::accentPurple, {});
                block->chainIndex = index;
                block->showRemoveButton = block->showBypassButton = true;
                block->setDetail (entry->graphDescription);
                block->setBypassed (entry->isBypassed());
                block->onSelect = [this] (DeviceBlock* b) { selectDevice (b); };
                block->onBypassToggle = [this] (DeviceBlock* b) { toggleEffectBypass (b); };
                block->onRemove = [this] (DeviceBlock* b) { removeEffect (b); };
                // The id has to be on record before a handler runs, because resolveEntry finds
                // nothing for a block without one.
                effectIdOfDevice[block] = entry->stableId;
                addAndMakeVisible (block);
            }
            if (block != nullptr)
                effectDevices.add (block);
        }
    }
    resized();
    repaint();
    // Every rebuild ends by recomputing the latency, so callers that changed the chain and then
    // rebuild need not do it themselves.
    processor.getPluginHosting().recomputeEffectChainLatency();
}

DeviceBlock* DevicePanel::createAirwindowsDeviceBlock (int index)
{
    auto* chain = getActiveEffectChain();
    auto* entry = chain != nullptr ? chain->getChainEffect (index) : nullptr;
    if (entry == nullptr || entry->kind != ChainEffect::Type::builtIn || entry->airwindows == nullptr)
        return nullptr;
    auto& effect = *entry->airwindows;
    const auto base = getCategoryColor (effect.category);

    std::vector<DeviceBlock::KnobDef> knobs;
    for (int k = 0; k < effect.nParams; ++k)
    {
        DeviceBlock::KnobDef def;
        def.name = juce::String (effect.getParameterName (k));
        // Each knob turns the category's hue by another 0.12, so neighbouring knobs can be told
        // apart.
        def.colour = base.withRotatedHue ((float) k * 0.12f);
        def.interval = 0.001f;
        // An effect without an instance still gets its knobs, at zero; the value handler and
        // syncKnobValues make the same check.
        def.value = effect.instance != nullptr ? effect.getParameter (k) : 0.0f;
        knobs.push_back (def);
    }
    auto* block = new DeviceBlock (juce::String (effect.name), base, knobs);
    block->showRemoveButton = block->showBypassButton = true;
    block->chainIndex = index;
    effectIdOfDevice[block] = entry->stableId;

    // One test decides both the source text in the subtitle and the sidechain menu further down,
    // so the two appear together.
    const bool sidechained = zibroutils::zibroSidechainChannels (effect.name) > 3;
    block->setDetail (juce::String (effect.category) + (sidechained ? sidechainDetail (*entry, true) : juce::String()));
    block->setBypassed (entry->isBypassed());
    block->onSelect = [this] (DeviceBlock* b) { selectDevice (b); };
    block->onBypassToggle = [this] (DeviceBlock* b) { toggleEffectBypass (b); };
    block->onRemove = [this] (DeviceBlock* b) { removeEffect (b); };
    if (zibroutils::zibroHasCeilingMeter (effect.name))
    {
        const int effectId = entry->stableId;
        const std::string name = effect.name;
        // Polled by the block for its meter; false means there is nothing to show. It captures the
        // slot, the id and a copy of the name rather than the effect, and looks the entry up on
        // each call, so a removed or replaced effect is never read. The weak reference covers a
        // panel that is already gone.
        block->meterSource = [panel = juce::WeakReference<DevicePanel> (this), index, effectId, name] (float& level, float& ceiling) {
            if (panel == nullptr)
                return false;
            auto* e = panel->resolveEntry (index, effectId, builtInKind);
            if (e == nullptr || e->isBypassed() || e->airwindows == nullptr)
                return false;
            return zibroutils::zibroGetCeilingMeter (name, e->airwindows->instance.get(), level, ceiling);
        };
    }
    // Capturing the block is sound because the block itself holds this function and so outlives
    // it.
    if (sidechained)
        block->onContextMenu = [this, block] (const juce::MouseEvent&) { showSidechainMenu (block); };
    addAndMakeVisible (block);
    attachKnobHandlers (*block, builtInKind);
    return block;
}

// An entry without a loaded instance still gets a device, without knobs or editor, so the user can
// see, bypass or remove it and the slot stays in the chain.
DeviceBlock* DevicePanel::createVST3DeviceBlock (int index)
{
    auto* chain = getActiveEffectChain();
    auto* entry = chain != nullptr ? chain->getChainEffect (index) : nullptr;
    if (entry == nullptr || entry->kind != ChainEffect::Type::hostedPlugin)
        return nullptr;

    DeviceBlock* block = nullptr;
    if (auto* instance = entry->hosted.get())
    {
        const auto& parameters = instance->getParameters();
        std::vector<DeviceBlock::KnobDef> knobs;
        // Only the first maxHostedKnobs parameters get a knob, so knob j is parameter j; the
        // formatter, the knob handlers and syncKnobValues rely on that.
        const int shown = std::min (maxHostedKnobs, parameters.size());
        for (int j = 0; j < shown; ++j)
        {
            auto& parameter = *parameters[j];
            DeviceBlock::KnobDef def;
            def.name = parameter.getName (knobNameChars);
            def.colour = ColorPalette::accentGreen.withRotatedHue ((float) j * 0.12f);
            def.value = snapHostedParameterValue (parameter, parameter.getValue());
            def.interval = getHostedParameterInterval (parameter);
            const int effectId = entry->stableId;
            // Asks the plug-in for its own text, looking the entry up on each call because the
            // effect can be gone while the knob still exists. Without a text the value is shown as
            // a percentage: 0.437 becomes "44%".
            def.formatter = [panel = juce::WeakReference<DevicePanel> (this), index, effectId, j] (double v) {
                if (panel != nullptr)
                    if (auto* e = panel->resolveEntry (index, effectId, hostedKind); e != nullptr && e->hosted != nullptr)
                        if (auto* p = e->hosted->getParameters()[j])
                        {
                            const auto text = p->getText ((float) v, valueTextChars);
                            if (text.isNotEmpty())
                                return text;
                        }
                return juce::String (juce::roundToInt (v * 100.0)) + "%";
            };
            knobs.push_back (def);
        }
        block = new DeviceBlock (entry->pluginName, ColorPalette::accentGreen, knobs);
        block->setDetail (entry->manufacturer + sidechainDetail (*entry, false));
        block->hasEditor = true;
        // The slot is fixed when the device is built, while the channel is read when the button is
        // pressed.
        block->onOpenEditor = [this, index] { processor.getPluginHosting().openVST3EffectEditor (trackId, index); };
    }
    else
    {
        block = new DeviceBlock ("Missing: " + entry->pluginName, juce::Colour (0xff884444), {});
        block->setDetail ("Plugin not installed" + sidechainDetail (*entry, false));
    }
    block->showRemoveButton = block->showBypassButton = true;
    block->chainIndex = index;
    effectIdOfDevice[block] = entry->stableId;
    block->setBypassed (entry->isBypassed());
    block->onSelect = [this] (DeviceBlock* b) { selectDevice (b); };
    block->onBypassToggle = [this] (DeviceBlock* b) { toggleEffectBypass (b); };
    block->onRemove = [this] (DeviceBlock* b) { removeEffect (b); };
    block->onContextMenu = [this, block] (const juce::MouseEvent&) { showSidechainMenu (block); };
    addAndMakeVisible (block);
    attachKnobHandlers (*block, hostedKind);
    return block;
}

// Called once a block has its chain index and its recorded id, which the handlers use to find the
// entry. Blocks without knobs pass through unchanged.
void DevicePanel::attachKnobHandlers (DeviceBlock& block, int kind)
{
    for (int k = 0; k < block.getNumKnobs(); ++k)
    {
        auto* knob = dynamic_cast<TooltipSlider*> (block.getKnob (k));
        if (knob == nullptr)
            continue;
        DeviceBlock* b = &block;
        // Runs for changes made on the knob; syncKnobValues sets values without notification, so a
        // refresh from the model does not come back here as an edit. Besides writing the value, it
        // reports the parameter to the recording code as the last one touched.
        knob->onValueChange = [this, b, knob, k, kind] {
            auto* entry = resolveEntry (b, kind);
            if (entry == nullptr)
                return;
            const float v = (float) knob->getValue();
            if (kind == builtInKind)
            {
                // The entry is the same effect by id, but its parameter count is checked again
                // before k is used.
                if (entry->airwindows == nullptr || k >= entry->airwindows->nParams)
                    return;
                if (entry->airwindows->instance != nullptr)
                    entry->airwindows->setParameter (k, juce::jlimit (0.0f, 1.0f, v));
                const auto name = effectLabel (b->chainIndex, juce::String (entry->airwindows->name),
                                               juce::String (entry->airwindows->getParameterName (k)));
                processor.getRecording().recordLastTouchedParam (builtInLaneType, k, trackId, b->chainIndex, name);
                return;
            }
            // JUCE's array returns null for an index out of range, so this one check also covers a
            // plug-in that now has fewer parameters.
            auto* parameter = entry->hosted != nullptr ? entry->hosted->getParameters()[k] : nullptr;
            if (parameter == nullptr)
                return;
            const float snapped = snapHostedParameterValue (*parameter, v);
            // Begin and end must stay paired around the write: they tell the parameter's listeners
            // that a user change starts and finishes.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (snapped);
            parameter->endChangeGesture();
            processor.getRecording().recordLastTouchedParam (
                hostedLaneType, k, trackId, b->chainIndex,
                effectLabel (b->chainIndex, entry->pluginName, parameter->getName (touchedNameChars)));
        };
        // Looks the entry up again in the same way, then opens the menu for a lane that names this
        // track, slot and parameter.
        knob->onRightClick = [this, b, k, kind] (const juce::MouseEvent&) {
            auto* entry = resolveEntry (b, kind);
            if (entry == nullptr)
                return;
            if (kind == builtInKind)
            {
                if (entry->airwindows == nullptr)
                    return;
                const auto name = effectLabel (b->chainIndex, juce::String (entry->airwindows->name),
                                               juce::String (entry->airwindows->getParameterName (k)));
                showKnobContextMenu (laneFor (builtInLaneType, k, trackId, b->chainIndex, name), name);
                return;
            }
            auto* parameter = entry->hosted != nullptr ? entry->hosted->getParameters()[k] : nullptr;
            if (parameter == nullptr)
                return;
            // The lane stores the long label with slot and effect, while the menu shows only the
            // parameter's shorter name.
            const auto laneName = effectLabel (b->chainIndex, entry->pluginName, parameter->getName (laneNameChars));
            showKnobContextMenu (laneFor (hostedLaneType, k, trackId, b->chainIndex, laneName),
                                 parameter->getName (touchedNameChars));
        };
    }
}

// --- shared handlers ---

void DevicePanel::toggleEffectBypass (DeviceBlock* block)
{
    // A kind of -1 accepts any entry, because graph effects use this handler too.
    auto* entry = resolveEntry (block, -1);
    if (entry == nullptr)
        return;
    // The undo state is saved before the flag changes, so undoing brings the old flag back. The
    // block then takes its flag from the entry, and the latency is computed with the new one.
    processor.getUndoSteps().saveUndoStateSerialized();
    entry->setBypassed (! entry->isBypassed());
    block->setBypassed (entry->isBypassed());
    processor.getPluginHosting().recomputeEffectChainLatency();
}

// The order matters: the undo state is saved while the effect is still in the chain, then the
// editor and the recorder let go of the instance, and only then is the slot removed. The entry
// must not be used after that.
void DevicePanel::removeEffect (DeviceBlock* block)
{
    auto* entry = resolveEntry (block, -1);
    if (entry == nullptr)
        return;
    const int index = block->chainIndex;
    processor.getUndoSteps().saveUndoStateSerialized();
    // The editor and the recorder are addressed by channel and slot alone, which cannot name a
    // slot of a per-sample chain; the same numbers would mean the channel's own effect. Recorders
    // are detached only for real tracks, matching insertVST3EffectAt, which attaches none to the
    // master or the bus.
    if (! isShowingSampleEffects())
    {
        processor.getPluginHosting().closeVST3EffectEditor (trackId, index);
        if (entry->kind == ChainEffect::Type::hostedPlugin && entry->hosted != nullptr && isChannelTrack())
            processor.getRecording().detachEffectRecorder (trackId, index, entry->hosted.get());
    }
    if (auto* chain = getActiveEffectChain())
        chain->removeEffectAt (index);
    effectIdOfDevice.erase (block); // its handlers find nothing from now on
    if (block == selectedDevice)
        selectDevice (nullptr);
    postRebuild(); // the block is inside its own handler
}

// --- sidechain ---

std::vector<DevicePanel::SidechainItem> DevicePanel::getSidechainItems (int currentSource) const
{
    std::vector<SidechainItem> items;
    items.push_back ({ sidechainNoneItem, "None", currentSource < 0 });
    // The shown track is left out, so an effect cannot take its own channel as source. Track 4
    // gets item id 1005 and, without a name, the text "Track 5". The offset keeps track 0 apart
    // from 0, the result of a dismissed menu.
    for (const auto& track : processor.getTrackList().getTracks())
        if (track.id != trackId)
            items.push_back ({ sidechainFirstTrackItem + track.id,
                               track.name.isNotEmpty() ? track.name : "Track " + juce::String (track.id + 1),
                               track.id == currentSource });
    return items;
}

bool DevicePanel::applySidechainChoice (DeviceBlock* block, int itemId)
{
    if (itemId == 0)
        return false;
    auto* entry = resolveEntry (block, -1);
    if (entry == nullptr)
        return false;
    // Reverses the ids of getSidechainItems: 1005 is track 4, and "None" is stored as -1.
    const int source = itemId == sidechainNoneItem ? -1 : itemId - sidechainFirstTrackItem;
    // The track may have been deleted while the menu was open; leaving here comes before the undo
    // step, so nothing is recorded for a choice that has no effect.
    if (source >= 0 && ! trackExists (source))
        return false;
    processor.getUndoSteps().saveUndoStateSerialized();
    entry->sidechainSourceTrackId = source;
    if (entry->kind == ChainEffect::Type::builtIn && source >= 0
        && processor.getTrackInstruments().sidechainSourceRendersLate (source, trackId))
        appendDebugLog ("[sidechain] source '" + trackNameOf (source) + "' renders after target '" + trackNameOf (trackId)
                        + "'; expect ~1 block of sidechain-envelope latency");
    // The subtitle with the source's name is made only when a device is built, so the change needs
    // a rebuild to show.
    postRebuild();
    return true;
}

void DevicePanel::showSidechainMenu (DeviceBlock* block)
{
    auto* entry = resolveEntry (block, -1);
    if (entry == nullptr)
        return;
    juce::PopupMenu sources;
    for (const auto& item : getSidechainItems (entry->sidechainSourceTrackId.load()))
        sources.addItem (item.itemId, item.text, true, item.ticked);
    juce::PopupMenu menu;
    menu.addSubMenu ("Aux Input", sources);
    // Taken now because the menu answers later, when a rebuild may have replaced the block; slot
    // and id together still identify the entry.
    const int index = block->chainIndex, effectId = effectIdOf (block);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (block),
                        [panel = juce::Component::SafePointer<DevicePanel> (this), index, effectId] (int result) {
                            if (panel == nullptr || result == 0)
                                return;
                            // The block may be gone: find the device of the same entry.
                            for (auto* device : panel->effectDevices)
                                if (device->chainIndex == index && panel->effectIdOf (device) == effectId)
                                {
                                    panel->applySidechainChoice (device, result);
                                    return;
                                }
                        });
}

// --- knob menu ---

void DevicePanel::showKnobContextMenu (const Automation::LaneId& lane, const juce::String& displayName)
{
    const auto modulations = processor.getSessionGraphs().findSessionGraphModulationsForTarget (lane);
    juce::PopupMenu menu;
    menu.addItem (1, "Add Automation Lane for " + displayName);
    // Item 2 exists only when something modulates this parameter. A single modulation is named by
    // its source, several are given as a count, and picking the item removes them through one call
    // for the lane.
    if (! modulations.empty())
    {
        menu.addSeparator();
        menu.addItem (2, modulations.size() == 1
                             ? juce::translate ("Remove %SOURCE% modulation").replace ("%SOURCE%", modulations.front().sourceLabel)
                             : juce::translate ("Remove all modulation (%COUNT%)")
                                   .replace ("%COUNT%", juce::String ((int) modulations.size())));
    }
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [panel = juce::Component::SafePointer<DevicePanel> (this), lane, displayName] (int result) {
                            if (panel == nullptr)
                                return;
                            if (result == 1)
                            {
                                // The parameter is reported as last touched whether or not the
                                // owner installed a lane handler.
                                panel->processor.getRecording().recordLastTouchedParam (lane.type, lane.subParam, lane.trackId,
                                                                                        lane.effectIndex, displayName);
                                if (panel->onAddAutomationLane)
                                {
                                    // A lane that arrives without a name gets the displayed one,
                                    // on a copy because the captured lane is const.
                                    auto named = lane;
                                    if (named.vst3Name.isEmpty())
                                        named.vst3Name = displayName;
                                    panel->onAddAutomationLane (named);
                                }
                            }
                            else if (result == 2)
                            {
                                panel->processor.getSessionGraphs().removeSessionGraphModulationForTarget (lane);
                                panel->repaint();
                            }
                        });
}

// --- knob sync ---

void DevicePanel::syncKnobValues()
{
    auto* chain = getActiveEffectChain();
    if (chain == nullptr)
        return;
    for (auto* block : effectDevices)
    {
        auto* entry = resolveEntry (block, -1);
        if (entry == nullptr)
            continue;
        block->setBypassed (entry->isBypassed());
        if (entry->kind == ChainEffect::Type::builtIn && entry->airwindows != nullptr)
        {
            // Both counts limit the loop, so neither a missing knob nor a missing parameter is
            // touched.
            for (int j = 0; j < std::min (block->getNumKnobs(), entry->airwindows->nParams); ++j)
                block->getKnob (j)->setValue (entry->airwindows->instance != nullptr ? entry->airwindows->getParameter (j) : 0.0f,
                                              juce::dontSendNotification);
        }
        else if (entry->kind == ChainEffect::Type::hostedPlugin && entry->hosted != nullptr)
        {
            const auto& parameters = entry->hosted->getParameters();
            for (int j = 0; j < std::min ({ block->getNumKnobs(), maxHostedKnobs, parameters.size() }); ++j)
                block->getKnob (j)->setValue (snapHostedParameterValue (*parameters[j], parameters[j]->getValue()),
                                              juce::dontSendNotification);
        }
    }
}

// --- hosted insertion ---

void DevicePanel::insertVST3EffectAt (const juce::PluginDescription& description, int index, bool pushUndo)
{
    // Leaves before loading when no chain is shown. The pointer serves only this check and the
    // sample rate; it is not captured, because the chain may be deleted while the plug-in loads.
    auto* chain = getActiveEffectChain();
    if (chain == nullptr)
        return;
    // Preparing needs a positive block size, so 512 stands in while the processor reports none.
    const int block = processor.getBlockSize() >= 1 ? processor.getBlockSize() : 512;
    const double rate = chain->getSampleRate();
    // The target is fixed now: the channel and sample chain shown at the request.
    const int channel = trackId;
    const bool sampleEffects = isShowingSampleEffects();
    const juce::String sampleKey = sampleEffects ? sampleEffectKey : juce::String();

    VST3PluginScanner::pinPluginLibrary (description);
    auto& facets = processor;
    auto alive = processor.getAliveFlag();
    processor.getPluginHosting().getVST3Scanner().createPluginInstanceAsync (
        description, rate, block,
        [panel = juce::WeakReference<DevicePanel> (this), &facets, alive, description, index, block, channel, sampleEffects,
         sampleKey, pushUndo] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String&) {
            if (instance == nullptr)
                return;
            // Both checks come before the first use of facets, which is captured by reference and
            // is valid only while the processor lives.
            if (panel == nullptr || ! alive->load())
                return; // the instance goes here
            // Finds the chain again from the channel and key noted at the request, so switching
            // tracks during the load does not redirect the effect.
            auto* target = DevicePanel::findChain (facets, channel, sampleKey);
            if (target == nullptr)
                return; // its track is gone
            // Buses and preparation come before the insertion, because once the plug-in is in the
            // chain the audio thread may process it. The rate is read again from the chain as it
            // is now.
            configureHostedEffectAudioBuses (*instance);
            instance->prepareToPlay (target->getSampleRate(), block);
            // Saved only after the load succeeded and the target was found, so a failed insertion
            // leaves no empty undo step, and before the chain changes.
            if (pushUndo)
                facets.getUndoSteps().saveUndoStateSerialized();
            // Kept for the comparison below, since the move empties the unique pointer.
            auto* plugin = instance.get();
            target->insertVST3Effect (index, std::move (instance), description.createIdentifierString(), description.name,
                                      description.manufacturerName);
            // The recorder is attached only if the slot at index really holds this plug-in. With
            // two effects, index 2 appends to slot 2 of three and passes; a negative index is not
            // a slot number and is left out, as are sample chains, the master and the bus.
            if (! sampleEffects && channel >= 0 && index >= 0 && index < target->size())
                if (auto* e = target->getChainEffect (index); e != nullptr && e->hosted.get() == plugin)
                    facets.getRecording().attachEffectRecorder (channel, index, plugin);
            // The rebuild recomputes the latency itself; when another chain is shown, its devices
            // stay and only the latency is updated.
            if (panel->getActiveEffectChain() == target)
                panel->rebuildEffectDevicesFromChain();
            else
                facets.getPluginHosting().recomputeEffectChainLatency();
        });
}
