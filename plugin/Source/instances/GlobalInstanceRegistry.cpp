/*
 * Keeps one process-wide record of the registered plug-in instances and of what they share: the
 * master flag, the listeners, the tuning, the note snapshots, the MIDI routes and the DAW bridge.
 * The static functions reach that state through registry() and change it under its mutex, while
 * the master pointer, the tuning flag and the published route table are also kept in forms that
 * can be read without that mutex. Changes to instances are announced by messages posted to the
 * message thread, so listeners run after the change and outside the registry mutex. Routed MIDI
 * goes from pushRoutedMidi into the ring of a matching route and leaves it when the target calls
 * getRoutedMidi. An instance must be registered before its info or snapshot can be stored, and
 * unregistering it also drops its routes and undo records, but not its hold on the bridge.
 */
#include "instances/GlobalInstanceRegistry.h"

#include "bridge/BitwigBridge.h"
#include "instances/UndoCoordinator.h"
#include "model/SnapshotPublisher.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using Routes = std::vector<MidiRoute>;

// Lock order: deliveryMutex may be held while `mutex` is taken, as isListening does during a
// delivery. Taking them the other way round could deadlock, so `mutex` must be released before
// waiting for a delivery. The bridge state has its own mutex and is not covered by either of
// these.
struct Registry
{
    std::mutex mutex;
    std::vector<GlobalInstanceRegistry::InstanceInfo> instances;
    std::vector<std::pair<const void*, NoteSnapshot>> snapshots; // one per instance, storage reserved
    // Starts as twelve-tone equal temperament so getSharedTuning returns usable frequencies before
    // a table is set; sharedTuningValid stays false until a table marked valid is stored.
    SharedTuningTable sharedTuning = SharedTuningTable::twelveTet();
    std::atomic<bool> sharedTuningValid { false };
    // A copy of the isMaster flags in atomic form, so the master can be queried without the mutex.
    // It must be refreshed through publishMaster after a change to the flags or to the list.
    std::atomic<const void*> master { nullptr };
    std::vector<InstanceRegistryListener*> listeners;
    std::vector<SettingsListener*> settingsListeners;
    // Only ever counts up, so a number is not given out again after its instance leaves, and a
    // lower number means an earlier registration.
    int nextNumber = 0;

    // Held while a notice or a broadcast calls its listeners, so a removal
    // off the message thread can wait for the call in progress.
    std::recursive_mutex deliveryMutex;

    // The route list, changed under `mutex` and published whole for the
    // audio threads; replaced tables (and the rings only they held) are
    // freed by the thread that changes the list.
    Routes routes;
    Sonvale::SnapshotPublisher<Routes> publishedRoutes;

    UndoCoordinator undoCoordinator;

    // The bridge has a lock of its own: binding and closing its socket must
    // not hold up the registry.
    std::mutex bridgeMutex;
    std::unique_ptr<BitwigBridge> bridge;
    // The instances that hold the bridge, without duplicates; the bridge is closed when the last
    // one leaves.
    std::vector<const void*> bridgeHolders;

    // Reached with a bridge still open when some holder never released it; the connection is then
    // closed before the members are destroyed.
    ~Registry()
    {
        if (bridge != nullptr)
            bridge->disconnect();
    }
};

// A function-local static is built on the first call, even if several threads arrive at once, and
// does not depend on the initialisation order of other globals.
Registry& registry()
{
    static Registry r;
    return r;
}

// The caller must hold the registry mutex. The result points into the vector, so it is invalid
// once the mutex is released or a record is added or erased.
GlobalInstanceRegistry::InstanceInfo* findRecord (Registry& r, const void* instance)
{
    for (auto& i : r.instances)
        if (i.instance == instance)
            return &i;
    return nullptr;
}

// Under the registry mutex: the first record flagged master, for the audio thread.
void publishMaster (Registry& r)
{
    // Stays null when no record is flagged, which is how readers learn that there is no master.
    const void* m = nullptr;
    for (auto& i : r.instances)
        if (i.isMaster)
        {
            m = i.instance;
            break;
        }
    r.master.store (m);
}

