#pragma once

// The contract between the application and the plug-in host worker: one
// shared-memory region per sandboxed plug-in and two named semaphores that pace
// one audio block at a time. Both programs compile this one header, so the
// layout cannot drift: every offset and size is checked at compile time.
//
// The application creates and owns every object named here; the worker only
// attaches. Names carry the creator's full process id and a random token and
// are created exclusively, so a run never opens or unlinks an object another
// run owns; objects left behind by a creator that died are reclaimed by
// reclaimStaleObjects.
//
// Per block: the application writes the inputs, bumps blockCounter and posts
// "_d"; the worker processes, stores blockCounter into processedBlockCounter
// and posts "_r". Each post goes through a word of the header first
// (dataHandOff, resultHandOff; see Semaphore::bindHandOff): a waiter that is
// still spinning takes it from there, and only one already asleep costs the
// poster a system call. A post whose echoed counter is older than the block being
// waited for is a late reply to a block that already timed out; the
// application takes it and keeps waiting, so a late reply is never read as
// the current block's result.
//
// Threads: Region and Semaphore objects are used by one thread at a time; the
// header fields that both sides touch outside the handshake (status, shutdown,
// nonRealtime, processedBlockCounter, workerPid) are lock-free atomics.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pluginhostipc
{
static constexpr std::uint32_t magicValue = 0x5A504831u; // "ZPH1"
// Version 3: bytes 136..159 hold the hand-off words and the scheduling
// class. A version 2 worker would post only the semaphores, which a waiter
// spinning on the words never sees, so the versions do not mix. Bytes
// 160..167 (the CPU words) read 0 from a peer that predates them: unbound.
static constexpr std::uint32_t versionValue = 3;

static constexpr std::uint32_t maxChannels = 8;
static constexpr std::uint32_t maxBlockSize = 8192;
static constexpr std::uint32_t midiCapacity = 1024;
static constexpr std::uint32_t paramCapacity = 4096;

// Plug-in state over the request lines. A state up to stateChunkBytes goes in
// one "get_state" reply or "set_state" request as before; a larger one moves
// in pieces of at most stateChunkBytes ("get_state_chunk", "set_state_begin",
// "set_state_chunk", "set_state_end"), each line well under the reader's
// 1 MiB cap once Base64-encoded. Neither side accepts more than the state
// limit, maxStateBytes unless the application's setting asks for another
// (SharedHeader::stateLimitBytes): the host's wrapping of a 64 MiB
// plug-in state is larger than 64 MiB. No limit goes beyond
// largestStateBytes, as a plug-in's state size passes through an int.
static constexpr std::size_t stateChunkBytes = std::size_t (256) << 10;
static constexpr std::size_t maxStateBytes = std::size_t (256) << 20;
static constexpr std::size_t largestStateBytes = std::size_t (2047) << 20;

// A state limit as both sides hold it: 0 is maxStateBytes, none beyond largestStateBytes.
constexpr std::size_t boundedStateLimit (std::size_t bytes) noexcept
{
    return bytes == 0 ? maxStateBytes : bytes > largestStateBytes ? largestStateBytes : bytes;
}

// The most latency a worker may report: a larger or negative figure is a
// fault, and the host would size its delay compensation by it.
static constexpr std::int32_t maxLatencySamples = std::int32_t (1) << 20;

// Each side reads at most this many bytes of one request or reply line.
static constexpr std::size_t maxLineBytes = std::size_t (1) << 20;

// The size a Base64 block text ("<size>.<digits>", as JUCE writes it)
// announces, checked before anything is allocated for it: 1 to 10 decimal
// digits, no sign, at most `limit`, and exactly as many digits after the dot
// as that size takes. False for anything else.
inline bool announcedBase64Size (const char* text, std::size_t length, std::size_t limit, std::size_t& size) noexcept
{
    std::size_t i = 0;
    std::uint64_t value = 0;
    while (i < length && i < 11 && text[i] >= '0' && text[i] <= '9')
        value = value * 10 + (std::uint64_t) (text[i++] - '0');
    if (i == 0 || i > 10 || i >= length || text[i] != '.' || value > limit)
        return false;
    if (length - i - 1 != (value * 8 + 5) / 6)
        return false;
    size = (std::size_t) value;
    return true;
}

struct MidiEventRecord
{
    std::int32_t sampleOffset;
    std::uint8_t size; // at most 3
    std::uint8_t bytes[7];
};

struct ParamEvent
{
    std::int32_t index;
    float value; // normalised 0..1
};

static_assert (sizeof (MidiEventRecord) == 12);
static_assert (offsetof (MidiEventRecord, sampleOffset) == 0);
static_assert (offsetof (MidiEventRecord, size) == 4);
static_assert (offsetof (MidiEventRecord, bytes) == 5);
static_assert (sizeof (ParamEvent) == 8);
static_assert (offsetof (ParamEvent, index) == 0);
static_assert (offsetof (ParamEvent, value) == 4);

// True for an event either side may pass on: 1 to 3 bytes forming one whole
// message, the length its status byte asks (a SysEx only with its end byte
// and no status byte inside). Anything else would reach the plug-in or the
// host as a message cut short or made of stale bytes.
inline bool isWholeMidiEvent (const MidiEventRecord& record) noexcept
{
    const int size = record.size;
    const std::uint8_t status = record.bytes[0];
    if (size < 1 || size > 3 || status < 0x80 || status == 0xf7)
        return false;
    const bool sysex = status == 0xf0;
    if (sysex)
    {
        if (size < 2 || record.bytes[size - 1] != 0xf7)
            return false;
    }
    else
    {
        // Channel messages by their high nibble; system messages F1-FF.
        static constexpr std::uint8_t channelLengths[] = { 3, 3, 3, 3, 2, 2, 3 };
        static constexpr std::uint8_t systemLengths[] = { 0, 2, 3, 2, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1 };
        const int expected = status < 0xf0 ? channelLengths[(status >> 4) - 8] : systemLengths[status & 0x0f];
        if (expected != size)
            return false;
    }
    for (int i = 1; i < (sysex ? size - 1 : size); ++i)
        if (record.bytes[i] >= 0x80)
            return false;
    return true;
}

static constexpr std::size_t headerBytes = 192;
static constexpr std::size_t channelBytes = maxBlockSize * sizeof (float);
static constexpr std::size_t audioBytes = maxChannels * channelBytes;
static constexpr std::size_t midiBytes = midiCapacity * sizeof (MidiEventRecord);
static constexpr std::size_t paramBytes = paramCapacity * sizeof (ParamEvent);

static constexpr std::size_t audioInOffset = headerBytes;
static constexpr std::size_t audioOutOffset = audioInOffset + audioBytes;
static constexpr std::size_t midiInOffset = audioOutOffset + audioBytes;
static constexpr std::size_t midiOutOffset = midiInOffset + midiBytes;
static constexpr std::size_t paramInOffset = midiOutOffset + midiBytes;
static constexpr std::size_t paramOutOffset = paramInOffset + paramBytes;
static constexpr std::size_t regionSize = paramOutOffset + paramBytes;

static_assert (channelBytes == 32768);
static_assert (audioBytes == 262144);
static_assert (midiBytes == 12288);
static_assert (paramBytes == 32768);
static_assert (audioInOffset == 192);
static_assert (audioOutOffset == 262336);
static_assert (midiInOffset == 524480);
static_assert (midiOutOffset == 536768);
static_assert (paramInOffset == 549056);
static_assert (paramOutOffset == 581824);
static_assert (regionSize == 614592);

enum Status : std::uint32_t
{
    statusNotReady = 0,
    statusRunning = 1,
    statusFailed = 2
};

using AtomicU32 = std::atomic<std::uint32_t>;
using AtomicI32 = std::atomic<std::int32_t>;
using AtomicU64 = std::atomic<std::uint64_t>;
static_assert (AtomicU32::is_always_lock_free && sizeof (AtomicU32) == 4);
static_assert (AtomicI32::is_always_lock_free && sizeof (AtomicI32) == 4);
static_assert (AtomicU64::is_always_lock_free && sizeof (AtomicU64) == 8);

// The region starts zero-filled, which is a valid value for every member.
struct SharedHeader
{
    std::uint32_t magic;          // application
    std::uint32_t version;        // application
    std::uint32_t maxChannels;    // application
    std::uint32_t maxBlockSize;   // application
    std::uint32_t midiCapacity;   // application
    std::uint32_t paramCapacity;  // application
    std::uint32_t audioInOffset;  // application
    std::uint32_t audioOutOffset; // application
    std::uint32_t midiInOffset;   // application
    std::uint32_t midiOutOffset;  // application
    std::uint32_t paramInOffset;  // application
    std::uint32_t paramOutOffset; // application
    AtomicU32 status;             // both: Status
    AtomicU32 loadFailed;         // worker
    AtomicI32 latencySamples;     // worker, after preparing
    AtomicU32 outOfMemory;        // worker: 1 when an allocation failed and it exits with exitOutOfMemory
    double sampleRate;            // application
    std::int32_t blockSize;       // application: largest block it sends
    AtomicI32 numChannels;        // application request 1..8, then the worker's configured count
    AtomicU64 blockCounter;       // application, incremented before every block
    std::uint32_t numSamples;     // application
    std::uint32_t midiInCount;    // application
    std::uint32_t midiOutCount;   // worker
    std::uint32_t paramInCount;   // application
    std::uint32_t paramOutCount;  // worker
    std::uint32_t stateLimitBytes; // application: the state limit, 0 for maxStateBytes
    AtomicU64 processedBlockCounter; // worker: blockCounter of the block it answered, stored before "_r"
    AtomicI32 workerPid;          // worker: its process id, stored before status 1
    std::uint8_t reserved124[4];
    AtomicU32 shutdown;           // application: 1 asks the worker to quit
    AtomicU32 nonRealtime;        // application: 1 while rendering offline
    AtomicU32 dataHandOff;        // both: the "_d" word (Semaphore::bindHandOff)
    AtomicU32 resultHandOff;      // both: the "_r" word
    AtomicI32 hostSchedPolicy;    // application: its audio thread's SCHED_OTHER, SCHED_FIFO or SCHED_RR
    AtomicI32 hostSchedPriority;  // application: that thread's real-time priority (0 for SCHED_OTHER)
    AtomicI32 workerSchedPolicy;  // worker: the policy its block thread runs under
    AtomicI32 workerSchedError;   // worker: the error of the last refused change, 0 when none
    AtomicI32 hostCpu;            // application: 1 + the CPU it posted the last block from, 0 unknown
    AtomicI32 workerCpu;          // worker: 1 + the one CPU its block thread is bound to, 0 when not bound
    std::uint8_t reserved168[24];
};

static_assert (sizeof (SharedHeader) == headerBytes);
static_assert (offsetof (SharedHeader, magic) == 0);
static_assert (offsetof (SharedHeader, version) == 4);
static_assert (offsetof (SharedHeader, maxChannels) == 8);
static_assert (offsetof (SharedHeader, maxBlockSize) == 12);
static_assert (offsetof (SharedHeader, midiCapacity) == 16);
static_assert (offsetof (SharedHeader, paramCapacity) == 20);
static_assert (offsetof (SharedHeader, audioInOffset) == 24);
static_assert (offsetof (SharedHeader, audioOutOffset) == 28);
static_assert (offsetof (SharedHeader, midiInOffset) == 32);
static_assert (offsetof (SharedHeader, midiOutOffset) == 36);
static_assert (offsetof (SharedHeader, paramInOffset) == 40);
static_assert (offsetof (SharedHeader, paramOutOffset) == 44);
static_assert (offsetof (SharedHeader, status) == 48);
static_assert (offsetof (SharedHeader, loadFailed) == 52);
static_assert (offsetof (SharedHeader, latencySamples) == 56);
static_assert (offsetof (SharedHeader, outOfMemory) == 60);
static_assert (offsetof (SharedHeader, sampleRate) == 64);
static_assert (offsetof (SharedHeader, blockSize) == 72);
static_assert (offsetof (SharedHeader, numChannels) == 76);
static_assert (offsetof (SharedHeader, blockCounter) == 80);
static_assert (offsetof (SharedHeader, numSamples) == 88);
static_assert (offsetof (SharedHeader, midiInCount) == 92);
static_assert (offsetof (SharedHeader, midiOutCount) == 96);
static_assert (offsetof (SharedHeader, paramInCount) == 100);
static_assert (offsetof (SharedHeader, paramOutCount) == 104);
static_assert (offsetof (SharedHeader, stateLimitBytes) == 108);
static_assert (offsetof (SharedHeader, processedBlockCounter) == 112);
static_assert (offsetof (SharedHeader, workerPid) == 120);
static_assert (offsetof (SharedHeader, shutdown) == 128);
static_assert (offsetof (SharedHeader, nonRealtime) == 132);
static_assert (offsetof (SharedHeader, dataHandOff) == 136);
static_assert (offsetof (SharedHeader, resultHandOff) == 140);
static_assert (offsetof (SharedHeader, hostSchedPolicy) == 144);
static_assert (offsetof (SharedHeader, hostSchedPriority) == 148);
static_assert (offsetof (SharedHeader, workerSchedPolicy) == 152);
static_assert (offsetof (SharedHeader, workerSchedError) == 156);
static_assert (offsetof (SharedHeader, hostCpu) == 160);
static_assert (offsetof (SharedHeader, workerCpu) == 164);
static_assert (offsetof (SharedHeader, reserved168) == 168);

// The state limit the application wrote, bounded.
inline std::size_t stateLimitFrom (const SharedHeader& header) noexcept
{
    return boundedStateLimit (header.stateLimitBytes);
}

// ---------------------------------------------------------------------------
// Running out of memory

// The worker's exit status after a failed allocation. The application limits
// the worker's address space, so a plug-in that allocates without bound
// fails here instead of taking the machine down.
static constexpr int exitOutOfMemory = 6;

namespace detail
{
inline std::atomic<SharedHeader*> outOfMemoryHeader { nullptr };

[[noreturn]] inline void reportOutOfMemoryAndExit() noexcept
{
    if (auto* h = outOfMemoryHeader.load())
        h->outOfMemory.store (1);
    ::_exit (exitOutOfMemory);
}
} // namespace detail

// Worker side, once the region is mapped: a failed operator new marks the
// header and ends the process at once. Unwinding through plug-in code that
// never expected bad_alloc would more likely crash or hang than recover.
inline void exitOnOutOfMemory (SharedHeader& header) noexcept
{
    detail::outOfMemoryHeader.store (&header);
    std::set_new_handler (detail::reportOutOfMemoryAndExit);
}

// ---------------------------------------------------------------------------
// Scheduling class of the block thread

// Application's audio thread: its scheduling class into the header, for the
// worker's block thread to follow. SCHED_BATCH and SCHED_IDLE count as
// SCHED_OTHER. One cheap system call; the caller spaces the calls out.
inline void publishHostPriority (SharedHeader& header) noexcept
{
    int policy = SCHED_OTHER;
    sched_param param {};
    if (::pthread_getschedparam (::pthread_self(), &policy, &param) != 0)
        return;
#ifdef SCHED_RESET_ON_FORK
    policy &= ~SCHED_RESET_ON_FORK;
#endif
    const bool realtime = policy == SCHED_FIFO || policy == SCHED_RR;
    header.hostSchedPriority.store (realtime ? param.sched_priority : 0, std::memory_order_relaxed);
    header.hostSchedPolicy.store (realtime ? policy : SCHED_OTHER, std::memory_order_relaxed);
}

// Worker's block thread: takes the class the application published, one
// real-time priority below the application's audio thread (1 when that is at
// 1), so a worker on that thread's CPU (CpuFollower) never keeps it from
// running there, not even when its plug-in loops for ever. Only a change
// costs a system call. A refused change (no permission for real-time
// priority) leaves the thread where it was and is reported in
// workerSchedError, once per change asked for.
class PriorityFollower
{
public:
    // True when this call asked for a change that was refused.
    bool follow (SharedHeader& header) noexcept
    {
        const int policy = header.hostSchedPolicy.load (std::memory_order_relaxed);
        const int priority = header.hostSchedPriority.load (std::memory_order_relaxed);
        if (policy == askedPolicy && priority == askedPriority)
            return false;
        askedPolicy = policy;
        askedPriority = priority;
        const bool realtime = policy == SCHED_FIFO || policy == SCHED_RR;
        sched_param param {};
        param.sched_priority = realtime ? std::max (1, priority - 1) : 0;
        const int error = ::pthread_setschedparam (::pthread_self(), realtime ? policy : SCHED_OTHER, &param);
        if (error == 0)
            header.workerSchedPolicy.store (realtime ? policy : SCHED_OTHER, std::memory_order_relaxed);
        header.workerSchedError.store (error, std::memory_order_relaxed);
        belowHost = error == 0 && realtime && param.sched_priority < priority; // refused: unbound, to be safe
        return error != 0;
    }

    // True while the thread runs real-time below the application's thread.
    bool runsBelowHost() const noexcept { return belowHost; }

private:
    int askedPolicy = SCHED_OTHER, askedPriority = 0; // a new thread's class
    bool belowHost = false;
};

// ---------------------------------------------------------------------------
// Names

static constexpr const char* namePrefix = "zib_ph_";

// "zib_ph_<pid>_<counter>_<token>": the full process id (so a reclaimer can
// tell whether the creator still lives), the run counter and 16 hex digits of
// randomness (so names never repeat across processes that reuse a pid).
inline std::string makeBaseName (long pid, std::uint32_t counter, std::uint64_t token)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string tokenText (16, '0');
    for (int i = 15; i >= 0; --i, token >>= 4)
        tokenText[(std::size_t) i] = hex[token & 0xf];
    return std::string (namePrefix) + std::to_string (pid) + "_" + std::to_string (counter) + "_" + tokenText;
}

