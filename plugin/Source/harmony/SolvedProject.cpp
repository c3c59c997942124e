#include "harmony/SolvedProject.h"

#include "model/TimelineProjection.h"

namespace Sonvale::harmony
{
namespace
{
// Instances of one clip note that differ by more than this give no answer.
constexpr float instanceAgreementHz = 0.0001f;
} // namespace

SolvedProject::SolvedProject (const std::vector<Note>& storedNotes, const std::vector<Track>& tracks,
                              const std::vector<HarmonicLink>& links)
    : timelineNotes (buildTimelineNotesWithClips (storedNotes, tracks)),
      graph (buildProjectedHarmonicGraph (timelineNotes, links)),
      frequencies (solveHarmonicGraphFrequencies (graph.notes, graph.links)),
      stored (storedNotes),
      trackList (tracks)
{
    timelineIndex.reserve (timelineNotes.size());
    for (std::size_t i = 0; i < timelineNotes.size(); ++i)
        timelineIndex.emplace (timelineNotes[i].id, i); // the first note with an id wins
}

std::optional<float> SolvedProject::solvedFrequencyOf (int noteId) const
{
    return resolveProjectedFrequencyForRequestedNoteId (graph, frequencies, noteId, instanceAgreementHz);
}

float SolvedProject::frequencyOf (int noteId) const
{
    if (const auto hz = solvedFrequencyOf (noteId))
        return *hz;
    for (const auto& n : stored)
        if (n.id == noteId)
            return twelveTetFrequency (n.midiNote);
    for (const auto& t : trackList)
        for (const auto& c : t.clips)
            if (c.kind == Clip::kindMidi)
                for (const auto& cn : c.notes)
                    if (cn.id == noteId)
                        return twelveTetFrequency (cn.midiNote);
    return 440.0f;
}

const Note* SolvedProject::timelineNote (int noteId) const
{
    const auto it = timelineIndex.find (noteId);
    return it == timelineIndex.end() ? nullptr : &timelineNotes[it->second];
}
} // namespace Sonvale::harmony