// Call under the registry mutex. The lowest number is the oldest: if instances 2 and 5 remain, 2
// becomes master. With an empty list min_element gives end(), no flag is set and the published
// master becomes null.
void promoteOldest (Registry& r)
{
    auto oldest = std::min_element (r.instances.begin(), r.instances.end(),
                                    [] (auto& a, auto& b) { return a.number < b.number; });
    if (oldest != r.instances.end())
        oldest->isMaster = true;
    publishMaster (r);
}

// Under the registry mutex.
void publishRoutes (Registry& r) { r.publishedRoutes.publish (r.routes); }

// Takes the registry mutex itself, so it must not be called with that mutex held. Deliveries ask
// it again before a call, because their own copy of the list may hold listeners removed in the
// meantime.
bool isListening (Registry& r, InstanceRegistryListener* l)
{
    const std::lock_guard lock (r.mutex);
    return std::find (r.listeners.begin(), r.listeners.end(), l) != r.listeners.end();
}

bool isListening (Registry& r, SettingsListener* l)
{
    const std::lock_guard lock (r.mutex);
    return std::find (r.settingsListeners.begin(), r.settingsListeners.end(), l) != r.settingsListeners.end();
}

// After a listener left the list: a call to it on the message thread may be
// under way; wait for it unless this is that thread (a listener removing
// itself, or one removed by another listener, in the middle of a delivery).
void waitForDeliveryInProgress (Registry& r)
{
    // The message thread is the one that delivers, so it has no other thread's call to wait for.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return;
    // Nothing is done under this lock; acquiring it proves that the delivery in progress has
    // ended. A listener removed from another thread can therefore be destroyed once its removal
    // returns. The caller must not hold the registry mutex here, because the delivery needs it in
    // isListening to finish.
    const std::lock_guard wait (r.deliveryMutex);
}

enum class Notice
{
    added,
    removed,
    infoChanged
};

// Delivery is asynchronous even when the caller is on the message thread. The instance pointer may
// refer to a destroyed object by the time listeners see it, above all for a removal, so it serves
// as an identity and must not be dereferenced on the strength of the notice.
void postNotice (Notice kind, const void* instance)
{
    juce::MessageManager::callAsync (
        [kind, instance]
        {
            auto& r = registry();
            // The list is copied at delivery, not when the notice is posted, so a listener added
            // in between is still called. Iterating a copy also lets callbacks add or remove
            // listeners, and with the mutex released they may call registry functions that lock
            // it.
            std::vector<InstanceRegistryListener*> copy;
            {
                const std::lock_guard lock (r.mutex);
                copy = r.listeners;
            }
            // Taken before the isListening checks: a removal either happens first and is seen by
            // the check, or waits until the callbacks are done. The mutex is recursive, so a
            // callback that runs a nested message loop can deliver another notice on the same
            // thread.
            const std::lock_guard delivering (r.deliveryMutex);
            for (auto* l : copy)
            {
                // One removed by an earlier listener of this delivery is not called.
                if (l == nullptr || ! isListening (r, l))
                    continue;
                if (kind == Notice::added)
                    l->instanceAdded (instance);
                else if (kind == Notice::removed)
                    l->instanceRemoved (instance);
                else
                    l->instanceInfoChanged (instance);
            }
        });
}
} // namespace

// ---- MidiRouteBuffer ----

bool MidiRouteBuffer::push (const juce::MidiMessage& message, int sampleOffset) noexcept
{
    const int w = writeIndex.load (std::memory_order_relaxed);
    // One slot stays empty so that equal indices can only mean an empty ring; it holds at most
    // slotCount - 1 messages. With slotCount 8, a write index of 7 wraps to 0, and if the read
    // index is 0 the ring is full and the message is refused.
    const int next = (w + 1) % slotCount;
    if (next == readIndex.load (std::memory_order_acquire))
        return false;
    auto& slot = slots[(size_t) w];
    slot.message = message;
    slot.sampleOffset = sampleOffset;
    // Published only after the slot is filled; the release pairs with the acquire in drainInto, so
    // the reader sees the complete message. The ring relies on one thread pushing and one draining
    // at a time.
    writeIndex.store (next, std::memory_order_release);
    return true;
}

