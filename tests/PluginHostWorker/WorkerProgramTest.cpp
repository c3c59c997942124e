// The worker program driven as the application drives it: a fake application
// creates the region and semaphores, starts ZibroPluginHost and checks exit
// statuses, standard-error texts, the header it writes back and its replies.
#include "WorkerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace pluginhostipc;
using workertest::FakeApplication;
using workertest::WorkerProcess;

namespace
{
// These strings are built before the tests run, so a forked child can pass their characters to
// exec without allocating.
const std::string gainPath = ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH;
const std::string emitterPath = ZIBRO_FIXTURE_ZIBRO_FIXTURE_EMITTER_PATH;

std::vector<std::string> argsFor (const FakeApplication& app, const std::string& format, const std::string& plugin)
{
    return { workertest::workerPath(), app.base, format, plugin };
}

// The wait ends on any status other than not ready, so a failed load returns at once and does not
// use up the timeout. The second read then tells running from failed. Callers print the worker's
// standard error when this is false.
bool becomesReady (const FakeApplication& app, double timeoutSeconds = 60.0)
{
    return workertest::eventually ([&] { return app.header().status.load() != statusNotReady; }, timeoutSeconds)
           && app.header().status.load() == statusRunning;
}

// The worker's reply to one request, parsed.
juce::var ask (WorkerProcess& worker, const std::string& line)
{
    // Text that is not valid JSON parses to an empty value, and looking up a member of that gives
    // another empty value. A bad reply therefore shows up as a failed comparison in the caller.
    return juce::JSON::parse (juce::String (worker.request (line)));
}
} // namespace

TEST (WorkerProgramStartTest, UsageAndAttachFailures)
{
    {
        // No application is created here: the argument count is checked before the worker looks
        // for a region, and it has an exit status of its own, 2.
        WorkerProcess worker;
        ASSERT_TRUE (worker.start ({ workertest::workerPath(), "base", "VST3" }));
        ASSERT_TRUE (worker.wait (60.0));
        EXPECT_EQ (worker.exitCode, 2);
        EXPECT_EQ (worker.standardError(), "Usage: zibro-plugin-host <shm-base> <format> <plugin-file> [desc-index]\n");
    }
    struct Case
    {
        const char* what;
        std::function<void (FakeApplication&)> spoil;
    };
    // Each row starts from a complete application and breaks one thing, so the failure has a
    // single cause. All of them must give the same exit status and message.
    const Case cases[] = {
        { "no region", [] (FakeApplication& app) { app.region.close(); } },
        { "wrong magic", [] (FakeApplication& app) { app.header().magic = 0x31485A50u; } },
        { "version 1", [] (FakeApplication& app) { app.header().version = 1; } },
        { "no data-ready semaphore", [] (FakeApplication& app) { app.dataReady.close(); } },
        { "no result-ready semaphore", [] (FakeApplication& app) { app.resultReady.close(); } },
    };
    for (const auto& c : cases)
    {
        FakeApplication app;
        ASSERT_TRUE (app.created);
        // The name is copied before the spoiling step, so the worker gets the original one
        // whatever that step does to the application.
        const std::string base = app.base;
        c.spoil (app);
        WorkerProcess worker;
        ASSERT_TRUE (worker.start ({ workertest::workerPath(), base, "VST3", gainPath }));
        ASSERT_TRUE (worker.wait (60.0)) << c.what;
        EXPECT_EQ (worker.exitCode, 3) << c.what;
        EXPECT_EQ (worker.standardError(), "zibro-plugin-host: failed to attach shm '" + base + "'\n") << c.what;
        // The first row has closed the region, so its header can no longer be read. In the other
        // rows the header must be exactly as the application left it, even where only a semaphore
        // was missing: attach failures are told through the exit status and standard error alone.
        if (app.region.isValid())
        {
            EXPECT_EQ (app.header().status.load(), (std::uint32_t) statusNotReady) << c.what;
            EXPECT_EQ (app.header().loadFailed.load(), 0u) << c.what;
            EXPECT_EQ (app.header().workerPid.load(), 0) << c.what;
        }
    }
}

