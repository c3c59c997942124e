#pragma once

// Random projects of free notes and looped clips, and a whole build to
// hold the snapshot builder to, shared by the builder's tests.

#include "SnapshotComparison.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/TimelineInputs.h"
#include "model/TimelineProjection.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <random>

namespace buildertest
{
using namespace Sonvale;
using namespace Sonvale::harmony;

struct Project
{
    std::vector<Note> freeNotes;
    std::vector<Track> tracks;
    std::vector<HarmonicLink> links;
    int nextNoteId = 1;
    int nextLinkId = 1;
};

void expectSameSnapshot (const FrequencySnapshot& got, const FrequencySnapshot& want);

std::unique_ptr<FrequencySnapshot> wholeBuild (const Project& p, uint64_t generation);

// The builder's next build of the project equals a whole build of it.
void expectNextBuildIsWhole (RenderSnapshotBuilder& builder, const Project& p, uint64_t generation);

// The tables a build keeps for the next one equal those a whole build of
// the same project keeps.
void expectKeptTablesOfAWholeBuild (const RenderSnapshotBuilder& builder, const Project& p);

class RandomProject
{
public:
    // repeatIds: some free notes share an id, as imported projects can have.
    RandomProject (uint32_t seed, bool repeatIds);

    Project p;

    // Copies of every clip under new clip and note ids (sources kept) until
    // the timeline holds `notes` notes, so the full build runs in chunks.
    void copyClipsUntil (size_t notes);

    enum class Edit
    {
        links,   // only links
        inPlace, // notes' fields, leaving every note where it was
        moves,   // starts, lengths, clip places: the same timeline notes elsewhere
        freeNotes, // free notes added or deleted
        clips,     // clips added or removed, loop settings
        clipNotes, // clip notes added or deleted
        other
    };

    Edit edit();

private:
    std::mt19937 rng;
    bool repeats;
    int nextClipId = 100;
    std::vector<int32_t> freedIds; // of free notes deleted
    std::optional<Clip> savedClip;

    int pick (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); }
    // Starts on a coarse grid, some within the timeline's tolerance of each other.
    float start() { return static_cast<float> (pick (64)) * 0.25f + (pick (5) == 0 ? 0.00005f : 0.0f); }

public:
    // Edits of their own for tests that pick theirs.
    void addFreeNote();

    Clip makeClip (int id, int trackId);

    Clip& someClip();

    // Ends among free notes, clip notes, repeat-pass ids and ids of no note.
    int32_t someEnd();

    void addLink (int32_t slave, int32_t master);
};
} // namespace buildertest
