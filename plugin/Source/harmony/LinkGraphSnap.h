#pragma once

// The link graph snap of a note moved against several masters that stay:
// the pitch near a target that forms simple ratios with all of them at once,
// and the ratio sets it searches. Pure functions (a small cache of the
// generated ratio sets, message thread).

#include "harmony/LinkRatios.h"
#include "jichord/JIChordGenerator.h"
#include "model/IntervalSets.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace Sonvale::harmony
{
// One usable outside master of the moved note.
struct GraphSnapAnchor
{
    int linkId = -1;
    bool isMaster = true;
    int masterId = -1;
    int masterMidi = 60;
    double frequency = 440.0;
};

struct GraphSnapResult
{
    bool applicable = false; // 2 to 11 anchors
    bool found = false;
    int midiNote = 60;
    std::vector<std::pair<int, Sonvale::HarmonicMatch>> linkMatches; // link id, ratio; in anchor order
};

// A candidate pitch of the snap: Hz and cents from the target.
struct GraphSnapCandidate
{
    double hz = 0.0, cents = 0.0;
};

// Every anchor times every ratio, octaves within two of the target, near-duplicates
// (0.1 cent) once, nearest first, at most 512.
std::vector<GraphSnapCandidate> graphSnapCandidates (const std::vector<GraphSnapAnchor>& anchors, double targetHz,
                                                     const std::vector<JIChord::Ratio>& ratios);
// The pitch nearest the target (fractional MIDI note) that forms simple ratios with all anchors at once.
GraphSnapResult snapToLinkGraph (const std::vector<GraphSnapAnchor>& anchors, float targetPitch,
                                 const std::vector<JIChord::Ratio>& ratios);
// The active intervals (interval snapping on), else the cached 5-limit set below the Tenney ceiling.
std::vector<JIChord::Ratio> graphSnapRatios (const RatioSearchSettings& settings);
std::vector<JIChord::Ratio> generatedGraphSnapRatios (double tenneyCeiling);
std::size_t graphSnapRatioCacheSize();
// The simplest ratio within 25 cents between a master at a Hz and a candidate at b Hz.
std::optional<std::pair<Sonvale::HarmonicMatch, double>> findBestRatioMatch (double a, double b,
                                                                             const std::vector<JIChord::Ratio>& ratios);
} // namespace Sonvale::harmony