TEST (WorkerProgramStartTest, LoadFailuresMarkTheHeaderAndExitWith4)
{
    // createTempFile only picks an unused name and creates nothing, which leaves the path free to
    // become a directory. The result is a bundle with the right extension and no content, and it
    // must give the same reason as a path that does not exist.
    const juce::File emptyBundle = juce::File::createTempFile (".vst3");
    emptyBundle.createDirectory();
    struct Case
    {
        std::string format, plugin, reason;
    };
    const Case cases[] = {
        { "vst3", gainPath, "Unsupported format: vst3" },
        // No VST2 SDK is available to this build: the format is not hosted.
        { "VST", gainPath, "Unsupported format: VST" },
        { "VST3", emptyBundle.getFullPathName().toStdString(), "No plugin types in file" },
        { "VST3", "/nonexistent/Nothing.vst3", "No plugin types in file" },
    };
    for (const auto& c : cases)
    {
        FakeApplication app;
        ASSERT_TRUE (app.created);
        WorkerProcess worker;
        ASSERT_TRUE (worker.start (argsFor (app, c.format, c.plugin)));
        ASSERT_TRUE (worker.wait (60.0)) << c.format;
        EXPECT_EQ (worker.exitCode, 4) << c.format;
        EXPECT_EQ (worker.standardError(), "zibro-plugin-host: load failed: " + c.reason + "\n");
        // By this point the worker has attached, so it also records the failure in the header. An
        // application that polls the status learns of it without waiting for the process to end.
        EXPECT_EQ (app.header().status.load(), (std::uint32_t) statusFailed);
        EXPECT_EQ (app.header().loadFailed.load(), 1u);
    }
    emptyBundle.deleteRecursively();
}

TEST (WorkerProgramStartTest, APlugInThatCrashesOrHangsWhileLoadingNeverReportsReady)
{
    {
        FakeApplication app;
        WorkerProcess worker;
        ASSERT_TRUE (worker.start (argsFor (app, "VST3", ZIBRO_FIXTURE_ZIBRO_FIXTURE_CRASH_PATH)));
        ASSERT_TRUE (worker.wait (60.0));
        // SIGABRT is 6, so the expected value is 134, clear of the worker's own statuses 2, 3 and
        // 4. The header still says not ready, so an application that polls the status alone would
        // wait forever and has to watch the process too.
        EXPECT_EQ (worker.exitCode, 128 + SIGABRT);
        EXPECT_EQ (app.header().status.load(), (std::uint32_t) statusNotReady);
    }
    {
        FakeApplication app;
        WorkerProcess worker;
        ASSERT_TRUE (worker.start (argsFor (app, "VST3", ZIBRO_FIXTURE_ZIBRO_FIXTURE_HANG_PATH)));
        // The wait is meant to run out. A hanging load shows neither an exit nor a status change,
        // so a time limit is the application's one way to notice it.
        EXPECT_FALSE (worker.wait (3.0));
        EXPECT_EQ (app.header().status.load(), (std::uint32_t) statusNotReady);
    }
}

TEST (WorkerProgramStartTest, TheHeaderIsWrittenBackAndDescriptionIndexesFallBack)
{
    struct Case
    {
        int channels;
        const char* index;
        int expectedChannels;
    };
    // The channel count in the header is replaced by the one really used: 0 becomes 2 and 12
    // becomes 8. The indexes "abc", "-1" and "7" must still load a plug-in, and the null entry
    // leaves the argument out.
    const Case cases[] = { { 0, nullptr, 2 }, { 12, "abc", 8 }, { 2, "-1", 2 }, { 1, "7", 1 } };
    for (const auto& c : cases)
    {
        FakeApplication app (44100.0, 128, c.channels);
        auto args = argsFor (app, "VST3", gainPath);
        if (c.index != nullptr)
            args.push_back (c.index);
        WorkerProcess worker;
        ASSERT_TRUE (worker.start (args));
        ASSERT_TRUE (becomesReady (app)) << worker.standardError();
        EXPECT_EQ (app.header().numChannels.load(), c.expectedChannels);
        EXPECT_EQ (app.header().latencySamples.load(), 0);
        EXPECT_EQ (app.header().workerPid.load(), worker.pid);
        // The status alone would not show which description was loaded, so the first parameter's
        // name confirms that the fallback gave the gain plug-in.
        EXPECT_EQ (ask (worker, R"({"id":1,"method":"get_params"})")["result"][0]["name"].toString(), "Gain");
        // The flag is set before the semaphore is posted. In the other order the worker could
        // wake, find no shutdown request and treat the post as an ordinary block.
        app.header().shutdown.store (1);
        app.dataReady.post();
        ASSERT_TRUE (worker.wait (60.0));
        EXPECT_EQ (worker.exitCode, 0);
    }
}