inline std::string dataReadyName (const std::string& base) { return base + "_d"; }
inline std::string resultReadyName (const std::string& base) { return base + "_r"; }

// The creator's pid embedded in a name (shared-memory object or semaphore file
// name, with or without the "sem." prefix), or -1 when the name is not ours.
inline long creatorPidOf (const std::string& fileName)
{
    std::string name = fileName;
    if (name.rfind ("sem.", 0) == 0)
        name = name.substr (4);
    if (name.rfind (namePrefix, 0) != 0)
        return -1;
    const auto digitsStart = std::strlen (namePrefix);
    std::size_t i = digitsStart;
    long pid = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - digitsStart < 10)
        pid = pid * 10 + (name[i++] - '0');
    if (i == digitsStart || i >= name.size() || name[i] != '_' || pid < 1)
        return -1;
    return pid;
}

inline bool processIsAlive (long pid) noexcept
{
    if (pid < 1)
        return false;
    return ::kill ((pid_t) pid, 0) == 0 || errno == EPERM;
}

// Unlinks the regions and semaphores in shmDirectory whose creator process has
// ended; objects of live processes (this one included) are never touched.
// Returns how many objects were removed.
inline int reclaimStaleObjects (const char* shmDirectory = "/dev/shm")
{
    DIR* dir = ::opendir (shmDirectory);
    if (dir == nullptr)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir (dir))
    {
        const std::string fileName = entry->d_name;
        const long pid = creatorPidOf (fileName);
        if (pid < 1 || processIsAlive (pid))
            continue;
        struct stat info {};
        const std::string path = std::string (shmDirectory) + "/" + fileName;
        if (::lstat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid())
            continue;
        const bool isSemaphore = fileName.rfind ("sem.", 0) == 0;
        const std::string objectName = "/" + (isSemaphore ? fileName.substr (4) : fileName);
        if ((isSemaphore ? ::sem_unlink (objectName.c_str()) : ::shm_unlink (objectName.c_str())) == 0)
            ++removed;
    }
    ::closedir (dir);
    return removed;
}

