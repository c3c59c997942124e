// The editors of hosted plug-ins inside node graphs: the lookup of a node's
// ready backend, the editor window, and the embedded editor's frame ring and
// forwarded input. Message thread; an embed's size answer comes from the
// backend's reader thread and is posted back.

#include "processor/ProcessorFacets.h"
#include "processor/PluginHosting.h"

#include "effects/EffectChain.h"
#include "hosting/HostedPluginBackend.h"
#include "hosting/VST3PluginScanner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace
{
// A null engine gives 0, the id that the lookup below turns down. The address serves as a map key
// and nothing turns it back into a pointer.
juce::int64 scopeIdOf (const Sonvale::grid::ZibroGraphEngine* engine) noexcept
{
    return (juce::int64) reinterpret_cast<std::uintptr_t> (engine);
}
} // namespace

// The result points at the shared_ptr inside the table, so it dies with the entry: use it at once
// on the message thread, and copy the shared_ptr to keep the backend longer. Each step uses find,
// so asking for an unknown scope or node adds nothing to the table.
std::shared_ptr<HostedPluginBackend>* PluginHosting::findReadyHostedEntry (juce::int64 scopeId, int nodeId)
{
    if (scopeId == 0)
        return nullptr;
    const auto table = hostedScopes.find (scopeId);
    if (table == hostedScopes.end())
        return nullptr;
    const auto entry = table->second.find (nodeId);
    // Until the launch's completion has run here, the node is not attached
    // and the loading thread may still be writing the backend's ready flag.
    if (entry == table->second.end() || entry->second.backend == nullptr || entry->second.spawning
        || ! entry->second.backend->isReady())
        return nullptr;
    return &entry->second.backend;
}

std::shared_ptr<HostedPluginBackend>* PluginHosting::findReadyHostedEntry (ChainEffect& effect, int nodeId)
{
    return effect.graphEngine != nullptr ? findReadyHostedEntry (scopeIdOf (effect.graphEngine.get()), nodeId) : nullptr;
}

// False means that the node has no ready backend and nothing was asked; true means that the
// request was handed on, not that a window is showing.
bool PluginHosting::openHostedPluginEditor (ChainEffect& effect, int nodeId, bool open)
{
    auto* backend = findReadyHostedEntry (effect, nodeId);
    if (backend == nullptr)
        return false;
    if (open)
        (*backend)->openEditor();
    else
        (*backend)->closeEditor();
    return true;
}

// True means that the backend was asked. The size comes later through done, on the message thread,
// and done is dropped without a call if the processor or the entry is gone by then, or the node
// has another backend.
bool PluginHosting::embedHostedPluginEditorByScope (juce::int64 scopeId, int nodeId, const juce::String& shmName,
                                                    bool parkOffscreen, EmbedSizeDone done)
{
    auto* backend = findReadyHostedEntry (scopeId, nodeId);
    if (backend == nullptr)
        return false;
    // The lookup has just found both keys, so operator[] adds nothing here.
    ++hostedScopes[scopeId][nodeId].embedsOutstanding;
    // Weak, so a pending answer neither keeps the backend nor mistakes a later one for it.
    const std::weak_ptr<HostedPluginBackend> asked = *backend;
    // The callbacks hold a bare this, so the flag is tested before any member is touched.
    auto alive = owner.getAliveFlag();
    (*backend)->openEmbedAsync (shmName, parkOffscreen,
                                [this, alive, asked, scopeId, nodeId, done = std::move (done)] (juce::Point<int> size) mutable {
        // The tables belong to the message thread, so the answer is posted there before it looks
        // at them.
        juce::MessageManager::callAsync ([this, alive, asked, scopeId, nodeId, size, done = std::move (done)] {
            if (! alive->load())
                return;
            // Looked up again by id, since a sync may have erased the entry while the answer was
            // under way and an iterator kept from the call would dangle.
            const auto table = hostedScopes.find (scopeId);
            if (table == hostedScopes.end())
                return;
            const auto entry = table->second.find (nodeId);
            // When neither pointer orders before the other, both share one control block, so this
            // is the backend that was asked. Comparing owners takes no strong reference, so this
            // callback can't become the backend's last holder.
            if (entry == table->second.end() || asked.owner_before (entry->second.backend)
                || entry->second.backend.owner_before (asked) || asked.expired())
                return;
            // Two requests raise the count to 2; the first answer lowers it to 1, and the node
            // still counts as waiting until the second arrives.
            entry->second.embedsOutstanding = std::max (0, entry->second.embedsOutstanding - 1);
            if (done)
                done (size);
        });
    });
    return true;
}

