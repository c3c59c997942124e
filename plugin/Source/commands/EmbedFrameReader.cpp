/*
 * Copies the newest frame out of a shared-memory ring that another process keeps writing, and
 * saves it as a PNG for a debug command. The reply function checks that the ring is mapped, has
 * the reader pick and copy a slot, then writes the file and describes the result as JSON. Sequence
 * words are the link to the writer: an odd one marks a slot being written, and a change across the
 * copy marks the picture as torn.
 */
#include "commands/EmbedFrameReader.h"
#include "commands/CommandParams.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zibro::commands::embed
{
namespace
{
// The acquire load keeps the field and pixel reads that follow from moving ahead of the sequence
// word.
std::uint32_t acquireSequence (std::uint8_t* slot) noexcept
{
    return std::atomic_ref<std::uint32_t> (*reinterpret_cast<std::uint32_t*> (slot + videoshm::slotfield::seq))
        .load (std::memory_order_acquire);
}

// Copies the bytes into a local, which needs no alignment or matching type in the mapping. Checks
// then work on a value the writer can no longer change.
template <typename T>
T field (const std::uint8_t* slot, std::size_t offset) noexcept
{
    T value {};
    std::memcpy (&value, slot + offset, sizeof value);
    return value;
}
} // namespace

FrameRead readNewestFrame (const videoshm::Region& ring, std::uint32_t slotCount, std::uint32_t slotBytes,
                           const std::function<void()>& betweenReads)
{
    FrameRead read;
    const std::uint64_t stride = videoshm::slotStrideFor (slotBytes);
    // Slot addresses are computed from the caller's geometry, so the mapping must be at least that
    // large before any slot is touched.
    if (! ring.isMapped() || ring.getMappedBytes() < videoshm::regionBytesFor (slotCount, slotBytes))
        return read;
    auto slotAt = [&] (std::uint32_t i) { return ring.data() + videoshm::regionHeaderBytes + (std::uint64_t) i * stride; };

    for (std::uint32_t i = 0; i < slotCount; ++i)
    {
        auto* slot = slotAt (i);
        if ((acquireSequence (slot) & 1u) != 0)
            continue;
        const auto number = field<std::uint64_t> (slot, videoshm::slotfield::frameNumber);
        // The first complete slot is taken whatever its number. After that a strictly larger
        // number is needed.
        if (read.slot < 0 || number > read.frameNumber)
        {
            read.slot = (int) i;
            read.frameNumber = number;
        }
    }
    // Number 0 stands for a slot not yet written, so a fresh ring gives noFrame.
    if (read.slot < 0 || read.frameNumber == 0)
        return read;

    auto* slot = slotAt ((std::uint32_t) read.slot);
    const auto before = acquireSequence (slot);
    read.width = field<std::uint32_t> (slot, videoshm::slotfield::width);
    read.height = field<std::uint32_t> (slot, videoshm::slotfield::height);
    // With 12582912 byte slots, 1536 rows of 8192 bytes fit exactly and 1537 are refused. In 32
    // bits, 65536 rows of 65536 bytes would wrap to 0 and pass.
    const auto rowBytes = (std::uint64_t) field<std::uint32_t> (slot, videoshm::slotfield::strideBytes);
    // In 64 bits: the writer may put any words here.
    if (read.width < 1 || read.height < 1 || rowBytes < 4ull * read.width
        || (std::uint64_t) read.height * rowBytes > slotBytes)
    {
        read.outcome = FrameRead::Outcome::badDims;
        return read;
    }

    // Both fit in an int: width × 4 and height are at most slotBytes.
    read.image = juce::Image (juce::Image::ARGB, (int) read.width, (int) read.height, false);
    {
        const juce::Image::BitmapData out (read.image, juce::Image::BitmapData::writeOnly);
        const auto* pixels = slot + videoshm::slotHeaderBytes;
        // Copied row by row because the image may use a different line stride than the slot.
        for (std::uint32_t y = 0; y < read.height; ++y)
        {
            auto* line = out.getLinePointer ((int) y);
            std::memcpy (line, pixels + (std::uint64_t) y * rowBytes, (std::size_t) read.width * 4);
            for (std::uint32_t x = 0; x < read.width; ++x)
                line[(std::size_t) x * 4 + 3] = 0xff; // ARGB words: alpha is the last byte
        }
    }
    if (betweenReads)
        betweenReads();
    // Keeps the pixel reads above from sinking below the second sequence load, which an acquire
    // load alone does not prevent.
    std::atomic_thread_fence (std::memory_order_acquire);
    read.torn = acquireSequence (slot) != before;
    read.outcome = FrameRead::Outcome::copied;
    return read;
}

bool writePngNoFollow (const juce::Image& image, const juce::String& path)
{
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (image, png);
    const auto* data = static_cast<const char*> (png.getData());
    std::size_t left = png.getDataSize();
    bool ok = true;
    // write may take part of the data, so the loop continues from where it stopped. An interrupted
    // call is retried, and a result of 0 ends the loop so it cannot spin.
    while (left > 0)
    {
        const auto wrote = ::write (fd, data, left);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
        {
            ok = false;
            break;
        }
        data += wrote;
        left -= (std::size_t) wrote;
    }
    ::close (fd);
    return ok;
}
juce::String debugFrameReply (EmbedRing& ring, const juce::var& params, const std::function<void()>& betweenReads)
{
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    auto refuse = [&reply] (const char* reason) {
        reply->setProperty ("ok", false);
        reply->setProperty ("reason", reason);
        return juce::JSON::toString (juce::var (reply.get()), true);
    };
    if (! ring.embedFrameRegion.isMapped())
        return refuse ("no embed ring open (call graph_embed_hosted_editor first)");
    const auto read = readNewestFrame (ring.embedFrameRegion, ringSlotCount, ringSlotBytes, betweenReads);
    if (read.outcome == FrameRead::Outcome::noFrame)
        return refuse ("no frame written yet");
    if (read.outcome == FrameRead::Outcome::badDims)
        return refuse ("bad slot dims");

    const auto path = getString (params, "path", defaultFramePath);
    writePngNoFollow (read.image, path); // an unopenable path changes nothing in the reply
    // A torn frame is still saved and described, but with ok false and a reason, so the caller can
    // ask again.
    reply->setProperty ("ok", ! read.torn);
    reply->setProperty ("w", (juce::int64) read.width);
    reply->setProperty ("h", (juce::int64) read.height);
    reply->setProperty ("seq", (juce::int64) read.frameNumber);
    reply->setProperty ("path", path);
    if (read.torn)
        reply->setProperty ("reason", "torn read (retry)");
    return juce::JSON::toString (juce::var (reply.get()), true);
}
} // namespace zibro::commands::embed
