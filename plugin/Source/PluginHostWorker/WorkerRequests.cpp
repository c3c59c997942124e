/*
 * Serves newline-delimited JSON requests: run reads a line, handleLine parses it and wraps the
 * outcome in a reply, and call picks the handler by method name. Handlers pass plug-in and window
 * work to the message thread through runOnMessageThread and wait a limited time. A task may run on
 * after that wait, so results travel in holders owned jointly through shared_ptr, not in locals of
 * the request thread. States longer than stateChunkBytes move in pieces under a token, with the
 * transfer kept in the handler between requests. Embedding adds a capture thread, started and
 * joined from here, which gets its input through a locked queue.
 */
#include "PluginHostWorker/WorkerRequests.h"

#include "PluginHostWorker/PluginHostIpc.h"
#include "PluginHostWorker/WorkerCaptureSelfTest.h"
#include "PluginHostWorker/WorkerEditorCapture.h"
#include "safeio/UntrustedText.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <istream>

namespace zibrohost
{
namespace
{
// Offers a .vstpreset image to a VST3 client; other clients ignore it.
struct PresetSetter final : public juce::ExtensionsVisitor
{
    explicit PresetSetter (const juce::MemoryBlock& presetToApply) : preset (presetToApply) {}
    void visitUnknown (const Unknown&) override {}
    void visitVST3Client (const VST3Client& client) override { applied = client.setPreset (preset); }
    void visitVSTClient (const VSTClient&) override {}
    void visitAudioUnitClient (const AudioUnitClient&) override {}
    void visitARAClient (const ARAClient&) override {}

