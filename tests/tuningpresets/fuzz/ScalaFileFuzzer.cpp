// Untrusted Scala files, as the import reads them from disk: a scale (.scl)
// alone, or a keyboard mapping (.kbm) beside a fixed twelve-degree scale
// (ZIBRO_FUZZ_KBM). Each must be refused without new note ids, or give
// notes on real keys, numbered in a row, with finite cents and positions.

#include "tuningpresets/ScalaImporter.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("zibro-scala-fuzz-" + juce::String ((int) getpid()));
    folder.createDirectory();
#ifdef ZIBRO_FUZZ_KBM
    const auto scale = folder.getChildFile ("fixed.scl");
    if (! scale.existsAsFile())
        scale.replaceWithText ("! fixed.scl\n12 tone equal\n 12\n!\n100.0\n200.\n300.0\n400.0\n500.0\n600.0\n"
                               "700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n");
    const auto mapping = folder.getChildFile ("fuzz.kbm");
    if (! mapping.replaceWithData (data, size))
        std::abort();
#else
    const auto scale = folder.getChildFile ("fuzz.scl");
    if (! scale.replaceWithData (data, size))
        std::abort();
    const auto mapping = folder.getChildFile ("none.kbm");
#endif

    std::vector<Sonvale::Note> notes (1);
    int nextNoteId = 5;
    if (! ScalaImporter::importScalaFile (scale, notes, nextNoteId, mapping))
    {
        // An unreadable scale leaves the notes; a readable one whose mapping
        // makes no note replaces them with none, as the import promises.
        if (notes.size() > 1 || nextNoteId != 5)
            std::abort();
        return 0;
    }
    if (notes.empty() || nextNoteId != 5 + (int) notes.size())
        std::abort();
    for (const auto& n : notes)
        if (n.midiNote < 0 || n.midiNote > 127 || ! std::isfinite (n.centsOffset) || ! std::isfinite (n.startBeat))
            std::abort();

    return 0;
}