// ---------------------------------------------------------------------------
// Region

class Region
{
public:
    Region() = default;
    ~Region() { close(); }
    Region (const Region&) = delete;
    Region& operator= (const Region&) = delete;

    // Application: creates "/" + base exclusively (an existing object of that
    // name is a failure, never replaced), sizes, maps and zero-fills it.
    bool create (const std::string& base)
    {
        close();
        if (base.empty())
            return false;
        const std::string objectName = "/" + base;
        fd = ::shm_open (objectName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        name = base;
        owner = true;
        if (::ftruncate (fd, (off_t) regionSize) != 0 || ! mapDescriptor())
        {
            close();
            return false;
        }
        std::memset (address, 0, regionSize);
        return true;
    }

    // Worker: opens an existing region without creating it; never the owner.
    bool map (const std::string& base)
    {
        close();
        if (base.empty())
            return false;
        const std::string objectName = "/" + base;
        fd = ::shm_open (objectName.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0)
            return false;
        name = base;
        struct stat info {};
        if (::fstat (fd, &info) != 0 || (std::size_t) info.st_size < regionSize || ! mapDescriptor())
        {
            close();
            return false;
        }
        return true;
    }

    void close() noexcept
    {
        if (address != nullptr)
            ::munmap (address, length);
        address = nullptr;
        length = 0;
        if (fd >= 0)
            ::close (fd);
        fd = -1;
        if (owner && ! name.empty())
            ::shm_unlink (("/" + name).c_str());
        owner = false;
        name.clear();
    }

    bool isValid() const noexcept { return address != nullptr; }
    bool isOwner() const noexcept { return owner; }
    const std::string& getName() const noexcept { return name; }

    SharedHeader* control() const noexcept { return static_cast<SharedHeader*> (address); }

    std::uint8_t* byteAt (std::size_t offset) const noexcept
    {
        return static_cast<std::uint8_t*> (address) + offset;
    }

    // Areas are addressed through the offsets in the header, as both sides
    // agree; an offset that would leave the region falls back to the constant.
    float* audioAt (std::uint32_t areaOffset, std::uint32_t channel) const noexcept
    {
        return reinterpret_cast<float*> (byteAt (checkedOffset (areaOffset, audioBytes, audioInOffset)
                                                 + (std::size_t) channel * channelBytes));
    }
    float* inChannel (std::uint32_t k) const noexcept { return audioAt (control()->audioInOffset, k); }
    float* outChannel (std::uint32_t k) const noexcept { return audioAt (control()->audioOutOffset, k); }
    MidiEventRecord* inMidi() const noexcept
    {
        return reinterpret_cast<MidiEventRecord*> (byteAt (checkedOffset (control()->midiInOffset, midiBytes, midiInOffset)));
    }
    MidiEventRecord* outMidi() const noexcept
    {
        return reinterpret_cast<MidiEventRecord*> (byteAt (checkedOffset (control()->midiOutOffset, midiBytes, midiOutOffset)));
    }
    ParamEvent* inParams() const noexcept
    {
        return reinterpret_cast<ParamEvent*> (byteAt (checkedOffset (control()->paramInOffset, paramBytes, paramInOffset)));
    }
    ParamEvent* outParams() const noexcept
    {
        return reinterpret_cast<ParamEvent*> (byteAt (checkedOffset (control()->paramOutOffset, paramBytes, paramOutOffset)));
    }

    // Application: the twelve layout fields of a fresh region.
    void writeLayout() const noexcept
    {
        auto* h = control();
        h->magic = magicValue;
        h->version = versionValue;
        h->maxChannels = maxChannels;
        h->maxBlockSize = maxBlockSize;
        h->midiCapacity = midiCapacity;
        h->paramCapacity = paramCapacity;
        h->audioInOffset = (std::uint32_t) audioInOffset;
        h->audioOutOffset = (std::uint32_t) audioOutOffset;
        h->midiInOffset = (std::uint32_t) midiInOffset;
        h->midiOutOffset = (std::uint32_t) midiOutOffset;
        h->paramInOffset = (std::uint32_t) paramInOffset;
        h->paramOutOffset = (std::uint32_t) paramOutOffset;
        h->status.store (statusNotReady);
    }

    // Worker: the header this build can talk to.
    bool headerMatches() const noexcept
    {
        return isValid() && control()->magic == magicValue && control()->version == versionValue;
    }

private:
    // A 4-aligned offset whose whole area lies inside the region, else the
    // constant: a corrupt header must not send either side outside the mapping.
    static std::size_t checkedOffset (std::uint32_t offset, std::size_t areaBytes, std::size_t fallback) noexcept
    {
        if (offset < headerBytes || (offset & 3u) != 0 || (std::size_t) offset + areaBytes > regionSize)
            return fallback;
        return offset;
    }

    bool mapDescriptor() noexcept
    {
        void* mapped = ::mmap (nullptr, regionSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED)
            return false;
        address = mapped;
        length = regionSize;
        return true;
    }

    void* address = nullptr;
    std::size_t length = 0;
    std::string name; // the base, without "/"
    int fd = -1;
    bool owner = false;
};

// ---------------------------------------------------------------------------
// Semaphore

class Semaphore
{
public:
    Semaphore() = default;
    ~Semaphore() { close(); }
    Semaphore (const Semaphore&) = delete;
    Semaphore& operator= (const Semaphore&) = delete;

