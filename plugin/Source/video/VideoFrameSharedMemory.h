#pragma once

// The frame region: a POSIX shared-memory object of fixed slots through which
// pictures cross between processes (decoded video from the video helper,
// captured plug-in editors from the plug-in host). The application, the video
// helper and the plug-in host all compile this one header, so its offsets are
// the contract between them.
//
//   header, 64 bytes: magic, version, slotCount, slotBytes, slotStride
//   slot i at 64 + i * slotStride: a 64-byte slot header, then the pixels
//
// The application creates and unlinks every region; the other programs open
// existing ones by name and never unlink them.
//
// A slot is a sequence lock: its writer increments seq before and after the
// write (odd while inside), a reader copies between two loads of seq and keeps
// the copy only when both are equal and even. One writer per slot at a time;
// readers never wait.
//
// Threads: a Region object is used by one thread at a time. Both sides trust
// nothing in the mapped header beyond its magic and version: a slot that the
// header places outside the mapping is never touched.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace videoshm
{
static constexpr std::uint32_t frameMagic = 0x41565348u;
static constexpr std::uint32_t frameVersion = 1;
static constexpr std::size_t regionHeaderBytes = 64;
static constexpr std::size_t slotHeaderBytes = 64;

// Byte offsets in the region header.
namespace regionfield
{
static constexpr std::size_t magic = 0, version = 4, slotCount = 8, slotBytes = 12, slotStride = 16;
}

// Byte offsets in a slot header. frameNumber is not 8-byte aligned.
namespace slotfield
{
static constexpr std::size_t seq = 0, width = 4, height = 8, strideBytes = 12, ptsSec = 16, mediaId = 24,
                             frameNumber = 28, pixelOrder = 36;
}

// Pixel orders a slot may declare; readers know the order of the region they
// read and need not consult it.
static constexpr std::uint32_t pixelOrderRgba = 0;
static constexpr std::uint32_t pixelOrderBgra = 1;

// slotBytes rounded up to a multiple of 64, plus the slot header.
constexpr std::uint64_t slotStrideFor (std::uint32_t slotBytes) noexcept
{
    return ((std::uint64_t) slotBytes + 63u) / 64u * 64u + slotHeaderBytes;
}

constexpr std::uint64_t regionBytesFor (std::uint32_t slotCount, std::uint32_t slotBytes) noexcept
{
    return regionHeaderBytes + (std::uint64_t) slotCount * slotStrideFor (slotBytes);
}

static_assert (slotStrideFor (8294400) == 8294464);
static_assert (regionBytesFor (8, 8294400) == 66355776);
static_assert (slotStrideFor (100) == 192);

// The header fields of one slot.
struct SlotFrame
{
    std::uint32_t width = 0, height = 0, strideBytes = 0;
    double ptsSec = 0.0;
    std::uint32_t mediaId = 0;
    std::uint64_t frameNumber = 0;
    std::uint32_t pixelOrder = pixelOrderRgba;
};

class Region
{
public:
    Region() = default;
    ~Region() { close(); }
    Region (const Region&) = delete;
    Region& operator= (const Region&) = delete;

    // Application: formats a new region of slotCount slots of slotBytes each.
    // A leftover object of the same name (from a run that crashed) is
    // unlinked first; the new one is created exclusively with mode 0600.
    bool create (const std::string& regionName, std::uint32_t slotCount, std::uint32_t slotBytes)
    {
        close();
        name = regionName;
        if (regionName.empty())
            return false;
        const std::uint64_t stride = slotStrideFor (slotBytes);
        const std::uint64_t bytes = regionBytesFor (slotCount, slotBytes);
        if (stride > UINT32_MAX || bytes > (std::uint64_t) PTRDIFF_MAX)
            return false;
        const std::string objectName = "/" + regionName;
        ::shm_unlink (objectName.c_str());
        fd = ::shm_open (objectName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        owner = true;
        // A fresh object is zero-filled by ftruncate: no pass over the pages.
        if (::ftruncate (fd, (off_t) bytes) != 0 || ! mapWhole ((std::size_t) bytes))
        {
            close();
            return false;
        }
        store32 (regionfield::magic, frameMagic);
        store32 (regionfield::version, frameVersion);
        store32 (regionfield::slotCount, slotCount);
        store32 (regionfield::slotBytes, slotBytes);
        store32 (regionfield::slotStride, (std::uint32_t) stride);
        return true;
    }

    // Reader side: maps an existing region whole, at the size the object has,
    // and keeps it only when its magic and version are this layout's.
    bool open (const std::string& regionName)
    {
        close();
        name = regionName;
        if (regionName.empty())
            return false;
        fd = ::shm_open (("/" + regionName).c_str(), O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        struct stat info {};
        if (::fstat (fd, &info) != 0 || info.st_size < (off_t) regionHeaderBytes
            || ! mapWhole ((std::size_t) info.st_size) || load32 (regionfield::magic) != frameMagic
            || load32 (regionfield::version) != frameVersion)
        {
            close();
            return false;
        }
        return true;
    }

    // Unmaps and closes; the creator also unlinks. The name is kept.
    void close() noexcept
    {
        if (base != nullptr)
            ::munmap (base, mappedBytes);
        base = nullptr;
        mappedBytes = 0;
        if (fd >= 0)
            ::close (fd);
        fd = -1;
        if (owner && ! name.empty())
            ::shm_unlink (("/" + name).c_str());
        owner = false;
    }

    bool isMapped() const noexcept { return base != nullptr; }
    bool isOwner() const noexcept { return owner; }
    const std::string& getName() const noexcept { return name; }
    std::size_t getMappedBytes() const noexcept { return mappedBytes; }
    std::uint8_t* data() const noexcept { return base; }

    std::uint32_t slotCount() const noexcept { return isMapped() ? load32 (regionfield::slotCount) : 0; }
    std::uint32_t slotBytes() const noexcept { return isMapped() ? load32 (regionfield::slotBytes) : 0; }
    std::uint32_t slotStride() const noexcept { return isMapped() ? load32 (regionfield::slotStride) : 0; }

    // The slot's first byte, or null when the header places it (with room for
    // slotBytes of pixels) outside the mapping, or misaligns its sequence word.
    std::uint8_t* slotAt (std::uint32_t index) const noexcept
    {
        if (! isMapped() || index >= slotCount())
            return nullptr;
        const std::uint64_t start = regionHeaderBytes + (std::uint64_t) index * slotStride();
        const std::uint64_t end = start + slotHeaderBytes + slotBytes();
        if (end > mappedBytes || start % alignof (std::uint32_t) != 0)
            return nullptr;
        return base + start;
    }

    std::uint32_t sequence (std::uint32_t index) const noexcept
    {
        auto* slot = slotAt (index);
        return slot != nullptr ? seqOf (slot).load (std::memory_order_acquire) : 0;
    }

    // Writes one frame into a slot under its sequence lock: the header fields
    // of frame, then fill (uint8_t* pixels) writes height x strideBytes bytes.
    // Nothing is written (false) when the slot does not exist or the pixels
    // would not fit slotBytes or the slot's stride.
    template <typename Fill>
    bool writeSlot (std::uint32_t index, const SlotFrame& frame, Fill&& fill) noexcept
    {
        auto* slot = slotAt (index);
        const std::uint64_t bytes = (std::uint64_t) frame.height * frame.strideBytes;
        if (slot == nullptr || bytes > slotBytes() || bytes + slotHeaderBytes > slotStride())
            return false;
        auto seq = seqOf (slot);
        seq.fetch_add (1, std::memory_order_acq_rel);
        std::atomic_thread_fence (std::memory_order_release);
        put (slot + slotfield::width, frame.width);
        put (slot + slotfield::height, frame.height);
        put (slot + slotfield::strideBytes, frame.strideBytes);
        put (slot + slotfield::ptsSec, frame.ptsSec);
        put (slot + slotfield::mediaId, frame.mediaId);
        // Not 8-byte aligned, so never an atomic: seq guards it.
        put (slot + slotfield::frameNumber, frame.frameNumber);
        put (slot + slotfield::pixelOrder, frame.pixelOrder);
        fill (slot + slotHeaderBytes);
        seq.fetch_add (1, std::memory_order_release);
        return true;
    }

    // Copies a slot's header fields (and, when pixels is given, its
    // height x strideBytes pixel bytes) between two loads of seq. False when
    // the slot is being written, changed during the copy, or claims more
    // pixels than slotBytes.
    bool readSlot (std::uint32_t index, SlotFrame& frame, std::vector<std::uint8_t>* pixels = nullptr) const
    {
        auto* slot = slotAt (index);
        if (slot == nullptr)
            return false;
        auto seq = seqOf (slot);
        const auto before = seq.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            return false;
        SlotFrame copy;
        get (slot + slotfield::width, copy.width);
        get (slot + slotfield::height, copy.height);
        get (slot + slotfield::strideBytes, copy.strideBytes);
        get (slot + slotfield::ptsSec, copy.ptsSec);
        get (slot + slotfield::mediaId, copy.mediaId);
        get (slot + slotfield::frameNumber, copy.frameNumber);
        get (slot + slotfield::pixelOrder, copy.pixelOrder);
        const std::uint64_t bytes = (std::uint64_t) copy.height * copy.strideBytes;
        if (bytes > slotBytes())
            return false;
        if (pixels != nullptr)
            pixels->assign (slot + slotHeaderBytes, slot + slotHeaderBytes + bytes);
        std::atomic_thread_fence (std::memory_order_acquire);
        if (seq.load (std::memory_order_relaxed) != before)
            return false;
        frame = copy;
        return true;
    }

private:
    bool mapWhole (std::size_t bytes) noexcept
    {
        void* address = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (address == MAP_FAILED)
            return false;
        base = static_cast<std::uint8_t*> (address);
        mappedBytes = bytes;
        return true;
    }

    static std::atomic_ref<std::uint32_t> seqOf (std::uint8_t* slot) noexcept
    {
        return std::atomic_ref<std::uint32_t> (*reinterpret_cast<std::uint32_t*> (slot + slotfield::seq));
    }

    template <typename T>
    static void put (std::uint8_t* at, T value) noexcept
    {
        std::memcpy (at, &value, sizeof value);
    }

    template <typename T>
    static void get (const std::uint8_t* at, T& value) noexcept
    {
        std::memcpy (&value, at, sizeof value);
    }

    std::uint32_t load32 (std::size_t offset) const noexcept
    {
        std::uint32_t value = 0;
        get (base + offset, value);
        return value;
    }

    void store32 (std::size_t offset, std::uint32_t value) noexcept { put (base + offset, value); }

    std::string name;
    std::uint8_t* base = nullptr;
    std::size_t mappedBytes = 0;
    int fd = -1;
    bool owner = false;
};
} // namespace videoshm
