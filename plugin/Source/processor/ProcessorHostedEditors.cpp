// Editor windows of hosted instruments and chain effects. A plug-in running
// in process opens in a window of ours; a sandboxed one asks the worker to
// show the plug-in's own window (those have no window here). Effect windows
// are keyed by chain id and the entry's effect id, so a window follows its
// effect when others move, and the entry closes its window when it goes,
// whichever path removes it.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/ProcessorLimits.h"
#include "processor/PluginHosting.h"
#include "processor/PluginHostingWindows.h"
#include "processor/UserSettings.h"

#include "hosting/ProxyPluginInstance.h"
#include "hosting/VST3EditorWindow.h"
#include "effects/EffectChain.h"

namespace
{
// Gives callers a single null test for a missing chain, an index out of range and an entry of
// another kind. With three effects, index 3 or -1 is refused before the chain is asked. A returned
// entry can still have a null hosted plug-in, which callers that need the plug-in check
// themselves.
AirwindowsEffectChain::Entry* hostedEntryAt (AirwindowsEffectChain* chain, int effectIndex)
{
    if (chain == nullptr || effectIndex < 0 || effectIndex >= (int) chain->effects.size())
        return nullptr;
    auto* entry = chain->getChainEffect (effectIndex);
    return entry != nullptr && entry->kind == AirwindowsEffectChain::Kind::hostedPlugin ? entry : nullptr;
}

// Takes the caller's slot by reference and empties it before the delete, so code that runs during
// the window's destruction already finds no window there. A window that is already gone reads as
// null and nothing is deleted.
void deleteWindow (juce::Component::SafePointer<juce::DocumentWindow>& window)
{
    if (auto* w = window.getComponent())
    {
        window = nullptr;
        delete w;
    }
    window = nullptr;
}
} // namespace

void PluginHosting::openVST3InstrumentEditor (int trackId)
{
    const int index = trackPosition (trackId);
    if (index < 0 || index >= ProcessorLimits::maxTracks)
        return;
    // One window per track position: a second request raises the open one.
    if (auto* open = editorWindows->instruments[(size_t) index].getComponent())
    {
        open->toFront (true);
        return;
    }
    juce::AudioPluginInstance* instance = nullptr;
    {
        const juce::SpinLock::ScopedLockType held (hostedInstrumentLocks[(size_t) index]);
        instance = owner.getPluginHosting().getReadyVST3InstrumentAt (index);
    }
    if (instance == nullptr)
        return;
    // The worker shows the window, so the slot stays empty and isVST3InstrumentEditorOpen answers
    // false for a sandboxed instrument.
    if (auto* proxy = dynamic_cast<ProxyPluginInstance*> (instance))
    {
        proxy->openWorkerEditor();
        return;
    }
    // Closing the editor gives its edits to the track's legacy copies.
    auto alive = owner.getAliveFlag();
    // The callback keeps the track's id, not its position, which may have changed by the time the
    // window closes. It tests the shared alive flag before it touches this object.
    editorWindows->instruments[(size_t) index] = new VST3EditorWindow (
        instance, index, -1,
        [this, alive, trackId]
        {
            if (alive->load())
                syncLegacyTuningCopies (trackId);
        },
        owner.getUserSettings().getUserPreferences().getHostedPluginWindowsAlwaysOnTop(),
                              owner.getUserSettings().getUserPreferences().getUseGenericHostedPluginEditors());
}

void PluginHosting::closeVST3InstrumentEditor (int trackId)
{
    const int index = trackPosition (trackId);
    if (index < 0 || index >= ProcessorLimits::maxTracks)
        return;
    juce::AudioPluginInstance* instance = nullptr;
    {
        const juce::SpinLock::ScopedLockType held (hostedInstrumentLocks[(size_t) index]);
        instance = owner.getPluginHosting().getReadyVST3InstrumentAt (index);
    }
    // The cast of a null instance gives null, so an instrument that is not ready skips this and
    // its window slot is still cleared below.
    if (auto* proxy = dynamic_cast<ProxyPluginInstance*> (instance))
        proxy->closeWorkerEditor();
    // Must come before deleteWindow, which empties the slot this test reads.
    if (editorWindows->instruments[(size_t) index] != nullptr)
        syncLegacyTuningCopies (trackId);
    deleteWindow (editorWindows->instruments[(size_t) index]);
}

