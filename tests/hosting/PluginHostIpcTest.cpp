#include "PluginHostWorker/PluginHostIpc.h"
#include "HostingTestSupport.h"
#include "sidecar/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>

using namespace pluginhostipc;

namespace
{
// Every test of the binary must leave /dev/shm as it found it.
class ShmCleanEnvironment : public ::testing::Environment
{
public:
    // Runs once after the last test. Objects are matched by this process's pid, so those of a test
    // binary running alongside are not reported.
    void TearDown() override
    {
        const auto left = hostingtest::ownShmObjects();
        EXPECT_TRUE (left.empty()) << "left in /dev/shm: " << (left.empty() ? std::string() : left.front());
    }
};
// The variable exists so that registration happens during static initialisation, before the tests
// run. GoogleTest takes ownership of the environment and deletes it.
const auto* const shmCleanEnvironment = ::testing::AddGlobalTestEnvironment (new ShmCleanEnvironment);

// Two 32-bit draws fill the 64-bit token, so repeated calls with the same pid and counter still
// give different names.
std::string freshBase (std::uint32_t counter = 0)
{
    std::random_device device;
    return makeBaseName ((long) ::getpid(), counter, (std::uint64_t (device()) << 32) | device());
}

// Looks for the file behind the object. A semaphore appears there with "sem." before its name,
// which the caller has to add.
bool objectExists (const std::string& name)
{
    return ::access (("/dev/shm/" + name).c_str(), F_OK) == 0;
}

// Starts the stand-in worker on base and returns its exit code once it ends
// (it is told to shut down through the header once it has answered a block).
struct Attacher
{
    zibro::sidecar::ChildProcess child;
    pid_t pid = -1;

    bool start (const std::string& base, const std::string& switches = {})
    {
        zibro::sidecar::SpawnOptions options;
        options.executable = hostingtest::fakeWorker().getFullPathName().toStdString();
        options.arguments = { base, "VST3", switches, "0" };
        options.stderrMode = zibro::sidecar::StderrMode::discard;
        std::string error;
        if (! child.start (options, error))
            return false;
        pid = child.processId();
        return true;
    }

    // Polls until the child is reaped, since the exit code is read after that. A timeout gives
    // -99, which cannot be mistaken for the 0 or 3 the tests expect.
    int waitForExit (int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! child.tryReap())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return -99;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return child.exitCode();
    }
};
} // namespace

TEST (PluginHostIpcNames, CarryTheFullPidTheCounterAndARandomToken)
{
    // 70000 does not fit in 16 bits, so a shortened pid would show up here.
    const auto name = makeBaseName (70000, 4710, 0xabcdef0123456789ull);
    EXPECT_EQ (name, "zib_ph_70000_4710_abcdef0123456789");
    EXPECT_EQ (dataReadyName (name), name + "_d");
    EXPECT_EQ (resultReadyName (name), name + "_r");
    EXPECT_EQ (creatorPidOf (name), 70000);
    EXPECT_EQ (creatorPidOf ("sem." + name + "_d"), 70000);
    // Prefix without a pid, empty pid, letters, zero, and names of other programs: all give -1, so
    // none is taken for an object with a known creator.
    for (const char* foreign : { "zib_ph_", "zib_ph__1", "zib_ph_x_1", "zib_ph_0_1", "pulse-shm-1", "sem.other" })
        EXPECT_EQ (creatorPidOf (foreign), -1) << foreign;
}

TEST (PluginHostIpcRegion, CreateZeroesWritesLayoutAndUnlinksOnClose)
{
    const auto base = freshBase();
    {
        Region region;
        ASSERT_TRUE (region.create (base));
        EXPECT_TRUE (region.isOwner());
        EXPECT_TRUE (objectExists (base));
        // The magic stays zero until the layout is written, so a half-prepared region does not
        // pass for a finished one.
        EXPECT_EQ (region.control()->magic, 0u);
        region.writeLayout();
        EXPECT_TRUE (region.headerMatches());
        EXPECT_EQ (region.control()->paramOutOffset, 581824u);
        // Output channel 1 lies 32768 bytes, or 8192 floats, after channel 0.
        EXPECT_EQ (reinterpret_cast<std::uint8_t*> (region.outChannel (1)) - region.byteAt (0), 262336 + 32768);
        // Bytes 0x31 0x48 0x50 0x5A in memory.
        EXPECT_EQ (std::memcmp (region.byteAt (0), "1HPZ", 4), 0);
    }
    EXPECT_FALSE (objectExists (base));
}