void MidiRouteBuffer::drainInto (juce::MidiBuffer& out) noexcept
{
    int r = readIndex.load (std::memory_order_relaxed);
    // The write index is loaded again on every turn, so messages pushed during the drain are taken
    // too.
    while (r != writeIndex.load (std::memory_order_acquire))
    {
        const auto& slot = slots[(size_t) r];
        const int offset = slot.sampleOffset;
        out.addEvent (slot.message, offset);
        r = (r + 1) % slotCount;
        // The slot is handed back only after addEvent has copied the message; advancing earlier
        // would let push overwrite it while it is being read.
        readIndex.store (r, std::memory_order_release);
    }
}

// ---- instances ----

void GlobalInstanceRegistry::registerInstance (const void* instance)
{
    // Null is refused because it means "no instance" elsewhere, for example in the master pointer.
    // Registering the same instance twice changes nothing and posts no second notice.
    if (instance == nullptr)
        return;
    auto& r = registry();
    {
        std::lock_guard lock (r.mutex);
        if (findRecord (r, instance) != nullptr)
            return;
        InstanceInfo info;
        info.instance = instance;
        // Numbers start at 0 and labels at 1: the first instance is number 0, "Track 1". If 0 and
        // 1 exist and 0 leaves, the next one is number 2, "Track 3".
        info.number = r.nextNumber++;
        info.label = "Track " + juce::String (info.number + 1);
        // The first instance into an empty registry becomes master.
        info.isMaster = r.instances.empty();
        r.instances.push_back (info);
        NoteSnapshot empty;
        // Storage is reserved here so that tryUpdateNoteSnapshot can later copy notes without
        // allocating. The snapshot is then moved into the list, since a copy need not keep the
        // reserved capacity.
        empty.notes.reserve (NoteSnapshot::reservedNotes);
        r.snapshots.emplace_back (instance, std::move (empty));
        publishMaster (r);
    }
    notifyInstanceAdded (instance);
}

void GlobalInstanceRegistry::unregisterInstance (const void* instance)
{
    if (instance == nullptr)
        return;
    auto& r = registry();
    bool wasMaster = false;
    {
        std::lock_guard lock (r.mutex);
        auto* record = findRecord (r, instance);
        if (record == nullptr)
            return;
        // Read before the erase, which invalidates the record pointer.
        wasMaster = record->isMaster;
        r.instances.erase (r.instances.begin() + (record - r.instances.data()));
        r.snapshots.erase (std::remove_if (r.snapshots.begin(), r.snapshots.end(),
                                           [instance] (auto& s) { return s.first == instance; }),
                           r.snapshots.end());
        // If the master was just erased, this publishes null until promoteOldest runs below, so
        // readers may briefly see no master.
        publishMaster (r);
    }
    // Only compared: the records name instances by identity.
    r.undoCoordinator.removeRecordsForInstance (static_cast<ProcessorFacets*> (const_cast<void*> (instance)));
    // Called with the mutex released, because it locks that mutex itself and a std::mutex cannot
    // be locked twice by one thread. Routes go where the instance is either source or target.
    removeAllMidiRoutes (instance);
    if (wasMaster)
    {
        std::lock_guard lock (r.mutex);
        promoteOldest (r);
    }
    notifyInstanceRemoved (instance);
}

// Returns the registration number, not a position for getInstanceAt; -1 means not registered.
int GlobalInstanceRegistry::findInstance (const void* instance)
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    auto* record = findRecord (r, instance);
    return record != nullptr ? record->number : -1;
}

bool GlobalInstanceRegistry::updateInstanceInfo (const void* instance, const juce::String& label, juce::Colour colour,
                                                 bool zoda)
{
    auto& r = registry();
    bool changed = false;
    {
        std::lock_guard lock (r.mutex);
        auto* record = findRecord (r, instance);
        if (record == nullptr)
            return false;
        // Callers may repeat the same values freely: a notice is posted only when something
        // differs. The return value tells whether the instance is registered, not whether it
        // changed.
        changed = record->label != label || record->colour != colour || record->zoda != zoda;
        if (changed)
        {
            record->label = label;
            record->colour = colour;
            record->zoda = zoda;
        }
    }
    if (changed)
        notifyInstanceInfoChanged (instance);
    return true;
}

