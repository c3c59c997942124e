// The process-wide instance registry with stand-in identities: names and the
// master, notices and broadcasts on the message loop, snapshots and the shared
// tuning, MIDI routes, edit records and the shared DAW bridge.
#include "instances/GlobalInstanceRegistry.h"
#include "instances/UndoCoordinator.h"

#include "bridge/BitwigBridge.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace
{
// Identities only: the registry never follows them.
struct Ids
{
    // Each element's address is one identity, so an index has to stay in 0..7 and the object has
    // to outlive every use of its addresses as identities.
    std::array<char, 8> storage {};
    const void* operator[] (int i) const { return &storage[(size_t) i]; }
};

// Unregisters what a test registered, however it ends.
struct Registered
{
    // The order of the ids matters: the first one registered into an empty registry becomes
    // master, and default track numbers rise along the list.
    explicit Registered (std::initializer_list<const void*> ids) : list (ids)
    {
        for (auto* id : list)
            GlobalInstanceRegistry::registerInstance (id);
    }
    ~Registered()
    {
        // A test that unregisters an id itself also erases it from the list, so that the list
        // keeps naming just what is still registered.
        for (auto* id : list)
            GlobalInstanceRegistry::unregisterInstance (id);
        // Notices are queued, not sent at once. Delivering them here keeps one test's removals
        // from turning up in the listeners of the next.
        zibrotest::pumpPending();
    }
    std::vector<const void*> list;
};

// Records registry notices as a letter and an identity: 'a' added, 'r' removed, 'c' information
// changed. It listens for exactly as long as it lives, and the order in the list is the order of
// delivery.
struct Notices : InstanceRegistryListener
{
    Notices() { GlobalInstanceRegistry::addListener (this); }
    ~Notices() override { GlobalInstanceRegistry::removeListener (this); }
    void instanceAdded (const void* i) override { seen.push_back ({ 'a', i }); }
    void instanceRemoved (const void* i) override { seen.push_back ({ 'r', i }); }
    void instanceInfoChanged (const void* i) override { seen.push_back ({ 'c', i }); }
    std::vector<std::pair<char, const void*>> take()
    {
        // Pumping comes first because a notice reaches the list only through the message loop. The
        // exchange then empties the list, so each call returns just what arrived since the one
        // before.
        zibrotest::pumpPending();
        return std::exchange (seen, {});
    }
    std::vector<std::pair<char, const void*>> seen;
};

// Keeps the key and value of each setting delivered to it. Its own address doubles as the sender
// identity when a test broadcasts on its behalf.
struct Settings : SettingsListener
{
    Settings() { GlobalInstanceRegistry::addSettingsListener (this); }
    ~Settings() override { GlobalInstanceRegistry::removeSettingsListener (this); }
    void onSettingChanged (juce::String key, juce::var value) override { received.emplace_back (key, value); }
    std::vector<std::pair<juce::String, juce::var>> received;
};

// Channel and velocity are fixed, so the note number (0..127) is what tells one message from
// another in the route tests.
juce::MidiMessage noteOn (int n) { return juce::MidiMessage::noteOn (1, n, (juce::uint8) 100); }

// Takes everything waiting for the target and returns it as note number and sample position, in
// the buffer's order. Reading consumes the messages: a second call with no push in between gives
// an empty list.
std::vector<std::pair<int, int>> drained (const void* target)
{
    juce::MidiBuffer out;
    GlobalInstanceRegistry::getRoutedMidi (target, out);
    std::vector<std::pair<int, int>> got;
    for (const auto meta : out)
        got.emplace_back (meta.getMessage().getNoteNumber(), meta.samplePosition);
    return got;
}
} // namespace

