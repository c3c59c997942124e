// Round trips through the command server over loopback TCP: a ping answered
// on the connection's thread (goal: median under 1 ms), an unknown method
// that hops to the message thread and back (under 2 ms), and a ping whose
// line is 1 MiB long (under 50 ms: buffered reads, one line served).
// On a real processor, through dispatch on the message thread: create_notes
// of 10,000 notes (under 200 ms), of 50,000 notes and of 20,000 overlapping
// drum hits on one key (each in proportion to its notes), get_notes and get_timeline_notes over
// 50,000 notes (under 100 ms each); create_notes and get_notes at 1k, 10k and
// 100k notes (the time per note should stay flat), and get_notes of 50,000
// notes from a client over the socket (the reply's envelope included), and
// at 200,000 notes (under 1 s; the message thread held only for the copy);
// a ping with 500 idle connections open (under 100 ms);
// set_cc_automation replacing a lane with
// 1k, 10k and 100k points (linear in the points), and one point set into
// such a lane. On the connection's thread: the tail of an 8 MiB debug log
// through "get_debug_log" (under 50 ms). get_tracks over 256
// tracks of eight effects each (under 20 ms) and get_spectrum of a rendered
// output (under 5 ms).
//
// A thread of its own runs JUCE's message loop; the user folders point into
// a temporary folder so the example scripts land there.

#include "commands/CommandServer.h"
#include "effects/EffectChain.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackSettings.h"
#include "userdata/ZibroPaths.h"
#include "support/TempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string exchange (int port, const std::string& request)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((std::uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    std::string reply;
    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
    {
        std::size_t sent = 0;
        while (sent < request.size())
        {
            const auto n = ::send (fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += (std::size_t) n;
        }
        char chunk[4096];
        for (ssize_t n; (n = ::recv (fd, chunk, sizeof (chunk), 0)) > 0;)
            reply.append (chunk, (std::size_t) n);
    }
    ::close (fd);
    return reply;
}

// One server and one message thread for the whole run.
struct Rig
{
    Rig()
    {
        zibrobench::runTempHome();
        std::promise<void> ready;
        messageThread = std::thread (
            [&ready]
            {
                juce::MessageManager::getInstance();
                ready.set_value();
                juce::MessageManager::getInstance()->runDispatchLoop();
            });
        ready.get_future().wait();
        server = std::make_unique<CommandServer> ("ZibroCommandServer", 0);
        server->start (0);
    }

    ~Rig()
    {
        server.reset();
        juce::MessageManager::getInstance()->stopDispatchLoop();
        messageThread.join();
    }

    std::thread messageThread;
    std::unique_ptr<CommandServer> server;
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

void roundTrip (benchmark::State& state, const std::string& request, const char* expected)
{
    const int port = rig().server->getPort();
    for (auto _ : state)
    {
        const auto reply = exchange (port, request);
        if (reply.find (expected) == std::string::npos)
        {
            state.SkipWithError ("unexpected reply");
            break;
        }
        benchmark::DoNotOptimize (reply.data());
    }
}

void BM_PingRoundTrip (benchmark::State& state) { roundTrip (state, "{\"method\":\"ping\",\"id\":1}\n", "pong"); }

void BM_UnknownMethodThroughTheMessageThread (benchmark::State& state)
{
    roundTrip (state, "{\"method\":\"no_such_command\",\"id\":1}\n", "unknown method");
}

void BM_OneMebibyteLine (benchmark::State& state)
{
    const std::string head = "{\"method\":\"ping\",\"id\":1,\"params\":\"";
    const std::string tail = "\"}\n";
    roundTrip (state, head + std::string ((1u << 20) - head.size() - tail.size(), 'x') + tail, "pong");
    state.SetBytesProcessed ((int64_t) state.iterations() * (1 << 20));
}

juce::var notesRequest (int count)
{
    juce::Array<juce::var> notes;
    for (int i = 0; i < count; ++i)
    {
        juce::DynamicObject::Ptr note (new juce::DynamicObject());
        note->setProperty ("midiNote", 60 + i % 8);
        note->setProperty ("startBeat", (double) i);
        note->setProperty ("lengthBeats", 0.5);
        notes.add (juce::var (note.get()));
    }
    juce::DynamicObject::Ptr params (new juce::DynamicObject());
    params->setProperty ("notes", notes);
    return juce::var (params.get());
}

// Runs work on the rig's message thread and waits for it.
void onMessageThread (const std::function<void()>& work)
{
    rig();
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* context) -> void*
        {
            (*static_cast<const std::function<void()>*> (context))();
            return nullptr;
        },
        const_cast<std::function<void()>*> (&work));
}