TEST (WorkerProgramBlockTest, BlocksParametersAndQuit)
{
    FakeApplication app (48000.0, 256, 2);
    WorkerProcess worker;
    ASSERT_TRUE (worker.start (argsFor (app, "VST3", gainPath)));
    ASSERT_TRUE (becomesReady (app)) << worker.standardError();
    auto& h = app.header();

    for (std::uint32_t c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            app.region.inChannel (c)[i] = 0.5f;
    ASSERT_TRUE (app.exchange (256));
    EXPECT_EQ (app.region.outChannel (0)[255], 0.5f); // unity gain

    // Parameter events go in quietly; a set_param comes back in the next block.
    const ParamEvent half { 0, 0.25f };
    *app.region.inParams() = half;
    // A parameter value of 0.25 halves the signal, so the 0.5 input comes out as 0.25. The change
    // came from the application, so it is not reported back.
    h.paramInCount = 1;
    ASSERT_TRUE (app.exchange (256));
    EXPECT_EQ (app.region.outChannel (1)[10], 0.25f);
    EXPECT_EQ (h.paramOutCount, 0u);
    // The count belongs to the application side. It is cleared so that the following blocks carry
    // no incoming event, and the one reported change can come only from the request.
    h.paramInCount = 0;
    EXPECT_EQ (ask (worker, R"({"id":2,"method":"set_param","params":{"index":2,"value":1.0}})")["result"].toString(), "ok");
    ASSERT_TRUE (app.exchange (256));
    ASSERT_EQ (h.paramOutCount, 1u);
    EXPECT_EQ (app.region.outParams()[0].index, 2);
    EXPECT_EQ (app.region.outParams()[0].value, 1.0f);
    EXPECT_EQ (app.region.outChannel (0)[10], 0.0f); // muted

    // State text round trip through the real plug-in.
    const auto state = ask (worker, R"({"id":3,"method":"get_state"})")["result"].toString();
    ASSERT_TRUE (state.contains ("."));
    // Unmuting first makes the restore matter. If set_state did nothing, the next block would give
    // 0.25, the halved input, and not silence.
    EXPECT_EQ (ask (worker, R"({"id":4,"method":"set_param","params":{"index":2,"value":0}})")["result"].toString(), "ok");
    // The state text is placed in the JSON without escaping, which holds as long as it contains no
    // quote or backslash.
    EXPECT_EQ (ask (worker, R"({"id":5,"method":"set_state","params":{"data":")" + state.toStdString() + "\"}}")["result"]
                   .toString(),
               "ok");
    ASSERT_TRUE (app.exchange (256));
    EXPECT_EQ (app.region.outChannel (0)[10], 0.0f); // muted again by the state

    // Quit: no result is posted and the worker ends with 0.
    h.shutdown.store (1);
    app.dataReady.post();
    ASSERT_TRUE (worker.wait (60.0));
    EXPECT_EQ (worker.exitCode, 0);
    // This relies on each earlier exchange having taken its own result, so a successful wait here
    // could only come from the shutdown post.
    EXPECT_FALSE (app.resultReady.tryWait());
}

