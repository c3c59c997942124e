// A stand-in for the plug-in host worker, for the sandbox tests and benchmark.
// It speaks the real contract (region, semaphores, JSON-RPC lines) around a
// trivial "plug-in": output = input x gain, gain = 2 x parameter 0 (default
// 0.5, so unity). MIDI in is echoed to MIDI out; every parameter record it
// applies is echoed to parameter out. Plain C++ and POSIX, no JUCE.
//
// Command line: <shm-base> <format> <switches> [desc-index]. The switches take
// the place of the plug-in file: comma-separated, any of
//   load-fail         set loadFailed and status 2, exit 4
//   never-ready       attach but never report ready
//   crash-at=N        end by SIGABRT on receiving block N (1-based per process)
//   hang-at=N         stop serving blocks at block N (requests still answered)
//   spin-at=N         on block N, loop on the CPU for ever without a system
//                     call, as a plug-in stuck in a loop does
//   late-at=N:MS      answer block N MS milliseconds late, then carry on
//   delay-us=US       take US microseconds over every block
//   oversized         report absurd MIDI, parameter and channel counts
//   no-echo           leave processedBlockCounter alone (an old worker)
//   latency=N         report N samples of latency
//   hang-while=PATH   stop serving blocks at any block that comes while PATH exists
//   nan-if=PATH       a worker started while PATH exists gives a NaN in the
//                     output of every block; one started without it, none
//   nan-while=PATH    give a NaN in the output of every block that comes while
//                     PATH exists
//   once=PATH         apply crash-at/hang-at/spin-at/hog-at only when PATH does not exist yet
//                     (it is created), so a restarted worker behaves
//   log=PATH          append one line per request method to PATH
//   ready-when=PATH   report ready only once PATH exists (a worker held starting)
//   state-size=N      answer "get_state" as a state of N bytes in pieces, each
//                     piece being the state last set (a lying worker); N may
//                     be 0 or negative
//   state-announce=T  answer "get_state" in one line as the state last set,
//                     its announced size replaced by the text T
//   hog-at=N          on block N, allocate without bound (only under an
//                     address-space limit; without one it exits with 7)
//   no-reply=METHOD   read requests for METHOD but never answer them (a hung
//                     plug-in); every other request is answered; may be given
//                     more than once
//   edit-state=TEXT   a parameter record makes the state TEXT (the Base64 text
//                     "get_state" answers), as an edit in the plug-in would
//   throw-on=METHOD   answer METHOD as the real worker answers a request whose
//                     plug-in threw (an error reply), and serve on
//   refuse-priority   answer a real-time scheduling class with EPERM, as a
//                     worker without the permission does, and stay normal
//   params=I/J/...    answer "get_params" with parameters of these indices, in
//                     this order ("P<index>", value 0.5), instead of its own list
//   reply-after=METHOD:MS  answer METHOD MS milliseconds late (requests behind
//                     it wait too)
//   fail-first=METHOD answer the first request for METHOD with an error reply;
//                     the later ones as the other switches say

#include "PluginHostWorker/PluginHostIpc.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
struct Switches
{
    bool loadFail = false, neverReady = false, oversized = false, noEcho = false, refusePriority = false;
    long crashAt = 0, hangAt = 0, spinAt = 0, hogAt = 0, lateAt = 0, lateMs = 0, delayUs = 0, latency = 0;
    long stateSize = 0;
    bool stateSized = false;
    std::string stateAnnounce;
    std::vector<std::string> noReplyMethods;
    std::string throwOnMethod, editState;
    std::vector<long> paramIndices;
    bool paramsListed = false;
    std::string lateMethod, failFirstMethod;
    long lateReplyMs = 0;
    std::string oncePath, logPath, readyWhenPath, hangWhilePath, nanIfPath, nanWhilePath;
};