    // Application: creates the semaphore exclusively with value 0; a name
    // that already exists is a failure, never replaced.
    bool create (const std::string& semaphoreName)
    {
        close();
        if (semaphoreName.size() < 2 || semaphoreName[0] != '/')
            return false;
        sem_t* opened = ::sem_open (semaphoreName.c_str(), O_CREAT | O_EXCL, 0600, 0u);
        if (opened == SEM_FAILED)
            return false;
        handle = opened;
        name = semaphoreName;
        owner = true;
        return true;
    }

    // Worker: opens an existing semaphore; never the owner.
    bool open (const std::string& semaphoreName)
    {
        close();
        if (semaphoreName.size() < 2 || semaphoreName[0] != '/')
            return false;
        sem_t* opened = ::sem_open (semaphoreName.c_str(), 0);
        if (opened == SEM_FAILED)
            return false;
        handle = opened;
        name = semaphoreName;
        return true;
    }

    // Also unbinds: the word lives in a region that may go next.
    void close() noexcept
    {
        if (handle != nullptr)
            ::sem_close (handle);
        handle = nullptr;
        handOff = nullptr;
        if (owner && ! name.empty())
            ::sem_unlink (name.c_str());
        owner = false;
        name.clear();
    }

    bool isValid() const noexcept { return handle != nullptr; }
    const std::string& getName() const noexcept { return name; }

