#include "Sf2Fixture.h"

#include "sampler/sf2/Sf2Parser.h"

#include <gtest/gtest.h>

using namespace sf2test;

namespace
{
// One instrument of `instZones` zones and one preset of `presetZones` zones
// all naming it; preset and instrument key ranges never meet, so no region
// comes out however long the parse takes.
Bank fanOutBank (int presetZones, int instZones, bool rangesMeet)
{
    Bank b;
    b.samples.push_back (sineSample ("s", 100, 4, 44100, 60));
    Instrument inst { "wide", {} };
    for (int i = 0; i < instZones; ++i)
        inst.zones.push_back ({ { range (43, 1, 1), gen (53, 0) } });
    b.instruments.push_back (inst);
    Preset p { "fan", 0, 0, {} };
    for (int i = 0; i < presetZones; ++i)
        p.zones.push_back ({ { range (43, rangesMeet ? 1 : 0, rangesMeet ? 1 : 0), gen (41, 0) } });
    b.presets.push_back (p);
    return b;
}
} // namespace

// Thousands of preset zones naming one large instrument once cost minutes:
// the instrument's zones were re-read per preset zone and only emitted
// regions were counted. The work itself is bounded now.
TEST (Sf2HostileBank, ZoneFanOutIsBoundedByWorkNotOutput)
{
    const auto bytes = build (fanOutBank (2000, 1500, false));
    ASSERT_LT (bytes.size(), 100000u);
    std::string error;
    EXPECT_EQ (sf2::parse (bytes.data(), bytes.size(), &error), nullptr);
    EXPECT_NE (error.find ("too many zones"), std::string::npos) << error;

    // Many preset zones over a small instrument are an ordinary bank.
    const auto fine = build (fanOutBank (4000, 2, true));
    const auto data = sf2::parse (fine.data(), fine.size(), &error);
    ASSERT_NE (data, nullptr) << error;
    ASSERT_EQ (data->presets.size(), 1u);
    EXPECT_EQ (data->presets[0].regions.size(), 8000u);
}

// A "smpl" size running past its list once loaded as a silent bank that
// reported success; it is damaged, and says so.
TEST (Sf2HostileBank, WrongSampleChunkSizeIsReportedAsDamaged)
{
    const auto bytes = build (standardBank());
    const std::size_t smpl = findTag (bytes, "smpl");
    ASSERT_NE (smpl, std::string::npos);
    for (const std::uint32_t wrong : { 0x7fffffffu, 0x10000000u })
    {
        auto broken = bytes;
        poke32 (broken, smpl + 4, wrong);
        std::string error;
        EXPECT_EQ (sf2::parse (broken.data(), broken.size(), &error), nullptr);
        EXPECT_NE (error.find ("damaged"), std::string::npos) << error;

        // Repaired sizes give the samples back, with sound.
        ASSERT_TRUE (sf2::repairChunkSizes (broken));
        const auto repaired = sf2::parse (broken.data(), broken.size(), &error);
        ASSERT_NE (repaired, nullptr) << error;
        float peak = 0.0f;
        for (std::size_t i = 0; i < repaired->poolFrames(); ++i)
            peak = std::max (peak, std::abs (repaired->sampleAt (i)));
        EXPECT_GT (peak, 0.5f);
    }
}

// A bank without sample data once went on to copy its samples from a null
// pointer; no region of it could sound. It is refused.
TEST (Sf2HostileBank, ABankWithoutSampleDataIsRefused)
{
    Bank empty = standardBank();
    empty.samples.clear();
    auto absent = build (standardBank());
    // The samples' type flags them compressed, the sample chunk renamed away.
    auto compressed = standardBank();
    compressed.samples.push_back (compressed.samples.front());
    compressed.samples.back().type = 0x11;
    auto noSmpl = build (compressed);
    std::memcpy (noSmpl.data() + findTag (noSmpl, "smpl"), "junk", 4);
    std::memcpy (absent.data() + findTag (absent, "smpl"), "junk", 4);
    for (const auto& bytes : { build (empty), absent, noSmpl })
    {
        std::string error;
        EXPECT_EQ (sf2::parse (bytes.data(), bytes.size(), &error), nullptr);
        EXPECT_NE (error.find ("no sample data"), std::string::npos) << error;
    }
}

// A region that raises its sample by key tracking, tuning and modulation far
// past anything audible (1200 cents a key from root 0 is 127 octaves at the
// top key) once stepped the voice to positions no integer holds; such regions
// are left out, and ordinary ones are not.
TEST (Sf2HostileBank, RegionsPitchedPastTwentyOctavesAreLeftOut)
{
    const struct
    {
        const char* what;
        std::vector<GenEntry> gens;
        bool kept;
    } cases[] = {
        { "plain", {}, true },
        { "1200 cents a key from root 0", { gen (56, 1200), gen (58, 0) }, false },
        { "1200 cents a key over five keys", { range (43, 58, 62), gen (56, 1200), gen (58, 60) }, true },
        { "fixed key far above the root", { gen (46, 127), gen (56, 1200), gen (58, 0) }, false },
        { "full modulation depth", { gen (5, 12000), gen (6, 12000), gen (7, 12000), gen (51, 120) }, false },
        { "a strong pitch sweep", { gen (7, 12000), gen (51, 24) }, true },
        { "falling 1200 cents a key", { gen (56, 1200), gen (58, 127) }, true },
    };
    for (const auto& c : cases)
    {
        Bank b;
        b.samples.push_back (sineSample ("s", 100, 40, 44100, 60));
        Zone z;
        z.gens = c.gens;
        z.gens.push_back (gen (53, 0));
        b.instruments.push_back ({ "i", { z } });
        b.presets.push_back ({ "p", 0, 0, { { { gen (41, 0) } } } });
        const auto bytes = build (b);
        std::string error;
        const auto data = sf2::parse (bytes.data(), bytes.size(), &error);
        ASSERT_NE (data, nullptr) << c.what << ": " << error;
        ASSERT_EQ (data->presets.size(), 1u) << c.what;
        EXPECT_EQ (data->presets[0].regions.size(), c.kept ? 1u : 0u) << c.what;
    }
}