// The tuning is process-wide state, so this test relies on nobody having left a valid table
// behind, and ends by storing one that is not valid.
TEST (InstanceRegistry, SharedTuningStartsAtTwelveTetAndIsNotValidUntilStored)
{
    const auto t = GlobalInstanceRegistry::getSharedTuning();
    EXPECT_DOUBLE_EQ (t.frequencies[69], 440.0);
    // Note 60 lies nine semitones under A 440: 440 * 2^(-9/12) = 261.6256.
    EXPECT_NEAR (t.frequencies[60], 261.6256, 1e-4);
    EXPECT_FALSE (GlobalInstanceRegistry::hasSharedTuning());
    // An empty optional would not compare equal to false, so this also requires the non-waiting
    // call to have obtained an answer.
    EXPECT_EQ (GlobalInstanceRegistry::tryHasSharedTuning(), std::optional<bool> (false));

    auto table = SharedTuningTable::twelveTet();
    table.frequencies[60] = 260.0;
    table.setName ("just");
    // The flag travels with the table. A table from twelveTet() does not have it set, which is why
    // storing one below makes hasSharedTuning() false again.
    table.valid = true;
    ASSERT_TRUE (GlobalInstanceRegistry::trySetSharedTuning (table));
    EXPECT_TRUE (GlobalInstanceRegistry::hasSharedTuning());
    EXPECT_EQ (GlobalInstanceRegistry::getSharedTuning().getName(), "just");
    GlobalInstanceRegistry::setSharedTuning (SharedTuningTable::twelveTet());
    EXPECT_FALSE (GlobalInstanceRegistry::hasSharedTuning());
}

TEST (InstanceRegistry, NamesMasterAndNotices)
{
    Ids id;
    Notices notices;
    const auto a = id[0], b = id[1], c = id[2], d = id[3];
    {
        Registered abc { a, b, c };
        // Numbers are taken relative to the first instance, and a default label is one above what
        // findInstance gives. If the first is 0, the second is 1 and is called "Track 2".
        const int first = GlobalInstanceRegistry::findInstance (a);
        EXPECT_EQ (GlobalInstanceRegistry::findInstance (c), first + 2);
        EXPECT_EQ (GlobalInstanceRegistry::getInstanceInfo (b).label, "Track " + juce::String (first + 2));
        EXPECT_EQ (GlobalInstanceRegistry::getInstanceInfo (b).colour, juce::Colour (0xFF808080));
        EXPECT_TRUE (GlobalInstanceRegistry::isMasterInstance (a));
        EXPECT_EQ (GlobalInstanceRegistry::getMasterInstance(), a);
        EXPECT_EQ (notices.take(), (std::vector<std::pair<char, const void*>> { { 'a', a }, { 'a', b }, { 'a', c } }));

        GlobalInstanceRegistry::registerInstance (b); // twice: nothing
        GlobalInstanceRegistry::unregisterInstance (d); // unknown: nothing
        // True means that the instance is registered, not that something changed: the values equal
        // the current ones, so no notice may follow. The next call, for an unknown instance,
        // returns false.
        EXPECT_TRUE (GlobalInstanceRegistry::updateInstanceInfo (c, "Track " + juce::String (first + 3),
                                                                 juce::Colour (0xFF808080), false)); // unchanged
        EXPECT_FALSE (GlobalInstanceRegistry::updateInstanceInfo (d, "x", {}, false));
        EXPECT_EQ (GlobalInstanceRegistry::getNumInstances(), 3);
        EXPECT_TRUE (notices.take().empty());

        EXPECT_TRUE (GlobalInstanceRegistry::updateInstanceInfo (c, "Lead", juce::Colours::red, true));
        EXPECT_EQ (notices.take(), (std::vector<std::pair<char, const void*>> { { 'c', c } }));

        // The master leaves, and the role passes on without any call to promote a successor.
        GlobalInstanceRegistry::unregisterInstance (a);
        abc.list.erase (abc.list.begin());
        EXPECT_TRUE (GlobalInstanceRegistry::isMasterInstance (b)) << "the oldest remaining";
        // With a first number of 0, labels 1 to 3 have been given out, so this one becomes "Track
        // 4" even though "Track 1" has left.
        GlobalInstanceRegistry::registerInstance (d);
        abc.list.push_back (d);
        EXPECT_EQ (GlobalInstanceRegistry::getInstanceInfo (d).label, "Track " + juce::String (first + 4))
            << "numbers are never reused";
        // The instance that inherited the master role gets no 'c' notice of its own; an explicit
        // setMasterInstance below does send one.
        EXPECT_EQ (notices.take(), (std::vector<std::pair<char, const void*>> { { 'r', a }, { 'a', d } }));

        const auto all = GlobalInstanceRegistry::getInstances();
        ASSERT_EQ (all.size(), 3u);
        EXPECT_EQ (all[0].instance, b);
        EXPECT_EQ (all[2].instance, d);
        // Positions close up after a removal: the three left are at 0, 1 and 2, so -1 and 3 are
        // the nearest positions outside and give null.
        EXPECT_EQ (GlobalInstanceRegistry::getInstanceAt (1), c);
        EXPECT_EQ (GlobalInstanceRegistry::getInstanceAt (-1), nullptr);
        EXPECT_EQ (GlobalInstanceRegistry::getInstanceAt (3), nullptr);

        GlobalInstanceRegistry::setMasterInstance (d);
        EXPECT_TRUE (GlobalInstanceRegistry::isMasterInstance (d));
        EXPECT_FALSE (GlobalInstanceRegistry::isMasterInstance (b));
        // Just the new master is reported as changed, not the one that lost the role.
        EXPECT_EQ (notices.take(), (std::vector<std::pair<char, const void*>> { { 'c', d } }));
        GlobalInstanceRegistry::setMasterInstance (a); // not registered: no master
        EXPECT_EQ (GlobalInstanceRegistry::getMasterInstance(), nullptr);
        // Promotion goes by age among the registered instances, so the oldest gets the role and
        // not the one that held it last.
        GlobalInstanceRegistry::promoteNextMaster();
        EXPECT_EQ (GlobalInstanceRegistry::getMasterInstance(), b);
    }
    // The guard's destructor has run at the end of the block and removed the remaining three, so
    // the registry is empty here.
    EXPECT_EQ (GlobalInstanceRegistry::getNumInstances(), 0);
    EXPECT_EQ (GlobalInstanceRegistry::getMasterInstance(), nullptr);
    {
        Registered next { c };
        EXPECT_TRUE (GlobalInstanceRegistry::isMasterInstance (c)) << "the next registration after the last left";
    }
}

