#pragma once

// Control requests of the plug-in host worker: JSON objects, one per line on
// standard input, answered in order with one line each on standard output:
// {"id":..,"result":..} or {"id":..,"error":{"message":..}}.
//
// Threads: one request thread reads and answers; everything that touches the
// editor window or the plug-in's state runs as a task on the message thread
// (runOnMessageThread), waited for at most 10 s. A task that outlives its wait
// still runs later and touches only storage it shares with the request.

#include "PluginHostWorker/PluginHostIpc.h"
#include "PluginHostWorker/WorkerEditorWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zibroembed
{
// One forwarded input event for the embedded editor.
struct InputEvent
{
    enum Type : int
    {
        move = 0,
        down = 1,
        up = 2,
        wheel = 3,
        keyDown = 4,
        keyUp = 5
    };
    int type = move;
    int x = 0, y = 0, button = 1, wheelDir = 0;
    std::int64_t keysym = 0;
    int modifiers = 0;
};
} // namespace zibroembed

namespace zibrohost
{
// Runs the task on the message thread: at once when called there, otherwise
// posted and waited for up to timeoutMs. True when it finished in time; what
// the task throws is thrown again here, in the waiting thread.
bool runOnMessageThread (std::function<void()> task, int timeoutMs = 10000);

// What the requests work on; owned by the worker for its whole life.
struct WorkerContext
{
    WorkerContext (juce::AudioProcessor& p, std::mutex& lock) : processor (p), processingLock (lock) {}

    juce::AudioProcessor& processor;
    std::mutex& processingLock;
    std::unique_ptr<WorkerEditorWindow> editorWindow; // message thread only

    // Embedded capture (zibroembed::runEmbeddedCapture): the thread runs
    // while embedRunning holds and takes input from embedInputQueue.
    std::atomic<bool> embedRunning { false };
    std::thread embedThread;
    // At most embedInputCapacity events wait; newer ones are refused and
    // counted (a client sending input while no capture drains the queue).
    static constexpr std::size_t embedInputCapacity = 1024;
    std::vector<zibroembed::InputEvent> embedInputQueue;
    std::uint64_t embedInputDropped = 0; // guarded by embedInputLock
    std::mutex embedInputLock;

    void stopCapture();
};

class RequestHandler
{
public:
    // maxStateBytes bounds every state length a request names or a plug-in
    // gives, checked before anything is allocated for it.
    explicit RequestHandler (WorkerContext& contextToUse, std::size_t maxStateBytes = pluginhostipc::maxStateBytes)
        : context (contextToUse), stateLimit (pluginhostipc::boundedStateLimit (maxStateBytes))
    {
    }

    // The reply line (without its newline) for one request line, or an empty
    // text when the line gets no reply (empty, not JSON, not an object).
    juce::String handleLine (const juce::String& line);

    // Reads requests until end of input, writing and flushing each reply. A
    // line over pluginhostipc::maxLineBytes is skipped unread, unanswered.
    void run (std::istream& input, std::FILE* output);

private:
    juce::var call (const juce::String& method, const juce::var& params, juce::String& error);
    juce::var getState (juce::String& error);
    juce::var getStateChunk (const juce::var& params, juce::String& error);
    juce::var setState (const juce::var& params, juce::String& error);
    juce::var beginSetState (const juce::var& params, juce::String& error);
    juce::var setStateChunk (const juce::var& params, juce::String& error);
    juce::var endSetState (const juce::var& params, juce::String& error);
    juce::var applyState (std::shared_ptr<juce::MemoryBlock> data, juce::String& error);
    juce::var getParams();
    juce::var setParam (const juce::var& params);
    juce::var openEditor();
    juce::var closeEditor();
    juce::var hasEditor();
    juce::var openEmbed (const juce::var& params, juce::String& error);
    juce::var closeEmbed();
    juce::var embedInput (const juce::var& params);

    WorkerContext& context;
    const std::size_t stateLimit;

    // A large state in transit (request thread only). Each transfer has its
    // own token, so pieces of an abandoned one are never mixed into the next.
    juce::MemoryBlock outgoingState, incomingState;
    juce::int64 outgoingToken = 0, incomingToken = 0, lastToken = 0;
    std::size_t incomingFilled = 0;
};

// Parameter object of "get_params" for one parameter.
juce::var describeParameter (int index, juce::AudioProcessorParameter& parameter);

// True for a .vstpreset image: more than 4 bytes starting with "VST3".
bool isVstPresetImage (const juce::MemoryBlock& data) noexcept;
} // namespace zibrohost