    // Both sides bind each semaphore to its word in the header before the
    // first block (bindHandOff (region.control()->dataHandOff) and so on).
    // A bound semaphore counts posts in the word: the low 31 bits hold posts
    // not yet taken, the top bit says the waiter is asleep in the semaphore.
    // A post to a sleeping waiter clears the bit and wakes it through the
    // semaphore, any other post only adds to the word, so a waiter that
    // spins on the word (spinMicros, with a pause instruction) takes the
    // post without a system call on either side. Every post is taken exactly
    // once: a semaphore wake that finds the bit still set is the late wake
    // of a post already taken from the word, and is slept through. One
    // waiter per bound semaphore; both sides must bind.
    static constexpr std::uint32_t sleepingBit = 0x80000000u;
    static constexpr int defaultSpinMicros = 25;

    void bindHandOff (AtomicU32& word) noexcept { handOff = &word; }
    bool isBound() const noexcept { return handOff != nullptr; }

    // Waiter's counts of posts taken while spinning and after sleeping.
    std::uint64_t spinWakes() const noexcept { return takenSpinning; }
    std::uint64_t sleepWakes() const noexcept { return takenSleeping; }

    bool post() noexcept
    {
        if (handle == nullptr)
            return false;
        if (handOff == nullptr)
            return ::sem_post (handle) == 0;
        auto word = handOff->load();
        for (;;)
        {
            if ((word & sleepingBit) != 0)
            {
                if (handOff->compare_exchange_weak (word, word & ~sleepingBit))
                    return ::sem_post (handle) == 0;
            }
            else if ((word & ~sleepingBit) == ~sleepingBit) // full: a waiter that never takes
                return false;
            else if (handOff->compare_exchange_weak (word, word + 1))
                return true;
        }
    }