// Delivery happens later than the event, so a listener can be destroyed in between. The registry
// has to check who is still listening when it delivers, or it would call a dead object.
TEST (InstanceRegistry, ListenersRemovedBeforeDeliveryAreNotCalled)
{
    Ids id;
    // Held by pointer so that the test can destroy a listener between the posting and the pump.
    auto kept = std::make_unique<Notices>();
    auto removed = std::make_unique<Notices>();
    Settings a, b;
    auto c = std::make_unique<Settings>();
    {
        Registered one { id[0] };
        GlobalInstanceRegistry::broadcastSetting (&a, "maxHarmonics", 32);
        // Both resets have to come before the pump: the notice and the broadcast are queued by now
        // but not yet delivered.
        removed.reset();
        c.reset();
        zibrotest::pumpPending();
    }
    // Two notices: the registration, and the removal when the guard left its block.
    EXPECT_EQ (kept->take().size(), 2u);
    EXPECT_TRUE (a.received.empty()) << "never the sender";
    ASSERT_EQ (b.received.size(), 1u);
    EXPECT_EQ (b.received[0].first, "maxHarmonics");
    EXPECT_EQ ((int) b.received[0].second, 32);
}

// A listener may be destroyed as soon as its removal returns. So a removal on another thread has
// to block until a call already running on the message thread has ended.
TEST (InstanceRegistry, RemovalOffTheMessageThreadWaitsForTheCallInProgress)
{
    struct Slow : SettingsListener
    {
        // The flags are atomic because three threads use them: the callback sets inside and
        // finished, the host thread waits for the first and reads the last, and a helper sets
        // release.
        std::atomic<bool> inside { false }, release { false }, finished { false };
        void onSettingChanged (juce::String, juce::var) override
        {
            inside = true;
            while (! release)
                std::this_thread::yield();
            finished = true;
        }
    } slow;
    GlobalInstanceRegistry::addSettingsListener (&slow);
    // This only queues the call; the callback starts when the test thread pumps further down.
    GlobalInstanceRegistry::broadcastSetting (nullptr, "previewBpm", 90.0);

    // The host's thread removes the listener while its call runs on the
    // message thread; the call ends 50 ms later.
    std::atomic<bool> removed { false };
    // A plain bool is enough: the host thread writes it and the test reads it only after joining
    // that thread.
    bool finishedWhenRemoved = false;
    std::thread host (
        [&]
        {
            // Without this wait the removal could come before the delivery, and there would be no
            // call in progress to wait for.
            while (! slow.inside)
                std::this_thread::yield();
            // A further thread has to end the callback, since the message thread is spinning
            // inside it and the host thread is about to block in the removal.
            std::thread later (
                [&]
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
                    slow.release = true;
                });
            GlobalInstanceRegistry::removeSettingsListener (&slow);
            // Read straight after the removal returns: had the removal not waited, the callback
            // would still be spinning and this would be false.
            finishedWhenRemoved = slow.finished;
            removed = true;
            later.join();
        });
    // Pumping runs the callback on this thread, which stays inside it until the release, then goes
    // on until the host thread reports the removal done.
    ASSERT_TRUE (zibrotest::pumpUntil ([&] { return removed.load(); }));
    host.join();
    EXPECT_TRUE (finishedWhenRemoved);
}

