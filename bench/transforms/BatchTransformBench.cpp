// The batch transforms on a real processor, through the server's dispatch on
// the message thread (the benchmark's own thread): voicing_spread of a chord
// of all twelve pitch classes (goal: under 50 ms, the order search bounded
// instead of 11! orders), and quantize and humanize over 50,000 notes, each
// with its undo snapshot. Also the order search alone on twelve classes at
// its worst spread.

#include "BatchTransformSession.h"

#include "commands/VoicingSpread.h"

#include <benchmark/benchmark.h>

namespace
{
using batchbench::Session;

void BM_VoicingSpreadTwelvePitchClasses (benchmark::State& state)
{
    Session session;
    std::vector<int> chord;
    for (int pc = 0; pc < 12; ++pc)
        chord.push_back (session.add (48 + pc * 7 % 12 + 12 * (pc % 3), 0.0f, 1.0f));
    const auto request = juce::JSON::parse ("{\"transform\":\"voicing_spread\",\"spread\":" + juce::String (state.range (0))
                                            + ",\"octaves\":4,\"allowExtraNotes\":false}");
    for (auto _ : state)
    {
        const auto reply = session.server->dispatch ("batch_transform", request);
        if (! reply.contains ("notesAffected"))
        {
            state.SkipWithError ("unexpected reply");
            break;
        }
    }
}
BENCHMARK (BM_VoicingSpreadTwelvePitchClasses)->Arg (4)->Arg (24)->Unit (benchmark::kMillisecond);

void BM_VoicingOrderSearchTwelveClasses (benchmark::State& state)
{
    const std::vector<int> classes { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    for (auto _ : state)
        benchmark::DoNotOptimize (zibro::commands::voicing::searchVoicing (60, 72, (int) state.range (0), classes).cost);
}
BENCHMARK (BM_VoicingOrderSearchTwelveClasses)->Arg (4)->Arg (24)->Unit (benchmark::kMillisecond);

void fiftyThousand (benchmark::State& state, const char* request)
{
    Session session;
    for (int i = 0; i < 50000; ++i)
        session.add (36 + i % 48, 0.37f * (float) i, 0.3f);
    const auto params = juce::JSON::parse (request);
    for (auto _ : state)
    {
        const auto reply = session.server->dispatch ("batch_transform", params);
        if (! reply.contains ("50000"))
        {
            state.SkipWithError ("unexpected reply");
            break;
        }
    }
}

void BM_QuantizeFiftyThousandNotes (benchmark::State& state)
{
    fiftyThousand (state, "{\"transform\":\"quantize\",\"grid\":0.25}");
}
BENCHMARK (BM_QuantizeFiftyThousandNotes)->Unit (benchmark::kMillisecond);

void BM_HumanizeFiftyThousandNotes (benchmark::State& state)
{
    fiftyThousand (state, "{\"transform\":\"humanize\"}");
}
BENCHMARK (BM_HumanizeFiftyThousandNotes)->Unit (benchmark::kMillisecond);
} // namespace