    // A reference, not a copy: the block must outlive the visitor. applied stays false unless the
    // VST3 visit runs and setPreset accepts the data, so a plug-in of another format counts as a
    // failure.
    const juce::MemoryBlock& preset;
    bool applied = false;
};

// The index in the table is the code stored in InputEvent::type, so the order of the names
// matters: "wheel" gives 3. An unknown name is treated as a move.
int inputTypeCode (const juce::String& name)
{
    static const char* const names[] = { "move", "down", "up", "wheel", "keydown", "keyup" };
    for (int i = 0; i < 6; ++i)
        if (name == names[i])
            return i;
    return zibroembed::InputEvent::move;
}

// Gives 0 when the window has no peer, that is, when it is not on the desktop; callers take 0 as
// "nothing to capture". Peers belong to the GUI side, so this is called from message-thread tasks
// only.
unsigned long nativeHandleOf (juce::Component& window)
{
    if (auto* peer = window.getPeer())
        return (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
    return 0;
}
} // namespace

// Runs the task on the message thread and blocks until it ends or timeoutMs passes. False means
// that it could not be posted or did not finish in time; in the second case it is not cancelled
// and may still run later. A task must therefore own, or share, whatever it writes to.
bool runOnMessageThread (std::function<void()> task, int timeoutMs)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    // On the message thread itself, posting and waiting would block the loop that has to run the
    // task, so it is called directly and its exceptions reach the caller unaided.
    if (manager != nullptr && manager->isThisTheMessageThread())
    {
        task();
        return true;
    }
    // What the task throws comes back to the waiting thread: on the message
    // thread it would escape JUCE's loop and end the worker.
    struct Outcome
    {
        // Manual reset: once signalled it stays so, even if the task ends before the wait begins.
        juce::WaitableEvent done { true };
        std::exception_ptr thrown;
    };
    // Held by both the waiting thread and the posted lambda, so a task that ends after the
    // time-out still has a valid event to signal.
    auto outcome = std::make_shared<Outcome>();
    if (! juce::MessageManager::callAsync ([task = std::move (task), outcome] {
            try
            {
                task();
            }
            catch (...)
            {
                outcome->thrown = std::current_exception();
            }
            // Outside the try block, so that a task that throws also wakes the waiting thread.
            // Signalling last makes thrown complete before the other side reads it.
            outcome->done.signal();
        }))
        return false;
    if (! outcome->done.wait (timeoutMs))
        return false;
    if (outcome->thrown)
        std::rethrow_exception (outcome->thrown);
    return true;
}

// Ends a running capture and leaves the context ready for another. Harmless when no capture was
// started, since the thread is then not joinable.
void WorkerContext::stopCapture()
{
    // Must come before the join: the capture loop ends only when it sees this flag cleared.
    embedRunning.store (false);
    if (embedThread.joinable())
        embedThread.join();
    // Events left over from the finished capture would otherwise be delivered to the next one.
    const std::lock_guard<std::mutex> hold (embedInputLock);
    embedInputQueue.clear();
}

bool isVstPresetImage (const juce::MemoryBlock& data) noexcept
{
    // The size test comes first, so memcmp never reads past a short block; four bytes alone, with
    // nothing after the mark, do not count as a preset.
    return data.getSize() > 4 && std::memcmp (data.getData(), "VST3", 4) == 0;
}

juce::var describeParameter (int index, juce::AudioProcessorParameter& parameter)
{
    // The juce::var returned at the end takes a reference to this object and so governs its
    // lifetime; nothing here deletes it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("index", index);
    object->setProperty ("name", parameter.getName (128));
    object->setProperty ("value", (double) parameter.getValue());
    object->setProperty ("defaultValue", (double) parameter.getDefaultValue());
    object->setProperty ("label", parameter.getLabel());
    object->setProperty ("numSteps", parameter.getNumSteps());
    object->setProperty ("isDiscrete", parameter.isDiscrete());
    object->setProperty ("isBoolean", parameter.isBoolean());
    object->setProperty ("isAutomatable", parameter.isAutomatable());
    object->setProperty ("text", parameter.getCurrentValueAsText());
    return juce::var (object);
}

// Turns one request line into one reply line. An empty result means "send nothing": it is returned
// for blank lines and for text that is not a JSON object, as there is no id to answer to.
juce::String RequestHandler::handleLine (const juce::String& line)
{
    if (line.trim().isEmpty())
        return {};
    // JUCE's parser reads integers into 64 bits without an overflow check: a
    // line with a longer number is as unreadable as one that is not JSON.
    juce::var request;
    if (zibro::safeio::parseUntrustedJson (line, request).failed() || request.getDynamicObject() == nullptr)
        return {};

    // Echoed unchanged in the reply, so the sender can match the two; a missing id comes back as a
    // void value.
    const auto id = request.getProperty ("id", juce::var());
    const auto method = request.getProperty ("method", juce::var()).toString();
    const auto params = request.getProperty ("params", juce::var());
    juce::String error;
    juce::var result;
    // A plug-in that throws from a state or editor call must not take the
    // worker down: the request is answered as failed, logged, and the worker serves on.
    const auto failed = [&] (const juce::String& why) {
        result = juce::var();
        error = "request failed: " + why;
        std::fprintf (stderr, "zibro-plugin-host: %s %s\n", method.toRawUTF8(), error.toRawUTF8());
    };
    try
    {
        result = call (method, params, error);
    }
    catch (const std::exception& e)
    {
        failed (e.what());
    }
    catch (...)
    {
        failed ("unknown exception");
    }

    auto* reply = new juce::DynamicObject();
    reply->setProperty ("id", id);
    // A non-empty error decides the form of the reply: whatever the handler returned is then left
    // out, so a reply carries either "error" or "result".
    if (error.isNotEmpty())
    {
        auto* message = new juce::DynamicObject();
        message->setProperty ("message", error);
        reply->setProperty ("error", juce::var (message));
    }
    else
    {
        reply->setProperty ("result", result);
    }
    // The true asks for single-line output. That is required, because run ends each reply with a
    // newline and a break inside the JSON would split it in two.
    return juce::JSON::toString (juce::var (reply), true, 15);
}

namespace
{
// std::getline with a cap: a line longer than maxBytes is read to its end but
// not kept (tooLong set). False at end of input with nothing read.
bool readBoundedLine (std::istream& input, std::string& line, std::size_t maxBytes, bool& tooLong)
{
    line.clear();
    tooLong = false;
    auto* buffer = input.rdbuf();
    bool any = false;
    for (;;)
    {
        // sbumpc returns an int, so the byte 0xFF stays distinct from end of file; the value is
        // narrowed to char only after that test.
        const auto c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof())
        {
            input.setstate (std::ios::eofbit);
            // A last line without a newline is still handed over; the following call reads nothing
            // and returns false, which ends the loop in run.
            return any;
        }
        any = true;
        if (c == '\n')
            return true;
        // The newline is not counted, so a line of exactly maxBytes passes and one byte more sets
        // tooLong. The flag then holds until the line ends, and the caller must test it before
        // using the text.
        if (line.size() < maxBytes)
            line.push_back ((char) c);
        else if (! tooLong)
        {
            tooLong = true;
            std::string().swap (line);
        }
    }
}

// The block a Base64 text describes, decoded only when it announces at most
// limit bytes and carries exactly that many (see announcedBase64Size).
bool decodeBounded (const juce::String& text, std::size_t limit, juce::MemoryBlock& out)
{
    const auto bytes = text.toStdString();
    std::size_t announced = 0;
    // Checked before decoding because fromBase64Encoding sizes its block from the number at the
    // head of the text, which could otherwise ask for far more memory than the limit.
    if (! pluginhostipc::announcedBase64Size (bytes.data(), bytes.size(), limit, announced))
        return false;
    return out.fromBase64Encoding (text) && out.getSize() == announced;
}
} // namespace

