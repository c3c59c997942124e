// The DAW bridge against a real OSC peer on free loopback ports: JUCE's
// sender and receiver, with the message loop run on the test thread.
#include "bridge/BitwigBridge.h"

#include "log/DebugLog.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sys/socket.h>

namespace
{
using Notes = BitwigBridge::NoteList;
// These values check that a float from the network is tamed before it becomes an integer, where
// converting NaN or infinity is undefined in C++.
const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// A port free right now (bound to the kernel's pick, then released).
int freePort()
{
    // Closed when the function returns, which frees the port for the caller to bind.
    juce::DatagramSocket probe (false);
    EXPECT_TRUE (probe.bindToPort (0, "127.0.0.1"));
    return probe.getBoundPort();
}

// The other end: receives what the bridge sends and sends to it.
struct Peer : juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>
{
    Peer()
    {
        // Bound before the receiver attaches, because port 0 lets the system choose and the bridge
        // has to be told the number.
        EXPECT_TRUE (socket.bindToPort (0, "127.0.0.1"));
        port = socket.getBoundPort();
        // The listener type delivers on the message loop, which these tests run on their own
        // thread, so the received list needs no lock.
        receiver.addListener (this);
        EXPECT_TRUE (receiver.connectToSocket (socket));
    }
    ~Peer() override
    {
        // Stops the receiving thread first, so no message can be on its way to a listener that is
        // being taken off.
        receiver.disconnect();
        receiver.removeListener (this);
    }
    void oscMessageReceived (const juce::OSCMessage& m) override { received.push_back (m); }

    // Uses a fresh sender, and so a new socket, for each message. It returns void because the
    // ASSERT macros need that. Only the loopback test passes another host.
    void sendTo (int bridgePort, const juce::OSCMessage& m, const juce::String& host = "127.0.0.1")
    {
        juce::OSCSender sender;
        ASSERT_TRUE (sender.connect (host, bridgePort));
        ASSERT_TRUE (sender.send (m));
    }

    // Declared before the receiver, so it is destroyed after it: the receiver only borrows the
    // socket and must not outlive it.
    juce::DatagramSocket socket { false };
    juce::OSCReceiver receiver;
    int port = 0;
    // Only ever grows, in order of arrival, so tests can index it and compare its total size.
    std::vector<juce::OSCMessage> received;
};

// The bridge, connected to a peer, with every clip it hands over kept.
struct Rig
{
    Rig()
    {
        // The lists go to the rig only while no instance is registered with the bridge; an entry
        // here means one finished transfer with at least one note.
        bridge.onClipReceived = [this] (Notes n) { clips.push_back (std::move (n)); };
        bridgePort = freePort();
        // The bridge listens on its own port and sends to the peer's; swapping the two would make
        // it talk to itself.
        EXPECT_TRUE (bridge.connect (bridgePort, peer.port));
        // The log is shared by all tests in the process. Taking its length here, after connecting,
        // hides earlier tests' lines and this rig's connection lines.
        logStart = debuglog::writtenTextForTesting().length();
    }

    // Sends the messages, then a marker, and runs the loop until the marker
    // has been handled: everything sent before it has been too.
    void deliver (const std::vector<juce::OSCMessage>& messages)
    {
        for (const auto& m : messages)
            peer.sendTo (bridgePort, m);
        // Numbered, so that a marker from an earlier delivery on the same rig cannot end the wait
        // too soon.
        const juce::String marker = "marker " + juce::String (++markers);
        peer.sendTo (bridgePort, juce::OSCMessage ("/bitwig/debug", marker));
        // Relies on the bridge writing the text of a debug message to the log; without that line
        // each delivery would time out.
        ASSERT_TRUE (zibrotest::pumpUntil ([&] { return newLog().contains (marker); }));
    }

    void awaitReceived (std::size_t count)
    {
        // Waits for at least this many, so a test that must rule out extra messages compares the
        // exact size afterwards.
        ASSERT_TRUE (zibrotest::pumpUntil ([&] { return peer.received.size() >= count; }));
    }

    juce::String newLog() const { return debuglog::writtenTextForTesting().substring (logStart); }