TEST (InstanceRegistry, SnapshotsInRegistrationOrder)
{
    Ids id;
    Registered abc { id[0], id[1], id[2] };
    for (int i = 0; i < 3; ++i)
    {
        NoteSnapshot s;
        // The note number carries the instance's index, so a snapshot in the wrong place shows up
        // as a wrong note.
        s.notes = { { 60 + i, 261.0f + (float) i } };
        s.timeSeconds = i;
        GlobalInstanceRegistry::updateNoteSnapshot (id[i], s);
    }
    const auto snapshots = GlobalInstanceRegistry::getNoteSnapshots();
    ASSERT_EQ (snapshots.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ (snapshots[(size_t) i].notes.size(), 1u);
        EXPECT_EQ (snapshots[(size_t) i].notes[0].first, 60 + i);
    }
    // The instance list carries the same snapshot as the separate snapshot call.
    EXPECT_EQ (GlobalInstanceRegistry::getInstances()[1].noteSnapshot.notes[0].first, 61);
}

TEST (InstanceRegistry, RoutesCarryMidiInOrderAndDropWhenFull)
{
    Ids id;
    const auto a = id[0], b = id[1], c = id[2];
    Registered abc { a, b, c };

    // A route to itself and a route with a null end are refused, and a repeated one adds nothing.
    // The opposite direction is a route of its own, so two remain of the six calls.
    GlobalInstanceRegistry::addMidiRoute (a, a);
    GlobalInstanceRegistry::addMidiRoute (a, nullptr);
    GlobalInstanceRegistry::addMidiRoute (nullptr, a);
    GlobalInstanceRegistry::addMidiRoute (a, b);
    GlobalInstanceRegistry::addMidiRoute (a, b);
    GlobalInstanceRegistry::addMidiRoute (b, a);
    ASSERT_EQ (GlobalInstanceRegistry::getMidiRoutes().size(), 2u);
    EXPECT_TRUE (GlobalInstanceRegistry::hasOutgoingRoutes (a));
    EXPECT_TRUE (GlobalInstanceRegistry::hasIncomingRoutes (a));
    EXPECT_FALSE (GlobalInstanceRegistry::hasIncomingRoutes (c));
    EXPECT_FALSE (GlobalInstanceRegistry::hasOutgoingRoutes (nullptr));

    // 255 fit; the 256th before a drain is dropped.
    for (int i = 0; i < 256; ++i)
        GlobalInstanceRegistry::pushRoutedMidi (a, noteOn (i % 128), i);
    // Note numbers wrap (i = 128 is note 0 again), but the sample position is i itself, so the
    // pairs prove both the order and that the dropped one is the last, i = 255.
    auto got = drained (b);
    ASSERT_EQ (got.size(), 255u);
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ (got[(size_t) i], (std::pair<int, int> { i % 128, i }));
    EXPECT_TRUE (drained (b).empty());

    // Two targets, one of them full: the other still receives.
    GlobalInstanceRegistry::addMidiRoute (a, c);
    // Fills both routes to their 255. Draining just one target then leaves the other full for the
    // next push.
    for (int i = 0; i < 255; ++i)
        GlobalInstanceRegistry::pushRoutedMidi (a, noteOn (1), 0);
    EXPECT_EQ (drained (c).size(), 255u);
    GlobalInstanceRegistry::pushRoutedMidi (a, noteOn (2), 7); // b full, c empty
    EXPECT_EQ (drained (c), (std::vector<std::pair<int, int>> { { 2, 7 } }));
    // Still 255: the message at offset 7 was dropped for this target alone.
    EXPECT_EQ (drained (b).size(), 255u);

    // Two sources to one target: the first route's messages, then the
    // second's (the buffer keeps time order; at one offset, the order added).
    GlobalInstanceRegistry::addMidiRoute (c, b);
    // The pushes run against the expected order on purpose. The older route is read first and
    // gives 50 at 5, then the newer one gives 70 at 5 and 71 at 3; sorting by time puts 71 first
    // and leaves 50 before 70.
    GlobalInstanceRegistry::pushRoutedMidi (c, noteOn (70), 5);
    GlobalInstanceRegistry::pushRoutedMidi (a, noteOn (50), 5);
    GlobalInstanceRegistry::pushRoutedMidi (c, noteOn (71), 3);
    EXPECT_EQ (drained (b), (std::vector<std::pair<int, int>> { { 71, 3 }, { 50, 5 }, { 70, 5 } }));

    // A removed route's messages are gone with it.
    GlobalInstanceRegistry::pushRoutedMidi (c, noteOn (72), 0);
    GlobalInstanceRegistry::removeMidiRoute (c, b);
    EXPECT_TRUE (drained (b).empty());

    // Unregistering a drops every route it is on, both ways.
    GlobalInstanceRegistry::unregisterInstance (a);
    abc.list.erase (abc.list.begin());
    // The route between the two others was removed above, so every route left had the unregistered
    // instance at one end.
    EXPECT_TRUE (GlobalInstanceRegistry::getMidiRoutes().empty());
    EXPECT_FALSE (GlobalInstanceRegistry::hasIncomingRoutes (b));
    EXPECT_FALSE (GlobalInstanceRegistry::hasOutgoingRoutes (b));
}