GlobalInstanceRegistry::InstanceInfo GlobalInstanceRegistry::getInstanceInfo (const void* instance)
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    auto* record = findRecord (r, instance);
    if (record == nullptr)
        return {};
    auto copy = *record;
    // The stored records are not given notes; the current ones live in the separate snapshot list
    // and are joined into the copy here, under the same lock.
    for (auto& s : r.snapshots)
        if (s.first == instance)
            copy.noteSnapshot = s.second;
    return copy;
}

std::vector<GlobalInstanceRegistry::InstanceInfo> GlobalInstanceRegistry::getInstances()
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    auto copy = r.instances;
    for (auto& info : copy)
        for (auto& s : r.snapshots)
            if (s.first == info.instance)
                info.noteSnapshot = s.second;
    return copy;
}

int GlobalInstanceRegistry::getNumInstances()
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    return static_cast<int> (r.instances.size());
}

// Positions follow registration order and shift when an instance leaves: with A, B and C, removing
// A puts B at index 0. A loop over getNumInstances therefore needs the null check, or should use
// getInstances for one consistent copy.
const void* GlobalInstanceRegistry::getInstanceAt (int index)
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    if (index < 0 || index >= (int) r.instances.size())
        return nullptr;
    return r.instances[(size_t) index].instance;
}

bool GlobalInstanceRegistry::isMasterInstance (const void* instance) noexcept
{
    // The null test matters because the published master is null when there is none, and a null
    // argument would otherwise match it.
    return instance != nullptr && registry().master.load() == instance;
}

const void* GlobalInstanceRegistry::getMasterInstance() noexcept { return registry().master.load(); }

void GlobalInstanceRegistry::setMasterInstance (const void* instance)
{
    if (instance == nullptr)
        return;
    auto& r = registry();
    bool changed = false;
    {
        std::lock_guard lock (r.mutex);
        for (auto& i : r.instances)
        {
            const bool master = i.instance == instance;
            // Accumulates over the loop, so making the current master master again posts nothing.
            // A real change posts a single notice naming the new master, although the old one's
            // record changed as well.
            changed = changed || i.isMaster != master;
            i.isMaster = master;
        }
        publishMaster (r);
    }
    if (changed)
        notifyInstanceInfoChanged (instance);
}

void GlobalInstanceRegistry::promoteNextMaster()
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    promoteOldest (r);
}

// ---- listeners ----

void GlobalInstanceRegistry::addListener (InstanceRegistryListener* listener)
{
    if (listener == nullptr)
        return;
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    if (std::find (r.listeners.begin(), r.listeners.end(), listener) == r.listeners.end())
        r.listeners.push_back (listener);
}

void GlobalInstanceRegistry::removeListener (InstanceRegistryListener* listener)
{
    if (listener == nullptr)
        return;
    auto& r = registry();
    {
        std::lock_guard lock (r.mutex);
        // The mutex is released at the end of this block, before the wait below, so that a running
        // delivery can finish its isListening checks.
        r.listeners.erase (std::remove (r.listeners.begin(), r.listeners.end(), listener), r.listeners.end());
    }
    waitForDeliveryInProgress (r);
}

void GlobalInstanceRegistry::notifyInstanceAdded (const void* instance)
{
    if (instance != nullptr)
        postNotice (Notice::added, instance);
}

void GlobalInstanceRegistry::notifyInstanceRemoved (const void* instance)
{
    if (instance != nullptr)
        postNotice (Notice::removed, instance);
}

void GlobalInstanceRegistry::notifyInstanceInfoChanged (const void* instance)
{
    if (instance != nullptr)
        postNotice (Notice::infoChanged, instance);
}

void GlobalInstanceRegistry::addSettingsListener (SettingsListener* listener)
{
    if (listener == nullptr)
        return;
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    if (std::find (r.settingsListeners.begin(), r.settingsListeners.end(), listener) == r.settingsListeners.end())
        r.settingsListeners.push_back (listener);
}