    // Declared before the bridge, so the bridge is destroyed first, while the socket it sends to
    // is still open.
    Peer peer;
    BitwigBridge bridge;
    int bridgePort = 0;
    int logStart = 0;
    int markers = 0;
    std::vector<Notes> clips;
};

// The C++ type of each value picks its OSC type: 60 goes out as int32 and 60.0f as float32. The
// tests depend on this, because the bridge reads the first argument differently by type.
juce::OSCMessage note (std::initializer_list<juce::OSCArgument> args)
{
    juce::OSCMessage m ("/bitwig/note");
    for (const auto& a : args)
        m.addArgument (a);
    return m;
}

// What one received note should become. Cents are a hundred times the semitone fraction on the
// wire.
struct Expected
{
    int track, pitch;
    float start, length;
    int velocity;
    float cents;
};
} // namespace

TEST (BitwigBridge, ReceivedNotesTakeDefaultsAndClampsForEveryValue)
{
    Rig rig;
    // With six arguments the first is the track if it is an integer; a float there gives track 0
    // and the pitch still comes second. With four or five, the pitch comes first. Numbers of
    // either type are accepted and cut, not rounded: 60.9 becomes 60. Text gives the defaults 60,
    // 0, 1 and 100. Pitch and velocity are held to 0..127, start to 0 or more, length to 0.01 or
    // more. Infinity clamps in the integer fields but counts as 0 in the float ones, while a
    // finite 1e30 passes.
    const std::vector<std::pair<juce::OSCMessage, Expected>> cases = {
        { note ({ 60, 0.0f, 1.0f, 100 }), { 0, 60, 0.0f, 1.0f, 100, 0.0f } },
        { note ({ 2, 60, 0.0f, 1.0f, 100, 0.25f }), { 2, 60, 0.0f, 1.0f, 100, 25.0f } },
        { note ({ 2.0f, 61, 0.5f, 2.0f, 90, 0.0f }), { 0, 61, 0.5f, 2.0f, 90, 0.0f } },
        { note ({ 130, -1.0f, 0.0f, -5 }), { 0, 127, 0.0f, 0.01f, 0, 0.0f } },
        { note ({ 60.9f, 3, 2, 64.7f, -0.5f }), { 0, 60, 3.0f, 2.0f, 64, -50.0f } },
        { note ({ juce::String ("x"), juce::String ("y"), juce::String ("z"), juce::String ("w") }),
          { 0, 60, 0.0f, 1.0f, 100, 0.0f } },
        { note ({ notANumber, notANumber, notANumber, notANumber, notANumber }), { 0, 0, 0.0f, 0.01f, 0, 0.0f } },
        { note ({ inf, inf, inf, inf, inf }), { 0, 127, 0.0f, 0.01f, 127, 0.0f } },
        { note ({ -inf, -inf, -inf, -inf, -inf }), { 0, 0, 0.0f, 0.01f, 0, 0.0f } },
        { note ({ 1e30f, 1e30f, 1e30f, 1e30f, 1e30f }), { 0, 127, 1e30f, 1e30f, 127, 1e32f } },
        { note ({ -1e30f, -1e30f, -1e30f, -1e30f }), { 0, 0, 0.0f, 0.01f, 0, 0.0f } },
    };
    // All cases travel in one transfer, so a single odd note must not stop the ones after it.
    std::vector<juce::OSCMessage> messages { juce::OSCMessage ("/bitwig/clip/begin") };
    for (const auto& [message, expected] : cases)
        messages.push_back (message);
    messages.push_back (note ({ 60, 0.0f, 1.0f })); // too short: nothing
    messages.push_back (juce::OSCMessage ("/bitwig/clip/end"));
    rig.deliver (messages);

    ASSERT_EQ (rig.clips.size(), 1u);
    const auto& got = rig.clips[0];
    // Equal sizes show that the three-argument note was dropped and no other was.
    ASSERT_EQ (got.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& e = cases[i].second;
        // Ids count up from 1 in order of arrival, so they also prove that the order was kept.
        EXPECT_EQ (got[i].id, static_cast<int> (i) + 1);
        EXPECT_EQ (got[i].trackId, e.track);
        EXPECT_EQ (got[i].midiNote, e.pitch);
        EXPECT_FLOAT_EQ (got[i].startBeat, e.start);
        EXPECT_FLOAT_EQ (got[i].lengthBeats, e.length);
        EXPECT_EQ (got[i].velocity, e.velocity);
        EXPECT_FLOAT_EQ (got[i].centsOffset, e.cents);
    }
}

