#include "WorkerTestSupport.h"

#include <random>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

namespace workertest
{
ProbePlugin::ProbePlugin (int parameterCount, int channels)
    : PlainTestPlugin ("Probe", BusesProperties()
                                     .withInput ("In", juce::AudioChannelSet::canonicalChannelSet (channels), true)
                                     .withOutput ("Out", juce::AudioChannelSet::canonicalChannelSet (channels), true))
{
    for (int i = 0; i < parameterCount; ++i)
    {
        // The name doubles as the parameter ID, so it has to be unique: i = 0 gives "A1", i = 25
        // gives "Z1" and i = 26 wraps to "A2".
        const juce::String name = juce::String::charToString ((juce::juce_wchar) ('A' + i % 26)) + juce::String (i / 26 + 1);
        addParameter (new juce::AudioParameterFloat (juce::ParameterID { name, 1 }, name, 0.0f, 1.0f, 0.5f));
    }
}

void ProbePlugin::getStateInformation (juce::MemoryBlock& d)
{
    throwIfAsked();
    d.replaceAll (state.getData(), state.getSize());
}

void ProbePlugin::setStateInformation (const void* data, int size)
{
    throwIfAsked();
    state.replaceAll (data, (size_t) size);
}

void ProbePlugin::throwIfAsked() const
{
    if (throwsFromState == Throws::standard)
        throw std::runtime_error ("plug-in state broken");
    if (throwsFromState == Throws::other)
        throw 42;
}

void ProbePlugin::setNonRealtime (bool isNonRealtime) noexcept
{
    ++nonRealtimeCalls;
    // The base call stores the flag that isNonRealtime() returns; without it processBlock() would
    // record a stale value in lastNonRealtimeSeen.
    AudioProcessor::setNonRealtime (isNonRealtime);
}

void ProbePlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    ++blocks;
    lastSamples = buffer.getNumSamples();
    lastChannels = buffer.getNumChannels();
    // Counted before the sysex below is added, so it covers incoming events only.
    lastMidiCount = midi.getNumEvents();
    lastNonRealtimeSeen = isNonRealtime();
    buffer.applyGain (2.0f);
    if (emitSysex)
    {
        // Six bytes, longer than a three-byte channel message, placed at sample 3; the block needs
        // at least four samples for that position to lie inside it.
        const juce::uint8 sysex[] = { 0xf0, 0x7d, 0x11, 0x22, 0x33, 0xf7 };
        midi.addEvent (sysex, (int) sizeof sysex, 3);
    }
}

FakeApplication::FakeApplication (double sampleRate, int blockSize, int channels)
{
    static std::atomic<std::uint32_t> counter { 0 };
    std::random_device random;
    base = pluginhostipc::makeBaseName (::getpid(), 900 + counter++, ((std::uint64_t) random() << 32) | random());
    // The chain stops at the first failure. The header is then left unwritten, so a test has to
    // check created before it uses header() or exchange().
    created = region.create (base) && dataReady.create ("/" + pluginhostipc::dataReadyName (base))
              && resultReady.create ("/" + pluginhostipc::resultReadyName (base));
    if (! created)
        return;
    region.writeLayout();
    auto* h = region.control();
    dataReady.bindHandOff (h->dataHandOff);
    resultReady.bindHandOff (h->resultHandOff);
    h->sampleRate = sampleRate;
    h->blockSize = blockSize;
    h->numChannels.store (channels);
}

bool FakeApplication::exchange (std::uint32_t samples, double timeoutSeconds)
{
    auto* h = region.control();
    h->numSamples = samples;
    // The counter is raised after numSamples is set and before the post, so a worker woken by the
    // semaphore finds the whole request in place.
    const auto counter = h->blockCounter.load() + 1;
    h->blockCounter.store (counter);
    dataReady.post();
    // Being woken is not enough: if blockCounter went from 4 to 5, only a processed counter of 5
    // counts as the answer. A late post for an earlier block gives false, as a timeout does.
    return resultReady.waitFor (timeoutSeconds) && h->processedBlockCounter.load() == counter;
}

WorkerProcess::~WorkerProcess()
{
    // Once the child has been reaped its pid may belong to another process, so the signal is sent
    // only while exited is false.
    if (pid > 0 && ! exited)
    {
        ::kill (pid, SIGKILL);
        wait (30.0);
    }
    closeInput();
    if (outFd >= 0)
        ::close (outFd);
    if (errFd >= 0)
        ::close (errFd);
}