TEST (PluginHostIpcRegion, NeverReplacesAnExistingObject)
{
    const auto base = freshBase();
    Region first;
    ASSERT_TRUE (first.create (base));
    first.writeLayout();
    // A marker value: had the second create opened and zeroed the same object, it would be gone.
    first.inChannel (0)[0] = 0.75f;

    Region second;
    EXPECT_FALSE (second.create (base));
    EXPECT_FALSE (second.isValid());
    EXPECT_TRUE (objectExists (base)); // the failed attempt unlinked nothing
    EXPECT_EQ (first.inChannel (0)[0], 0.75f);

    Semaphore semaphore, twin;
    ASSERT_TRUE (semaphore.create ("/" + dataReadyName (base)));
    EXPECT_FALSE (twin.create ("/" + dataReadyName (base)));
    // The failed twin must leave the first semaphore usable, so one post has to satisfy one wait.
    EXPECT_TRUE (semaphore.post());
    EXPECT_TRUE (semaphore.tryWait());
}

TEST (PluginHostIpcRegion, HeaderOffsetsOutsideTheRegionAreNotFollowed)
{
    Region region;
    ASSERT_TRUE (region.create (freshBase()));
    region.writeLayout();
    // From here only 8 bytes are left in the region, too few for the audio. The accessor then uses
    // the built-in offset instead of the header's.
    region.control()->audioOutOffset = (std::uint32_t) regionSize - 8;
    // Offset 3 falls inside the header's own first field and is not aligned either.
    region.control()->midiInOffset = 3;
    EXPECT_EQ (reinterpret_cast<std::uint8_t*> (region.outChannel (0)) - region.byteAt (0), (long) audioInOffset);
    EXPECT_EQ (reinterpret_cast<std::uint8_t*> (region.inMidi()) - region.byteAt (0), (long) midiInOffset);
}