TEST (BitwigBridge, TransfersFollowTheirStates)
{
    const auto begin = juce::OSCMessage ("/bitwig/clip/begin");
    const auto end = juce::OSCMessage ("/bitwig/clip/end");
    {
        SCOPED_TRACE ("a note without begin starts a transfer at id 1");
        Rig rig;
        // The end still hands the list over, just as it would after a begin.
        rig.deliver ({ note ({ 62, 0.0f, 1.0f, 100 }), end });
        ASSERT_EQ (rig.clips.size(), 1u);
        ASSERT_EQ (rig.clips[0].size(), 1u);
        EXPECT_EQ (rig.clips[0][0].id, 1);
        EXPECT_TRUE (rig.newLog().contains ("[BRIDGE] auto-starting clip transfer on note arrival"));
    }
    {
        SCOPED_TRACE ("a note too short to add still starts the transfer");
        Rig rig;
        rig.deliver ({ note ({ 62, 0.0f, 1.0f }), end });
        // An empty list is not passed to the callback, although the transfer counts as started and
        // its end is logged as a normal one.
        EXPECT_TRUE (rig.clips.empty());
        EXPECT_FALSE (rig.newLog().contains ("without begin"));
        // The log line holds a dash outside ASCII, which a juce::String built from a plain literal
        // does not take; hence fromUTF8 here and below.
        EXPECT_TRUE (rig.newLog().contains (juce::String::fromUTF8 ("[BRIDGE] clip end \xe2\x80\x94 0 notes received")));
    }
    {
        SCOPED_TRACE ("begin twice drops the earlier notes");
        Rig rig;
        rig.deliver ({ begin, note ({ 60, 0.0f, 1.0f, 100 }), note ({ 61, 0.0f, 1.0f, 100 }), begin,
                       note ({ 64, 0.0f, 1.0f, 100 }), end });
        ASSERT_EQ (rig.clips.size(), 1u);
        ASSERT_EQ (rig.clips[0].size(), 1u);
        // Only pitch 64 is left, and with id 1: the second begin resets the numbering together
        // with the list.
        EXPECT_EQ (rig.clips[0][0].midiNote, 64);
        EXPECT_EQ (rig.clips[0][0].id, 1);
    }
    {
        SCOPED_TRACE ("end without begin hands nothing over");
        Rig rig;
        rig.deliver ({ end });
        EXPECT_TRUE (rig.clips.empty());
        EXPECT_TRUE (rig.newLog().contains (juce::String::fromUTF8 (
            "[BRIDGE] clip end without begin \xe2\x80\x94 processing 0 notes anyway")));
    }
    {
        SCOPED_TRACE ("a disconnect mid-transfer empties it");
        Rig rig;
        // Left open on purpose, with one note waiting and no end.
        rig.deliver ({ begin, note ({ 60, 0.0f, 1.0f, 100 }) });
        rig.bridge.disconnect();
        ASSERT_TRUE (rig.bridge.connect (rig.bridgePort, rig.peer.port));
        // Had the note outlived the disconnect, this end would hand over a list of one.
        rig.deliver ({ end });
        EXPECT_TRUE (rig.clips.empty());
    }
    {
        SCOPED_TRACE ("two instances each get the whole list, the single callback nothing");
        Rig rig;
        std::vector<Notes> first, second;
        // Made-up addresses: an instance's key is an opaque pointer, so two different values are
        // enough.
        auto* a = reinterpret_cast<const void*> (0x10);
        auto* b = reinterpret_cast<const void*> (0x20);
        rig.bridge.registerInstance (a, [&] (Notes n) { first.push_back (std::move (n)); });
        rig.bridge.registerInstance (b, [&] (Notes n) { second.push_back (std::move (n)); });
        // A null key is refused: the count below stays at 2, and the callback fails the test if it
        // is ever called.
        rig.bridge.registerInstance (nullptr, [&] (Notes) { ADD_FAILURE(); });
        EXPECT_EQ (rig.bridge.getRegisteredInstanceCount(), 2);
        rig.deliver ({ begin, note ({ 60, 0.0f, 1.0f, 100 }), note ({ 67, 1.0f, 1.0f, 100 }), end });
        ASSERT_EQ (first.size(), 1u);
        ASSERT_EQ (second.size(), 1u);
        EXPECT_EQ (first[0].size(), 2u);
        EXPECT_EQ (second[0].size(), 2u);
        // The single callback is set, which the log shows as legacy=1, but it is passed over while
        // instances are registered.
        EXPECT_TRUE (rig.clips.empty());
        EXPECT_TRUE (rig.newLog().contains ("[BRIDGE] callbacks: 2 instances, legacy=1"));

        rig.bridge.unregisterInstance (a);
        rig.bridge.unregisterInstance (b);
        EXPECT_EQ (rig.bridge.getRegisteredInstanceCount(), 0);
        rig.deliver ({ begin, note ({ 60, 0.0f, 1.0f, 100 }), end });
        EXPECT_EQ (rig.clips.size(), 1u) << "none registered: the single callback gets the list";

        // With neither instances nor a single callback, a finished transfer must still end quietly
        // and be logged.
        rig.bridge.onClipReceived = nullptr;
        rig.deliver ({ begin, note ({ 60, 0.0f, 1.0f, 100 }), end });
        EXPECT_TRUE (rig.newLog().contains ("[BRIDGE] callbacks: 0 instances, legacy=0"));
    }
}