struct Session
{
    std::unique_ptr<ProcessorFacets> processor;
    std::unique_ptr<CommandServer> server;
};

// A processor and a server on it, filled by one create_notes of count notes
// (one per beat, eight pitches, so no overlap resolution removes any).
Session makeSession (int count)
{
    Session session;
    onMessageThread (
        [&]
        {
            session.processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
            session.server = std::make_unique<CommandServer> ("ZibroCommandServer", 0, session.processor.get());
            if (count > 0)
                session.server->dispatch ("create_notes", notesRequest (count));
        });
    return session;
}

void dropSession (Session& session)
{
    onMessageThread (
        [&]
        {
            session.server.reset();
            session.processor.reset();
        });
}

// create_notes of `request` on an empty processor.
void createNotesOnce (benchmark::State& state, const juce::var& request)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto session = makeSession (0);
        state.ResumeTiming();
        onMessageThread ([&] { benchmark::DoNotOptimize (session.server->dispatch ("create_notes", request).length()); });
        state.PauseTiming();
        dropSession (session);
        state.ResumeTiming();
    }
}

// A drum track's hits on one key: each half a beat long every quarter beat
// (so each cuts the one before), every fourth doubled at its start (the
// second replaces the first).
juce::var drumHitsRequest (int count)
{
    juce::Array<juce::var> notes;
    for (int i = 0; i < count; ++i)
    {
        juce::DynamicObject::Ptr note (new juce::DynamicObject());
        note->setProperty ("midiNote", 36);
        note->setProperty ("startBeat", 0.25 * (i - i / 5));
        note->setProperty ("lengthBeats", 0.5);
        notes.add (juce::var (note.get()));
    }
    juce::DynamicObject::Ptr params (new juce::DynamicObject());
    params->setProperty ("notes", notes);
    return juce::var (params.get());
}

void BM_CreateFiftyThousandNotes (benchmark::State& state) { createNotesOnce (state, notesRequest (50000)); }
void BM_CreateTwentyThousandDrumHitsOnOneKey (benchmark::State& state) { createNotesOnce (state, drumHitsRequest (20000)); }

void BM_CreateTenThousandNotes (benchmark::State& state)
{
    const auto request = notesRequest (10000);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto session = makeSession (0);
        state.ResumeTiming();
        onMessageThread ([&] { benchmark::DoNotOptimize (session.server->dispatch ("create_notes", request).length()); });
        state.PauseTiming();
        dropSession (session);
        state.ResumeTiming();
    }
}

void queryFiftyThousandNotes (benchmark::State& state, const char* method)
{
    auto session = makeSession (50000);
    for (auto _ : state)
        onMessageThread ([&] { benchmark::DoNotOptimize (session.server->dispatch (method, {}).length()); });
    dropSession (session);
}

void BM_GetNotesOfFiftyThousand (benchmark::State& state) { queryFiftyThousandNotes (state, "get_notes"); }

void BM_CreateNotes (benchmark::State& state)
{
    createNotesOnce (state, notesRequest ((int) state.range (0)));
}

void BM_GetNotes (benchmark::State& state)
{
    auto session = makeSession ((int) state.range (0));
    for (auto _ : state)
        onMessageThread ([&] { benchmark::DoNotOptimize (session.server->dispatch ("get_notes", {}).length()); });
    dropSession (session);
}

