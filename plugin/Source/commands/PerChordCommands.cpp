// The per-chord transform session commands: they find the main editor's
// piano roll, open its per-chord overlay, report it, set one parameter of
// one chord group and end it. The overlay lives in the piano roll; these
// hold no state. All overlay work runs on the message thread.

#include "commands/CommandFamilies.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "pianoroll/PianoRollComponent.h"

#include "editor/PluginEditor.h"
#include "pianoroll/PerChordTransform.h"
#include "processor/ProcessorFacets.h"

#include <juce_events/juce_events.h>

namespace zibro::commands
{
namespace
{
const juce::String ok ("\"ok\"");
const juce::String noLock ("\"error: could not acquire message thread\"");
const juce::String noPianoRoll ("\"error: no active piano roll\"");
const juce::String openRefused (
    "\"error: could not open per-chord transform (unknown kind, already open, or no qualifying chord groups)\"");
const juce::String notOpen ("\"error: per-chord transform not open\"");
const juce::String badIndex ("\"error: invalid group/param index\"");

PianoRollComponent* activePianoRoll (CommandContext& context)
{
    if (context.processor == nullptr)
        return nullptr;
    if (auto* editor = dynamic_cast<SonvaleEditor*> (context.processor->getAudioProcessor().getActiveEditor()))
        return &editor->getPianoRoll();
    return nullptr;
}

PerChord::PerChordTransformController* overlayOf (PianoRollComponent* roll)
{
    return roll != nullptr ? roll->getPerChordController() : nullptr;
}

template <typename Body>
juce::String onMessageThread (Body&& body)
{
    if (auto* messages = juce::MessageManager::getInstanceWithoutCreating(); messages != nullptr && messages->isThisTheMessageThread())
        return body();
    const juce::MessageManagerLock lock;
    if (! lock.lockWasGained())
        return noLock;
    return body();
}

juce::String stateJson (PianoRollComponent* roll)
{
    juce::DynamicObject::Ptr state (new juce::DynamicObject());
    auto* overlay = overlayOf (roll);
    state->setProperty ("open", overlay != nullptr);
    if (overlay != nullptr)
    {
        state->setProperty ("groupCount", overlay->getNumGroups());
        juce::Array<juce::var> params;
        for (const auto& spec : overlay->getDescriptor().params)
        {
            juce::DynamicObject::Ptr p (new juce::DynamicObject());
            p->setProperty ("name", spec.label);
            p->setProperty ("kind", spec.type);
            p->setProperty ("min", spec.min);
            p->setProperty ("max", spec.max);
            p->setProperty ("default", spec.defaultValue);
            params.add (juce::var (p.get()));
        }
        state->setProperty ("params", params);
        juce::Array<juce::var> groups;
        for (int g = 0; g < overlay->getNumGroups(); ++g)
        {
            juce::DynamicObject::Ptr group (new juce::DynamicObject());
            group->setProperty ("startBeat", overlay->groupStartBeat (g));
            juce::Array<juce::var> values;
            for (const double v : overlay->groupValues (g))
                values.add (v);
            group->setProperty ("values", values);
            groups.add (juce::var (group.get()));
        }
        state->setProperty ("groups", groups);
    }
    return juce::JSON::toString (juce::var (state.get()), true, 15);
}

juce::String openPerChord (CommandContext& context, const juce::var& params)
{
    const auto kind = getString (params, "kind", "voicing");
    const juce::var noteIds = params.isObject() ? params["noteIds"] : juce::var();
    return onMessageThread ([&]
    {
        auto* roll = activePianoRoll (context);
        if (roll == nullptr)
            return noPianoRoll;
        if (const auto* list = noteIds.getArray())
        {
            std::set<int> ids;
            for (const auto& id : *list)
                ids.insert ((int) id);
            roll->setSelectedNotes (ids);
        }
        if (! roll->openPerChordTransform (kind, {}))
            return openRefused;
        return stateJson (roll);
    });
}

juce::String perChordState (CommandContext& context, const juce::var&)
{
    return onMessageThread ([&] { return stateJson (activePianoRoll (context)); });
}

juce::String perChordSetParam (CommandContext& context, const juce::var& params)
{
    const int group = getInt (params, "group", -1);
    const int param = getInt (params, "param", -1);
    const double value = params.isObject() && params.hasProperty ("value") ? (double) params["value"] : 0.0;
    return onMessageThread ([&]
    {
        auto* roll = activePianoRoll (context);
        auto* overlay = overlayOf (roll);
        if (overlay == nullptr)
            return notOpen;
        if (group < 0 || group >= overlay->getNumGroups() || param < 0
            || param >= (int) overlay->getDescriptor().params.size())
            return badIndex;
        overlay->setParam (group, param, value);
        return stateJson (roll);
    });
}

juce::String perChordEnd (CommandContext& context, bool commit)
{
    return onMessageThread ([&]
    {
        auto* overlay = overlayOf (activePianoRoll (context));
        if (overlay == nullptr)
            return notOpen;
        if (commit && ! overlay->appliesChanges())
            return notAvailableYet ("per_chord_commit");
        if (commit)
            overlay->commit();
        else
            overlay->cancel();
        return ok;
    });
}
} // namespace

void registerPerChordCommands (CommandTable& table)
{
    table.add ("open_per_chord_transform", &openPerChord);
    table.add ("per_chord_state", &perChordState);
    table.add ("per_chord_set_param", &perChordSetParam);
    table.add ("per_chord_commit", [] (CommandContext& c, const juce::var&) { return perChordEnd (c, true); });
    table.add ("per_chord_cancel", [] (CommandContext& c, const juce::var&) { return perChordEnd (c, false); });
}
} // namespace zibro::commands
