// The debug-frame reader over a ring whose slot headers the test writes by
// hand, as a plug-in host (or a hostile plug-in in it) could: the newest
// complete slot, odd slots skipped, headers that would read past their slot,
// a read torn by a write, and the PNG written without following a link.

#include "commands/EmbedFrameReader.h"

#include "support/MachineWideLock.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace embed = zibro::commands::embed;

namespace
{
// Writes frames byte by byte into the slots of a shared memory ring, then has the reader pick one
// and checks its JSON reply, the copied picture and the PNG. Each test gets a new ring from SetUp,
// fills slots through write, and reads either through reply, which goes as far as the file, or
// through readNewestFrame, which also tells the chosen slot. An even sequence number marks a
// complete slot and an odd one a slot being written; the frame number decides which is newest.
struct Header
{
    // The defaults describe a valid frame: an even seq, and a stride of 16 bytes for 4 pixels of 4
    // bytes.
    std::uint32_t seq = 2, width = 4, height = 3, strideBytes = 16;
    std::uint64_t frameNumber = 1;
};

class EmbedFrameReader : public ::testing::Test
{
protected:
    void TearDown() override { folder.deleteRecursively(); }
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time from sharing a region; the
        // folder name uses it too.
        ring.embedFrameRegionName = "zibro-embed-reader-test-" + juce::String (::getpid());
        ASSERT_TRUE (ring.embedFrameRegion.create (ring.embedFrameRegionName.toStdString(), embed::ringSlotCount,
                                                   embed::ringSlotBytes));
    }

    std::uint8_t* slot (int i) const
    {
        // The address comes from the constants, not from the mapped region header, so it stays
        // right after a test overwrites that header.
        return ring.embedFrameRegion.data() + videoshm::regionHeaderBytes
               + (std::size_t) i * videoshm::slotStrideFor (embed::ringSlotBytes);
    }

    // The header, and pixels (x, y) -> colour + x + 16 y with alpha 0, so the
    // reader's opaque alpha shows.
    void write (int i, const Header& h, std::uint32_t colour = 0x00102030)
    {
        auto* s = slot (i);
        std::memcpy (s + videoshm::slotfield::seq, &h.seq, 4);
        std::memcpy (s + videoshm::slotfield::width, &h.width, 4);
        std::memcpy (s + videoshm::slotfield::height, &h.height, 4);
        std::memcpy (s + videoshm::slotfield::strideBytes, &h.strideBytes, 4);
        std::memcpy (s + videoshm::slotfield::frameNumber, &h.frameNumber, 8);
        // Headers that do not fit are written, but their pixels are not, or the test itself would
        // write past the slot. The product is taken in 64 bits because 0x40000001 rows of 4 bytes
        // would wrap to 4 and pass.
        if ((std::uint64_t) h.height * h.strideBytes <= embed::ringSlotBytes)
            for (std::uint32_t y = 0; y < h.height; ++y)
                for (std::uint32_t x = 0; x < h.width && 4ull * x < h.strideBytes; ++x)
                {
                    const std::uint32_t argb = colour + x + 16 * y;
                    std::memcpy (s + videoshm::slotHeaderBytes + (std::size_t) y * h.strideBytes + 4 * x, &argb, 4);
                }
    }

    juce::var reply (const juce::String& path, const std::function<void()>& betweenReads = {})
    {
        juce::DynamicObject::Ptr params (new juce::DynamicObject());
        params->setProperty ("path", path);
        return juce::JSON::parse (embed::debugFrameReply (ring, juce::var (params.get()), betweenReads));
    }

    zibrotest::ScopedTempHome home;
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("zibro-embed-reader-" + juce::String (::getpid()));
    embed::EmbedRing ring;
};
} // namespace

TEST_F (EmbedFrameReader, NoRingAndAFreshRingHaveNoFrame)
{
    embed::EmbedRing closed;
    // Empty params are enough here, since a closed ring is refused with its own reason.
    auto r = juce::JSON::parse (embed::debugFrameReply (closed, {}));
    EXPECT_EQ (r["ok"], juce::var (false));
    EXPECT_EQ (r["reason"].toString(), "no embed ring open (call graph_embed_hosted_editor first)");

    r = reply (folder.getChildFile ("f.png").getFullPathName());
    EXPECT_EQ (juce::JSON::toString (r, true), R"({"ok": false, "reason": "no frame written yet"})");
    EXPECT_FALSE (folder.getChildFile ("f.png").exists());
}

