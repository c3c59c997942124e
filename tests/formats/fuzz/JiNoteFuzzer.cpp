// Untrusted just-intonation note files: the reader must accept or refuse
// without touching memory it does not own, leave everything as it was on
// refusal, and produce only notes and links it could write again.

#include "formats/NoteExchange.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace Sonvale;
    std::vector<Note> notes (1);
    std::vector<HarmonicLink> links;
    std::vector<Track> tracks;
    for (int i = 0; i < 16; ++i)
        tracks.emplace_back (i);
    int nextNote = 3, nextLink = 1;
    const std::string_view text (reinterpret_cast<const char*> (data), size);
    const bool ok = formats::readJiText (text, notes, links, tracks, nextNote, nextLink);
    if (! ok)
    {
        if (notes.size() != 1 || ! links.empty() || nextNote != 3 || nextLink != 1)
            std::abort();
        return 0;
    }
    if (tracks.size() != 16 || notes.empty() || nextNote != 3 + static_cast<int> (notes.size())
        || nextLink != 1 + static_cast<int> (links.size()))
        std::abort();
    for (const auto& n : notes)
        if (n.trackId < 0 || n.trackId > 15 || n.pan < 0 || n.pan > 127 || n.expression < 0 || n.expression > 127
            || n.velocity < 0 || n.velocity > 127)
            std::abort();
    for (const auto& l : links)
        if (l.slaveHarmonic < 1 || l.masterHarmonic < 1)
            std::abort();
    // What was read can be written and read again.
    const auto again = formats::writeJiText (notes, links, tracks);
    std::vector<Note> notes2;
    std::vector<HarmonicLink> links2;
    int n2 = 1, l2 = 1;
    if (! formats::readJiText (again, notes2, links2, tracks, n2, l2) || notes2.size() > notes.size())
        std::abort();
    return 0;
}