TEST (InstanceRegistry, AudioThreadCallsNeitherAllocateNorWait)
{
    Ids id;
    const auto a = id[0], b = id[1];
    Registered ab { a, b };
    GlobalInstanceRegistry::addMidiRoute (a, b);
    juce::MidiBuffer out;
    // Whatever needs memory is prepared before the counter starts: the buffer's room, the
    // snapshot's notes and the table.
    out.ensureSize (65536);
    NoteSnapshot snapshot;
    snapshot.notes.assign (8, { 60, 261.6f });
    const auto table = SharedTuningTable::twelveTet();

    zibrotest::ScopedAllocationCounter counter;
    for (int block = 0; block < 4; ++block)
    {
        if (GlobalInstanceRegistry::hasOutgoingRoutes (a))
            for (int i = 0; i < 64; ++i)
            {
                // Three messages in each of 64 steps make 192 a block, below the 255 a route
                // holds, and each block drains them before the next.
                GlobalInstanceRegistry::pushRoutedMidi (a, noteOn (i), i);
                GlobalInstanceRegistry::pushRoutedMidi (a, juce::MidiMessage::pitchWheel (1, 9000), i);
                GlobalInstanceRegistry::pushRoutedMidi (a, juce::MidiMessage::controllerEvent (1, 74, 3), i);
            }
        (void) GlobalInstanceRegistry::hasIncomingRoutes (b);
        GlobalInstanceRegistry::getRoutedMidi (b, out);
        // Clearing a MidiBuffer keeps its storage, so the next block fills it without allocating.
        out.clear();
        (void) GlobalInstanceRegistry::isMasterInstance (a);
        (void) GlobalInstanceRegistry::tryUpdateNoteSnapshot (a, snapshot);
        (void) GlobalInstanceRegistry::trySetSharedTuning (table);
        (void) GlobalInstanceRegistry::tryHasSharedTuning();
    }
    EXPECT_EQ (counter.allocations(), 0u);
}