TEST (WorkerProgramBlockTest, TheEmitterSysexIsCutToThreeBytes)
{
    FakeApplication app (48000.0, 128, 2);
    WorkerProcess worker;
    ASSERT_TRUE (worker.start (argsFor (app, "VST3", emitterPath)));
    ASSERT_TRUE (becomesReady (app)) << worker.standardError();
    auto& h = app.header();
    // The emitter answers a note with the note itself and a SysEx at the same offset, whose third
    // byte is the key. One event in therefore gives two out, and both 7 and 64 can be followed
    // through to the output.
    app.region.inMidi()[0] = { 7, 3, { 0x90, 64, 99 } };
    h.midiInCount = 1;
    ASSERT_TRUE (app.exchange (128));
    ASSERT_EQ (h.midiOutCount, 2u);
    const auto& note = app.region.outMidi()[0];
    EXPECT_EQ (note.sampleOffset, 7);
    EXPECT_EQ (note.size, 3);
    EXPECT_EQ (note.bytes[1], 64);
    const auto& sysex = app.region.outMidi()[1];
    EXPECT_EQ (sysex.sampleOffset, 7);
    EXPECT_EQ (sysex.size, 3);
    // The cut record has lost its closing 0xf7. The same three bytes would be refused as input, so
    // outgoing records do not follow the rule for incoming ones.
    EXPECT_EQ (sysex.bytes[0], 0xf0);
    EXPECT_EQ (sysex.bytes[1], 0x7d);
    EXPECT_EQ (sysex.bytes[2], 64);

    EXPECT_EQ (ask (worker, R"({"id":1,"method":"has_editor"})")["result"], juce::var (false));
    // The two requests fail in different places of the reply: open_editor gives its text as the
    // result, while open_embed gives an error object with a message.
    EXPECT_EQ (ask (worker, R"({"id":2,"method":"open_editor"})")["result"].toString(), "no editor");
    EXPECT_EQ (ask (worker, R"({"id":3,"method":"open_embed","params":{"shm":"frames"}})")["error"]["message"].toString(),
               "no editor window");
}

TEST (WorkerProgramLifeTest, EndOfInputLeavesBlocksRunning)
{
    FakeApplication app (48000.0, 64, 2);
    WorkerProcess worker;
    ASSERT_TRUE (worker.start (argsFor (app, "VST3", gainPath)));
    ASSERT_TRUE (becomesReady (app)) << worker.standardError();
    // The reply is compared as raw text, so the spacing and the order of the members are part of
    // the check.
    EXPECT_EQ (worker.request (R"({"id":1,"method":"ping"})"), R"({"id": 1, "result": "pong"})");
    worker.closeInput();
    // The pause gives the worker time to notice that its input has ended. Without it the blocks
    // might run before that happens and prove nothing.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    for (int block = 0; block < 20; ++block)
        ASSERT_TRUE (app.exchange (64)) << block;
    // End of input is not a request to quit, so the worker must still be running after the 20
    // blocks.
    EXPECT_FALSE (worker.wait (0.1));
}

TEST (WorkerProgramLifeTest, TheWorkerEndsSoonAfterItsParentDies)
{
    FakeApplication app (48000.0, 64, 2);
    // An intermediate parent that starts the worker and then dies.
    const std::string path = workertest::workerPath(); // nothing allocates after fork
    int pidPipe[2];
    ASSERT_EQ (::pipe (pidPipe), 0);
    // Two forks are needed because the worker watches its own parent, and the test process must
    // outlive that parent to observe the result. The region is shared memory, so the middle
    // process can read the worker's status through its inherited mapping.
    const pid_t middle = ::fork();
    if (middle == 0)
    {
        // The test cannot learn a grandchild's pid from its own fork, so the middle process sends
        // it through the pipe. The exec keeps the pid, so the number stays right once the worker
        // program has replaced the child.
        const pid_t worker = ::fork();
        if (worker == 0)
        {
            ::close (pidPipe[0]);
            ::execl (path.c_str(), path.c_str(), app.base.c_str(), "VST3", gainPath.c_str(), (char*) nullptr);
            ::_exit (127);
        }
        (void) ! ::write (pidPipe[1], &worker, sizeof worker);
        // Stay until the worker is ready, so the parent check is what ends it.
        for (int i = 0; i < 6000 && app.header().status.load() == statusNotReady; ++i)
            ::usleep (10000);
        ::_exit (0);
    }
    ::close (pidPipe[1]);
    pid_t worker = -1;
    ASSERT_EQ (::read (pidPipe[0], &worker, sizeof worker), (ssize_t) sizeof worker);
    ::close (pidPipe[0]);
    // Waiting for the middle process proves that it is dead before the clock starts, so the
    // measured time runs from the moment the worker was orphaned.
    ASSERT_EQ (::waitpid (middle, nullptr, 0), middle);
    // The middle process also gives up after 6000 polls of 10 ms, about a minute. This check tells
    // the two cases apart.
    ASSERT_EQ (app.header().status.load(), (std::uint32_t) statusRunning);
    const auto orphaned = std::chrono::steady_clock::now();
    // The worker is no longer our child: watch it by its pid.
    const bool ended = workertest::eventually ([&] { return workertest::isGone (worker); }, 30.0);
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - orphaned).count();
    // The kill comes before the assertion, which would leave the test at once and let a surviving
    // worker run on.
    if (! ended)
        ::kill (worker, SIGKILL);
    ASSERT_TRUE (ended);
    // Two full check periods take 4 s, which leaves half a second for the shutdown itself.
    EXPECT_LT (seconds, 4.5); // the parent check runs every 2 s
}