// The request thread's loop, which ends at end of input. Requests are handled strictly one after
// another, so the transfer fields of the handler need no lock.
void RequestHandler::run (std::istream& input, std::FILE* output)
{
    std::string line;
    bool tooLong = false;
    while (readBoundedLine (input, line, pluginhostipc::maxLineBytes, tooLong))
    {
        if (tooLong)
        {
            std::fprintf (stderr, "zibro-plugin-host: request line over %zu bytes skipped\n", pluginhostipc::maxLineBytes);
            continue;
        }
        // The line is checked UTF-8 before JUCE's string functions see it.
        const auto reply = handleLine (zibro::safeio::stringFromUntrustedUtf8 (line));
        if (reply.isEmpty())
            continue;
        const std::string text = reply.toStdString() + "\n";
        std::fwrite (text.data(), 1, text.size(), output);
        // Output to a pipe is buffered in full; without the flush, a reply could stay here while
        // the application waits for it.
        std::fflush (output);
    }
}

// Method names are matched exactly. A handler reports failure by filling error, and its return
// value is then ignored.
juce::var RequestHandler::call (const juce::String& method, const juce::var& params, juce::String& error)
{
    if (method == "ping")
        return "pong";
    if (method == "get_state")
        return getState (error);
    if (method == "get_state_chunk")
        return getStateChunk (params, error);
    if (method == "get_state_done")
    {
        outgoingState.reset();
        // Token 0 stands for "no transfer", so any later get_state_chunk is refused until another
        // get_state starts one.
        outgoingToken = 0;
        return "ok";
    }
    if (method == "set_state")
        return setState (params, error);
    if (method == "set_state_begin")
        return beginSetState (params, error);
    if (method == "set_state_chunk")
        return setStateChunk (params, error);
    if (method == "set_state_end")
        return endSetState (params, error);
    if (method == "get_params")
        return getParams();
    if (method == "set_param")
        return setParam (params);
    if (method == "open_editor")
        return openEditor();
    if (method == "close_editor")
        return closeEditor();
    if (method == "has_editor")
        return hasEditor();
    if (method == "open_embed")
        return openEmbed (params, error);
    if (method == "close_embed")
        return closeEmbed();
    if (method == "embed_input")
        return embedInput (params);
    error = "unknown method: " + method;
    return {};
}

// Answers in one of two forms: a Base64 string for a state that fits in one chunk, or an object
// with size, token and chunkBytes for a longer one, to be fetched with get_state_chunk.
juce::var RequestHandler::getState (juce::String& error)
{
    auto state = std::make_shared<juce::MemoryBlock>();
    auto& processor = context.processor;
    auto& lock = context.processingLock;
    if (! runOnMessageThread ([state, &processor, &lock] {
            // Taken inside the task, on the message thread. The block exchange is built with the
            // same mutex, so it must not be held by the request thread during the wait.
            const std::lock_guard<std::mutex> hold (lock);
            processor.getStateInformation (*state);
        }))
    {
        error = "get_state timed out";
        return {};
    }
    // Reached only once the new state has been read: a call that timed out leaves an earlier
    // transfer available.
    outgoingState.reset();
    outgoingToken = 0;
    if (state->getSize() > stateLimit)
    {
        state->reset();
        error = "state too large";
        return {};
    }
    if (state->getSize() <= pluginhostipc::stateChunkBytes)
        return state->toBase64Encoding();
    // Too long for one line: kept here and fetched piece by piece.
    outgoingState.swapWith (*state);
    // Both directions draw from the same counter, so an outgoing token never equals an incoming
    // one.
    outgoingToken = ++lastToken;
    auto* result = new juce::DynamicObject();
    result->setProperty ("size", (juce::int64) outgoingState.getSize());
    result->setProperty ("token", outgoingToken);
    result->setProperty ("chunkBytes", (juce::int64) pluginhostipc::stateChunkBytes);
    return juce::var (result);
}

