// The per-chord transform session commands: they open the notes area's
// session (through the open editor, which shows it over its piano roll and
// prepares the notes there first; without one, on the given notes or the
// kept selection), report it, set one parameter of one chord group and end
// it. The session lives in the notes area; these hold no state.

#include "commands/CommandFamilies.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"

#include "processor/EditorLink.h"
#include "processor/NotesAndLinks.h"
#include "processor/PerChordSession.h"
#include "transforms/PerChordDescriptors.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"

#include <optional>
#include <set>

namespace zibro::commands
{
namespace
{
// Each constant is a complete JSON reply, so the escaped quotes belong to the text: ok is four
// characters long, quotes included.
const juce::String ok ("\"ok\"");
const juce::String noSession ("\"error: no session\"");
const juce::String openRefused (
    "\"error: could not open per-chord transform (unknown kind, already open, or no qualifying chord groups)\"");
const juce::String notOpen ("\"error: per-chord transform not open\"");
const juce::String badIndex ("\"error: invalid group/param index\"");

// The one test of whether a session is open: no processor, no session and a session that is no
// longer active all come back as nullptr. The shared pointer keeps the session alive for as long
// as the caller works on it.
std::shared_ptr<PerChord::Session> openSession (CommandContext& context)
{
    if (context.processor == nullptr)
        return nullptr;
    auto session = context.processor->getNotesAndLinks().getPerChordSession();
    return session != nullptr && session->isActive() ? session : nullptr;
}

// A null session gives an object holding "open": false and nothing else, so a client has to look
// at "open" before the other keys. The pointer is not owned here; the caller's shared pointer must
// last until this returns.
juce::String stateJson (const PerChord::Session* session)
{
    juce::DynamicObject::Ptr state (new juce::DynamicObject());
    state->setProperty ("open", session != nullptr);
    if (session != nullptr)
    {
        state->setProperty ("groupCount", session->getNumGroups());
        juce::Array<juce::var> params;
        // A parameter's place in this array is the "param" index that perChordSetParam takes, and
        // a group's place in "groups" is its "group" index. Sorting or filtering either one would
        // make clients set the wrong value.
        for (const auto& spec : session->getDescriptor().params)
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
        for (int g = 0; g < session->getNumGroups(); ++g)
        {
            juce::DynamicObject::Ptr group (new juce::DynamicObject());
            group->setProperty ("startBeat", session->groupStartBeat (g));
            juce::Array<juce::var> values;
            for (const double v : session->groupValues (g))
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
    if (context.processor == nullptr)
        return noSession;
    auto& processor = *context.processor;
    const auto kind = getString (params, "kind", "voicing");
    // Keeps "no list" apart from "an empty list". Without an array in "noteIds" this stays unset
    // and the kept selection is used; with [] it is set but empty, and the empty set is what gets
    // used. An id given twice counts once.
    std::optional<std::set<int>> given;
    if (const auto* list = params.isObject() ? params["noteIds"].getArray() : nullptr)
    {
        given.emplace();
        for (const auto& id : *list)
            given->insert ((int) id);
    }
    auto& link = processor.getProgramServices().getEditorLink();
    bool opened = false;
    // The hook gets a pointer to a local set, or nullptr when no list came, so it must not hold on
    // to that pointer after it returns.
    if (link.views.openPerChordTransform)
        opened = link.views.openPerChordTransform (kind, given ? &*given : nullptr);
    else
    {
        // The given notes become the kept selection, because the start below reads its notes from
        // there.
        if (given)
            link.selectedNoteIds = *given;
        // An unknown kind stops at the first test and a refused start at the second. Both leave
        // opened false, so one reply covers them.
        if (auto descriptor = PerChord::makeDescriptor (kind))
            if (auto session = PerChord::Session::start (processor, std::move (*descriptor), link.selectedNoteIds, {}))
            {
                // Set before the first pass, so an end from here on hands its selection back. The
                // flag is ignored: the selection is taken over however the session ends. The link
                // is captured by reference and must outlive the session.
                session->onEnded = [&link] (bool, const std::set<int>& selection) { link.selectedNoteIds = selection; };
                session->applyFromBase();
                opened = true;
            }
    }
    if (! opened)
        return openRefused;
    return stateJson (openSession (context).get());
}

juce::String perChordState (CommandContext& context, const juce::var&) { return stateJson (openSession (context).get()); }

juce::String perChordSetParam (CommandContext& context, const juce::var& params)
{
    // A missing index becomes -1, which the range check below turns away; a default of 0 would
    // silently change the first group or parameter.
    const int group = getInt (params, "group", -1);
    const int param = getInt (params, "param", -1);
    const double value = params.isObject() && params.hasProperty ("value") ? (double) params["value"] : 0.0;
    const auto session = openSession (context);
    if (session == nullptr)
        return notOpen;
    if (group < 0 || group >= session->getNumGroups() || param < 0 || param >= (int) session->getDescriptor().params.size())
        return badIndex;
    session->setParam (group, param, value);
    return stateJson (session.get());
}

juce::String perChordEnd (CommandContext& context, bool commit)
{
    // Held here: the notes area lets go of it as it ends.
    const auto session = openSession (context);
    if (session == nullptr)
        return notOpen;
    // Tested before anything ends, so a refused commit leaves the session open and it can still be
    // cancelled. Cancelling skips this test.
    if (commit && ! session->appliesChanges())
        return notAvailableYet ("per_chord_commit");
    if (commit)
        session->commit();
    else
        session->cancel();
    return ok;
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