TEST (WorkerProgramLifeTest, AWorkerWithoutAParentEndsBeforeAttaching)
{
    FakeApplication app;
    // A process whose parent has gone belongs to init (parent id 1), unless a
    // subreaper takes it, in which case the case cannot be staged here.
    const std::string path = workertest::workerPath(); // nothing allocates after fork
    int pidPipe[2];
    ASSERT_EQ (::pipe (pidPipe), 0);
    const pid_t middle = ::fork();
    if (middle == 0)
    {
        // Taken before the fork: the middle may be gone before the child runs.
        const pid_t original = ::getpid();
        if (::fork() == 0)
        {
            ::close (pidPipe[0]);
            // The program must not start while the middle process is still its parent, or its
            // check would find a living one. The loop ends once the system has assigned a new
            // parent.
            while (::getppid() == original)
                ::usleep (1000);
            // The pipe carries either the pid, which the exec below keeps, or -1 when the new
            // parent is not init. The test reads the negative value as a reason to skip.
            const pid_t self = ::getppid() == 1 ? ::getpid() : -1;
            (void) ! ::write (pidPipe[1], &self, sizeof self);
            ::close (pidPipe[1]);
            if (self > 0)
            {
                ::execl (path.c_str(), path.c_str(), app.base.c_str(), "VST3", gainPath.c_str(), (char*) nullptr);
            }
            ::_exit (0);
        }
        ::_exit (0);
    }
    ::close (pidPipe[1]);
    ::waitpid (middle, nullptr, 0);
    pid_t orphan = -1;
    // The write ends in the test and in the middle process are closed by now, and the child closes
    // its own after writing. If nothing was sent, the read therefore returns 0 and does not block.
    const auto n = ::read (pidPipe[0], &orphan, sizeof orphan);
    ::close (pidPipe[0]);
    // The length is checked before the value, because orphan starts at -1 and a failed read would
    // otherwise look like the skip marker.
    ASSERT_EQ (n, (ssize_t) sizeof orphan);
    if (orphan < 0)
        GTEST_SKIP() << "orphans go to a subreaper here, not to init";
    EXPECT_TRUE (workertest::eventually ([&] { return workertest::isGone (orphan); }, 30.0));
    // That the process has gone does not tell when it stopped. The untouched status and pid show
    // that it ended before it wrote to the header.
    EXPECT_EQ (app.header().status.load(), (std::uint32_t) statusNotReady);
    EXPECT_EQ (app.header().workerPid.load(), 0);
}