TEST (BitwigBridge, TransportDebugChangedAndUnknownAddresses)
{
    Rig rig;
    std::vector<bool> playing;
    int changed = 0;
    rig.bridge.onTransportPlaying = [&] (bool p) { playing.push_back (p); };
    rig.bridge.onClipChanged = [&] { ++changed; };

    rig.deliver ({ juce::OSCMessage ("/bitwig/transport/playing", 0.4f),
                   juce::OSCMessage ("/bitwig/transport/playing", 0.6f),
                   juce::OSCMessage ("/bitwig/transport/playing", 1),
                   juce::OSCMessage ("/bitwig/transport/playing", 0),
                   juce::OSCMessage ("/bitwig/transport/playing", juce::String ("yes")),
                   juce::OSCMessage ("/bitwig/transport/playing") });
    // Six messages, five entries. A float is true from somewhere between 0.4 and 0.6, a nonzero
    // integer is true and text is false. The message without arguments does not reach the
    // callback.
    EXPECT_EQ (playing, (std::vector<bool> { false, true, true, false, false }));

    juce::OSCMessage debug ("/bitwig/debug", 7, 0.5f, juce::String ("text"));
    // The blob is counted among the 4 arguments in the log but adds no text to the printed line.
    debug.addBlob (juce::MemoryBlock ("ab", 2));
    rig.deliver ({ debug, juce::OSCMessage ("/bitwig/clip/changed"), juce::OSCMessage ("/bitwig/Clip/changed"),
                   juce::OSCMessage ("/elsewhere", 1) });
    const auto log = rig.newLog();
    // Split into lines because the check looks at a line's end: each printed value is followed by
    // a space, so the line ends in one, and whatever the log writes in front is left open.
    juce::StringArray lines;
    lines.addLines (log);
    EXPECT_TRUE (std::any_of (lines.begin(), lines.end(),
                              [] (const juce::String& l) { return l.endsWith (" [BITWIG-SCRIPT] 7 0.5 text "); }))
        << log;
    EXPECT_TRUE (log.contains ("[BRIDGE] OSC received: /bitwig/debug (4 args)"));
    EXPECT_TRUE (log.contains ("[BRIDGE] clip changed notification"));
    EXPECT_EQ (changed, 1) << "addresses match exactly, case and all";
    // An unknown address is still logged, so a message that is sent to the wrong address can be
    // found there.
    EXPECT_TRUE (log.contains ("[BRIDGE] OSC received: /elsewhere (1 args)"));
}