TEST_F (EmbedFrameReader, FiveCapturesLeaveTheNewestInSlotTwoAndThePictureIsOpaque)
{
    // With three slots, frames 1 to 5 land in slots 1, 2, 0, 1, 2, so frame 5 replaces frame 2.
    // The slot's seq is 2n and stays even; the "seq" of 5 in the reply is the frame number, not
    // the slot's 10.
    for (std::uint64_t n = 1; n <= 5; ++n)
        write ((int) (n % embed::ringSlotCount), { (std::uint32_t) (2 * n), 4, 3, 16, n }, (std::uint32_t) n << 16);
    // The reader does not make missing folders, so without this there would be no picture to load.
    folder.createDirectory();
    const auto png = folder.getChildFile ("five.png");
    const auto r = reply (png.getFullPathName());
    EXPECT_EQ (juce::JSON::toString (r, true),
               R"({"ok": true, "w": 4, "h": 3, "seq": 5, "path": ")" + png.getFullPathName() + "\"}");

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getWidth(), 4);
    ASSERT_EQ (image.getHeight(), 3);
    // Frame 5 was written with colour 0x00050000, and the reader sets the alpha to ff. Pixel (3,
    // 2) is therefore 0xff050000 + 3 + 32 = 0xff050023.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ (image.getPixelAt (x, y).getARGB(), 0xff050000u + (std::uint32_t) (x + 16 * y)) << x << "," << y;

    // A row stride wider than the picture: only each row's pixels are read.
    write (0, { 20, 2, 2, 64, 9 }, 0x00aa0000);
    // Frame 9 is now the newest. Pixel (1, 1) lies 64 + 4 = 68 bytes into the pixels and holds
    // 0xaa0000 + 1 + 16; a reader that took rows as 8 bytes long would miss it.
    const auto wide = embed::readNewestFrame (ring.embedFrameRegion, embed::ringSlotCount, embed::ringSlotBytes);
    ASSERT_EQ (wide.outcome, embed::FrameRead::Outcome::copied);
    EXPECT_EQ (wide.slot, 0);
    EXPECT_EQ (wide.image.getPixelAt (1, 1).getARGB(), 0xffaa0011u);
}

TEST_F (EmbedFrameReader, SlotsBeingWrittenAreSkipped)
{
    write (0, { 4, 4, 3, 16, 7 });
    write (1, { 5, 4, 3, 16, 9 }); // odd: being written, although the newest
    write (2, { 2, 4, 3, 16, 7 });
    auto read = embed::readNewestFrame (ring.embedFrameRegion, embed::ringSlotCount, embed::ringSlotBytes);
    EXPECT_EQ (read.outcome, embed::FrameRead::Outcome::copied);
    EXPECT_EQ (read.slot, 0) << "the first of equal frame numbers";
    EXPECT_EQ (read.frameNumber, 7u);

    // Slot 1 is still odd from above, so no slot is complete and the reply is the same as for a
    // fresh ring.
    write (0, { 3, 4, 3, 16, 7 });
    write (2, { 1, 4, 3, 16, 7 });
    EXPECT_EQ (reply (folder.getChildFile ("odd.png").getFullPathName())["reason"].toString(), "no frame written yet");
}

TEST_F (EmbedFrameReader, HeadersThatDoNotFitTheirSlotAreBadDims)
{
    struct Case
    {
        const char* what;
        Header header;
    };
    // The first row needs 400 bytes a row and has 396. The fourth needs 31458 x 400 = 12583200
    // bytes, just over the 2048 x 1536 x 4 = 12582912 of the picture that fits below. In 32 bits
    // the last two products would wrap to 0 and 4 and look small enough.
    const Case cases[] = {
        { "stride below four bytes a pixel", { 2, 100, 10, 396, 1 } },
        { "no width", { 2, 0, 10, 16, 1 } },
        { "no height", { 2, 4, 0, 16, 1 } },
        { "more rows than the slot holds", { 2, 100, 31458, 400, 1 } },
        // Products that wrap in 32 bits: 4 x 2^30 and 2^30 + 1 rows of 4 bytes.
        { "width x 4 wraps", { 2, 0x40000000u, 1, 0, 1 } },
        { "height x stride wraps", { 2, 1, 0x40000001u, 4, 1 } },
    };
    // The folder exists, so a missing PNG shows that the header was refused and not that the file
    // could not be made.
    folder.createDirectory();
    for (const auto& c : cases)
    {
        write (0, c.header);
        const auto png = folder.getChildFile ("bad.png");
        const auto r = reply (png.getFullPathName());
        EXPECT_EQ (juce::JSON::toString (r, true), R"({"ok": false, "reason": "bad slot dims"})") << c.what;
        EXPECT_FALSE (png.exists()) << c.what;
    }
    // The largest picture that fits is read.
    write (0, { 2, 2048, 1536, 8192, 1 });
    EXPECT_EQ (reply (folder.getChildFile ("big.png").getFullPathName())["ok"], juce::var (true));
}