namespace
{
// A private X server for the editor requests, on a display number of our own.
struct ScopedXvfb
{
    // Leaves running false when the server is not installed or no attempt succeeds, so the caller
    // must check it before using the display.
    ScopedXvfb()
    {
        if (! juce::File ("/usr/bin/Xvfb").existsAsFile())
            return;
        for (int attempt = 0; attempt < 20 && ! running; ++attempt)
        {
            // Numbers fall between 200 and 899 and start from the pid, so parallel test processes
            // tend to begin apart. Successive attempts move by 219 within that range, as 7919 %
            // 700 is 219, and 20 attempts do not meet the same number twice. A pid of 1000 tries
            // 500 first and then 719.
            const int number = 200 + (int) ((::getpid() + attempt * 7919) % 700);
            // An existing lock file means that the number is taken or was left behind, so the next
            // one is tried.
            if (juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
                continue;
            display = ":" + std::to_string (number);
            server = std::make_unique<WorkerProcess>();
            if (! server->start ({ "/usr/bin/Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp" }))
                continue;
            // The wait ends when the server's socket appears or the server exits, so one that lost
            // the number to another process does not cost the full 20 s. The exit check afterwards
            // keeps a dead server from counting as running.
            running = workertest::eventually (
                [&] {
                    return juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists() || server->wait (0.0);
                },
                20.0)
                      && ! server->exited;
        }
    }
    ~ScopedXvfb()
    {
        // SIGTERM lets the server remove its socket and lock file, which SIGKILL would leave
        // behind to block that number for later runs. The wait then gives it up to 10 s to finish.
        if (server != nullptr && ! server->exited)
        {
            ::kill (server->pid, SIGTERM);
            server->wait (10.0);
        }
    }

    std::unique_ptr<WorkerProcess> server;
    std::string display;
    bool running = false;
};
} // namespace

TEST (WorkerProgramEditorTest, EditorWindowRequestsUnderXvfb)
{
    // Declared before the application and the worker, so it is destroyed after them and the
    // display outlasts the process that draws on it.
    ScopedXvfb x;
    if (! x.running)
        GTEST_SKIP() << "Xvfb is not available";
    FakeApplication app (48000.0, 128, 2);
    WorkerProcess worker;
    // The display is passed to this worker alone, so the test process's own environment stays as
    // it was.
    ASSERT_TRUE (worker.start (argsFor (app, "VST3", gainPath), { "DISPLAY=" + x.display }));
    ASSERT_TRUE (becomesReady (app)) << worker.standardError();

    EXPECT_EQ (ask (worker, R"({"id":1,"method":"has_editor"})")["result"], juce::var (true));
    ASSERT_EQ (ask (worker, R"({"id":2,"method":"open_editor"})")["result"].toString(), "ok") << worker.standardError();
    // A second open finds the same window.
    EXPECT_EQ (ask (worker, R"({"id":3,"method":"open_editor"})")["result"].toString(), "ok");
    // The editor's parameter changes come back with the next block.
    EXPECT_EQ (ask (worker, R"({"id":4,"method":"set_param","params":{"index":1,"value":0.75}})")["result"].toString(), "ok");
    ASSERT_TRUE (app.exchange (128));
    EXPECT_EQ (app.header().paramOutCount, 1u);
    // An editor window is open at this point, so the empty name is what gets refused here. The
    // emitter test covers the case without a window.
    EXPECT_EQ (ask (worker, R"({"id":5,"method":"open_embed","params":{"shm":""}})")["error"]["message"].toString(),
               "shm name required");
    // Nothing was embedded, since the request before it failed. Closing is answered with ok all
    // the same, so a caller need not track whether an embed exists.
    EXPECT_EQ (ask (worker, R"({"id":6,"method":"close_embed"})")["result"].toString(), "ok");
    EXPECT_EQ (ask (worker, R"({"id":7,"method":"close_editor"})")["result"].toString(), "ok");
    EXPECT_EQ (ask (worker, R"({"id":8,"method":"open_editor"})")["result"].toString(), "ok");
    // Blocks keep flowing while the window is up.
    ASSERT_TRUE (app.exchange (128));
    // The reopened editor is still up, so an exit status of 0 also shows that the worker can shut
    // down with a window open.
    app.header().shutdown.store (1);
    app.dataReady.post();
    ASSERT_TRUE (worker.wait (60.0));
    EXPECT_EQ (worker.exitCode, 0);
}