bool WorkerProcess::start (std::vector<std::string> args, std::vector<std::string> extraEnvironment)
{
    int in[2], out[2], err[2];
    // Close-on-exec keeps the parent's pipe ends out of the new program, while the dup2 copies on
    // 0, 1 and 2 stay open. Otherwise the child would hold the write end of its own input and
    // never see end of file after closeInput().
    if (::pipe2 (in, O_CLOEXEC) != 0 || ::pipe2 (out, O_CLOEXEC) != 0 || ::pipe2 (err, O_CLOEXEC) != 0)
        return false;
    // Everything the child needs is built first: nothing allocates after fork.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    for (auto& entry : extraEnvironment) // first, so they win over inherited ones
        envp.push_back (entry.data());
    for (char** e = environ; *e != nullptr; ++e)
        envp.push_back (*e);
    envp.push_back (nullptr);
    pid = ::fork();
    if (pid == 0)
    {
        ::dup2 (in[0], 0);
        ::dup2 (out[1], 1);
        ::dup2 (err[1], 2);
        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }
    ::close (in[0]);
    ::close (out[1]);
    ::close (err[1]);
    // The parent keeps the opposite ends. The two read ends become non-blocking because drain()
    // reads until nothing is left, which would hang on a blocking pipe.
    inFd = in[1];
    outFd = out[0];
    errFd = err[0];
    ::fcntl (outFd, F_SETFL, O_NONBLOCK);
    ::fcntl (errFd, F_SETFL, O_NONBLOCK);
    // Only a failed fork shows here. If the program cannot be executed, start() still returns true
    // and wait() later yields exit code 127.
    return pid > 0;
}

void WorkerProcess::send (const std::string& line)
{
    std::string text = line + "\n";
    const char* p = text.data();
    std::size_t left = text.size();
    // A write may take only part of the text, so the loop continues from where it stopped; on an
    // error the rest is dropped without a report.
    while (left > 0)
    {
        const auto n = ::write (inFd, p, left);
        if (n <= 0)
            return;
        p += n;
        left -= (std::size_t) n;
    }
}

void WorkerProcess::closeInput()
{
    if (inFd >= 0)
        ::close (inFd);
    // Makes a second call do nothing, which the destructor relies on when a test has already
    // closed the input.
    inFd = -1;
}

std::string WorkerProcess::readLine (double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);
    for (;;)
    {
        // Buffered text is searched before the clock is checked, so a line already received is
        // returned even with a zero timeout. From "ok\nnext\n" this returns "ok" and keeps
        // "next\n" for the following call.
        if (const auto nl = outText.find ('\n'); nl != std::string::npos)
        {
            auto line = outText.substr (0, nl);
            outText.erase (0, nl + 1);
            return line;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return {};
        drain (outFd, outText, 20);
    }
}

std::string WorkerProcess::request (const std::string& line, double timeoutSeconds)
{
    send (line);
    return readLine (timeoutSeconds);
}

bool WorkerProcess::wait (double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);
    // A child can be reaped only once, so later calls skip waitpid and keep the stored exitCode.
    while (! exited)
    {
        int status = 0;
        const auto r = ::waitpid (pid, &status, WNOHANG);
        if (r == pid)
        {
            exited = true;
            // An exit with 3 gives 3; a death by SIGKILL (9) gives 137.
            exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Emptying standard error while waiting keeps a talkative child from blocking on a full
        // pipe and never exiting.
        drain (errFd, errText, 10);
    }
    drain (errFd, errText, 0);
    return true;
}

std::string WorkerProcess::standardError()
{
    drain (errFd, errText, 0);
    return errText;
}

void WorkerProcess::drain (int fd, std::string& into, int waitMs)
{
    if (fd < 0)
        return;
    pollfd p { fd, POLLIN, 0 };
    if (::poll (&p, 1, waitMs) <= 0)
        return;
    char buffer[4096];
    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof buffer);
        // Zero means the other end is closed, and a negative result usually means the pipe is
        // empty for now; either way this round is over.
        if (n <= 0)
            return;
        into.append (buffer, (std::size_t) n);
    }
}

bool isGone (pid_t pid)
{
    // Signal 0 delivers nothing and only tests whether the pid can be signalled. A zombie still
    // passes, hence the look at its state below.
    if (::kill (pid, 0) != 0)
        return true;
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    // The state letter follows the program name in parentheses, and the name may itself contain
    // ')', so the last one counts. In "42 (a) b) Z 1" it is at index 8 and the state at index 10.
    const int close = stat.lastIndexOfChar (')');
    return close > 0 && stat.substring (close + 2, close + 3) == "Z";
}

bool eventually (const std::function<bool()>& predicate, double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);
    // The predicate is tested before the clock, so it runs at least once even with a zero timeout.
    while (! predicate())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}
} // namespace workertest