    bool tryWait() noexcept
    {
        if (handle == nullptr)
            return false;
        if (handOff != nullptr)
            return takeFromWord();
        for (;;)
        {
            if (::sem_trywait (handle) == 0)
                return true;
            if (errno != EINTR)
                return false;
        }
    }

    // Blocking wait (worker side), retried after interruptions; bound, it
    // spins on the word first.
    bool wait (int spinMicros = defaultSpinMicros) noexcept
    {
        if (handle == nullptr)
            return false;
        if (handOff != nullptr)
            return boundWait (nullptr, spinMicros);
        for (;;)
        {
            if (::sem_wait (handle) == 0)
                return true;
            if (errno != EINTR)
                return false;
        }
    }

    // Bound: spins on the word, then sleeps in the semaphore until the
    // deadline. Unbound: spins with yields (up to 4096 tries), then polls
    // every 100 us until the deadline, with one last try after it. Safe on
    // the audio thread.
    bool waitFor (double timeoutSeconds, int spinMicros = defaultSpinMicros) noexcept
    {
        return waitUntil (std::chrono::steady_clock::now() + toDuration (timeoutSeconds), spinMicros);
    }

    bool waitUntil (std::chrono::steady_clock::time_point deadline, int spinMicros = defaultSpinMicros) noexcept
    {
        if (handle == nullptr)
            return false;
        if (handOff != nullptr)
            return boundWait (&deadline, spinMicros);
        for (int i = 0; i < 4096; ++i)
        {
            if (tryWait())
                return true;
            std::this_thread::yield();
            if (std::chrono::steady_clock::now() >= deadline)
                return tryWait();
        }
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (tryWait())
                return true;
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
        return tryWait();
    }