namespace
{
// Reads a whole number that is not negative. Missing values, strings and fractions are refused. On
// false, out may already hold a negative number, so callers must not use it.
bool readCount (const juce::var& params, const char* name, juce::int64& out)
{
    const auto value = params.getProperty (name, juce::var());
    if (! value.isInt() && ! value.isInt64())
        return false;
    out = (juce::int64) value;
    return out >= 0;
}
} // namespace

juce::var RequestHandler::getStateChunk (const juce::var& params, juce::String& error)
{
    juce::int64 token = 0, offset = 0, length = 0;
    if (! readCount (params, "token", token) || ! readCount (params, "offset", offset)
        || ! readCount (params, "length", length) || token != outgoingToken || outgoingToken == 0)
    {
        error = "no such state transfer";
        return {};
    }
    const auto size = (juce::int64) outgoingState.getSize();
    // The order of the tests matters: once offset is known not to exceed size, size - offset
    // cannot be negative, and no sum of offset and length is formed that could overflow. With size
    // 10 and offset 8, a length of 2 passes and 3 is refused; offset 10 leaves nothing to read.
    if (offset > size || length == 0 || length > (juce::int64) pluginhostipc::stateChunkBytes || length > size - offset)
    {
        error = "state chunk out of range";
        return {};
    }
    return juce::MemoryBlock (static_cast<const char*> (outgoingState.getData()) + offset, (std::size_t) length)
        .toBase64Encoding();
}

// Takes a whole state in one line, so it is held to one chunk even where stateLimit is higher;
// longer states go through set_state_begin, set_state_chunk and set_state_end.
juce::var RequestHandler::setState (const juce::var& params, juce::String& error)
{
    auto data = std::make_shared<juce::MemoryBlock>();
    if (! decodeBounded (params.getProperty ("data", "").toString(), std::min (stateLimit, pluginhostipc::stateChunkBytes),
                         *data))
    {
        error = "invalid base64";
        return {};
    }
    return applyState (std::move (data), error);
}

juce::var RequestHandler::beginSetState (const juce::var& params, juce::String& error)
{
    juce::int64 size = 0;
    // Any unfinished incoming transfer is dropped first, even if the new size is then refused.
    incomingState.reset();
    incomingToken = 0;
    incomingFilled = 0;
    if (! readCount (params, "size", size) || size == 0 || (std::uint64_t) size > stateLimit)
    {
        error = "state size out of range";
        return {};
    }
    // The bytes are not cleared. incomingFilled marks how far they are valid, and endSetState lets
    // the block through only when that reaches its full size.
    incomingState.setSize ((std::size_t) size, false);
    incomingToken = ++lastToken;
    auto* result = new juce::DynamicObject();
    result->setProperty ("token", incomingToken);
    return juce::var (result);
}

juce::var RequestHandler::setStateChunk (const juce::var& params, juce::String& error)
{
    juce::int64 token = 0, offset = 0;
    if (! readCount (params, "token", token) || ! readCount (params, "offset", offset) || token != incomingToken
        || incomingToken == 0)
    {
        error = "no such state transfer";
        return {};
    }
    juce::MemoryBlock piece;
    // Pieces must arrive in order without gaps or overlaps. For a size of 10 sent in fours, the
    // offsets are 0, 4 and 8, and the last piece may hold at most 2 bytes, because the decode
    // limit is also capped by the space left. A refused piece changes nothing, so the transfer can
    // go on from the same offset.
    if (offset != (juce::int64) incomingFilled
        || ! decodeBounded (params.getProperty ("data", "").toString(),
                            std::min (pluginhostipc::stateChunkBytes, incomingState.getSize() - incomingFilled), piece)
        || piece.getSize() == 0)
    {
        error = "state chunk out of range";
        return {};
    }
    incomingState.copyFrom (piece.getData(), (int) incomingFilled, piece.getSize());
    incomingFilled += piece.getSize();
    return "ok";
}

juce::var RequestHandler::endSetState (const juce::var& params, juce::String& error)
{
    juce::int64 token = 0;
    const bool complete = readCount (params, "token", token) && token == incomingToken && incomingToken != 0
                          && incomingFilled == incomingState.getSize();
    // The token is used up whatever the outcome: an end request that comes too early or with a
    // wrong token also ends the transfer, and the sender must begin again.
    incomingToken = 0;
    incomingFilled = 0;
    if (! complete)
    {
        incomingState.reset();
        error = "state transfer incomplete";
        return {};
    }
    auto data = std::make_shared<juce::MemoryBlock>();
    // Hands the bytes over without copying them and leaves incomingState empty.
    data->swapWith (incomingState);
    return applyState (std::move (data), error);
}

