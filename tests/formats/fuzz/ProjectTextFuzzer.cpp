// Untrusted project text: read it into a small existing project, and when it
// is accepted, write the result and read it back: every reading of a written
// document must succeed, and the document must settle after one round.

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
    // One write/read round settles what the first reading took from the
    // file's own context (a note's track clamped against track entries that
    // yielded no track, say); from then on the document must be stable.
    auto first = formats::writeProjectText (in);
    if (! formats::readProjectText (first.data(), first.size(), t))
        std::abort();
    first = formats::writeProjectText (in);
    if (! formats::readProjectText (first.data(), first.size(), t))
        std::abort();
    const auto second = formats::writeProjectText (in);
    if (second != first)
    {
        if (const char* dump = std::getenv ("ZIBRO_FUZZ_DUMP"))
        {
            juce::File (juce::String (dump) + ".first").replaceWithText (juce::String::fromUTF8 (first.data(), (int) first.size()));
            juce::File (juce::String (dump) + ".second").replaceWithText (juce::String::fromUTF8 (second.data(), (int) second.size()));
        }
        std::abort();
    }
    return 0;
}