    static std::chrono::steady_clock::duration toDuration (double seconds) noexcept
    {
        if (! (seconds > 0.0))
            return std::chrono::steady_clock::duration::zero();
        return std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> (seconds < 3600.0 ? seconds : 3600.0));
    }

    // With no waiter and no poster left (the worker gone): no post pending,
    // no late wake left in the semaphore.
    void resetHandOff() noexcept
    {
        if (handOff != nullptr)
            handOff->store (0);
        if (handle != nullptr)
            while (::sem_trywait (handle) == 0 || errno == EINTR)
            {
            }
    }

private:
    static void cpuPause() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
        asm volatile ("yield");
#endif
    }

    bool takeFromWord() noexcept
    {
        auto word = handOff->load();
        while ((word & ~sleepingBit) != 0)
            if (handOff->compare_exchange_weak (word, word - 1))
                return true;
        return false;
    }

    // Sleeps in the semaphore until a post or the deadline (none: for ever).
    // False on the deadline or an error.
    bool sleepInSemaphore (const std::chrono::steady_clock::time_point* deadline) noexcept
    {
        for (;;)
        {
            int result = 0;
            if (deadline == nullptr)
                result = ::sem_wait (handle);
            else
            {
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds> (deadline->time_since_epoch()).count();
                if (ns <= 0)
                    return false;
                const timespec until { (time_t) (ns / 1000000000), (long) (ns % 1000000000) };
                // steady_clock is CLOCK_MONOTONIC here.
                result = ::sem_clockwait (handle, CLOCK_MONOTONIC, &until);
            }
            if (result == 0)
                return true;
            if (errno != EINTR)
                return false;
        }
    }

    bool boundWait (const std::chrono::steady_clock::time_point* deadline, int spinMicros) noexcept
    {
        using Clock = std::chrono::steady_clock;
        auto spinEnd = Clock::now() + std::chrono::microseconds (std::clamp (spinMicros, 0, 100));
        if (deadline != nullptr && *deadline < spinEnd)
            spinEnd = *deadline;
        for (int i = 0;; ++i)
        {
            if (takeFromWord())
            {
                ++takenSpinning;
                return true;
            }
            if ((i & 15) == 15 && Clock::now() >= spinEnd)
                break;
            cpuPause();
        }

        // Announce the sleep; a post that lands first is taken instead.
        auto word = handOff->load();
        for (;;)
        {
            if ((word & sleepingBit) != 0)
                break; // left set by a waiter that died asleep (a lost worker)
            if (word != 0)
            {
                if (handOff->compare_exchange_weak (word, word - 1))
                {
                    ++takenSpinning;
                    return true;
                }
                continue;
            }
            if (handOff->compare_exchange_weak (word, sleepingBit))
                break;
        }
        for (;;)
        {
            const bool woken = sleepInSemaphore (deadline);
            word = handOff->load();
            if ((word & sleepingBit) == 0)
            {
                // A poster cleared the bit: that post is this wait's, even
                // when its wake has not come yet (it comes later, slept through).
                ++takenSleeping;
                return true;
            }
            if (woken)
                continue; // the late wake of a post taken from the word
            // The deadline or an error: take the bit back unless a post just did.
            if (handOff->compare_exchange_strong (word, word & ~sleepingBit))
                return false;
            ++takenSleeping;
            return true;
        }
    }

    sem_t* handle = nullptr;
    std::string name; // with the leading "/"
    bool owner = false;
    AtomicU32* handOff = nullptr;
    std::uint64_t takenSpinning = 0, takenSleeping = 0; // waiter only
};