// Blocks the caller for at most timeoutMs and gives a zero point when there is no ready backend or
// no answer in time. The answer is taken on the thread that delivers it: posted, as in the
// asynchronous form, it could not run while this call holds up the message thread.
// embedsOutstanding is not raised, so isHostedPluginEmbedWaiting doesn't see this wait.
juce::Point<int> PluginHosting::embedHostedPluginEditorWaiting (ChainEffect& effect, int nodeId, const juce::String& shmName,
                                                                bool parkOffscreen, int timeoutMs)
{
    auto* backend = effect.graphEngine != nullptr ? findReadyHostedEntry (scopeIdOf (effect.graphEngine.get()), nodeId)
                                                  : nullptr;
    if (backend == nullptr)
        return {};
    // Shared, so an answer that comes after the time-out writes into nothing of the caller's.
    struct Wait
    {
        std::mutex mutex;
        std::condition_variable woken;
        bool finished = false;
        juce::Point<int> size;
    };
    auto wait = std::make_shared<Wait>();
    (*backend)->openEmbedAsync (shmName, parkOffscreen, [wait] (juce::Point<int> size) {
        const std::lock_guard<std::mutex> held (wait->mutex);
        wait->size = size;
        wait->finished = true;
        wait->woken.notify_all();
    });
    std::unique_lock<std::mutex> held (wait->mutex);
    // The predicate covers an answer that came before this lock was taken, as well as spurious
    // wake-ups. A negative time-out becomes 0, which is a single look at finished.
    if (! wait->woken.wait_for (held, std::chrono::milliseconds (std::max (0, timeoutMs)), [&] { return wait->finished; }))
        return {};
    return wait->size;
}

// Without an engine the result is false and done is never called.
bool PluginHosting::embedHostedPluginEditor (ChainEffect& effect, int nodeId, const juce::String& shmName,
                                             bool parkOffscreen, EmbedSizeDone done)
{
    return effect.graphEngine != nullptr
           && embedHostedPluginEditorByScope (scopeIdOf (effect.graphEngine.get()), nodeId, shmName, parkOffscreen,
                                              std::move (done));
}

// Reads the table directly, because the shared lookup isn't const and would also demand a ready
// backend.
bool PluginHosting::isHostedPluginEmbedWaiting (juce::int64 scopeId, int nodeId) const
{
    const auto table = hostedScopes.find (scopeId);
    if (table == hostedScopes.end())
        return false;
    const auto entry = table->second.find (nodeId);
    return entry != table->second.end() && entry->second.backend != nullptr && entry->second.embedsOutstanding > 0;
}

// The count of outstanding embeds stays as it is: an answer still on its way lowers it on arrival.
bool PluginHosting::closeHostedPluginEmbedByScope (juce::int64 scopeId, int nodeId)
{
    auto* backend = findReadyHostedEntry (scopeId, nodeId);
    if (backend == nullptr)
        return false;
    (*backend)->closeEmbed();
    return true;
}

bool PluginHosting::closeHostedPluginEmbed (ChainEffect& effect, int nodeId)
{
    return effect.graphEngine != nullptr && closeHostedPluginEmbedByScope (scopeIdOf (effect.graphEngine.get()), nodeId);
}

// The values go to the backend unchecked. True says that a ready backend was there to take them,
// not that the plug-in reacted.
bool PluginHosting::sendHostedPluginEmbedInputByScope (juce::int64 scopeId, int nodeId, const juce::String& type, int x,
                                                          int y, int button, int wheelDir, juce::int64 keysym, int modifiers)
{
    auto* backend = findReadyHostedEntry (scopeId, nodeId);
    if (backend == nullptr)
        return false;
    (*backend)->sendEmbedInput (type, x, y, button, wheelDir, keysym, modifiers);
    return true;
}

bool PluginHosting::sendHostedPluginEmbedInput (ChainEffect& effect, int nodeId, const juce::String& type, int x, int y,
                                                   int button, int wheelDir, juce::int64 keysym, int modifiers)
{
    return effect.graphEngine != nullptr
           && sendHostedPluginEmbedInputByScope (scopeIdOf (effect.graphEngine.get()), nodeId, type, x, y, button, wheelDir,
                                                 keysym, modifiers);
}

// This is the live table, not a copy, so a later sync or reap can invalidate iterators taken from
// it.
auto PluginHosting::getHostedScopes() const noexcept -> const std::map<juce::int64, std::map<int, HostedBackendEntry>>&
{
    return hostedScopes;
}

auto PluginHosting::getVST3Scanner() const noexcept -> const VST3PluginScanner&
{
    return *vst3Scanner;
}

auto PluginHosting::getVST3Scanner() noexcept -> VST3PluginScanner&
{
    return *vst3Scanner;
}

juce::KnownPluginList& PluginHosting::getKnownPluginList() noexcept
{
    return vst3Scanner->getKnownPluginList();
}

