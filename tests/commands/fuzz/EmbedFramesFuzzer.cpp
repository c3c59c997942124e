// The embedded editor's frame ring as the plug-in host (and a plug-in in it)
// may leave it: the input is the ring's bytes, slot headers and pixels, over
// a ring of three small slots. The reader places slots by the geometry it
// was made with, so whatever the headers say, a copied frame fits its slot
// and its picture is the size its header gave.

#include "commands/EmbedFrameReader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace
{
constexpr std::uint32_t slots = 3;
constexpr std::uint32_t slotBytes = 16384;

struct Ring
{
    Ring()
    {
        if (! region.create ("zibro-fuzz-embed-" + std::to_string (::getpid()), slots, slotBytes))
            std::abort();
    }
    videoshm::Region region;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Ring ring;
    const auto bytes = (std::size_t) videoshm::regionBytesFor (slots, slotBytes);
    // The region's own header stays as made; the slots take the input.
    auto* slotsStart = ring.region.data() + videoshm::regionHeaderBytes;
    const auto slotsSize = bytes - videoshm::regionHeaderBytes;
    std::memset (slotsStart, 0, slotsSize);
    std::memcpy (slotsStart, data, std::min (size, slotsSize));

    const auto read = zibro::commands::embed::readNewestFrame (ring.region, slots, slotBytes);
    if (read.outcome == zibro::commands::embed::FrameRead::Outcome::copied
        && (read.image.getWidth() != (int) read.width || read.image.getHeight() != (int) read.height
            || (std::uint64_t) read.width * read.height * 4 > slotBytes || read.slot < 0 || read.slot >= (int) slots))
        std::abort();
    return 0;
}