// Run under the thread sanitizer too: one audio thread per instance moving
// MIDI while the message thread changes the routes and the instances.
TEST (InstanceRegistry, RoutesChangeWhileAudioThreadsMoveMidi)
{
    Ids id;
    Registered fixed { id[0], id[1] };
    std::atomic<bool> stop { false };
    std::atomic<int> delivered { 0 };
    // One thread runs this per instance: it drains what is routed to itself, then sends one note
    // onward.
    auto audio = [&] (const void* self, const void* peer)
    {
        juce::MidiBuffer out;
        out.ensureSize (65536);
        while (! stop)
        {
            GlobalInstanceRegistry::getRoutedMidi (self, out);
            delivered += out.getNumEvents();
            out.clear();
            // The route can vanish between the check and the push, so a push has to cope with
            // finding no route.
            if (GlobalInstanceRegistry::hasOutgoingRoutes (self))
                GlobalInstanceRegistry::pushRoutedMidi (self, noteOn (60), 0);
            (void) GlobalInstanceRegistry::isMasterInstance (peer);
        }
    };
    std::thread first (audio, id[0], id[1]);
    std::thread second (audio, id[1], id[0]);
    for (int round = 0; round < 300; ++round)
    {
        GlobalInstanceRegistry::addMidiRoute (id[0], id[1]);
        GlobalInstanceRegistry::addMidiRoute (id[1], id[0]);
        // This instance has no audio thread. It comes and goes with a route attached, so the route
        // lists change under the two running threads.
        GlobalInstanceRegistry::registerInstance (id[2]);
        GlobalInstanceRegistry::addMidiRoute (id[2], id[0]);
        std::this_thread::yield();
        GlobalInstanceRegistry::unregisterInstance (id[2]);
        GlobalInstanceRegistry::removeMidiRoute (id[1], id[0]);
        // In the other rounds the first route survives, and adding it again in the next round is a
        // repeat that changes nothing.
        if (round % 3 == 0)
            GlobalInstanceRegistry::removeAllMidiRoutes (id[0]);
    }
    stop = true;
    first.join();
    second.join();
    // The last round is 299, and 299 % 3 is 2, so the first route is still there after the loop
    // and has to be removed before the final check.
    GlobalInstanceRegistry::removeAllMidiRoutes (id[0]);
    EXPECT_GT (delivered.load(), 0);
    EXPECT_TRUE (GlobalInstanceRegistry::getMidiRoutes().empty());
}

TEST (InstanceRegistry, EditRecordsKeepTheFiftyNewest)
{
    Ids id;
    // The coordinator takes typed pointers, but these point at plain bytes. They may be stored and
    // compared, never followed.
    auto* a = reinterpret_cast<ProcessorFacets*> (const_cast<void*> (id[0]));
    auto* b = reinterpret_cast<ProcessorFacets*> (const_cast<void*> (id[1]));
    auto* c = reinterpret_cast<ProcessorFacets*> (const_cast<void*> (id[2]));
    auto& records = UndoCoordinator::getInstance();
    EXPECT_EQ (&records, &GlobalInstanceRegistry::getUndoCoordinator());
    // The coordinator is shared by the whole process, so the count below needs an empty start.
    records.clear();

    records.recordEdit (b, a); // the oldest, dropped below
    for (int i = 0; i < 50; ++i)
        records.recordEdit (a, b);
    records.recordEdit (a, a);
    // Had an edit with a null source been recorded, the check that all sources are the same would
    // fail.
    records.recordEdit (nullptr, a);
    auto history = records.getEditHistory();
    ASSERT_EQ (history.size(), 50u);
    EXPECT_TRUE (std::all_of (history.begin(), history.end(), [&] (auto& r) { return r.source == a; }));
    // The single record from this source was pushed out by the fifty after it. A source without a
    // record gives an empty one: null ends and time 0.
    EXPECT_EQ (records.getLastEditBySource (b).source, nullptr);
    EXPECT_EQ (records.getLastEditBySource (c).target, nullptr);
    EXPECT_EQ (records.getLastEditBySource (c).timeMs, 0);

    records.recordEdit (c, b);
    EXPECT_EQ (records.getEditHistory().front().source, c) << "newest first";

    // Unregistering an instance drops the records that name it.
    {
        // Registration comes first because unregistering an unknown instance does nothing.
        Registered abc { id[0], id[1], id[2] };
        GlobalInstanceRegistry::unregisterInstance (id[0]);
        abc.list.erase (abc.list.begin());
        history = records.getEditHistory();
        // The remaining record names only the two instances that are still registered.
        ASSERT_EQ (history.size(), 1u);
        EXPECT_EQ (history[0].source, c);
    }
    records.clear();
}

