/*
 * Exchanges clips, tuning and transport commands with a controller script through one local UDP
 * port per direction. An incoming clip is a begin message, a message per note and an end message;
 * the notes gather in receivedNotes and are handed over together at the end, to the registered
 * instances or else to onClipReceived. The connected flag gates both sending and receiving. The
 * lock covers just the instance map, so the clip being gathered relies on messages arriving on a
 * single thread.
 */
#include "bridge/BitwigBridge.h"

#include "log/DebugLog.h"

#include <algorithm>
#include <cmath>

#include <sys/socket.h>

namespace
{
const juce::String dash = juce::String::fromUTF8 ("\xe2\x80\x94");

// Port 0 is refused because binding to it lets the system pick a port the script could not know.
bool isValidPort (int port) noexcept { return port > 0 && port < 65536; }

// A float to 0..127 before truncation toward zero: a NaN counts as 0 and
// infinities or values past the int range meet the bounds.
int clampedMidi (float value) noexcept
{
    // std::clamp would pass a NaN through, and converting that to int is undefined.
    if (std::isnan (value))
        return 0;
    return static_cast<int> (std::clamp (value, 0.0f, 127.0f));
}

bool isNumber (const juce::OSCArgument& a) { return a.isInt32() || a.isFloat32(); }

// Call it after isNumber: whatever is not an int32 is read as a float32.
float asFloat (const juce::OSCArgument& a) { return a.isInt32() ? static_cast<float> (a.getInt32()) : a.getFloat32(); }

juce::String argumentText (const juce::OSCArgument& a)
{
    if (a.isInt32())
        return juce::String (a.getInt32());
    if (a.isFloat32())
        return juce::String (a.getFloat32());
    if (a.isString())
        return a.getString();
    return {};
}
} // namespace

BitwigBridge::BitwigBridge() { receiver.addListener (this); }

BitwigBridge::~BitwigBridge()
{
    // Reports the closing through onConnectionChanged if still connected, so whatever that
    // callback uses must outlive the bridge.
    disconnect();
    receiver.removeListener (this);
}

bool BitwigBridge::connect (int newReceivePort, int newSendPort)
{
    // A reconnect therefore reports false before it reports true.
    if (connected.load())
        disconnect();
    receivePort = newReceivePort;
    sendPort = newSendPort;
    // The ports are stored before this check, so the getters return the requested values even
    // after a failure.
    if (! isValidPort (receivePort) || ! isValidPort (sendPort))
        return false;

    // Exclusive: JUCE marks its datagram sockets reusable, which on Linux
    // lets a second socket share the port and take its datagrams.
    auto socket = std::make_unique<juce::DatagramSocket> (false);
    const int off = 0;
    // The option must be changed before the bind, which is when the system decides whether the
    // port can be shared.
    if (socket->getRawSocketHandle() < 0
        || ::setsockopt (socket->getRawSocketHandle(), SOL_SOCKET, SO_REUSEADDR, &off, sizeof (off)) != 0
        || ! socket->bindToPort (receivePort, "127.0.0.1") || ! receiver.connectToSocket (*socket))
    {
        receiver.disconnect();
        return false;
    }
    // Moving the pointer leaves the socket object at its address, so the receiver's reference to
    // it stays valid.
    receiveSocket = std::move (socket);

    if (! sender.connect ("127.0.0.1", sendPort))
    {
        receiver.disconnect();
        receiveSocket.reset();
        return false;
    }

    // Set before the callback, so a listener can already send from inside it.
    connected.store (true);
    if (onConnectionChanged)
        onConnectionChanged (true);
    return true;
}

void BitwigBridge::disconnect()
{
    if (! connected.load())
        return;
    // The receiver's thread reads the socket until it is stopped.
    receiver.disconnect();
    receiveSocket.reset();
    sender.disconnect();
    connected.store (false);
    // Drops a half-received clip, so its notes cannot join one that arrives after a reconnect.
    receivedNotes.clear();
    receivingClip = false;
    if (onConnectionChanged)
        onConnectionChanged (false);
}

void BitwigBridge::registerInstance (const void* instance, NoteCallback callback)
{
    if (instance == nullptr)
        return;
    const std::lock_guard lock (instanceMutex);
    instanceCallbacks[instance] = std::move (callback);
}