TEST (BitwigBridge, SendsEveryMessageOfTheTable)
{
    Rig rig;
    Sonvale::Note a;
    a.trackId = 3;
    a.midiNote = 64;
    a.startBeat = 1.5f;
    a.lengthBeats = 0.5f;
    a.velocity = 90;
    a.centsOffset = -13.7f;
    Sonvale::Note flat = a;
    flat.centsOffset = 0.0f;
    // Not zero, yet too small to count as tuning: at 0.005 cents it must be left out just like the
    // flat note.
    Sonvale::Note tiny = a;
    tiny.centsOffset = 0.005f;
    Sonvale::Note sharp = a;
    sharp.centsOffset = 12.0f;

    rig.bridge.sendNotesToBitwig ({ a, flat });
    rig.bridge.sendTuningToBitwig ({ flat, tiny, sharp });
    rig.bridge.requestClipFromBitwig();
    rig.bridge.sendTransportPlay();
    rig.bridge.sendTransportStop();
    rig.bridge.sendTransportToggle();
    rig.bridge.sendTransportRecord();
    rig.bridge.sendTransportPosition (7.25);
    // One clear, two notes, one done, one tuning, one sync request, four transport commands and
    // one position make 11.
    rig.awaitReceived (11);

    // A reference to the live list, not a copy, so the checks at the end of the test also see what
    // arrives later.
    const auto& r = rig.peer.received;
    ASSERT_EQ (r.size(), 11u);
    // The notes come between a clear and a done. Only one tuning message follows for three notes,
    // since flat and tiny are skipped.
    const std::vector<juce::String> addresses { "/zibro/clip/clear",    "/zibro/note",           "/zibro/note",
                                                "/zibro/clip/done",     "/zibro/tuning",         "/zibro/sync/request",
                                                "/zibro/transport/play", "/zibro/transport/stop", "/zibro/transport/toggle",
                                                "/zibro/transport/record" };
    for (std::size_t i = 0; i < addresses.size(); ++i)
        EXPECT_EQ (r[i].getAddressPattern().toString(), addresses[i]) << i;
    // These are the commands without arguments: clear, done, the sync request and the four
    // transport commands.
    for (std::size_t i : { 0u, 3u, 5u, 6u, 7u, 8u, 9u })
        EXPECT_TRUE (r[i].isEmpty()) << i;

    const auto& n = r[1];
    ASSERT_EQ (n.size(), 6);
    // The types are part of the protocol. They are checked before the values because reading an
    // OSC argument as the wrong type is an error in JUCE.
    EXPECT_TRUE (n[0].isInt32() && n[1].isInt32() && n[2].isFloat32() && n[3].isFloat32() && n[4].isInt32()
                 && n[5].isFloat32());
    EXPECT_EQ (n[0].getInt32(), 3);
    EXPECT_EQ (n[1].getInt32(), 64);
    EXPECT_FLOAT_EQ (n[2].getFloat32(), 1.5f);
    EXPECT_FLOAT_EQ (n[3].getFloat32(), 0.5f);
    EXPECT_EQ (n[4].getInt32(), 90);
    // Cents travel as a fraction of a semitone: -13.7 / 100 = -0.137. Receiving multiplies by 100
    // again.
    EXPECT_FLOAT_EQ (n[5].getFloat32(), -0.137f);

    const auto& t = r[4];
    // Track, pitch, start and pitch offset; unlike a note it carries no length or velocity.
    ASSERT_EQ (t.size(), 4);
    EXPECT_TRUE (t[0].isInt32() && t[1].isInt32() && t[2].isFloat32() && t[3].isFloat32());
    EXPECT_EQ (t[0].getInt32(), 3);
    EXPECT_EQ (t[1].getInt32(), 64);
    EXPECT_FLOAT_EQ (t[2].getFloat32(), 1.5f);
    EXPECT_FLOAT_EQ (t[3].getFloat32(), 0.12f);

    ASSERT_EQ (r[10].getAddressPattern().toString(), juce::String ("/zibro/transport/position"));
    ASSERT_EQ (r[10].size(), 1);
    ASSERT_TRUE (r[10][0].isFloat32());
    // The position is given as a double but sent as a 32-bit float. 7.25 has an exact form in
    // both.
    EXPECT_FLOAT_EQ (r[10][0].getFloat32(), 7.25f);

    const auto log = rig.newLog();
    // Counts the notes passed in, not the one message that was sent.
    EXPECT_TRUE (log.contains ("[BRIDGE] sent tuning for 3 notes"));
    EXPECT_TRUE (log.contains ("[BRIDGE] sending /zibro/sync/request to port " + juce::String (rig.peer.port)));
    EXPECT_TRUE (log.contains ("[BRIDGE] sync request sent=1"));

    // Disconnected: nothing sent, nothing logged.
    rig.bridge.disconnect();
    // Read after the disconnect, so that anything the disconnect itself logs does not spoil the
    // comparison.
    const auto before = debuglog::writtenTextForTesting();
    rig.bridge.sendNotesToBitwig ({ a });
    rig.bridge.sendTuningToBitwig ({ sharp });
    rig.bridge.requestClipFromBitwig();
    rig.bridge.sendTransportPlay();
    rig.bridge.sendTransportPosition (1.0);
    EXPECT_EQ (debuglog::writtenTextForTesting(), before);
    // A datagram the peer sends itself arrives after anything sent before it.
    rig.peer.sendTo (rig.peer.port, juce::OSCMessage ("/self"));
    ASSERT_TRUE (zibrotest::pumpUntil ([&] { return r.back().getAddressPattern().toString() == "/self"; }));
    // The 11 from before plus the peer's own message, so none of the five calls made while
    // disconnected sent anything.
    EXPECT_EQ (r.size(), 12u);
}

