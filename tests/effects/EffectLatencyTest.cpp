// Every registered built-in effect reports the delay it adds: an impulse's
// response (less the response to silence, so offsets and noise cancel) has
// its onset, the first sample reaching half its largest magnitude, exactly
// at the reported latency. Effects whose delay is their sound (echoes,
// reverb tails, the manual trim) report 0.

#include "effects/library/AirwinRegistry.h"
#include "effects/zibroutils/LimiterClipper.h"
#include "effects/zibroutils/SweptFilters.h"
#include "effects/zibroutils/ZibroUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{
using zibroutils::FennoClipper;
using zibroutils::FennoLimiter;
using zibroutils::FennoWobble;

constexpr int length = 8192;
constexpr float impulse = 0.25f; // under every effect's default threshold and ceiling

void buildRegistry()
{
    if (AirwinRegistry::fxByCategory.empty())
        AirwinRegistry::completeRegistry();
    if (zibroutils::registerUtilityEffects() > 0)
        AirwinRegistry::filterAndRebuildRegistry ({});
}

struct Setting
{
    int index;
    float value;
};

struct Case
{
    std::string label;
    std::vector<Setting> settings;
    bool delayIsTheSound = false; // reports 0 whatever the onset
};

// Settings beyond the defaults for effects whose delay depends on them. The
// limiter's half mix shows whether its dry share waits for the wet one.
const std::map<std::string, std::vector<Case>>& extraCases()
{
    static const std::map<std::string, std::vector<Case>> cases = {
        { "FennoLimiter",
          {
              { "no look-ahead", { { FennoLimiter::lookahead, 0.0f } } },
              { "10 ms", { { FennoLimiter::lookahead, 1.0f } } },
              { "0.1 ms: the true-peak span", { { FennoLimiter::lookahead, 0.01f } } },
              { "half mix", { { FennoLimiter::mix, 0.5f } } },
              { "2x", { { FennoLimiter::oversamp, 0.5f } } },
              { "4x", { { FennoLimiter::oversamp, 1.0f } } },
              { "4x, 10 ms, half mix",
                { { FennoLimiter::oversamp, 1.0f }, { FennoLimiter::lookahead, 1.0f }, { FennoLimiter::mix, 0.5f } } },
              { "2x, 3.7 ms", { { FennoLimiter::oversamp, 0.5f }, { FennoLimiter::lookahead, 0.37f } } },
              { "4x, no look-ahead", { { FennoLimiter::oversamp, 1.0f }, { FennoLimiter::lookahead, 0.0f } } },
          } },
        { "FennoClipper",
          {
              { "2x", { { FennoClipper::oversamp, 0.5f } } },
              { "4x", { { FennoClipper::oversamp, 1.0f } } },
              { "4x, half mix", { { FennoClipper::oversamp, 1.0f }, { FennoClipper::mix, 0.5f } } },
          } },
        // A trim is an alignment the user sets by hand: it is the effect, not latency.
        { "LatencyTrim", { { "1000 samples", { { 0, 1000.0f / 4095.0f } }, true } } },
    };
    return cases;
}

// Effects whose defaults smear an impulse over their own period (a resonant
// low-pass tuned low rises for a quarter of it): phase, not delay. Their
// defaults are measured as a still high-pass tuned low, which an impulse
// passes whole.
const std::map<std::string, Case>& openDefaults()
{
    static const std::map<std::string, Case> cases = {
        { "FennoWobble", { "defaults, low high-pass",
                            { { FennoWobble::type, 1.0f }, { FennoWobble::cutoff, 0.0f }, { FennoWobble::depth, 0.0f } } } },
    };
    return cases;
}

// The effect's output for an input of one impulse at sample 0 (or silence),
// in blocks of uneven size so block edges fall everywhere.
std::vector<float> respond (const std::string& name, const Case& c, double rate, bool withImpulse, int& reported)
{
    auto fx = AirwinRegistry::create (name);
    fx->setSampleRate (rate);
    for (const auto& s : c.settings)
        fx->setParameter (s.index, s.value);
    reported = fx->getLatencySamples();
    std::vector<float> l ((size_t) length, 0.0f), r ((size_t) length, 0.0f);
    if (withImpulse)
        l[0] = r[0] = impulse;
    for (int start = 0, block = 0; start < length; ++block)
    {
        const int n = std::min (block % 2 == 0 ? 512 : 300, length - start);
        float* ch[4] = { l.data() + start, r.data() + start, l.data() + start, r.data() + start };
        fx->processReplacing (ch, ch, n);
        start += n;
    }
    std::vector<float> out ((size_t) length);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = std::max (std::abs (l[i]), std::abs (r[i]));
    return out;
}

// Where the response first reaches half its peak; -1 when it has none.
int onset (const std::vector<float>& withImpulse, const std::vector<float>& silent)
{
    std::vector<float> h (withImpulse.size());
    for (size_t i = 0; i < h.size(); ++i)
        h[i] = std::abs (withImpulse[i] - silent[i]);
    const float peak = *std::max_element (h.begin(), h.end());
    if (peak < 1.0e-3f * impulse)
        return -1;
    for (size_t i = 0; i < h.size(); ++i)
        if (h[i] >= 0.5f * peak)
            return (int) i;
    return -1;
}

class EveryEffectLatency : public ::testing::TestWithParam<std::string>
{
};

TEST_P (EveryEffectLatency, ReportedLatencyIsTheImpulseOnset)
{
    const auto& name = GetParam();
    const auto open = openDefaults().find (name);
    std::vector<Case> cases { open != openDefaults().end() ? open->second : Case { "defaults", {} } };
    if (const auto found = extraCases().find (name); found != extraCases().end())
        cases.insert (cases.end(), found->second.begin(), found->second.end());
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            int reported = -1, silentReported = -1;
            const auto silent = respond (name, c, rate, false, silentReported);
            const auto heard = respond (name, c, rate, true, reported);
            const int measured = onset (heard, silent);
            ASSERT_GE (measured, 0) << c.label << " at " << rate << ": the impulse left no trace";
            EXPECT_EQ (reported, c.delayIsTheSound ? 0 : measured) << c.label << " at " << rate << ", onset " << measured;
        }
}

std::vector<std::string> registeredNames()
{
    buildRegistry();
    std::vector<std::string> names;
    for (const auto& r : AirwinRegistry::registry)
        names.push_back (r.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P (Registry, EveryEffectLatency, ::testing::ValuesIn (registeredNames()),
                          [] (const auto& info) { return info.param; });

TEST (EffectLatency, ExtraCasesNameRegisteredEffects)
{
    buildRegistry();
    for (const auto& [name, cases] : extraCases())
        EXPECT_NE (AirwinRegistry::create (name), nullptr) << name;
    for (const auto& [name, c] : openDefaults())
        EXPECT_NE (AirwinRegistry::create (name), nullptr) << name;
}
} // namespace