Switches parseSwitches (const std::string& text)
{
    Switches s;
    std::size_t pos = 0;
    while (pos <= text.size())
    {
        auto end = text.find (',', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string token = text.substr (pos, end - pos);
        auto value = [&token] { return token.substr (token.find ('=') + 1); };
        if (token == "load-fail") s.loadFail = true;
        else if (token == "never-ready") s.neverReady = true;
        else if (token == "oversized") s.oversized = true;
        else if (token == "no-echo") s.noEcho = true;
        else if (token == "refuse-priority") s.refusePriority = true;
        else if (token.rfind ("crash-at=", 0) == 0) s.crashAt = std::atol (value().c_str());
        else if (token.rfind ("hang-at=", 0) == 0) s.hangAt = std::atol (value().c_str());
        else if (token.rfind ("spin-at=", 0) == 0) s.spinAt = std::atol (value().c_str());
        else if (token.rfind ("hog-at=", 0) == 0) s.hogAt = std::atol (value().c_str());
        else if (token.rfind ("delay-us=", 0) == 0) s.delayUs = std::atol (value().c_str());
        else if (token.rfind ("latency=", 0) == 0) s.latency = std::atol (value().c_str());
        else if (token.rfind ("once=", 0) == 0) s.oncePath = value();
        else if (token.rfind ("log=", 0) == 0) s.logPath = value();
        else if (token.rfind ("ready-when=", 0) == 0) s.readyWhenPath = value();
        else if (token.rfind ("hang-while=", 0) == 0) s.hangWhilePath = value();
        else if (token.rfind ("nan-if=", 0) == 0) s.nanIfPath = value();
        else if (token.rfind ("nan-while=", 0) == 0) s.nanWhilePath = value();
        else if (token.rfind ("state-size=", 0) == 0)
        {
            s.stateSize = std::atol (value().c_str());
            s.stateSized = true;
        }
        else if (token.rfind ("state-announce=", 0) == 0) s.stateAnnounce = value();
        else if (token.rfind ("no-reply=", 0) == 0) s.noReplyMethods.push_back (value());
        else if (token.rfind ("throw-on=", 0) == 0) s.throwOnMethod = value();
        else if (token.rfind ("edit-state=", 0) == 0) s.editState = value();
        else if (token.rfind ("params=", 0) == 0)
        {
            s.paramsListed = true;
            const auto v = value();
            for (std::size_t at = 0; at < v.size();)
            {
                auto slash = v.find ('/', at);
                if (slash == std::string::npos)
                    slash = v.size();
                s.paramIndices.push_back (std::atol (v.substr (at, slash - at).c_str()));
                at = slash + 1;
            }
        }
        else if (token.rfind ("fail-first=", 0) == 0) s.failFirstMethod = value();
        else if (token.rfind ("reply-after=", 0) == 0)
        {
            const auto v = value();
            s.lateMethod = v.substr (0, v.find (':'));
            s.lateReplyMs = std::atol (v.substr (v.find (':') + 1).c_str());
        }
        else if (token.rfind ("late-at=", 0) == 0)
        {
            const auto v = value();
            s.lateAt = std::atol (v.c_str());
            s.lateMs = std::atol (v.substr (v.find (':') + 1).c_str());
        }
        pos = end + 1;
    }
    return s;
}

void sleepUs (long us)
{
    timespec t { us / 1000000, (us % 1000000) * 1000L };
    while (nanosleep (&t, &t) != 0 && errno == EINTR)
    {
    }
}

std::mutex outMutex;
void writeLine (const std::string& line)
{
    std::lock_guard<std::mutex> lock (outMutex);
    std::string_view bytes = line;
    while (! bytes.empty())
    {
        const ssize_t n = ::write (1, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit (0);
        bytes.remove_prefix ((std::size_t) n);
    }
}

// Request lines come from one known writer, so finding members by key is enough.
std::string member (const std::string& line, const char* key)
{
    const std::string quoted = std::string ("\"") + key + "\":";
    auto pos = line.find (quoted);
    if (pos == std::string::npos)
        return {};
    pos += quoted.size();
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    if (pos < line.size() && line[pos] == '"')
    {
        const auto end = line.find ('"', pos + 1);
        return line.substr (pos + 1, end - pos - 1);
    }
    const auto end = line.find_first_of (",}", pos);
    return line.substr (pos, end - pos);
}

std::atomic<float> gainParam { 0.5f };
std::mutex stateMutex;
std::string stateText; // opaque: stored as set, returned as is
std::atomic<bool> quit { false };

void appendLog (const Switches& s, const std::string& text)
{
    if (s.logPath.empty())
        return;
    if (FILE* f = std::fopen (s.logPath.c_str(), "a"))
    {
        std::fprintf (f, "%s\n", text.c_str());
        std::fclose (f);
    }
}

std::string paramsReply()
{
    // Parameter 1 has no name and one element has no index: the client must
    // cope with both.
    char buffer[512];
    std::snprintf (buffer, sizeof buffer,
                   "[{\"index\":0,\"name\":\"Gain\",\"label\":\"dB\",\"defaultValue\":0.5,\"value\":%.6f,"
                   "\"numSteps\":0,\"text\":\"x\"},"
                   "{\"index\":1,\"isBoolean\":true,\"isDiscrete\":true,\"numSteps\":2,\"value\":1},"
                   "{\"name\":\"Orphan\"},"
                   "{\"index\":2,\"name\":\"Mix\",\"isAutomatable\":false,\"value\":0.25}]",
                   (double) gainParam.load());
    return buffer;
}

std::string listedParams (const std::vector<long>& indices)
{
    std::string list = "[";
    for (const long i : indices)
    {
        if (list.size() > 1)
            list += ",";
        list += "{\"index\":" + std::to_string (i) + ",\"name\":\"P" + std::to_string (i) + "\",\"value\":0.5}";
    }
    return list + "]";
}

void serveRequests (const Switches& s)
{
    bool failedFirst = false;
    std::string line;
    char c;
    for (;;)
    {
        const ssize_t n = ::read (0, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        if (c != '\n')
        {
            line += c;
            continue;
        }
        const std::string id = member (line, "id");
        const std::string method = member (line, "method");
        appendLog (s, method);
        std::string result;
        if (! s.failFirstMethod.empty() && method == s.failFirstMethod && ! failedFirst)
        {
            failedFirst = true;
            writeLine ("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"error\":{\"message\":\"not yet\"}}\n");
            line.clear();
            continue;
        }
        if (std::find (s.noReplyMethods.begin(), s.noReplyMethods.end(), method) != s.noReplyMethods.end())
        {
            line.clear();
            continue;
        }
        if (! s.throwOnMethod.empty() && method == s.throwOnMethod)
        {
            writeLine ("{\"jsonrpc\":\"2.0\",\"id\":" + id
                       + ",\"error\":{\"message\":\"request failed: plug-in state broken\"}}\n");
            line.clear();
            continue;
        }
        if (! s.lateMethod.empty() && method == s.lateMethod)
            sleepUs (s.lateReplyMs * 1000);
        if (method == "ping")
            result = "\"pong\"";
        else if (method == "get_params" && s.paramsListed)
            result = listedParams (s.paramIndices);
        else if (method == "get_params")
            result = paramsReply();
        else if (method == "get_state" && s.stateSized)
            result = "{\"size\":" + std::to_string (s.stateSize) + ",\"token\":7,\"chunkBytes\":262144}";
        else if (method == "get_state" && ! s.stateAnnounce.empty())
        {
            std::lock_guard<std::mutex> lock (stateMutex);
            result = "\"" + s.stateAnnounce + stateText.substr (std::min (stateText.find ('.'), stateText.size())) + "\"";
        }
        else if (method == "get_state" || method == "get_state_chunk")
        {
            std::lock_guard<std::mutex> lock (stateMutex);
            result = "\"" + stateText + "\"";
        }
        else if (method == "set_state")
        {
            std::lock_guard<std::mutex> lock (stateMutex);
            stateText = member (line, "data");
            result = "\"ok\"";
        }
        else if (method == "open_embed")
            result = "{\"ok\":true,\"w\":320,\"h\":200}";
        else if (method == "open_editor" || method == "close_editor" || method == "close_embed"
                 || method == "embed_input")
            result = "\"ok\"";
        if (! id.empty())
        {
            if (result.empty())
                writeLine ("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"error\":\"unknown method: " + method + "\"}\n");
            else
                writeLine ("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":" + result + "}\n");
        }
        line.clear();
    }
}

bool takeOnce (const Switches& s)
{
    if (s.oncePath.empty())
        return true;
    if (::access (s.oncePath.c_str(), F_OK) == 0)
        return false;
    if (FILE* f = std::fopen (s.oncePath.c_str(), "w"))
        std::fclose (f);
    return true;
}

// Keeps what it takes, as a leaking plug-in would; the new handler ends it.
void allocateWithoutBound()
{
    rlimit limit {};
    if (::getrlimit (RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        _exit (7); // never eat an unlimited machine
    static std::vector<std::unique_ptr<char[]>> kept;
    for (;;)
    {
        kept.emplace_back (new char[std::size_t (16) << 20]);
        kept.back()[0] = 1;
    }
}

void serveBlocks (const Switches& s, pluginhostipc::Region& region, pluginhostipc::Semaphore& dataReady,
                  pluginhostipc::Semaphore& resultReady, int channels, int blockSize)
{
    using namespace pluginhostipc;
    auto* h = region.control();
    const bool faultsArmed = (s.crashAt > 0 || s.hangAt > 0 || s.spinAt > 0 || s.hogAt > 0) && takeOnce (s);
    const bool givesNaN = ! s.nanIfPath.empty() && ::access (s.nanIfPath.c_str(), F_OK) == 0;
    long block = 0;
    PriorityFollower priority;
    CpuFollower cpu;
    bool sharingCpu = false;
    while (dataReady.wait (sharingCpu ? 0 : Semaphore::defaultSpinMicros))
    {
        if (h->shutdown.load() != 0 || quit.load())
            break;
        const int policy = h->hostSchedPolicy.load();
        if (s.refusePriority && (policy == SCHED_FIFO || policy == SCHED_RR))
            h->workerSchedError.store (EPERM);
        else
            priority.follow (*h);
        ++block;
        if (faultsArmed && block == s.crashAt)
        {
            std::signal (SIGABRT, SIG_DFL);
            std::abort();
        }
        if (faultsArmed && block == s.hogAt)
            allocateWithoutBound();
        if (faultsArmed && block == s.spinAt)
        {
            volatile std::uint64_t turns = 0;
            for (;;)
                turns = turns + 1;
        }
        if ((faultsArmed && block == s.hangAt)
            || (! s.hangWhilePath.empty() && ::access (s.hangWhilePath.c_str(), F_OK) == 0))
        {
            while (! quit.load() && h->shutdown.load() == 0)
                sleepUs (10000);
            break;
        }
        const std::uint64_t counter = h->blockCounter.load();
        const int n = std::min (h->numChannels.load(), channels);
        const int frames = (int) std::min<std::uint32_t> (h->numSamples, (std::uint32_t) blockSize);

        const std::uint32_t paramCount = std::min (h->paramInCount, paramCapacity);
        const ParamEvent* in = region.inParams();
        ParamEvent* out = region.outParams();
        for (std::uint32_t i = 0; i < paramCount; ++i)
        {
            if (in[i].index == 0)
                gainParam.store (in[i].value);
            out[i] = in[i];
        }
        if (paramCount > 0 && ! s.editState.empty())
        {
            std::lock_guard<std::mutex> lock (stateMutex);
            stateText = s.editState;
        }
        const float gain = 2.0f * gainParam.load();
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < frames; ++i)
                region.outChannel ((std::uint32_t) k)[i] = region.inChannel ((std::uint32_t) k)[i] * gain;
        const bool nanNow = givesNaN || (! s.nanWhilePath.empty() && ::access (s.nanWhilePath.c_str(), F_OK) == 0);
        if (nanNow && n > 0 && frames > 0)
            region.outChannel (0)[frames / 2] = std::numeric_limits<float>::quiet_NaN();

        const std::uint32_t midiCount = std::min (h->midiInCount, midiCapacity);
        std::memcpy (region.outMidi(), region.inMidi(), midiCount * sizeof (MidiEventRecord));
        h->midiOutCount = s.oversized ? 0xffffffffu : midiCount;
        h->paramOutCount = s.oversized ? 0xffffffffu : paramCount;
        if (s.oversized)
            h->numChannels.store (99);

        if (s.delayUs > 0)
            sleepUs (s.delayUs);
        if (block == s.lateAt)
            sleepUs (s.lateMs * 1000);
        if (! s.noEcho)
            h->processedBlockCounter.store (counter);
        resultReady.post();
        sharingCpu = cpu.follow (*h, priority.runsBelowHost());
    }
    quit.store (true);
}
} // namespace

int main (int argc, char** argv)
{
    using namespace pluginhostipc;
    if (argc < 4)
    {
        std::fprintf (stderr, "Usage: zibro-plugin-host <shm-base> <format> <plugin-file> [desc-index]\n");
        return 2;
    }
    std::signal (SIGPIPE, SIG_IGN);
    const std::string base = argv[1];
    const Switches s = parseSwitches (argv[3]);

    Region region;
    Semaphore dataReady, resultReady;
    if (! region.map (base) || ! region.headerMatches() || ! dataReady.open ("/" + dataReadyName (base))
        || ! resultReady.open ("/" + resultReadyName (base)))
    {
        std::fprintf (stderr, "zibro-plugin-host: failed to attach shm '%s'\n", base.c_str());
        return 3;
    }
    auto* h = region.control();
    dataReady.bindHandOff (h->dataHandOff);
    resultReady.bindHandOff (h->resultHandOff);
    exitOnOutOfMemory (*h);
    if (s.loadFail)
    {
        h->loadFailed.store (1);
        h->status.store (statusFailed);
        std::fprintf (stderr, "zibro-plugin-host: load failed: %s\n", "No plugin types in file");
        return 4;
    }

    const int blockSize = h->blockSize > 0 ? std::min<int> (h->blockSize, (int) maxBlockSize) : 512;
    int channels = h->numChannels.load();
    channels = channels <= 0 ? 2 : std::min<int> (channels, (int) maxChannels);

    std::thread audio ([&] { serveBlocks (s, region, dataReady, resultReady, channels, blockSize); });
    const pid_t parent = ::getppid();
    std::thread parentWatch ([parent] {
        while (! quit.load())
        {
            if (::getppid() != parent)
                _exit (0);
            sleepUs (100000);
        }
    });

    while (! s.readyWhenPath.empty() && ::access (s.readyWhenPath.c_str(), F_OK) != 0 && ! quit.load())
        sleepUs (5000);
    if (! s.neverReady)
    {
        h->numChannels.store (channels);
        h->latencySamples.store ((std::int32_t) s.latency);
        h->workerPid.store ((std::int32_t) ::getpid());
        h->status.store (statusRunning);
    }

    std::thread requests ([&] { serveRequests (s); quit.store (true); resultReady.post(); dataReady.post(); });
    requests.detach();
    audio.join();
    quit.store (true);
    parentWatch.join();
    std::fflush (stdout);
    _exit (0);
}
