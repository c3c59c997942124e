// Untrusted project text: read it into a small existing project, and when it
// is accepted, write the result and read that again; the second reading must
// succeed and give the same document.

#include "formats/ProjectFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace Sonvale;
    std::vector<Note> notes (2);
    notes[1].id = 5;
    std::vector<HarmonicLink> links;
    std::vector<Track> tracks { Track (0), Track (1) };
    int32_t nextNote = 10, nextLink = 1;
    std::vector<TimeSignatureMarker> markers;
    std::vector<AutomationClip> automation;
    Automation::AutomationStore lanes;
    std::vector<VideoModRouting> routings;
    grid::GraphDoc graph;
    formats::ProjectReadTargets t;
    t.notes = &notes;
    t.links = &links;
    t.tracks = &tracks;
    t.nextNoteId = &nextNote;
    t.nextLinkId = &nextLink;
    t.timeSignatures = &markers;
    t.automationClips = &automation;
    t.automationLanes = &lanes;
    t.routings = &routings;
    t.graph = &graph;
    if (! formats::readProjectText (data, size, t))
        return 0;

    formats::ProjectTextInput in;
    in.notes = &notes;
    in.links = &links;
    in.tracks = &tracks;
    in.timeSignatures = &markers;
    in.automationClips = &automation;
    in.automationLanes = &lanes;
    const auto first = formats::writeProjectText (in);
    if (first.size() < 16)
        return 0;
    if (! formats::readProjectText (first.data(), first.size(), t))
        std::abort();
    if (formats::writeProjectText (in) != first)
        std::abort();
    return 0;
}