TEST (PluginHostIpcHandshake, AForkedWorkerAttachesAnswersABlockAndQuitsOnShutdown)
{
    const auto base = freshBase();
    Region region;
    Semaphore dataReady, resultReady;
    ASSERT_TRUE (region.create (base));
    region.writeLayout();
    auto* h = region.control();
    h->sampleRate = 44100.0;
    h->blockSize = 64;
    h->numChannels.store (2);
    // Both semaphores must exist before the worker starts, because it exits with code 3 if it
    // cannot find them.
    ASSERT_TRUE (dataReady.create ("/" + dataReadyName (base)));
    ASSERT_TRUE (resultReady.create ("/" + resultReadyName (base)));
    dataReady.bindHandOff (h->dataHandOff);
    resultReady.bindHandOff (h->resultHandOff);

    Attacher worker;
    ASSERT_TRUE (worker.start (base, "latency=17"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    // Ends on the running status or after ten seconds; the assertion below tells the two apart.
    while (h->status.load() != statusRunning && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    ASSERT_EQ (h->status.load(), (std::uint32_t) statusRunning);
    EXPECT_EQ (h->latencySamples.load(), 17);
    EXPECT_EQ (h->workerPid.load(), worker.pid);

    // A ramp on the second channel: 63.0 coming back at index 63 shows that the right channel was
    // passed through up to its last sample.
    for (int i = 0; i < 64; ++i)
        region.inChannel (1)[i] = (float) i;
    // The counter and size are written before the post that hands the block over. The worker
    // repeats the 41 in its answer, which ties the result to this block.
    h->blockCounter.store (41);
    h->numSamples = 64;
    ASSERT_TRUE (dataReady.post());
    ASSERT_TRUE (resultReady.waitFor (10.0));
    EXPECT_EQ (h->processedBlockCounter.load(), 41u);
    EXPECT_EQ (region.outChannel (1)[63], 63.0f);

    h->shutdown.store (1);
    // Posted after the flag is set, so a worker waiting for its next block wakes up and finds the
    // shutdown request.
    dataReady.post();
    EXPECT_EQ (worker.waitForExit(), 0);

    // Closing the owner's objects also unlinks them, which the loop below checks by name.
    dataReady.close();
    resultReady.close();
    region.close();
    for (const auto& name : { base, "sem." + dataReadyName (base), "sem." + resultReadyName (base) })
        EXPECT_FALSE (objectExists (name)) << name;
}

TEST (PluginHostIpcHandshake, WorkerRefusesAWrongHeaderOrMissingObjects)
{
    struct Case
    {
        const char* what;
        std::uint32_t magic, version;
        bool semaphores;
    };
    // Each case spoils one thing and keeps the rest valid, so the refusal can be traced to it.
    for (const Case c : { Case { "version 1", magicValue, 1, true },
                          Case { "version 2, before the hand-off words", magicValue, 2, true },
                          Case { "wrong magic", 0x12345678u, versionValue, true },
                          Case { "no semaphores", magicValue, versionValue, false } })
    {
        const auto base = freshBase();
        Region region;
        Semaphore dataReady, resultReady;
        ASSERT_TRUE (region.create (base));
        region.writeLayout();
        // Overwrites what writeLayout has just stored, so this must come after it.
        region.control()->magic = c.magic;
        region.control()->version = c.version;
        if (c.semaphores)
        {
            ASSERT_TRUE (dataReady.create ("/" + dataReadyName (base)));
            ASSERT_TRUE (resultReady.create ("/" + resultReadyName (base)));
        }
        Attacher worker;
        ASSERT_TRUE (worker.start (base));
        EXPECT_EQ (worker.waitForExit(), 3) << c.what;
        // The worker gave up before reporting any status to the host.
        EXPECT_EQ (region.control()->status.load(), 0u) << c.what;
    }
    Attacher noRegion;
    ASSERT_TRUE (noRegion.start (freshBase()));
    EXPECT_EQ (noRegion.waitForExit(), 3);
}

TEST (PluginHostIpcReclaim, RemovesOnlyObjectsOfDeadCreators)
{
    // A process that has certainly ended: a worker started without arguments.
    zibro::sidecar::ChildProcess child;
    zibro::sidecar::SpawnOptions options;
    options.executable = hostingtest::fakeWorker().getFullPathName().toStdString();
    options.stderrMode = zibro::sidecar::StderrMode::discard;
    std::string error;
    ASSERT_TRUE (child.start (options, error));
    const long deadPid = child.processId();
    // An ended child keeps its pid as a zombie until it is reaped, so the pid counts as dead only
    // after this loop.
    while (! child.tryReap())
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    ASSERT_EQ (child.exitCode(), 2);
    ASSERT_FALSE (processIsAlive (deadPid));

    const auto staleBase = makeBaseName (deadPid, 0, 42);
    // Raw calls instead of Region, whose close would unlink the object. Closing the descriptor
    // leaves the name behind, as a crashed creator would.
    const int fd = ::shm_open (("/" + staleBase).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE (fd, 0);
    ::close (fd);
    // The semaphore is left behind the same way: sem_close detaches from it without removing its
    // name.
    sem_t* stale = ::sem_open (("/" + dataReadyName (staleBase)).c_str(), O_CREAT | O_EXCL, 0600, 0u);
    ASSERT_NE (stale, SEM_FAILED);
    ::sem_close (stale);

    Region live;
    // Carries the pid of this running process, so the reclaim has to spare it.
    ASSERT_TRUE (live.create (freshBase()));

    // Every sandbox client reclaims as it starts, so a test process running
    // beside this one may take the two first; either way they must be gone.
    reclaimStaleObjects();
    EXPECT_FALSE (objectExists (staleBase));
    EXPECT_FALSE (objectExists ("sem." + dataReadyName (staleBase)));
    EXPECT_TRUE (objectExists (live.getName()));
}