TEST (BitwigBridge, ConnectsOnlyOnTheLoopbackInterfaceAndOnAFreePort)
{
    // Declared before the bridges, whose callbacks write to it by reference, so it outlives them
    // both.
    std::vector<bool> changes;
    Peer peer;
    {
        // A port another socket holds: refused, and nothing left open.
        juce::DatagramSocket holder (false);
        ASSERT_TRUE (holder.bindToPort (0, "127.0.0.1"));
        BitwigBridge bridge;
        bridge.onConnectionChanged = [&] (bool c) { changes.push_back (c); };
        EXPECT_FALSE (bridge.connect (holder.getBoundPort(), peer.port));
        EXPECT_FALSE (bridge.isConnected());
        // A connect that fails does not report a change, since the bridge was not connected before
        // either.
        EXPECT_TRUE (changes.empty());

        const int port = freePort();
        // The receive port is free here, so the failure comes from the send port alone, and the
        // bridge has to give the receive port back.
        EXPECT_FALSE (bridge.connect (port, 0)) << "a send port out of range";
        EXPECT_FALSE (bridge.isConnected());
        juce::DatagramSocket after (false);
        // Linux lets UDP sockets share a port when all of them have SO_REUSEADDR set. Switching it
        // off makes the bind below fail if the port is still held, so the check means something.
        const int off = 0;
        ::setsockopt (after.getRawSocketHandle(), SOL_SOCKET, SO_REUSEADDR, &off, sizeof (off));
        EXPECT_TRUE (after.bindToPort (port, "127.0.0.1")) << "the failed connect left its receive port open";
    }

    BitwigBridge bridge;
    bridge.onConnectionChanged = [&] (bool c) { changes.push_back (c); };
    const int port = freePort();
    ASSERT_TRUE (bridge.connect (port, peer.port));
    ASSERT_TRUE (bridge.connect (port, peer.port)) << "reconnects on the same port";
    // Connecting while connected first drops the old connection and reports it, which gives the
    // false in the middle. That also frees the port for the second bind.
    EXPECT_EQ (changes, (std::vector<bool> { true, false, true }));

    // Its socket is bound to 127.0.0.1, not to every interface.
    std::ifstream udp ("/proc/net/udp");
    std::string line, found;
    // The kernel's table shows ports as four upper-case hex digits, so 40000 is looked up as 9C40
    // and a smaller port needs its leading zeros.
    const auto portHex = juce::String::toHexString (port).toUpperCase().paddedLeft ('0', 4).toStdString();
    // The local port is followed by a space and the remote side is all zeros for a socket that is
    // not tied to one sender; both are matched, so a remote port with the same number does not
    // count.
    while (std::getline (udp, line))
        if (line.find (":" + portHex + " ") != std::string::npos && line.find (" 00000000:0000 ") != std::string::npos)
            found = line;
    EXPECT_NE (found.find ("0100007F:" + portHex), std::string::npos) << found;

    // A datagram to another address of this machine never arrives.
    juce::String other;
    // Keeps the last IPv4 address that is not loopback. A machine without one skips the check
    // below.
    for (const auto& address : juce::IPAddress::getAllAddresses (false))
        if (! address.isNull() && address.toString() != "127.0.0.1" && ! address.toString().startsWith ("127."))
            other = address.toString();
    if (other.isNotEmpty())
    {
        // Sent before the loopback message, so once that one is in the log this one has had its
        // chance to arrive.
        peer.sendTo (port, juce::OSCMessage ("/bitwig/debug", juce::String ("from outside")), other);
        const auto start = debuglog::writtenTextForTesting().length();
        peer.sendTo (port, juce::OSCMessage ("/bitwig/debug", juce::String ("from loopback")));
        ASSERT_TRUE (zibrotest::pumpUntil (
            [&] { return debuglog::writtenTextForTesting().substring (start).contains ("from loopback"); }));
        EXPECT_FALSE (debuglog::writtenTextForTesting().contains ("from outside"));
    }

    bridge.disconnect();
    bridge.disconnect();
    // The second disconnect adds no entry: only a real change of state is reported.
    EXPECT_EQ (changes, (std::vector<bool> { true, false, true, false }));
}