// ---------------------------------------------------------------------------
// CPU of the block thread

// A real-time worker woken on another CPU runs only once the task there lets
// go of it, and a kernel that does not preempt kernel code (preempt=none or
// voluntary) lets a busy task keep it for milliseconds: under a parallel
// build, 1 to 2.7 ms after the post, past the block's deadline. The CPU the
// application posts from is about to be free, as its audio thread sleeps on
// the reply right after the post. So a real-time block thread binds itself
// to the CPU the application published, and while they share it the
// application's thread stays there until the reply (the scheduler would
// otherwise wake it elsewhere, since the worker that wakes it cannot move)
// and neither side spins (a spinner only keeps the other off the CPU).

// Application's audio thread, before each post: its CPU into the header.
// A vDSO call, no system call.
inline int publishHostCpu (SharedHeader& header) noexcept
{
    const int cpu = ::sched_getcpu();
    const int published = cpu >= 0 && cpu < CPU_SETSIZE ? cpu + 1 : 0;
    header.hostCpu.store (published, std::memory_order_relaxed);
    return published;
}

// Application's audio thread, from the post to the reply: when the worker's
// block thread is bound to the CPU of the post, the thread stays on that CPU
// (its own CPU set is given back afterwards); otherwise nothing changes.
class PostingCpuHold
{
public:
    PostingCpuHold (const SharedHeader& header, int publishedCpu) noexcept
    {
        if (publishedCpu == 0 || header.workerCpu.load (std::memory_order_relaxed) != publishedCpu)
            return;
        if (::pthread_getaffinity_np (::pthread_self(), sizeof (mask), &mask) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO (&one);
        CPU_SET (publishedCpu - 1, &one);
        held = ::pthread_setaffinity_np (::pthread_self(), sizeof (one), &one) == 0;
    }
    ~PostingCpuHold()
    {
        if (held)
            ::pthread_setaffinity_np (::pthread_self(), sizeof (mask), &mask);
    }
    PostingCpuHold (const PostingCpuHold&) = delete;
    PostingCpuHold& operator= (const PostingCpuHold&) = delete;

    // While held, the reply is not spun for.
    int spinMicros() const noexcept { return held ? 0 : Semaphore::defaultSpinMicros; }

private:
    cpu_set_t mask {};
    bool held = false;
};

// Worker's block thread, after each reply: bound to the application's CPU
// while it runs real-time below the application's audio thread (see
// PriorityFollower; a plug-in that hangs there never keeps that thread from
// running), back to the CPUs it started with otherwise. Only a change costs
// a system call. A CPU it may not run on (outside its CPU set) leaves it
// unbound, as before, until the application posts from another CPU.
class CpuFollower
{
public:
    // True while bound to the CPU of the last post: wait without spinning.
    bool follow (SharedHeader& header, bool realtimeBelowHost) noexcept
    {
        const int wanted = realtimeBelowHost ? header.hostCpu.load (std::memory_order_relaxed) : 0;
        if (wanted == boundCpu)
            return boundCpu != 0;
        if (wanted > 0 && wanted <= CPU_SETSIZE && wanted != refusedCpu)
        {
            if (! haveStartMask)
                haveStartMask = ::pthread_getaffinity_np (::pthread_self(), sizeof (startMask), &startMask) == 0;
            cpu_set_t one;
            CPU_ZERO (&one);
            CPU_SET (wanted - 1, &one);
            if (haveStartMask && CPU_ISSET (wanted - 1, &startMask)
                && ::pthread_setaffinity_np (::pthread_self(), sizeof (one), &one) == 0)
            {
                boundCpu = wanted;
                header.workerCpu.store (boundCpu, std::memory_order_relaxed);
                return true;
            }
            refusedCpu = wanted;
        }
        if (boundCpu != 0)
        {
            ::pthread_setaffinity_np (::pthread_self(), sizeof (startMask), &startMask);
            boundCpu = 0;
            header.workerCpu.store (0, std::memory_order_relaxed);
        }
        return false;
    }

private:
    cpu_set_t startMask {};
    bool haveStartMask = false;
    int boundCpu = 0, refusedCpu = 0; // 1 + CPU, 0 none
};

} // namespace pluginhostipc
