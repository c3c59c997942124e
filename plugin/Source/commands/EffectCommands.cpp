// The effect chain commands: a request names a chain (a track's, the master,
// the bus or one sample file's) and an entry in it. Only the message thread
// changes a chain's list, under the chain's lock, which the audio thread
// shares; entries taken out are destroyed after it is released. Bypass,
// parameter values and the sidechain source are written without the lock.

#include "commands/CommandFamilies.h"
#include "commands/CommandEditSteps.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/MixCommandParts.h"
#include "commands/NoteCommandParts.h"

#include "effects/EffectChain.h"
#include "effects/library/AirwinRegistry.h"
#include "log/DebugLog.h"
#include "playback/SampleChainTable.h"
#include "processor/BlockRenderContext.h"
#include "commands/CommandNoteReads.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackInstruments.h"
#include "commands/CommandTracksAndTimeline.h"

#include <juce_audio_processors/juce_audio_processors.h>


namespace zibro::commands
{
namespace
{
using namespace mix;

// The marker of a sample chain get_effect_chain finds absent or empty.
const juce::String emptyChainMarker ("__empty__");

// The outcome of looking up a chain: a pointer with an empty error, or null with the reason. The
// pointer does not own the chain, and callers test it before they use error.
struct ChainChoice
{
    AirwindowsEffectChain* chain = nullptr;
    juce::String error; // set when chain is null
};

// Puts the prefix inside the quoted text, so a failed command answers with a string such as
// "error: note not found" where a successful one may answer with an object.
juce::String errorReply (const juce::String& text) { return quoted ("error: " + text); }

// One default for a missing level, "track", shared by the chain lookup, the level echoed by
// getEffectChain and the warning test in setEffectSidechain, so the three agree on what the
// request meant.
juce::String levelOf (const juce::var& params) { return getString (params, "level", "track"); }

AirwindowsEffectChain& trackChain (ProcessorFacets& p, int trackId) { return trackChainFor (p, trackId); }
} // namespace

// Defined outside the unnamed namespace, so it has external linkage, while trackChain above is the
// short local way to it. Negative ids -1 and -3 select the master and bus chains before any track
// lookup, so a request at level "track" can reach those chains too.
AirwindowsEffectChain& mix::trackChainFor (ProcessorFacets& p, int trackId)
{
    auto& chains = p.getTrackEffectChains();
    if (trackId == -1)
        return chains.getMasterChain();
    if (trackId == -3)
        return chains.getBusChainForMix();
    if (auto* own = chains.getEffectChain (trackId))
        return *own;
    // An id naming no track falls back to a position, so a track request never fails.
    const int count = (int) CommandTracks (p).getTracks().size();
    // With 4 tracks, id 9 becomes position 3 and id -7 becomes position 0. With no tracks, count -
    // 1 is -1, and the jmax on the next line lifts it back to 0.
    const int position = trackId < 0 ? 0 : juce::jmin (trackId, count - 1);
    return chains.getTrackEffectChain (juce::jmax (0, position));
}

namespace
{
// create: an editing command makes the sample chain of a new path (published
// to the audio thread by the chain table, never inserted behind its back).
ChainChoice resolveEffectChain (ProcessorFacets& p, const juce::var& params, bool create)
{
    const auto level = levelOf (params);
    auto& chains = p.getTrackEffectChains();
    if (level == "master")
        return { &chains.getMasterChain(), {} };
    if (level == "bus")
        return { &chains.getBusChainForMix(), {} };
    // A request without trackId means the selected track, the same default setEffectSidechain uses
    // when it works out its target.
    if (level == "track")
        return { &trackChain (p, getInt (params, "trackId", CommandTracks (p).getSelectedTrackId())), {} };
    if (level == "sample")
    {
        // A samplePath in the request wins, and noteId is looked at when the path is missing or
        // empty.
        auto path = getString (params, "samplePath", {});
        if (path.isEmpty())
        {
            CommandNotes notes (p);
            const int noteId = getInt (params, "noteId", -1);
            // Kept apart from path so the two failures stay distinct: a noteId that matches no
            // note, and a note whose sample path is empty.
            bool found = false;
            {
                // The path is copied out and the read ends with this block, before the chain table
                // is touched.
                const auto reads = notes.read();
                if (const auto* note = reads.find (noteId))
                {
                    found = true;
                    path = note->details().samplePath;
                }
            }
            if (! found)
                return { nullptr, "note not found" };
            if (path.isEmpty())
                return { nullptr, "no samplePath (note has no sample)" };
        }
        auto& table = p.getRenderContext().getSampleChains();
        if (create)
            return { &table.chainFor (path), {} };
        // A lookup that creates nothing, so reading a chain leaves the table as it was.
        auto* existing = table.find (path);
        if (existing == nullptr || existing->size() == 0)
            return { nullptr, emptyChainMarker };
        return { existing, {} };
    }
    return { nullptr, "unknown level '" + level + "' (expected track|master|bus|sample)" };
}

// Holds the lock just long enough to read the size. The number stays true after the release
// because list changes happen on the message thread, which also runs these callers.
int entryCount (AirwindowsEffectChain& chain)
{
    const juce::SpinLock::ScopedLockType hold (chain.lock);
    return (int) chain.effects.size();
}

// -1 when the request names no entry of the chain.
int resolveEffectIndex (AirwindowsEffectChain& chain, const juce::var& params)
{
    // Stays -1 when neither key gives a usable value, and the final test lets -1 through as it is.
    int position = -1;
    const int byIndex = getInt (params, "effectIndex", -1);
    const juce::SpinLock::ScopedLockType hold (chain.lock);
    // A non-negative effectIndex takes precedence over effectId. In a chain of 3, effectIndex 5
    // gives -1 even if effectId is valid, since the id is not tried as a second chance. A negative
    // effectIndex counts as absent and the id is searched.
    if (hasParam (params, "effectIndex") && byIndex >= 0)
        position = byIndex;
    else if (const int id = getInt (params, "effectId", -1); id >= 0)
    {
        for (int i = 0; i < (int) chain.effects.size(); ++i)
            if (chain.effects[(std::size_t) i].stableId == id)
            {
                position = i;
                break;
            }
    }
    // The size is cast to int so that -1 compares as a negative number. Against an unsigned size
    // it would turn into a huge value.
    return position < (int) chain.effects.size() ? position : -1;
}

const juce::String badEntry ("effect not found (bad effectIndex/effectId)");

// A chain together with an index that was inside its list when resolved. Unlike ChainChoice, error
// here is already a finished reply, which callers return unchanged.
struct EntryChoice
{
    AirwindowsEffectChain* chain = nullptr;
    int index = -1;
    juce::String error; // the whole error reply when chain is null
};

// Shared first step of the commands that act on one existing entry: remove, bypass, parameter and
// sidechain. Chain lookup comes first, because effectIndex and effectId mean nothing without a
// chain to search.
EntryChoice resolveEntry (ProcessorFacets& p, const juce::var& params)
{
    const auto choice = resolveEffectChain (p, params, true);
    if (choice.chain == nullptr)
        return { nullptr, -1, errorReply (choice.error) };
    const int index = resolveEffectIndex (*choice.chain, params);
    if (index < 0)
        return { nullptr, -1, errorReply (badEntry) };
    return { choice.chain, index, {} };
}

// Last step of a successful edit. Adding, removing, moving and bypassing pass true, because they
// change which effects run or in what order. Parameter and sidechain edits pass false and skip the
// latency pass, but the state is still marked dirty.
void chainEdited (ProcessorFacets& p, bool latencyMayChange)
{
    if (latencyMayChange)
        p.getPluginHosting().recomputeEffectChainLatency();
    CommandEditSteps (p).markStateDirty();
}

// Calls one of the text getters through a member pointer, so the name, display and label of a
// parameter share the same buffer handling. The getters take no length, so the buffer must have
// the textCapacity size of the class.
juce::String text (void (AirwinConsolidatedBase::*get) (int, char*) const, const AirwinConsolidatedBase& fx, int index)
{
    // Zero-filled, so a getter that writes nothing gives an empty string instead of stray bytes.
    char buffer[AirwinConsolidatedBase::textCapacity] {};
    (fx.*get) (index, buffer);
    return juce::String (juce::CharPointer_UTF8 (buffer));
}

// Describes one entry for get_effect_chain. The params list is added for built-in effects, while
// hosted plug-ins and node graphs get the common fields alone.
juce::var entryJson (const ChainEffect& entry, int index)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("index", index);
    o->setProperty ("effectId", entry.stableId);
    const int kind = (int) entry.kind;
    o->setProperty ("type", kind == 0 ? "Airwindows" : kind == 1 ? "VST3" : kind == 2 ? "NodeGraph" : "Unknown");
    juce::String name;
    // A built-in entry may have no Airwindows instance, and its name then comes from the registry.
    if (entry.kind == ChainEffect::Type::builtIn)
        name = entry.airwindows != nullptr ? juce::String (entry.airwindows->name) : entry.builtInRegistryName();
    else if (entry.kind == ChainEffect::Type::hostedPlugin)
        name = entry.pluginName;
    else if (entry.kind == ChainEffect::Type::nodeGraph)
        name = entry.graphName;
    o->setProperty ("name", name);
    o->setProperty ("bypassed", entry.isBypassed());
    o->setProperty ("sidechainSourceTrackId", (int) entry.sidechainSourceTrackId);
    if (entry.kind == ChainEffect::Type::builtIn)
    {
        const auto* fx = entry.builtInEffect();
        // The count comes from the Airwindows instance if there is one, then from the effect
        // builtInEffect returns, and is 0 when both are null, which leaves params an empty array.
        const int n = entry.airwindows != nullptr ? entry.airwindows->nParams : fx != nullptr ? fx->getNumParameters() : 0;
        o->setProperty ("nParams", n);
        juce::Array<juce::var> params;
        for (int i = 0; i < n; ++i)
        {
            juce::DynamicObject::Ptr param (new juce::DynamicObject());
            param->setProperty ("index", i);
            // Without an effect to ask, a parameter keeps its place in the list with empty texts
            // and the value 0.
            const bool live = fx != nullptr;
            param->setProperty ("name", live ? text (&AirwinConsolidatedBase::getParameterName, *fx, i) : juce::String());
            param->setProperty ("display", live ? text (&AirwinConsolidatedBase::getParameterDisplay, *fx, i) : juce::String());
            param->setProperty ("label", live ? text (&AirwinConsolidatedBase::getParameterLabel, *fx, i) : juce::String());
            param->setProperty ("value", live ? fx->getParameter (i) : 0.0f);
            // The var takes its own reference to the object, so it outlives the local pointer at
            // the end of this pass.
            params.add (param.get());
        }
        o->setProperty ("params", params);
    }
    return o.get();
}

// Read-only command. The level is echoed from the request, with "track" filled in when it was
// missing.
juce::String getEffectChain (ProcessorFacets& p, const juce::var& params)
{
    const auto level = levelOf (params);
    const auto choice = resolveEffectChain (p, params, false);
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("level", level);
    juce::Array<juce::var> effects;
    if (choice.chain == nullptr)
    {
        // The marker is not an error for the caller: control falls through and the reply carries
        // an empty effects array.
        if (choice.error != emptyChainMarker)
            return errorReply (choice.error);
    }
    else
    {
        auto& chain = *choice.chain;
        const int count = entryCount (chain);
        // Only this thread removes entries, so an entry read here stays put.
        for (int i = 0; i < count && i < (int) chain.effects.size(); ++i)
            effects.add (entryJson (chain.effects[(std::size_t) i], i));
    }
    reply->setProperty ("effects", effects);
    return objectReply (reply);
}

juce::String addEffect (ProcessorFacets& p, const juce::var& params)
{
    const auto choice = resolveEffectChain (p, params, true);
    if (choice.chain == nullptr)
        return errorReply (choice.error);
    const auto name = getString (params, "effectName", {});
    if (name.isEmpty())
        return errorReply ("effectName required");
    auto& chain = *choice.chain;
    int position = getInt (params, "position", -1);
    const int count = entryCount (chain);
    // A missing, negative or too large position means append. In a chain of 3, positions -1 and 7
    // both become 3, while 0 to 3 are kept as given.
    if (position < 0 || position > count)
        position = count;
    auto edit = CommandEditSteps (p).beginSessionEdit ("Effects");
    // A null result is reported as an unknown name. The position was brought into range above, so
    // it is not a reason to refuse.
    if (chain.insertEffect (name.toStdString(), position) == nullptr)
        return errorReply ("unknown Airwindows effect '" + name + "' (see list_airwindows_effects)");
    chainEdited (p, true);
    // Read back from the chain because the stable id belongs to the entry, not to the request.
    // Clients can send it later as effectId, which still finds the entry after its index has
    // shifted.
    const auto* placed = chain.getChainEffect (position);
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("ok", true);
    reply->setProperty ("index", position);
    reply->setProperty ("effectId", placed != nullptr ? placed->stableId : -1);
    reply->setProperty ("name", name);
    return objectReply (reply);
}

// Takes an entry out in two steps: first its hosted instance, if it has one, then the entry
// itself. The index resolved at the start holds for both, since no other thread changes the list.
juce::String removeEffect (ProcessorFacets& p, const juce::var& params)
{
    const auto entry = resolveEntry (p, params);
    if (entry.chain == nullptr)
        return entry.error;
    auto edit = CommandEditSteps (p).beginSessionEdit ("Effects");
    auto& chain = *entry.chain;
    // A hosted plug-in leaves through the host, which stops a sandboxed one off this thread.
    std::unique_ptr<juce::AudioPluginInstance> hosted;
    {
        // Moving the pointer under the lock keeps the audio thread from using the instance while
        // it changes hands. The entry stays in the list with a null hosted pointer until
        // removeEffectAt.
        const juce::SpinLock::ScopedLockType hold (chain.lock);
        if (entry.index < (int) chain.effects.size())
            hosted = std::move (chain.effects[(std::size_t) entry.index].hosted);
    }
    // Runs after the lock is released, so the audio thread does not wait on a plug-in shutting
    // down. Built-in and node graph entries without a hosted instance skip this.
    if (hosted != nullptr)
        p.getPluginHosting().disposeHostedPlugin (std::move (hosted));
    chain.removeEffectAt (entry.index);
    chainEdited (p, true);
    return ok;
}

// Both indexes go to the chain as given, with -1 for a missing one, and the chain's own answer
// decides whether the move is valid.
juce::String moveEffect (ProcessorFacets& p, const juce::var& params)
{
    const auto choice = resolveEffectChain (p, params, true);
    if (choice.chain == nullptr)
        return errorReply (choice.error);
    const int from = getInt (params, "fromIndex", -1), to = getInt (params, "toIndex", -1);
    auto edit = CommandEditSteps (p).beginSessionEdit ("Effects");
    if (! choice.chain->moveEffect (from, to))
        return errorReply ("invalid fromIndex/toIndex");
    chainEdited (p, true);
    return ok;
}

juce::String setEffectBypass (ProcessorFacets& p, const juce::var& params)
{
    const auto entry = resolveEntry (p, params);
    if (entry.chain == nullptr)
        return entry.error;
    auto& effect = entry.chain->effects[(std::size_t) entry.index];
    // Without a bypassed value the command toggles: an active effect becomes bypassed and the
    // reverse. The reply carries the resulting state, so a caller that toggled learns where it
    // ended.
    const bool bypassed = getBool (params, "bypassed", ! effect.isBypassed());
    auto edit = CommandEditSteps (p).beginEdit ("Effects");
    effect.setBypassed (bypassed);
    chainEdited (p, true);
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("bypassed", bypassed);
    return objectReply (reply);
}

// Sets one parameter of a hosted plug-in or a built-in effect, each with its own range check.
juce::String setEffectParam (ProcessorFacets& p, const juce::var& params)
{
    const auto entry = resolveEntry (p, params);
    if (entry.chain == nullptr)
        return entry.error;
    const int paramIndex = getInt (params, "paramIndex", -1);
    // Values are normalised, so 1.7 is stored as 1.0 and -0.2 as 0.0. The reply returns the
    // clamped value, not the one sent.
    const float value = juce::jlimit (0.0f, 1.0f, getFloat (params, "value", 0.0f));
    auto* effect = entry.chain->getChainEffect (entry.index);
    if (effect == nullptr)
        return errorReply ("effect not found");
    auto edit = CommandEditSteps (p).beginEdit ("Effects");
    const juce::String outOfRange = errorReply ("paramIndex out of range");
    // Testing the instance as well as the kind sends an entry whose plug-in or effect is not
    // loaded to the final error instead of through a null pointer.
    if (effect->kind == ChainEffect::Type::hostedPlugin && effect->hosted != nullptr)
    {
        // A sandbox proxy queues the value for its worker.
        const auto& all = effect->hosted->getParameters();
        if (paramIndex < 0 || paramIndex >= all.size())
            return outOfRange;
        all[paramIndex]->setValue (value);
    }
    else if (effect->kind == ChainEffect::Type::builtIn && effect->airwindows != nullptr)
    {
        if (paramIndex < 0 || paramIndex >= effect->airwindows->nParams)
            return outOfRange;
        effect->airwindows->setParameter (paramIndex, value);
    }
    else
        return errorReply ("effect type does not support setParam here (use the grid for NodeGraph)");
    chainEdited (p, false);
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("paramIndex", paramIndex);
    reply->setProperty ("value", value);
    return objectReply (reply);
}

// Writes the source first and looks at render order afterwards, so the warning comes with a
// setting that has already taken effect.
juce::String setEffectSidechain (ProcessorFacets& p, const juce::var& params)
{
    const auto entry = resolveEntry (p, params);
    if (entry.chain == nullptr)
        return entry.error;
    auto settings = CommandTracks (p);
    const int source = getInt (params, "sourceTrackId", -1);
    // Checked before the edit begins, so an id that names no track leaves the old source in place.
    // -1 skips the lookup because it means no sidechain.
    if (source != -1 && settings.trackIndexForId (source) < 0)
        return errorReply ("sourceTrackId out of range (-1 to disable)");
    auto* effect = entry.chain->getChainEffect (entry.index);
    if (effect == nullptr)
        return errorReply ("effect not found");
    auto edit = CommandEditSteps (p).beginEdit ("Effects");
    effect->sidechainSourceTrackId = source;
    // A node graph runs from a compiled form, so it is recompiled after the new source is stored.
    // Other kinds need just the field.
    if (effect->kind == ChainEffect::Type::nodeGraph)
        entry.chain->recompilePublished (*effect);
    chainEdited (p, false);

    // The order warning compares two tracks, so it does not apply when the sidechain is switched
    // off or the chain belongs to the master, the bus or a sample.
    if (source == -1 || levelOf (params) != "track")
        return ok;
    const int target = getInt (params, "trackId", settings.getSelectedTrackId());
    const int sourcePosition = settings.trackIndexForId (source), targetPosition = settings.trackIndexForId (target);
    // A target id that names no track has no place in the order to compare, and a track fed by
    // itself needs no warning.
    if (targetPosition < 0 || sourcePosition == targetPosition)
        return ok;
    const auto& tracks = settings.getTracks();
    const auto& sourceTrack = tracks[(std::size_t) sourcePosition];
    const auto& targetTrack = tracks[(std::size_t) targetPosition];
    if (! p.getTrackInstruments().sidechainSourceRendersLate (source, target))
        return ok;
    const auto warning = "sidechain source '" + sourceTrack.name + "' renders after target '" + targetTrack.name
                       + "' in the internal loop order (Soundfont->DX7->VA->NodeGraph->VST3); expect ~1 block of "
                         "sidechain-envelope latency";
    appendDebugLog ("[sidechain] " + warning);
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("result", "ok");
    reply->setProperty ("warning", warning);
    return objectReply (reply);
}

// Filters the static registry without touching the session. The processor argument is unnamed but
// keeps the signature the other handlers have.
juce::String listEffects (ProcessorFacets&, const juce::var& params)
{
    const auto category = getString (params, "category", {});
    juce::Array<juce::var> list;
    for (const auto& record : AirwinRegistry::registry)
    {
        const juce::String name (record.name), recordCategory (record.category);
        // The filter is a case-insensitive substring of either the category or the name, so "verb"
        // also finds effects with "Verb" in their name. An empty filter lists the whole registry.
        if (category.isNotEmpty() && ! recordCategory.containsIgnoreCase (category) && ! name.containsIgnoreCase (category))
            continue;
        juce::DynamicObject::Ptr o (new juce::DynamicObject());
        o->setProperty ("name", name);
        o->setProperty ("category", recordCategory);
        o->setProperty ("nParams", record.nParams);
        list.add (o.get());
    }
    return arrayReply (list);
}
} // namespace

// The strings are the names clients send, so renaming one breaks its callers. Handlers are wrapped
// in withSession to fit the table.
void registerEffectCommands (CommandTable& table)
{
    table.add ("get_effect_chain", withSession (getEffectChain));
    table.add ("list_airwindows_effects", withSession (listEffects));
    table.add ("add_effect", withSession (addEffect));
    table.add ("remove_effect", withSession (removeEffect));
    table.add ("move_effect", withSession (moveEffect));
    table.add ("set_effect_bypass", withSession (setEffectBypass));
    table.add ("set_effect_param", withSession (setEffectParam));
    table.add ("set_effect_sidechain", withSession (setEffectSidechain));
}
} // namespace zibro::commands