TEST (InstanceRegistry, OneBridgeSharedByItsHolders)
{
    Ids id;
    const auto a = id[0], b = id[1], c = id[2];
    const auto freePort = []
    {
        // Binding to port 0 lets the system choose a free port. The probe closes when the lambda
        // returns, which leaves the port for the bridge to bind.
        juce::DatagramSocket probe (false);
        EXPECT_TRUE (probe.bindToPort (0, "127.0.0.1"));
        return probe.getBoundPort();
    };
    const int receive = freePort(), send = freePort();

    EXPECT_FALSE (GlobalInstanceRegistry::acquireSharedBridge (nullptr, {}, receive, send));
    // A failed connect leaves neither a bridge nor a holder, so the next acquire starts from
    // nothing.
    EXPECT_FALSE (GlobalInstanceRegistry::acquireSharedBridge (a, {}, receive, 0)) << "a failed connect";
    EXPECT_EQ (GlobalInstanceRegistry::getSharedBridge(), nullptr);
    EXPECT_EQ (GlobalInstanceRegistry::getSharedBridgeHolderCount(), 0);

    ASSERT_TRUE (GlobalInstanceRegistry::acquireSharedBridge (a, [] (auto) {}, receive, send));
    auto* bridge = GlobalInstanceRegistry::getSharedBridge();
    ASSERT_NE (bridge, nullptr);
    // A later holder joins the existing bridge: the call succeeds although the bridge keeps the
    // first holder's ports.
    EXPECT_TRUE (GlobalInstanceRegistry::acquireSharedBridge (b, [] (auto) {}, receive + 1, send + 1));
    EXPECT_EQ (GlobalInstanceRegistry::getSharedBridge(), bridge);
    EXPECT_EQ (bridge->getReceivePort(), receive) << "a later holder's ports are ignored";
    EXPECT_TRUE (GlobalInstanceRegistry::acquireSharedBridge (a, [] (auto) {}, receive, send));
    EXPECT_EQ (GlobalInstanceRegistry::getSharedBridgeHolderCount(), 2) << "a holder's second acquire";
    EXPECT_EQ (bridge->getRegisteredInstanceCount(), 2);

    GlobalInstanceRegistry::releaseSharedBridge (c); // not a holder: harmless
    // One release is enough although this holder acquired twice, because holders are counted by
    // identity and not by call.
    GlobalInstanceRegistry::releaseSharedBridge (a);
    EXPECT_EQ (GlobalInstanceRegistry::getSharedBridge(), bridge);
    EXPECT_TRUE (GlobalInstanceRegistry::isSharedBridgeConnected());
    // If releases were merely counted, this one would take away the other holder's share and close
    // the bridge under it.
    GlobalInstanceRegistry::releaseSharedBridge (a); // released already
    EXPECT_EQ (GlobalInstanceRegistry::getSharedBridge(), bridge);
    // The last holder's release ends the bridge, so the pointer kept above must not be used from
    // here on.
    GlobalInstanceRegistry::releaseSharedBridge (b);
    EXPECT_EQ (GlobalInstanceRegistry::getSharedBridge(), nullptr);
    EXPECT_FALSE (GlobalInstanceRegistry::isSharedBridgeConnected());

    // The port is free again: a new bridge binds it.
    ASSERT_TRUE (GlobalInstanceRegistry::acquireSharedBridge (c, [] (auto) {}, receive, send));
    // Leaves no bridge or bound port behind for whatever runs next in the process.
    GlobalInstanceRegistry::releaseSharedBridge (c);
}
