// Untrusted binary project files: the reader must refuse or accept without
// touching memory it does not own, and leave the model whole on refusal.

#include "formats/ProjectFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace Sonvale;
    std::vector<Note> notes (1);
    std::vector<HarmonicLink> links;
    std::vector<Track> tracks { Track (0), Track (1), Track (2) };
    int32_t nextNote = 3, nextLink = 1;
    const bool ok = formats::readProjectBinary (data, size, notes, links, tracks, nextNote, nextLink);
    if (! ok && (notes.size() != 1 || tracks.size() != 3 || nextNote != 3 || ! links.empty()))
        std::abort();
    for (const auto& n : notes)
        if (n.midiNote < 0 || n.midiNote > 127 || n.centsOffset < -50.0f || n.centsOffset > 50.0f)
            std::abort();
    return 0;
}