// Common last step of both ways to set a state. Data starting with the preset mark goes through
// the VST3 extension, all else through setStateInformation.
juce::var RequestHandler::applyState (std::shared_ptr<juce::MemoryBlock> data, juce::String& error)
{
    // Shared with the task, which may outlive the wait.
    struct Shared
    {
        std::shared_ptr<juce::MemoryBlock> data;
        // Starts true because the plain path returns early and has no result to report; only the
        // preset path overwrites it.
        bool applied = true;
    };
    auto shared = std::make_shared<Shared>();
    shared->data = std::move (data);
    const bool preset = isVstPresetImage (*shared->data);
    auto& processor = context.processor;
    auto& lock = context.processingLock;
    const bool finished = runOnMessageThread ([shared, preset, &processor, &lock] {
        const std::lock_guard<std::mutex> hold (lock);
        if (! preset)
        {
            processor.setStateInformation (shared->data->getData(), (int) shared->data->getSize());
            return;
        }
        // May live on the stack and refer to the shared block, since getExtensions calls the
        // visitor before it returns.
        PresetSetter setter (*shared->data);
        if (auto* instance = dynamic_cast<juce::AudioPluginInstance*> (&processor))
            instance->getExtensions (setter);
        shared->applied = setter.applied;
    });
    if (! finished)
        error = "set_state timed out";
    else if (! shared->applied)
        error = "vstpreset failed to apply";
    else
        return "ok";
    return {};
}

// Describes the parameters in the processor's order, or gives an empty array if the task does not
// finish. Each entry keeps its position in that list as its index, the same number set_param
// expects.
juce::var RequestHandler::getParams()
{
    auto list = std::make_shared<juce::Array<juce::var>>();
    auto& processor = context.processor;
    if (! runOnMessageThread ([list, &processor] {
            const auto& parameters = processor.getParameters();
            for (int i = 0; i < parameters.size(); ++i)
                if (auto* parameter = parameters[i])
                    list->add (describeParameter (i, *parameter));
        }))
        return juce::Array<juce::var>();
    return *list;
}

juce::var RequestHandler::setParam (const juce::var& params)
{
    // A missing index becomes -1, which the range test in the task turns away.
    const int index = (int) params.getProperty ("index", -1);
    const float value = (float) (double) params.getProperty ("value", 0.0);
    auto& processor = context.processor;
    runOnMessageThread ([index, value, &processor] {
        const auto& parameters = processor.getParameters();
        if (index >= 0 && index < parameters.size() && parameters[index] != nullptr)
            parameters[index]->setValueNotifyingHost (value);
    });
    return "ok";
}

// Shows the existing window, or creates one in the visible form. A window already made for
// embedding is reused and keeps its form.
juce::var RequestHandler::openEditor()
{
    struct Noted
    {
        bool exists = false;
        unsigned long handle = 0;
    };
    auto noted = std::make_shared<Noted>();
    auto& worker = context;
    const bool finished = runOnMessageThread ([noted, &worker] {
        if (worker.editorWindow != nullptr)
        {
            worker.editorWindow->setVisible (true);
            worker.editorWindow->toFront (true);
        }
        else if (auto* editor = worker.processor.createEditorIfNeeded())
        {
            worker.editorWindow = std::make_unique<WorkerEditorWindow> (worker.processor.getName(), editor, false);
        }
        noted->exists = worker.editorWindow != nullptr;
        if (noted->exists)
            noted->handle = nativeHandleOf (*worker.editorWindow);
    });
    // A task still running after the wait answers "no editor": the request
    // thread reads only what the task shares with it.
    if (! finished)
        return "no editor";
    if (noted->handle != 0 && std::getenv ("ZIBRO_EMBED_CAPTURE_TEST") != nullptr)
        zibroembed::startCaptureSelfTest (noted->handle, context.processor);
    return noted->exists ? "ok" : "no editor";
}

juce::var RequestHandler::closeEditor()
{
    auto& worker = context;
    // Destroying the window also destroys the editor it owns, unlike its close button, which only
    // hides it. That is why it is done on the message thread.
    runOnMessageThread ([&worker] { worker.editorWindow.reset(); });
    return "ok";
}

