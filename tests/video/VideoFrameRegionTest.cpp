// The frame region as both sides see it: geometry of a new region, the
// reader's checks, who unlinks, and the slot sequence lock.
#include "video/VideoFrameSharedMemory.h"

#include <gtest/gtest.h>

#include <atomic>

#include <unistd.h>

namespace
{
// The process id keeps parallel test runs apart and the counter keeps calls within one run apart.
// The name has no leading slash: Region takes it bare, and the direct shm_open calls in these
// tests add the slash themselves.
std::string uniqueName (const char* what)
{
    static std::atomic<int> counter { 0 };
    return std::string ("zibro-frame-test-") + what + "-" + std::to_string (::getpid()) + "-" + std::to_string (counter++);
}

// Reads four bytes in host order through memcpy, which needs no alignment. The offset is not
// checked, so offset + 4 must lie within the mapping.
std::uint32_t word (const videoshm::Region& region, std::size_t offset)
{
    std::uint32_t value = 0;
    std::memcpy (&value, region.data() + offset, 4);
    return value;
}

// Opens without O_CREAT, so asking for an object never brings it into being.
bool objectExists (const std::string& name)
{
    const int fd = ::shm_open (("/" + name).c_str(), O_RDONLY, 0);
    if (fd >= 0)
        ::close (fd);
    return fd >= 0;
}
} // namespace

TEST (VideoFrameRegion, NewRegionsCarryTheHeaderAndTheirGeometry)
{
    struct Case
    {
        std::uint32_t slots, slotBytes, stride;
        std::size_t size;
    };
    // The stride is 64 bytes of slot header plus the pixels, rounded up to a multiple of 64, and
    // the size is 64 + slots * stride. For 100 bytes: 164 rounds up to 192, and three slots give
    // 64 + 576 = 640. A slot of 0 bytes still takes its 64.
    const Case cases[] = {
        { 8, 8294400, 8294464, 66355776 },
        { 3, 100, 192, 64 + 3 * 192 },
        { 1, 64, 128, 192 },
        { 2, 0, 64, 192 },
    };
    for (const auto& c : cases)
    {
        videoshm::Region region;
        ASSERT_TRUE (region.create (uniqueName ("geometry"), c.slots, c.slotBytes)) << c.slotBytes;
        EXPECT_TRUE (region.isOwner());
        EXPECT_EQ (region.getMappedBytes(), c.size) << c.slotBytes;
        EXPECT_EQ (word (region, 0), 0x41565348u);
        EXPECT_EQ (word (region, 4), 1u);
        EXPECT_EQ (word (region, 8), c.slots);
        EXPECT_EQ (word (region, 12), c.slotBytes);
        EXPECT_EQ (word (region, 16), c.stride);
        // Everything past the five header words must be zero, so each slot starts at sequence 0.
        // ASSERT stops at the first bad word; the first case alone has over sixteen million of
        // them.
        for (std::size_t i = 20; i < c.size; i += 4)
            ASSERT_EQ (word (region, i), 0u) << "byte " << i;
    }
}

TEST (VideoFrameRegion, CreatorUnlinksReadersOnlyCloseAndStaleNamesAreReplaced)
{
    const auto name = uniqueName ("owner");
    {
        // A leftover object of the same name, as a crashed run leaves it.
        const int fd = ::shm_open (("/" + name).c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::ftruncate (fd, 4096), 0);
        ::close (fd);
    }
    videoshm::Region creator;
    ASSERT_TRUE (creator.create (name, 2, 256));
    // 64 + 640 = 704 bytes, not the 4096 of the leftover, so the old object was replaced and not
    // reused.
    EXPECT_EQ (creator.getMappedBytes(), 64u + 2u * 320u);

    videoshm::Region reader;
    ASSERT_TRUE (reader.open (name));
    EXPECT_FALSE (reader.isOwner());
    EXPECT_EQ (reader.getMappedBytes(), creator.getMappedBytes());
    EXPECT_EQ (reader.slotCount(), 2u);
    EXPECT_EQ (reader.slotBytes(), 256u);
    EXPECT_EQ (reader.slotStride(), 320u);
    reader.close();
    EXPECT_FALSE (reader.isMapped());
    // The name outlives close(), though the mapping does not.
    EXPECT_EQ (reader.getName(), name);
    EXPECT_TRUE (objectExists (name));
    creator.close();
    EXPECT_FALSE (objectExists (name));
    EXPECT_FALSE (reader.open (name));
}