// get_notes over the socket at state.range (0) notes (50,000 unless given):
// the whole exchange, the reply written and sent off the message thread
// from the copy taken on it (goal: 200,000 notes under 1 s); the counter
// "messageThreadMs" is the longest the message thread was held meanwhile.
void BM_GetNotesOfFiftyThousandOverTheSocket (benchmark::State& state)
{
    const int count = state.range (0) > 0 ? (int) state.range (0) : 50000;
    auto session = makeSession (count);
    session.server->start (0);
    const int port = session.server->getPort();
    for (auto _ : state)
    {
        std::atomic<bool> done { false };
        double longestTurn = 0.0;
        std::thread watcher ([&done, &longestTurn] {
            // A message-thread turn's length, sampled by posting to it.
            while (! done.load())
            {
                const auto posted = std::chrono::steady_clock::now();
                onMessageThread ([] {});
                longestTurn = std::max (longestTurn, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - posted).count());
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
        const auto reply = exchange (port, "{\"method\":\"get_notes\",\"id\":1}\n");
        done = true;
        watcher.join();
        state.counters["messageThreadMs"] = longestTurn;
        state.counters["replyMB"] = (double) reply.size() / 1.0e6;
        if (reply.size() < (std::size_t) count * 100)
        {
            state.SkipWithError ("short reply");
            break;
        }
    }
    dropSession (session);
}

// A ping while 500 connections are open that never send their line (64 once
// locked every other client out; goal: answered within 100 ms).
void BM_PingWithFiveHundredIdleConnectionsOpen (benchmark::State& state)
{
    const int port = rig().server->getPort();
    std::vector<int> idle;
    for (int i = 0; i < 500; ++i)
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((std::uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        idle.push_back (fd);
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    for (auto _ : state)
    {
        const auto reply = exchange (port, "{\"method\":\"ping\",\"id\":1}\n");
        if (reply.find ("pong") == std::string::npos)
        {
            state.SkipWithError ("no pong");
            break;
        }
    }
    for (const int fd : idle)
        ::close (fd);
}
void BM_GetTimelineNotesOfFiftyThousand (benchmark::State& state) { queryFiftyThousandNotes (state, "get_timeline_notes"); }

// A set_cc_automation request replacing controller 74's lane with count points.
juce::var controllerPointsRequest (int count)
{
    juce::Array<juce::var> points;
    points.ensureStorageAllocated (count);
    for (int i = 0; i < count; ++i)
    {
        juce::DynamicObject::Ptr point (new juce::DynamicObject());
        point->setProperty ("beat", i * 0.002);
        point->setProperty ("value", (i % 128) / 127.0);
        points.add (juce::var (point.get()));
    }
    juce::DynamicObject::Ptr params (new juce::DynamicObject());
    params->setProperty ("trackId", 0);
    params->setProperty ("ccNumber", 74);
    params->setProperty ("points", points);
    return juce::var (params.get());
}

// Replacing a lane with 1k, 10k and 100k points (goal: linear, 100k under 100 ms).
void BM_SetControllerLanePoints (benchmark::State& state)
{
    const auto request = controllerPointsRequest ((int) state.range (0));
    auto session = makeSession (0);
    for (auto _ : state)
        onMessageThread ([&] { benchmark::DoNotOptimize (session.server->dispatch ("set_cc_automation", request).length()); });
    state.SetItemsProcessed ((int64_t) state.iterations() * state.range (0));
    dropSession (session);
}

// One point added to a lane that holds 1k, 10k and 100k points.
void BM_SetOneControllerPointInALaneOf (benchmark::State& state)
{
    auto session = makeSession (0);
    onMessageThread ([&] { session.server->dispatch ("set_cc_automation", controllerPointsRequest ((int) state.range (0))); });
    const auto request = juce::JSON::parse ("{\"trackId\":0,\"ccNumber\":74,\"beat\":0.0011,\"value\":0.3}");
    for (auto _ : state)
        onMessageThread ([&] { benchmark::DoNotOptimize (session.server->dispatch ("set_cc_automation", request).length()); });
    dropSession (session);
}

// The per-user debug log filled with 8 MiB of 100-byte lines.
void BM_DebugLogTailOfEightMebibytes (benchmark::State& state)
{
    rig();
    const auto log = ZibroPaths::getDebugLogFile();
    log.getParentDirectory().createDirectory();
    {
        log.deleteFile();
        juce::FileOutputStream out (log);
        const std::string line = std::string (99, 'x') + "\n";
        for (std::size_t written = 0; written < (8u << 20); written += line.size())
            out.write (line.data(), line.size());
    }
    roundTrip (state, "{\"method\":\"get_debug_log\",\"id\":1}\n", "xxxx");
    log.deleteFile();
}

void BM_GetTracksOf256TracksWithEightEffects (benchmark::State& state)
{
    auto session = makeSession (0);
    onMessageThread (
        [&]
        {
            auto& settings = session.processor->getTrackSettings();
            while (settings.getNumTracks() < 256 && settings.addTrack (false) >= 0)
            {
            }
            for (const auto& track : settings.getTracks())
                for (const char* name : { "Gain", "Compressor", "Saturation", "StereoWidth", "ParametricEQ", "Gain",
                                          "Compressor", "Saturation" })
                    session.processor->getTrackEffectChains().getEffectChain (track.id)->addEffect (name);
        });
    for (auto _ : state)
        onMessageThread ([&] { benchmark::DoNotOptimize (session.server->dispatch ("get_tracks", {}).length()); });
    dropSession (session);
}

void BM_GetSpectrum (benchmark::State& state)
{
    auto session = makeSession (0);
    onMessageThread (
        [&]
        {
            auto& audio = session.processor->getAudioProcessor();
            audio.setRateAndBufferSizeDetails (48000.0, 512);
            audio.prepareToPlay (48000.0, 512);
            juce::AudioBuffer<float> buffer (audio.getTotalNumOutputChannels(), 512);
            juce::MidiBuffer midi;
            for (int b = 0; b < 16; ++b)
                audio.processBlock (buffer, midi);
        });
    for (auto _ : state)
        onMessageThread ([&] { benchmark::DoNotOptimize (session.server->dispatch ("get_spectrum", {}).length()); });
    onMessageThread ([&] { session.processor->getAudioProcessor().releaseResources(); });
    dropSession (session);
}

// A session graph of pairs clock phase -> video sink, built by command.
void fillSessionGraph (Session& session, int pairs)
{
    onMessageThread (
        [&]
        {
            auto& server = *session.server;
            for (int i = 0; i < pairs; ++i)
            {
                const auto clock = juce::JSON::parse (server.dispatch ("graph_create_node", juce::JSON::parse ("{\"kind\":\"control.clock.phase\"}")))["nodeId"].toString();
                const auto sink = juce::JSON::parse (server.dispatch ("graph_create_node", juce::JSON::parse ("{\"kind\":\"control.paramsink\"}")))["nodeId"].toString();
                server.dispatch ("graph_connect", juce::JSON::parse ("{\"fromNode\":" + clock + ",\"fromPort\":0,\"toNode\":" + sink + ",\"toPort\":0}"));
                server.dispatch ("graph_set_sink", juce::JSON::parse ("{\"nodeId\":" + sink + ",\"sinkKind\":\"video\",\"destination\":\"clip1/p" + juce::String (i) + "\"}"));
            }
        });
}

void BM_GraphQueryOf512Nodes (benchmark::State& state)
{
    auto session = makeSession (0);
    fillSessionGraph (session, 256);
    for (auto _ : state)
        onMessageThread ([&] { benchmark::DoNotOptimize (session.server->dispatch ("graph_query", {}).length()); });
    dropSession (session);
}

// One parameter edit: the undo step, the recompile of 512 nodes and the 256 video routings derived again.
void BM_GraphSetParamWith256VideoSinks (benchmark::State& state)
{
    auto session = makeSession (0);
    fillSessionGraph (session, 256);
    const auto request = juce::JSON::parse ("{\"nodeId\":1,\"param\":\"mult\",\"value\":2}");
    for (auto _ : state)
        onMessageThread ([&] { benchmark::DoNotOptimize (session.server->dispatch ("graph_set_param", request).length()); });
    dropSession (session);
}

BENCHMARK (BM_PingRoundTrip)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_UnknownMethodThroughTheMessageThread)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_OneMebibyteLine)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_CreateTenThousandNotes)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_CreateFiftyThousandNotes)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_CreateTwentyThousandDrumHitsOnOneKey)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_GetNotesOfFiftyThousand)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_GetTimelineNotesOfFiftyThousand)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_CreateNotes)->Unit (benchmark::kMillisecond)->Arg (1000)->Arg (10000)->Arg (100000)->Iterations (3);
BENCHMARK (BM_GetNotes)->Unit (benchmark::kMillisecond)->Arg (1000)->Arg (10000)->Arg (100000)->Arg (200000)->Iterations (3);
BENCHMARK (BM_GetNotesOfFiftyThousandOverTheSocket)->Unit (benchmark::kMillisecond)->Arg (50000)->Arg (200000)->Iterations (3)->UseRealTime();
BENCHMARK (BM_PingWithFiveHundredIdleConnectionsOpen)->Unit (benchmark::kMillisecond)->Iterations (20)->UseRealTime();
BENCHMARK (BM_SetControllerLanePoints)->Unit (benchmark::kMillisecond)->Arg (1000)->Arg (10000)->Arg (100000)->UseRealTime();
BENCHMARK (BM_SetOneControllerPointInALaneOf)->Unit (benchmark::kMicrosecond)->Arg (1000)->Arg (10000)->Arg (100000)->UseRealTime();
BENCHMARK (BM_DebugLogTailOfEightMebibytes)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_GetTracksOf256TracksWithEightEffects)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_GraphQueryOf512Nodes)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BM_GraphSetParamWith256VideoSinks)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BM_GetSpectrum)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
} // namespace