void BitwigBridge::unregisterInstance (const void* instance)
{
    const std::lock_guard lock (instanceMutex);
    instanceCallbacks.erase (instance);
}

int BitwigBridge::getRegisteredInstanceCount() const
{
    const std::lock_guard lock (instanceMutex);
    return static_cast<int> (instanceCallbacks.size());
}

// A failed send is ignored; UDP would not confirm delivery in any case.
void BitwigBridge::send (const juce::OSCMessage& message) { (void) sender.send (message); }

void BitwigBridge::sendNotesToBitwig (const NoteList& notes)
{
    if (! connected.load())
        return;
    send (juce::OSCMessage ("/zibro/clip/clear"));
    // Six arguments in the order handleNote reads them, track first; an offset of 50 cents travels
    // as 0.5.
    for (const auto& n : notes)
        send (juce::OSCMessage ("/zibro/note", n.trackId, n.midiNote, n.startBeat, n.lengthBeats, n.velocity,
                                n.centsOffset / 100.0f));
    send (juce::OSCMessage ("/zibro/clip/done"));
}

void BitwigBridge::sendTuningToBitwig (const NoteList& notes)
{
    if (! connected.load())
        return;
    // Notes within 0.01 cent of their key send no tuning message.
    for (const auto& n : notes)
        if (std::abs (n.centsOffset) > 0.01f)
            send (juce::OSCMessage ("/zibro/tuning", n.trackId, n.midiNote, n.startBeat, n.centsOffset / 100.0f));
    appendDebugLog ("[BRIDGE] sent tuning for " + juce::String (static_cast<juce::int64> (notes.size())) + " notes");
}

void BitwigBridge::requestClipFromBitwig()
{
    if (! connected.load())
        return;
    appendDebugLog ("[BRIDGE] sending /zibro/sync/request to port " + juce::String (sendPort));
    // Bypasses send() because the result is logged.
    const bool sent = sender.send (juce::OSCMessage ("/zibro/sync/request"));
    appendDebugLog ("[BRIDGE] sync request sent=" + juce::String (sent ? 1 : 0));
}

void BitwigBridge::sendTransportPlay()
{
    if (connected.load())
        send (juce::OSCMessage ("/zibro/transport/play"));
}

void BitwigBridge::sendTransportStop()
{
    if (connected.load())
        send (juce::OSCMessage ("/zibro/transport/stop"));
}

void BitwigBridge::sendTransportToggle()
{
    if (connected.load())
        send (juce::OSCMessage ("/zibro/transport/toggle"));
}

void BitwigBridge::sendTransportRecord()
{
    if (connected.load())
        send (juce::OSCMessage ("/zibro/transport/record"));
}

void BitwigBridge::sendTransportPosition (double positionBeats)
{
    // JUCE's OSC arguments have no double type, so the position goes out as a 32-bit float.
    if (connected.load())
        send (juce::OSCMessage ("/zibro/transport/position", static_cast<float> (positionBeats)));
}

void BitwigBridge::oscMessageReceived (const juce::OSCMessage& message)
{
    // Posted before a disconnect, delivered after it.
    if (! connected.load())
        return;
    const auto address = message.getAddressPattern().toString();
    appendDebugLog ("[BRIDGE] OSC received: " + address + " (" + juce::String (message.size()) + " args)");

    if (address == "/bitwig/clip/begin")
        handleClipBegin();
    else if (address == "/bitwig/note")
        handleNote (message);
    else if (address == "/bitwig/clip/end")
        handleClipEnd();
    else if (address == "/bitwig/clip/changed")
    {
        appendDebugLog ("[BRIDGE] clip changed notification");
        if (onClipChanged)
            onClipChanged();
    }
    else if (address == "/bitwig/debug")
    {
        juce::String line ("[BITWIG-SCRIPT] ");
        for (const auto& a : message)
            if (a.isInt32() || a.isFloat32() || a.isString())
                line << argumentText (a) << " ";
        appendDebugLog (line);
    }
    else if (address == "/bitwig/transport/playing")
    {
        if (message.isEmpty())
            return;
        const auto& a = message[0];
        // An argument that is neither int32 nor float32 counts as stopped.
        const bool playing = a.isInt32() ? a.getInt32() != 0 : a.isFloat32() ? a.getFloat32() > 0.5f : false;
        if (onTransportPlaying)
            onTransportPlaying (playing);
    }
}

