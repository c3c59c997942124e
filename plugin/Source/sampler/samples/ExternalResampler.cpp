#include "sampler/samples/ExternalResampler.h"

#include "safeio/UntrustedAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zibro::samples
{
namespace
{
std::string fixed (double value, int decimals)
{
    std::array<char, 64> buf {};
    if (! std::isfinite (value))
        value = 0.0;
    const auto res = std::to_chars (buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    return std::string (buf.data(), res.ptr);
}

bool isExistingFile (const std::string& path)
{
    std::error_code ec;
    return ! path.empty() && std::filesystem::is_regular_file (path, ec);
}

struct Fd
{
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

struct RunResult
{
    bool started = false;
    bool timedOut = false;
    int exitCode = 0;
    std::string output;
};

RunResult runProcess (const std::vector<std::string>& args, int timeoutMs)
{
    RunResult result;
    int pipeFds[2];
    if (::pipe2 (pipeFds, O_CLOEXEC) != 0)
        return result;
    Fd readEnd { pipeFds[0] };
    Fd writeEnd { pipeFds[1] };

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attr);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, writeEnd.fd, 1);
    posix_spawn_file_actions_adddup2 (&actions, writeEnd.fd, 2);
    // Own process group, so a time-out also stops whatever the program started.
    posix_spawnattr_setpgroup (&attr, 0);
    posix_spawnattr_setflags (&attr, POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.reserve (args.size() + 1);
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn (&pid, args[0].c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attr);
    ::close (writeEnd.fd);
    writeEnd.fd = -1;
    if (rc != 0 || pid <= 0)
        return result;
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (timeoutMs, 0));
    bool pipeOpen = true;
    int status = 0;
    for (;;)
    {
        const pid_t w = ::waitpid (pid, &status, WNOHANG);
        if (w == pid)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
        {
            ::kill (-pid, SIGKILL);
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            result.timedOut = true;
            return result;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - now).count();
        const int waitMs = static_cast<int> (std::min<long long> (left, 20));
        if (pipeOpen)
        {
            pollfd p { readEnd.fd, POLLIN, 0 };
            if (::poll (&p, 1, waitMs) > 0)
            {
                char buf[4096];
                const ssize_t n = ::read (readEnd.fd, buf, sizeof (buf));
                if (n > 0)
                {
                    if (result.output.size() < 65536)
                        result.output.append (buf, static_cast<size_t> (n));
                }
                else if (n == 0)
                    pipeOpen = false;
            }
        }
        else
            ::usleep (static_cast<useconds_t> (waitMs) * 1000u);
    }

    // Whatever is still buffered from the exited program.
    if (pipeOpen)
    {
        ::fcntl (readEnd.fd, F_SETFL, O_NONBLOCK);
        char buf[4096];
        ssize_t n;
        while ((n = ::read (readEnd.fd, buf, sizeof (buf))) > 0 && result.output.size() < 65536)
            result.output.append (buf, static_cast<size_t> (n));
    }

    if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        result.exitCode = 128 + WTERMSIG (status);
    return result;
}
} // namespace

ExternalResampler::ExternalResampler (std::string executablePath) : exePath (std::move (executablePath))
{
}

std::string ExternalResampler::encodePitchBend (const std::vector<int32_t>& cents)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve (cents.size() * 2);
    for (int32_t v : cents)
    {
        v = std::clamp<int32_t> (v, -2048, 2047);
        const int u = v < 0 ? v + 4096 : v;
        out.push_back (alphabet[(u >> 6) & 63]);
        out.push_back (alphabet[u & 63]);
    }
    return out;
}

std::string ExternalResampler::midiNoteToPitchString (int note)
{
    static constexpr const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Floor division keeps negative notes on the same scale.
    const int octave = (note >= 0 ? note / 12 : -((-note + 11) / 12));
    const int index = note - octave * 12;
    return std::string (names[index]) + std::to_string (octave - 1);
}

std::vector<std::string> ExternalResampler::buildCommandArgs (const ResampleRequest& r) const
{
    return {
        exePath,
        r.inputPath,
        r.outputPath,
        r.pitch,
        std::to_string (r.velocity),
        r.flags,
        fixed (r.offsetMs, 1),
        fixed (r.lengthMs, 1),
        fixed (r.consonantMs, 1),
        fixed (r.cutoffMs, 1),
        fixed (r.volume, 1),
        fixed (r.modulation, 1),
        fixed (r.tempo, 2),
        encodePitchBend (r.pitchBend.empty() ? std::vector<int32_t> { 0 } : r.pitchBend),
    };
}

ExternalResampler::ResampleOutcome ExternalResampler::resample (const ResampleRequest& request, int timeoutMs) const
{
    ResampleOutcome outcome;
    try
    {
        if (! isExistingFile (exePath))
        {
            outcome.error = "Resampler binary not found: " + exePath;
            return outcome;
        }
        if (! isExistingFile (request.inputPath))
        {
            outcome.error = "Input WAV not found: " + request.inputPath;
            return outcome;
        }

        std::error_code ec;
        const auto parent = std::filesystem::path (request.outputPath).parent_path();
        if (! parent.empty())
            std::filesystem::create_directories (parent, ec);

        const auto run = runProcess (buildCommandArgs (request), timeoutMs);
        if (! run.started)
        {
            outcome.error = "Failed to start resampler process";
            return outcome;
        }
        if (run.timedOut)
        {
            outcome.error = "Resampler timed out after " + std::to_string (timeoutMs) + "ms";
            return outcome;
        }
        if (run.exitCode != 0)
        {
            outcome.error = "Resampler exited with code " + std::to_string (run.exitCode);
            if (! run.output.empty())
                outcome.error += ": " + run.output;
            return outcome;
        }
        if (! isExistingFile (request.outputPath))
        {
            outcome.error = "Resampler did not produce output file";
            return outcome;
        }

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const auto output = juce::File::isAbsolutePath (request.outputPath)
                                ? juce::File (request.outputPath)
                                : juce::File::getCurrentWorkingDirectory().getChildFile (request.outputPath);
        // The resampler is another program: its file is read as any from outside.
        const auto opened = zibro::safeio::openUntrustedAudio (output, formats);
        const auto& reader = opened.reader;
        if (reader == nullptr || opened.plan.frames > (1ll << 30))
        {
            outcome.error = "Could not read WAV: " + request.outputPath;
            return outcome;
        }
        const int frames = static_cast<int> (opened.plan.frames);
        outcome.audio.setSize (static_cast<int> (reader->numChannels), frames);
        outcome.audio.clear();
        reader->read (&outcome.audio, 0, frames, 0, true, true);
        outcome.sampleRate = reader->sampleRate;
        outcome.success = true;
        return outcome;
    }
    catch (...)
    {
        outcome = ResampleOutcome {};
        outcome.error = "Failed to start resampler process";
        return outcome;
    }
}
} // namespace zibro::samples