TEST (VideoFrameRegion, ReadersRefuseForeignObjects)
{
    struct Case
    {
        const char* what;
        std::uint32_t magic, version;
        off_t size;
    };
    // The first three rows each break one check and keep the rest right: 32 bytes with a good
    // magic and version still fall short of the 64 byte header.
    const Case cases[] = {
        { "wrong magic", 0x41565349u, 1, 4096 },
        { "version 2", 0x41565348u, 2, 4096 },
        { "shorter than a header", 0x41565348u, 1, 32 },
        { "empty", 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto name = uniqueName ("foreign");
        const int fd = ::shm_open (("/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::ftruncate (fd, c.size), 0);
        // A write into the empty object would extend it, and it would no longer be the case under
        // test.
        if (c.size >= 8)
        {
            const std::uint32_t head[2] = { c.magic, c.version };
            ASSERT_EQ (::pwrite (fd, head, sizeof head, 0), (ssize_t) sizeof head);
        }
        ::close (fd);
        videoshm::Region reader;
        // EXPECT, so that a failure still reaches the unlink below and leaves no object behind.
        EXPECT_FALSE (reader.open (name)) << c.what;
        EXPECT_FALSE (reader.isMapped()) << c.what;
        ::shm_unlink (("/" + name).c_str());
    }
    videoshm::Region reader;
    EXPECT_FALSE (reader.open (uniqueName ("missing")));
    EXPECT_FALSE (reader.open (""));
}

TEST (VideoFrameRegion, SlotsAreWrittenUnderTheirSequenceAndReadOnlyWhenStable)
{
    videoshm::Region region;
    ASSERT_TRUE (region.create (uniqueName ("slots"), 2, 64));
    videoshm::SlotFrame frame;
    frame.width = 4;
    frame.height = 4;
    frame.strideBytes = 16;
    frame.ptsSec = 1.5;
    frame.mediaId = 7;
    // Eight different bytes, so a number that is cut short or stored at the wrong offset cannot
    // compare equal.
    frame.frameNumber = 0x0102030405060708ull;
    frame.pixelOrder = videoshm::pixelOrderBgra;
    std::uint32_t seenInside = 0;
    // The sequence is odd while the callback runs and even again after it: 0, then 1 inside, then
    // 2.
    ASSERT_TRUE (region.writeSlot (1, frame, [&] (std::uint8_t* pixels) {
        seenInside = region.sequence (1);
        for (int i = 0; i < 64; ++i)
            pixels[i] = (std::uint8_t) i;
    }));
    EXPECT_EQ (seenInside, 1u);
    EXPECT_EQ (region.sequence (1), 2u);
    EXPECT_EQ (region.sequence (0), 0u);

    // The fields sit where every reader looks for them.
    const auto* slot = region.slotAt (1);
    // Slot 1 begins after the 64 byte region header and one stride of 64 + 64 = 128 bytes.
    ASSERT_EQ (slot, region.data() + 64 + 128);
    std::uint64_t number = 0;
    // Offset 28 is not a multiple of 8, so the number is copied out and not read through a 64-bit
    // pointer.
    std::memcpy (&number, slot + 28, 8);
    EXPECT_EQ (number, frame.frameNumber);
    double pts = 0;
    std::memcpy (&pts, slot + 16, 8);
    EXPECT_EQ (pts, 1.5);
    EXPECT_EQ (word (region, 64 + 128 + 24), 7u);
    EXPECT_EQ (word (region, 64 + 128 + 36), 1u);
    EXPECT_EQ (slot[64 + 63], 63);

    videoshm::SlotFrame copy;
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE (region.readSlot (1, copy, &pixels));
    EXPECT_EQ (copy.width, 4u);
    EXPECT_EQ (copy.frameNumber, frame.frameNumber);
    ASSERT_EQ (pixels.size(), 64u);
    EXPECT_EQ (pixels[10], 10);

    // A reader that meets a writer inside the slot, or a slot that changes
    // during its copy, keeps nothing.
    bool readInside = true;
    // The read runs inside the writer's callback, when the sequence is odd, and has to give up.
    region.writeSlot (1, frame, [&] (std::uint8_t*) { readInside = region.readSlot (1, copy); });
    EXPECT_FALSE (readInside);
    // The sequence is the first word of the slot. Two writes have brought it to 4; setting 3
    // imitates a writer still at work, and 4 makes the slot readable again.
    auto* seq = reinterpret_cast<std::uint32_t*> (region.slotAt (1));
    *seq = 3;
    EXPECT_FALSE (region.readSlot (1, copy));
    *seq = 4;
    EXPECT_TRUE (region.readSlot (1, copy));

    // Frames that do not fit, and slots that do not exist, are not written.
    frame.height = 5;
    // Five rows of 16 bytes make 80, more than the 64 the slot holds. The refusal comes before the
    // sequence is touched, as the last check shows.
    EXPECT_FALSE (region.writeSlot (0, frame, [] (std::uint8_t*) {}));
    frame.height = 4;
    EXPECT_FALSE (region.writeSlot (2, frame, [] (std::uint8_t*) {}));
    EXPECT_EQ (region.sequence (0), 0u);
}

TEST (VideoFrameRegion, AHeaderThatPlacesSlotsOutsideTheMappingIsNeverFollowed)
{
    const auto name = uniqueName ("lying");
    videoshm::Region creator;
    ASSERT_TRUE (creator.create (name, 2, 64));
    // Claim more and larger slots than the object holds.
    const std::uint32_t lies[3] = { 1000, 1u << 30, 128 };
    // Overwrites slot count, slot bytes and stride at offsets 8 to 19 in the shared object, so the
    // reader meets them when it opens.
    std::memcpy (creator.data() + 8, lies, sizeof lies);
    videoshm::Region reader;
    // Opening succeeds, since magic and version are right; the bounds are enforced for each slot.
    // Slot 0 would start inside the 320 mapped bytes, but its claimed 1 GiB runs far past them.
    ASSERT_TRUE (reader.open (name));
    EXPECT_EQ (reader.slotAt (0), nullptr);
    videoshm::SlotFrame frame;
    frame.width = frame.height = 1;
    frame.strideBytes = 4;
    EXPECT_FALSE (reader.writeSlot (0, frame, [] (std::uint8_t*) { FAIL() << "wrote outside the mapping"; }));
    videoshm::SlotFrame copy;
    // 999 is below the claimed count of 1000, so a check against the header alone would let it
    // through.
    EXPECT_FALSE (reader.readSlot (999, copy));
}