// Starts over: notes of an unfinished clip are discarded and ids count from 1 again.
void BitwigBridge::handleClipBegin()
{
    appendDebugLog ("[BRIDGE] clip begin " + dash + " starting to receive notes");
    receivedNotes.clear();
    receivingClip = true;
    nextNoteId = 1;
}

void BitwigBridge::handleNote (const juce::OSCMessage& message)
{
    // UDP can lose the begin message, so a note on its own opens a transfer too.
    if (! receivingClip)
    {
        appendDebugLog ("[BRIDGE] auto-starting clip transfer on note arrival");
        handleClipBegin();
    }
    const int count = message.size();
    // Pitch, start, length and velocity are required. With this check, index first + 3 exists in
    // both layouts below: 3 of 4 arguments without a track, 4 of 6 with one.
    if (count <= 3)
        return;

    Sonvale::Note note;
    note.id = nextNoteId++;
    int first = 0;
    // Five arguments are the four required ones plus cents; from six on, the track comes first and
    // cents sit at index 5.
    if (count >= 6)
    {
        first = 1;
        if (message[0].isInt32())
            note.trackId = message[0].getInt32();
    }

    // An argument of another type leaves the note's default in place.
    const auto& pitch = message[first];
    if (pitch.isInt32())
        note.midiNote = std::clamp (pitch.getInt32(), 0, 127);
    else if (pitch.isFloat32())
        note.midiNote = clampedMidi (pitch.getFloat32());

    if (const auto& start = message[first + 1]; isNumber (start))
        note.startBeat = asFloat (start);
    if (! std::isfinite (note.startBeat) || note.startBeat < 0.0f)
        note.startBeat = 0.0f;

    if (const auto& length = message[first + 2]; isNumber (length))
        note.lengthBeats = asFloat (length);
    // Zero, negative, NaN and infinite lengths all become 0.01 beat.
    if (! std::isfinite (note.lengthBeats) || note.lengthBeats <= 0.01f)
        note.lengthBeats = 0.01f;

    const auto& velocity = message[first + 3];
    if (velocity.isInt32())
        note.velocity = std::clamp (velocity.getInt32(), 0, 127);
    else if (velocity.isFloat32())
        note.velocity = clampedMidi (velocity.getFloat32());

    if (first + 4 < count)
        if (const auto& cents = message[first + 4]; isNumber (cents))
        {
            // Semitones to cents, 0.25 becoming 25. The finite check follows the multiplication
            // because a very large float can overflow to infinity in it.
            const float value = asFloat (cents) * 100.0f;
            note.centsOffset = std::isfinite (value) ? value : 0.0f;
        }

    receivedNotes.push_back (std::move (note));
}

void BitwigBridge::handleClipEnd()
{
    const auto count = juce::String (static_cast<juce::int64> (receivedNotes.size()));
    if (! receivingClip)
        appendDebugLog ("[BRIDGE] clip end without begin " + dash + " processing " + count + " notes anyway");
    receivingClip = false;
    appendDebugLog ("[BRIDGE] clip end " + dash + " " + count + " notes received");
    // An empty clip reaches no callback.
    if (receivedNotes.empty())
        return;

    // Calling from a copy lets a callback register or unregister instances without locking the
    // mutex twice; such changes count from the next clip.
    std::unordered_map<const void*, NoteCallback> callbacks;
    {
        const std::lock_guard lock (instanceMutex);
        callbacks = instanceCallbacks;
    }
    appendDebugLog ("[BRIDGE] callbacks: " + juce::String (static_cast<juce::int64> (callbacks.size()))
                    + " instances, legacy=" + juce::String (onClipReceived ? 1 : 0));

    if (! callbacks.empty())
    {
        for (auto& [instance, callback] : callbacks)
        {
            // Calling an empty std::function would throw. Its entry still makes the map non-empty,
            // so onClipReceived stays unused.
            if (! callback)
                continue;
            appendDebugLog ("[BRIDGE] dispatching to instance");
            // Each instance gets its own copy of the list; only the single receiver below can take
            // it by move.
            callback (receivedNotes);
        }
    }
    else if (onClipReceived)
        onClipReceived (std::move (receivedNotes));
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
    receivedNotes.clear();
}
