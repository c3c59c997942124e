#pragma once

// The DAW bridge: notes, per-note tuning and transport exchanged with a
// controller script inside Bitwig Studio, over OSC on UDP on this machine.
// Sent addresses begin with "/zibro/", accepted ones with "/bitwig/"; cents
// travel divided by 100 (semitones) both ways.
//
// The receiving socket is bound to 127.0.0.1 (JUCE's own connect would bind
// every interface), and the sender targets 127.0.0.1.
//
// Threads: construction, connection, sending and received messages on the
// message thread (JUCE delivers them there). Instance registration may come
// from any thread; the callbacks run on the message thread, on a copy of the
// registered set, outside its lock.

#include "model/Note.h"

#include <juce_osc/juce_osc.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class BitwigBridge : private juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>
{
public:
    using NoteList = std::vector<Sonvale::Note>;
    using NoteCallback = std::function<void (NoteList)>;

    static constexpr int defaultReceivePort = 8000;
    static constexpr int defaultSendPort = 8001;

    BitwigBridge();
    ~BitwigBridge() override;

    // Used only when no instance callback is registered.
    NoteCallback onClipReceived;
    std::function<void (bool)> onConnectionChanged;
    std::function<void (bool)> onTransportPlaying;
    std::function<void()> onClipChanged;

    // Reconnects when connected. False when either side cannot open; the
    // bridge is then disconnected, nothing left open.
    bool connect (int receivePort = defaultReceivePort, int sendPort = defaultSendPort);
    void disconnect();
    bool isConnected() const noexcept { return connected.load(); }
    int getReceivePort() const noexcept { return receivePort; }
    int getSendPort() const noexcept { return sendPort; }

    // A null instance is ignored; a second registration replaces the first.
    void registerInstance (const void* instance, NoteCallback callback);
    void unregisterInstance (const void* instance);
    int getRegisteredInstanceCount() const;

    // Each does nothing while disconnected.
    void sendNotesToBitwig (const NoteList& notes);
    void sendTuningToBitwig (const NoteList& notes);
    void requestClipFromBitwig();
    void sendTransportPlay();
    void sendTransportStop();
    void sendTransportToggle();
    void sendTransportRecord();
    void sendTransportPosition (double positionBeats);

private:
    void oscMessageReceived (const juce::OSCMessage& message) override;
    void handleClipBegin();
    void handleNote (const juce::OSCMessage& message);
    void handleClipEnd();
    void send (const juce::OSCMessage& message);

    juce::OSCReceiver receiver;
    juce::OSCSender sender;
    // Given to the receiver; it must outlive the receiver's connection.
    std::unique_ptr<juce::DatagramSocket> receiveSocket;
    std::atomic<bool> connected { false };
    int receivePort = defaultReceivePort;
    int sendPort = defaultSendPort;

    // The clip being received (message thread only).
    NoteList receivedNotes;
    bool receivingClip = false;
    int nextNoteId = 1;

    mutable std::mutex instanceMutex;
    std::unordered_map<const void*, NoteCallback> instanceCallbacks;

    JUCE_DECLARE_NON_COPYABLE (BitwigBridge)
};