juce::var RequestHandler::hasEditor()
{
    auto answer = std::make_shared<bool> (false);
    auto& processor = context.processor;
    runOnMessageThread ([answer, &processor] { *answer = processor.hasEditor(); });
    return *answer;
}

// Makes sure there is an editor window, notes its size and native handle on the message thread,
// then starts the capture from the request thread. Only the handle is passed on, not the window
// object.
juce::var RequestHandler::openEmbed (const juce::var& params, juce::String& error)
{
    const auto shmName = params.getProperty ("shm", "").toString();
    const bool parkOffscreen = (bool) params.getProperty ("parkOffscreen", true);
    if (shmName.isEmpty())
    {
        error = "shm name required";
        return {};
    }
    struct Noted
    {
        int width = 0, height = 0;
        unsigned long handle = 0;
    };
    auto noted = std::make_shared<Noted>();
    auto& worker = context;
    const bool finished = runOnMessageThread ([noted, parkOffscreen, &worker] {
        if (worker.editorWindow == nullptr)
            if (auto* editor = worker.processor.createEditorIfNeeded())
                worker.editorWindow = std::make_unique<WorkerEditorWindow> (worker.processor.getName(), editor, true);
        if (auto* window = worker.editorWindow.get())
        {
            // Moved before it is shown, so that it does not first appear on the screen.
            if (parkOffscreen)
                window->setTopLeftPosition (-32000, -32000);
            window->setVisible (true);
            noted->width = window->getWidth();
            noted->height = window->getHeight();
            noted->handle = nativeHandleOf (*window);
        }
    });
    // After a time-out the task may still be writing what it notes.
    if (! finished || noted->handle == 0)
    {
        error = "no editor window";
        return {};
    }
    // The old thread has to be joined first: assigning to a std::thread that is still joinable
    // ends the process. This also discards input queued while no capture ran.
    context.stopCapture();
    // Set before the thread starts, since the capture loop would otherwise find the flag cleared
    // and end at once.
    context.embedRunning.store (true);
    // std::ref passes the context itself, so the thread sees the same flag and queue as this
    // handler; the region name is copied and does not depend on this call.
    context.embedThread = std::thread (zibroembed::runEmbeddedCapture, std::ref (context), shmName.toStdString(),
                                       noted->handle, parkOffscreen);
    auto* result = new juce::DynamicObject();
    result->setProperty ("ok", true);
    result->setProperty ("w", noted->width);
    result->setProperty ("h", noted->height);
    return juce::var (result);
}

juce::var RequestHandler::closeEmbed()
{
    // The capture ends before the window is hidden, so it is not reading a window that is going
    // away. The window and its editor are kept for the next open_embed.
    context.stopCapture();
    auto& worker = context;
    runOnMessageThread ([&worker] {
        if (worker.editorWindow != nullptr)
            worker.editorWindow->setVisible (false);
    });
    return "ok";
}

// Only queues the event; the capture thread delivers it. Fields left out get defaults, such as
// button 1 and type move.
juce::var RequestHandler::embedInput (const juce::var& params)
{
    zibroembed::InputEvent event;
    event.type = inputTypeCode (params.getProperty ("type", "move").toString());
    event.x = (int) params.getProperty ("x", 0);
    event.y = (int) params.getProperty ("y", 0);
    event.button = (int) params.getProperty ("button", 1);
    event.wheelDir = (int) params.getProperty ("wheelDir", 0);
    event.keysym = (juce::int64) params.getProperty ("keysym", 0);
    event.modifiers = (int) params.getProperty ("modifiers", 0);
    // Held over both the capacity test and the push, so the queue cannot change in between. When
    // it is full, the new event is refused and the older ones stay.
    const std::lock_guard<std::mutex> hold (context.embedInputLock);
    if (context.embedInputQueue.size() >= WorkerContext::embedInputCapacity)
    {
        // Logged at the first drop and then at every power of two.
        const auto dropped = ++context.embedInputDropped;
        // A power of two has a single bit set, so this is zero for 1, 2, 4 and 8 but not for 6 (6
        // & 5 is 4). A long run of drops thus yields only a few log lines.
        if ((dropped & (dropped - 1)) == 0)
            std::fprintf (stderr, "[embed] input queue full; %llu events dropped\n", (unsigned long long) dropped);
        return "dropped";
    }
    context.embedInputQueue.push_back (event);
    return "ok";
}
} // namespace zibrohost
