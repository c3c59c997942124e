#pragma once

// The link change hint tests' project: a note store and a link store edited
// as the processor edits them, and a hinted build held to a plain one and to
// a whole build.

#include "../harmony/SnapshotComparison.h"
#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>


namespace linkhint
{
using namespace Sonvale;

bool sameLink (const HarmonicLink& a, const HarmonicLink& b);

class LinkedProject
{
public:
    // crowded: starts bunched within the timeline's tolerance, so a note
    // drawn or erased reorders the kept ones beside it.
    LinkedProject (uint32_t seed, int notes, bool withClip, bool crowdedStarts = false);
    ~LinkedProject();

    std::atomic<uint64_t> generation { 0 };
    editing::NoteStore store { generation };
    harmony::LinkStore links;
    std::vector<Track> tracks;
    // A link handed out for writing before a reading, written after it.
    HarmonicLink* heldOut = nullptr;
    std::vector<int> kinds; // of the edits since the last reading, for the trace

    size_t pick (size_t n) { return static_cast<size_t> (rng() % n); }

    void edit();

    void writeHeldOut();

private:
    float someStart();

    Note freshNote();

    void addLink (int32_t slave = -1);

    int takeErased();

    std::mt19937 rng;
    bool crowded = false;
    int nextId = 1;
    int nextLinkId = 1;
    std::vector<int> erased;
};

std::unique_ptr<harmony::FrequencySnapshot> wholeBuild (const LinkedProject& p, uint64_t generation);

// One step of a hinted run: the hinted builder takes the stores' change
// hints, the plain one the whole lists. Both give what a whole build gives,
// with the same reuse and the same moved notes solved and carried, and the
// hinted one's kept link rows read as rows made anew. readLinkEdits: whether
// the kept rows stood for links edited since they were made, before the build.
void expectHintedBuildMatches (harmony::RenderSnapshotBuilder& hinted, harmony::RenderSnapshotBuilder& plain, LinkedProject& p,
                               uint64_t generation, bool* readLinkEdits = nullptr);
} // namespace linkhint
