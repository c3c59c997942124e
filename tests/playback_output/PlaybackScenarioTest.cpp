// A seeded random session of DAW playback (loop wraps, seeks, stops, tempo
// changes, ratio edits while playing) checked block by block against a
// simple model of what should sound: no stuck notes, no second note-on on a
// sounding channel, every sounding note at its solved frequency.

#include "harmony/HarmonicGraphSolver.h"

#include "OutputTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

using namespace zibro::output;
using namespace outtest;

namespace
{
struct Ratio
{
    int slave, master;
};
constexpr Ratio ratios[] = { { 3, 2 }, { 5, 4 }, { 7, 4 }, { 6, 5 }, { 81, 80 }, { 4, 3 }, { 9, 8 } };

} // namespace

TEST (PlaybackScenario, RandomSessionsMatchTheModelBlockByBlock)
{
    for (const unsigned seed : { 1u, 7u, 2024u })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        std::mt19937 rng (seed);
        const auto uniform = [&rng] (double a, double b) { return std::uniform_real_distribution<double> (a, b) (rng); };
        const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };

        PlaybackRig rig;
        std::vector<Sonvale::HarmonicLink> links;
        for (int i = 0; i < 12; ++i)
        {
            rig.notes.push_back (makeNote (i + 1, 48 + pick (24), (float) uniform (0.0, 14.0), (float) uniform (0.25, 3.0)));
            if (i > 0)
            {
                const auto r = ratios[pick (7)];
                links.push_back ({ 100 + i, i + 1, i, r.slave, r.master, 0 });
            }
        }
        rig.reindex();
        const auto solve = [&] {
            for (const auto& [id, hz] : Sonvale::harmony::solveHarmonicGraphFrequencies (rig.notes, links))
                rig.host.frequencies[id] = hz;
        };
        solve();

        const double loopStart = 2.0, loopEnd = 10.0;
        double ppq = 0.0;
        bool playing = true;
        std::map<int, std::pair<int, int>> sounding; // channel -> (key, wheel)
        std::map<int, int> wheel;
        for (int block = 0; block < 1500; ++block)
        {
            // The session's next move.
            const int move = pick (100);
            if (move < 2)
                ppq = uniform (0.0, 15.0); // seek
            else if (move < 4)
                playing = ! playing; // stop or start again
            else if (move < 6)
                rig.block.bpm = (double) (60 + 30 * pick (5));
            else if (move < 10)
            {
                auto& l = links[(size_t) pick ((int) links.size())];
                const auto r = ratios[pick (7)];
                l.slaveHarmonic = r.slave;
                l.masterHarmonic = r.master;
                solve();
                rig.rebuilt = true;
            }

            const double beats = rig.block.numSamples / rig.block.sampleRate * rig.block.bpm / 60.0;
            const auto msgs = rig.play (ppq, playing);
            for (const auto& m : msgs)
            {
                const int status = m.bytes[0] & 0xF0, ch = (m.bytes[0] & 0x0F) + 1;
                if (status == 0xE0)
                    wheel[ch] = m.bytes[1] | (m.bytes[2] << 7);
                else if (status == 0x90 && m.bytes[2] > 0)
                {
                    EXPECT_EQ (sounding.count (ch), 0u) << "double note-on on channel " << ch << " block " << block;
                    sounding[ch] = { m.bytes[1], 0 };
                }
                else if ((status == 0x80 || (status == 0x90 && m.bytes[2] == 0)) && sounding.count (ch) != 0
                         && sounding[ch].first == m.bytes[1])
                    sounding.erase (ch);
                else if (status == 0xB0 && m.bytes[1] == 123)
                    sounding.erase (ch);
            }

            // The model at the block's end E: a note sounds when it starts
            // before E and ends after E; one that ends inside the block may
            // still be sounding (it ends at the next block's first sample).
            const double s = ppq, e = ppq + beats;
            std::vector<double> want;
            int mayLinger = 0;
            if (playing)
                for (const auto& n : rig.notes)
                {
                    const double end = (double) n.startBeat + n.lengthBeats;
                    if (n.startBeat < e && end > e)
                        want.push_back (rig.host.frequencies[n.id]);
                    else if (n.startBeat < e && end > s - 1e-6)
                        ++mayLinger;
                }
            ASSERT_GE (sounding.size(), want.size()) << "a note is missing, block " << block;
            ASSERT_LE (sounding.size(), want.size() + (size_t) mayLinger) << "stuck note, block " << block;
            // Every note that should sound is heard at its solved frequency.
            for (const double hz : want)
            {
                double best = 1e9;
                for (const auto& [ch, kw] : sounding)
                    best = std::min (best, std::abs (1200.0 * std::log2 (hzOfBend (kw.first, wheel[ch], 48) / hz)));
                EXPECT_LE (best, 0.3) << hz << " Hz, block " << block;
            }

            if (playing)
            {
                ppq = e;
                if (ppq >= loopEnd)
                    ppq = loopStart + (ppq - loopEnd); // the host's loop wraps
            }
        }
    }
}