void GlobalInstanceRegistry::removeSettingsListener (SettingsListener* listener)
{
    if (listener == nullptr)
        return;
    auto& r = registry();
    {
        std::lock_guard lock (r.mutex);
        r.settingsListeners.erase (std::remove (r.settingsListeners.begin(), r.settingsListeners.end(), listener),
                                   r.settingsListeners.end());
    }
    waitForDeliveryInProgress (r);
}

// The sender is left out, so it does not receive its own change. Unlike a notice, the targets are
// fixed at the time of the call: a listener added afterwards misses this change, and one removed
// before delivery is skipped.
void GlobalInstanceRegistry::broadcastSetting (SettingsListener* sender, const juce::String& key, const juce::var& value)
{
    auto& r = registry();
    std::vector<SettingsListener*> targets;
    {
        std::lock_guard lock (r.mutex);
        targets = r.settingsListeners;
    }
    juce::MessageManager::callAsync (
        [targets = std::move (targets), sender, key, value]
        {
            auto& reg = registry();
            const std::lock_guard delivering (reg.deliveryMutex);
            for (auto* l : targets)
                if (l != nullptr && l != sender && isListening (reg, l))
                    l->onSettingChanged (key, value);
        });
}

// ---- shared tuning and note snapshots ----

void SharedTuningTable::setName (const char* text) noexcept
{
    // Clearing first also supplies the terminator, which strncpy leaves out when the text has
    // maxNameLength characters or more. This relies on the array being longer than maxNameLength.
    name.fill ('\0');
    if (text != nullptr)
        std::strncpy (name.data(), text, maxNameLength);
}

SharedTuningTable SharedTuningTable::twelveTet() noexcept
{
    SharedTuningTable t;
    // Note 69 is 440 Hz and twelve steps double the frequency: note 57 gives 2 to the power -1, so
    // 220 Hz, and note 81 gives 880 Hz. Dividing by 12.0 keeps the fraction; integer division
    // would give notes 70 to 80 the pitch of 69.
    for (int n = 0; n < 128; ++n)
        t.frequencies[(size_t) n] = 440.0 * std::pow (2.0, (n - 69) / 12.0);
    return t;
}

std::vector<NoteSnapshot> GlobalInstanceRegistry::getNoteSnapshots()
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    std::vector<NoteSnapshot> out;
    out.reserve (r.snapshots.size());
    for (auto& s : r.snapshots)
        out.push_back (s.second);
    return out;
}

namespace
{
// Call under the registry mutex; an unknown instance is ignored. Without mayGrow the notes are cut
// to the capacity already there, so assign does not allocate: 40 notes into room for 32 keep the
// first 32.
void storeSnapshot (Registry& r, const void* instance, const NoteSnapshot& snapshot, bool mayGrow) noexcept
{
    for (auto& s : r.snapshots)
    {
        if (s.first != instance)
            continue;
        auto& dst = s.second.notes;
        const size_t n = mayGrow ? snapshot.notes.size() : std::min (snapshot.notes.size(), dst.capacity());
        dst.assign (snapshot.notes.begin(), snapshot.notes.begin() + (std::ptrdiff_t) n);
        s.second.timeSeconds = snapshot.timeSeconds;
        return;
    }
}

void storeTuning (Registry& r, const SharedTuningTable& table) noexcept
{
    r.sharedTuning = table;
    // The flag follows the table's own valid member, so storing a table that is not valid turns
    // hasSharedTuning back to false.
    r.sharedTuningValid.store (table.valid);
}
} // namespace

// Waits for the mutex and may allocate; a thread that can afford neither uses
// tryUpdateNoteSnapshot.
void GlobalInstanceRegistry::updateNoteSnapshot (const void* instance, const NoteSnapshot& snapshot)
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    storeSnapshot (r, instance, snapshot, true);
}

