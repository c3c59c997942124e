// The parameter changes of a block result as a worker (or anything else that
// can write the region) leaves them. Input: the change count (four bytes),
// the caller's room and how much of it is used (two bytes each), then the
// change records as the worker lays them in the region. The client writes
// only inside the caller's room, and only changes with an index it can keep
// and a value in 0..1.

#include "hosting/PluginSandboxClient.h"
#include "../../support/FuzzTake.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unistd.h>
#include <vector>

namespace
{
using namespace pluginhostipc;

struct Rig
{
    Rig()
    {
        std::random_device random;
        if (! region.create (makeBaseName (::getpid(), 79, ((std::uint64_t) random() << 32) | random())))
            std::abort();
    }
    ~Rig() { region.close(); }

    Region region;
};

constexpr std::size_t guard = 16;
constexpr std::int32_t untouched = -77;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using zibrotest::takeFuzzBytes;
    static Rig rig;
    auto& region = rig.region;
    region.writeLayout();
    auto* h = region.control();
    std::memset (region.outParams(), 0, paramBytes);

    h->paramOutCount = takeFuzzBytes (data, size, 4);
    const std::uint32_t capacity = takeFuzzBytes (data, size, 2) % (paramCapacity + 1);
    const std::uint32_t total = takeFuzzBytes (data, size, 2);
    std::memcpy (region.outParams(), data, std::min (size, paramBytes));

    std::vector<ParamEvent> out (guard + capacity + guard, ParamEvent { untouched, 0.0f });
    const auto taken = sandboxread::takeChunkParams (region, out.data() + guard, capacity, total);
    if (taken > 0 && (total >= capacity || taken > capacity - total))
        std::abort();
    const std::size_t first = guard + std::min (total, capacity);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const auto& e = out[i];
        if (i >= first && i < first + taken)
        {
            if (e.index < 0 || (std::uint32_t) e.index >= paramCapacity || ! (e.value >= 0.0f && e.value <= 1.0f))
                std::abort();
        }
        else if (e.index != untouched)
            std::abort();
    }
    return 0;
}