bool PluginHosting::isVST3InstrumentEditorOpen (int trackId) const
{
    const int index = trackPosition (trackId);
    return index >= 0 && index < ProcessorLimits::maxTracks && editorWindows->instruments[(size_t) index] != nullptr;
}

void PluginHosting::openVST3EffectEditor (int trackId, int effectIndex)
{
    auto* chain = findChainForId (trackId);
    auto* entry = hostedEntryAt (chain, effectIndex);
    if (entry == nullptr || entry->hosted == nullptr)
        return;
    const auto key = std::make_pair (trackId, entry->stableId);
    // An entry whose window has gone does not count as open: the code goes on and the assignment
    // below reuses its key.
    if (auto it = editorWindows->effects.find (key); it != editorWindows->effects.end())
    {
        if (auto* open = it->second.getComponent())
        {
            open->toFront (true);
            return;
        }
    }
    if (auto* proxy = dynamic_cast<ProxyPluginInstance*> (entry->hosted.get()))
    {
        proxy->openWorkerEditor();
        return;
    }
    auto alive = owner.getAliveFlag();
    // The map holds non-owning pointers, so the erase in the closing callback drops only the entry
    // and never deletes the window.
    editorWindows->effects[key] = new VST3EditorWindow (
        entry->hosted.get(), trackId, effectIndex,
        [this, alive, key]
        {
            if (alive->load())
                editorWindows->effects.erase (key);
        },
        owner.getUserSettings().getUserPreferences().getHostedPluginWindowsAlwaysOnTop(), owner.getUserSettings().getUserPreferences().getUseGenericHostedPluginEditors());
    // The entry's end closes its window first, before its plug-in goes.
    entry->onDestroy = [this, alive, key]
    {
        // Looks the window up by key when the entry ends, so one closed earlier is simply not
        // found.
        if (! alive->load())
            return;
        if (auto it = editorWindows->effects.find (key); it != editorWindows->effects.end())
        {
            deleteWindow (it->second);
            editorWindows->effects.erase (it);
        }
    };
}

void PluginHosting::closeVST3EffectEditor (int trackId, int effectIndex)
{
    auto* entry = hostedEntryAt (findChainForId (trackId), effectIndex);
    if (entry == nullptr)
        return;
    if (auto* proxy = dynamic_cast<ProxyPluginInstance*> (entry->hosted.get()))
        proxy->closeWorkerEditor();
    if (auto it = editorWindows->effects.find ({ trackId, entry->stableId }); it != editorWindows->effects.end())
    {
        deleteWindow (it->second);
        editorWindows->effects.erase (it);
    }
}

bool PluginHosting::isVST3EffectEditorOpen (int trackId, int effectIndex) const
{
    auto* entry = hostedEntryAt (const_cast<PluginHosting*> (this)->findChainForId (trackId), effectIndex);
    if (entry == nullptr)
        return false;
    // Uses find, since indexing the map would add an empty entry for an effect that was only asked
    // about.
    const auto it = editorWindows->effects.find ({ trackId, entry->stableId });
    return it != editorWindows->effects.end() && it->second != nullptr;
}

void PluginHosting::closeAllVST3Editors()
{
    // Going through the per-track close also reaches sandboxed editors and syncs the tuning
    // copies.
    for (const auto& track : model.tracks)
        closeVST3InstrumentEditor (track.id);
    // Copied first: closing erases entries.
    auto windows = std::move (editorWindows->effects);
    // A moved-from map has unspecified contents; clearing it ensures that callbacks during the
    // deletes find no entries.
    editorWindows->effects.clear();
    for (auto& [key, window] : windows)
        deleteWindow (window);
}

void PluginHosting::closeAllVST3EditorsForTrack (int trackId)
{
    closeVST3InstrumentEditor (trackId);
    // Runs even when the id has no track position. With keys (4, 1), (4, 2) and (7, 1), id 4
    // closes the first two and steps over the third.
    for (auto it = editorWindows->effects.begin(); it != editorWindows->effects.end();)
    {
        if (it->first.first != trackId)
        {
            ++it;
            continue;
        }
        // The pointer is copied and the entry erased before the delete, so the iterator has
        // already moved on if closing erases the same key.
        auto window = it->second;
        it = editorWindows->effects.erase (it);
        deleteWindow (window);
    }
}