// Never waits for the mutex. False means either that the lock was busy or that the instance is not
// registered; in both cases nothing was stored.
bool GlobalInstanceRegistry::tryUpdateNoteSnapshot (const void* instance, const NoteSnapshot& snapshot) noexcept
{
    auto& r = registry();
    std::unique_lock lock (r.mutex, std::try_to_lock);
    if (! lock.owns_lock())
        return false;
    const bool known = std::any_of (r.snapshots.begin(), r.snapshots.end(), [instance] (auto& s) { return s.first == instance; });
    if (known)
        storeSnapshot (r, instance, snapshot, false);
    return known;
}

SharedTuningTable GlobalInstanceRegistry::getSharedTuning()
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    return r.sharedTuning;
}

bool GlobalInstanceRegistry::hasSharedTuning() { return registry().sharedTuningValid.load(); }

void GlobalInstanceRegistry::setSharedTuning (const SharedTuningTable& table)
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    storeTuning (r, table);
}

bool GlobalInstanceRegistry::trySetSharedTuning (const SharedTuningTable& table) noexcept
{
    auto& r = registry();
    std::unique_lock lock (r.mutex, std::try_to_lock);
    if (! lock.owns_lock())
        return false;
    storeTuning (r, table);
    return true;
}

// Reads an atomic, so there is no lock to fail on and the optional always holds a value.
std::optional<bool> GlobalInstanceRegistry::tryHasSharedTuning() noexcept { return registry().sharedTuningValid.load(); }

// ---- MIDI routes ----

void GlobalInstanceRegistry::addMidiRoute (const void* source, const void* target)
{
    if (source == nullptr || target == nullptr || source == target)
        return;
    auto& r = registry();
    // Allocated before the lock is taken, to keep the locked section short; it is simply discarded
    // if the route turns out to exist. The existing route then keeps its ring and the messages
    // queued in it.
    auto buffer = std::make_shared<MidiRouteBuffer>();
    std::lock_guard lock (r.mutex);
    if (std::any_of (r.routes.begin(), r.routes.end(),
                     [&] (const MidiRoute& m) { return m.source == source && m.target == target; }))
        return;
    r.routes.push_back ({ source, target, true, std::move (buffer) });
    publishRoutes (r);
}

void GlobalInstanceRegistry::removeMidiRoute (const void* source, const void* target)
{
    if (source == nullptr || target == nullptr)
        return;
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    const auto before = r.routes.size();
    r.routes.erase (std::remove_if (r.routes.begin(), r.routes.end(),
                                    [&] (const MidiRoute& m) { return m.source == source && m.target == target; }),
                    r.routes.end());
    // The table is published again only if a route was erased. Otherwise reclaim gets its turn, so
    // replaced tables need not wait for the next real change.
    if (r.routes.size() != before)
        publishRoutes (r);
    else
        r.publishedRoutes.reclaim();
}

void GlobalInstanceRegistry::removeAllMidiRoutes (const void* instance)
{
    if (instance == nullptr)
        return;
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    const auto before = r.routes.size();
    r.routes.erase (std::remove_if (r.routes.begin(), r.routes.end(),
                                    [&] (const MidiRoute& m) { return m.source == instance || m.target == instance; }),
                    r.routes.end());
    if (r.routes.size() != before)
        publishRoutes (r);
    else
        r.publishedRoutes.reclaim();
}

std::vector<MidiRoute> GlobalInstanceRegistry::getMidiRoutes()
{
    auto& r = registry();
    std::lock_guard lock (r.mutex);
    r.publishedRoutes.reclaim();
    // The copied routes share their rings with the live ones, so draining a ring from this list
    // would take messages away from the target.
    return r.routes;
}

bool GlobalInstanceRegistry::hasIncomingRoutes (const void* instance) noexcept
{
    if (instance == nullptr)
        return false;
    // Reads the published table and not r.routes, so an audio thread does not wait for the
    // registry mutex. A route change made meanwhile shows up at the next read.
    const auto table = registry().publishedRoutes.read();
    return std::any_of (table->begin(), table->end(),
                        [instance] (const MidiRoute& m) { return m.enabled && m.target == instance; });
}

bool GlobalInstanceRegistry::hasOutgoingRoutes (const void* instance) noexcept
{
    if (instance == nullptr)
        return false;
    const auto table = registry().publishedRoutes.read();
    return std::any_of (table->begin(), table->end(),
                        [instance] (const MidiRoute& m) { return m.enabled && m.source == instance; });
}