TEST_F (EmbedFrameReader, TheMappedHeaderCannotMoveTheSlots)
{
    // Slot 2 is used because its address depends on the stride; slot 0 would be found even with a
    // wrong one.
    write (2, { 2, 4, 3, 16, 3 });
    // A writer that rewrites the region header: the reader keeps the geometry it made.
    const std::uint32_t huge = 0xffffff00u;
    std::memcpy (ring.embedFrameRegion.data() + videoshm::regionfield::slotCount, &huge, 4);
    std::memcpy (ring.embedFrameRegion.data() + videoshm::regionfield::slotBytes, &huge, 4);
    std::memcpy (ring.embedFrameRegion.data() + videoshm::regionfield::slotStride, &huge, 4);
    const auto read = embed::readNewestFrame (ring.embedFrameRegion, embed::ringSlotCount, embed::ringSlotBytes);
    EXPECT_EQ (read.outcome, embed::FrameRead::Outcome::copied);
    EXPECT_EQ (read.slot, 2);
}

TEST_F (EmbedFrameReader, AReadTornByAWriteSaysSoAndStillWrites)
{
    write (1, { 2, 4, 3, 16, 1 });
    folder.createDirectory();
    const auto png = folder.getChildFile ("torn.png");
    // The hook runs between the reader's two looks at the sequence number. Going from 2 to 3 there
    // is what a writer starting on the slot would do.
    const auto r = reply (png.getFullPathName(), [this] {
        const std::uint32_t writing = 3;
        std::memcpy (slot (1) + videoshm::slotfield::seq, &writing, 4);
    });
    // The torn picture is reported with its size, frame number and path, as it is still written.
    // The x in the raw string's delimiter is needed because the text itself contains a bracket
    // followed by a quote.
    EXPECT_EQ (juce::JSON::toString (r, true), R"({"ok": false, "w": 4, "h": 3, "seq": 1, "path": ")"
                                                   + png.getFullPathName() + R"x(", "reason": "torn read (retry)"})x");
    EXPECT_TRUE (png.existsAsFile());
}

TEST_F (EmbedFrameReader, ThePngNeverFollowsALinkAndAMissingFolderIsNoError)
{
    write (0, { 2, 4, 3, 16, 1 });
    folder.createDirectory();
    const auto target = folder.getChildFile ("target.txt");
    ASSERT_TRUE (target.replaceWithText ("keep me"));
    const auto link = folder.getChildFile ("planted.png");
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    // The reply is ok although nothing was written through the link: ok speaks for the frame read,
    // not for the file.
    EXPECT_EQ (reply (link.getFullPathName())["ok"], juce::var (true));
    EXPECT_EQ (target.loadFileAsString(), "keep me");
    EXPECT_TRUE (link.isSymbolicLink());

    const auto missing = folder.getChildFile ("no/such/folder/f.png");
    const auto r = reply (missing.getFullPathName());
    EXPECT_EQ (r["ok"], juce::var (true));
    EXPECT_EQ (r["path"].toString(), missing.getFullPathName());
    EXPECT_FALSE (missing.exists());

    // The default path, when nobody else holds it: a link planted there is not followed either.
    const zibrotest::MachineWideLock turn { "embed-frame-png" };
    const juce::File defaultPath (embed::defaultFramePath);
    // exists() follows links and is false for one whose target is gone, so links are asked for
    // separately.
    if (defaultPath.exists() || defaultPath.isSymbolicLink())
    {
        struct stat info {};
        // lstat looks at the link itself, not at its target. Only an entry owned by this user is
        // deleted; otherwise the rest of the test is skipped.
        if (::lstat (embed::defaultFramePath, &info) != 0 || info.st_uid != ::getuid() || ! defaultPath.deleteFile())
            GTEST_SKIP() << embed::defaultFramePath << " belongs to someone else";
    }
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), embed::defaultFramePath), 0);
    const auto atDefault = juce::JSON::parse (embed::debugFrameReply (ring, {}));
    EXPECT_EQ (atDefault["path"].toString(), embed::defaultFramePath);
    EXPECT_EQ (target.loadFileAsString(), "keep me");
    EXPECT_TRUE (defaultPath.isSymbolicLink());
    ::unlink (embed::defaultFramePath);
}

TEST_F (EmbedFrameReader, ClosingTheRingUnlinksIt)
{
    // Linux shows shared memory objects as files in this folder. The path is built before close,
    // which clears the name.
    const juce::File object ("/dev/shm/" + ring.embedFrameRegionName);
    EXPECT_TRUE (object.existsAsFile());
    ring.close();
    EXPECT_FALSE (object.exists());
    EXPECT_TRUE (ring.embedFrameRegionName.isEmpty());
}
