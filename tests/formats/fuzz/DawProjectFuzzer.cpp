// Untrusted DAWproject archives, in memory: read each with small limits into
// a media folder under TMPDIR (emptied after every input). When the archive
// is accepted, what was read is written as an archive again, and that
// archive must be accepted too.

#include "formats/DawProject.h"

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace Sonvale;
    static const auto media = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("zibro-dawproject-fuzz-" + juce::String ((int) getpid()))
                                  .getChildFile ("fuzz Media");
    DawProjectExporter::ImportLimits limits;
    limits.maxEntryBytes = 1 << 20;
    limits.maxImportBytes = 4 << 20;
    limits.maxDocumentBytes = 1 << 20;
    limits.workBudget = 20000;
    limits.maxNotes = 20000;
    limits.maxReversedSamples = 1 << 20;

    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
    std::vector<Track> tracks;
    int32_t nextNote = 1, nextLink = 1;
    double bpm = 120.0;
    DawProjectExporter::ImportResult result;
    juce::MemoryInputStream in (data, size, false);
    const bool ok = DawProjectExporter::importFromDawProjectStream (in, "fuzz.dawproject", media, notes, links, tracks,
                                                                    nextNote, nextLink, bpm, result, limits);
    media.deleteRecursively();
    if (! ok)
        return 0;
    if (tracks.empty() || ! result.summary.startsWith ("DAWproject import: "))
        std::abort();

    const auto again = DawProjectExporter::buildDawProjectArchive (notes, tracks, bpm, result.timeSignatures, {});
    std::vector<Note> notes2;
    std::vector<Track> tracks2;
    DawProjectExporter::ImportResult result2;
    juce::MemoryInputStream in2 (again, false);
    if (! DawProjectExporter::importFromDawProjectStream (in2, "again.dawproject", {}, notes2, links, tracks2, nextNote,
                                                          nextLink, bpm, result2, limits))
        std::abort();
    if (tracks2.size() != tracks.size())
        std::abort();
    return 0;
}