void GlobalInstanceRegistry::pushRoutedMidi (const void* source, const juce::MidiMessage& message, int sampleOffset) noexcept
{
    if (source == nullptr)
        return;
    const auto table = registry().publishedRoutes.read();
    // Routes have a ring of their own, so a source routed to two targets queues the message twice
    // and neither target can consume the other's copy.
    for (const auto& m : *table)
        if (m.enabled && m.source == source)
            (void) m.buffer->push (message, sampleOffset); // a full ring drops it for that route alone
}

// Adds to what `out` already holds and does not clear it. MidiBuffer orders events by sample
// offset, so messages from several sources end up interleaved in time although the rings are
// drained one after another.
void GlobalInstanceRegistry::getRoutedMidi (const void* target, juce::MidiBuffer& out) noexcept
{
    if (target == nullptr)
        return;
    const auto table = registry().publishedRoutes.read();
    for (const auto& m : *table)
        if (m.enabled && m.target == target)
            m.buffer->drainInto (out);
}

UndoCoordinator& GlobalInstanceRegistry::getUndoCoordinator() { return registry().undoCoordinator; }

// ---- the shared DAW bridge ----

bool GlobalInstanceRegistry::acquireSharedBridge (const void* instance, BridgeNoteCallback onNotes, int receivePort,
                                                  int sendPort)
{
    if (instance == nullptr)
        return false;
    auto& r = registry();
    std::lock_guard lock (r.bridgeMutex);
    if (r.bridge == nullptr)
    {
        auto bridge = std::make_unique<BitwigBridge>();
        // A bridge that fails to connect is dropped here and not stored, so the next call tries
        // again. Once a bridge exists the port arguments are ignored and later holders share the
        // first one's ports.
        if (! bridge->connect (receivePort, sendPort))
            return false;
        r.bridge = std::move (bridge);
        r.bridgeHolders.clear();
    }
    r.bridge->registerInstance (instance, std::move (onNotes));
    // Acquiring again passes on the new callback but does not add a second hold, so one release is
    // enough however often an instance acquired.
    if (std::find (r.bridgeHolders.begin(), r.bridgeHolders.end(), instance) == r.bridgeHolders.end())
        r.bridgeHolders.push_back (instance);
    return r.bridge->isConnected();
}

void GlobalInstanceRegistry::releaseSharedBridge (const void* instance)
{
    if (instance == nullptr)
        return;
    auto& r = registry();
    // Declared outside the locked block so that the last holder's bridge is destroyed after the
    // bridge mutex is released.
    std::unique_ptr<BitwigBridge> gone;
    {
        std::lock_guard lock (r.bridgeMutex);
        const auto holder = std::find (r.bridgeHolders.begin(), r.bridgeHolders.end(), instance);
        // A release by an instance that holds nothing is ignored, so it cannot close the bridge
        // for the others.
        if (r.bridge == nullptr || holder == r.bridgeHolders.end())
            return;
        r.bridge->unregisterInstance (instance);
        r.bridgeHolders.erase (holder);
        if (! r.bridgeHolders.empty())
            return;
        r.bridge->disconnect();
        gone = std::move (r.bridge);
    }
}

// The mutex covers only the reading of the pointer. The bridge is deleted when its last holder
// releases it, so use the result only while a hold is kept; null means there is no bridge.
BitwigBridge* GlobalInstanceRegistry::getSharedBridge()
{
    auto& r = registry();
    std::lock_guard lock (r.bridgeMutex);
    return r.bridge.get();
}

bool GlobalInstanceRegistry::isSharedBridgeConnected()
{
    auto& r = registry();
    std::lock_guard lock (r.bridgeMutex);
    return r.bridge != nullptr && r.bridge->isConnected();
}

int GlobalInstanceRegistry::getSharedBridgeHolderCount()
{
    auto& r = registry();
    std::lock_guard lock (r.bridgeMutex);
    return static_cast<int> (r.bridgeHolders.size());
}
