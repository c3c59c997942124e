// The file imports refuse a path that is no regular file, at once: a FIFO
// with no writer blocked each of them in its open for good, and /dev/zero
// (size 0, so within every limit) was read until memory ran out.

#include "FormatTestSupport.h"
#include "formats/DawProject.h"
#include "formats/ProjectFile.h"

#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

namespace
{
TEST (SpecialFileImport, EveryImportRefusesWhatIsNoRegularFile)
{
    zibrotest::SpecialFiles special;
    using Import = std::function<bool (const juce::File&)>;
    // Each import is wrapped to answer one question, whether it took the file. The file name
    // carries the extension that belongs to the format.
    const std::tuple<const char*, const char*, Import> imports[] = {
        { "MIDI", "song.mid", [] (const juce::File& f) {
             std::vector<Sonvale::Note> notes;
             int next = 1;
             return MidiExporter::importFromMidiFile (f, notes, next);
         } },
        { "JI notes", "song.ji", [] (const juce::File& f) {
             std::vector<Sonvale::Note> notes;
             std::vector<Sonvale::HarmonicLink> links;
             std::vector<Sonvale::Track> tracks;
             int nextNote = 1, nextLink = 1;
             return MidiExporter::importFromJiFile (f, notes, links, tracks, nextNote, nextLink);
         } },
        { "project", "song.zibro", [] (const juce::File& f) {
             formats_test::Project project;
             const bool read = MidiExporter::importFromZibroFile (f, project.targets(), {}, &project.report);
             // Counts a refusal without an error text as accepted, so the project import passes
             // only if it both fails and says why.
             return read || project.report.error.isEmpty();
         } },
        { "DAWproject", "song.dawproject", [] (const juce::File& f) {
             std::vector<Sonvale::Note> notes;
             std::vector<Sonvale::HarmonicLink> links;
             std::vector<Sonvale::Track> tracks;
             std::int32_t nextNote = 1, nextLink = 1;
             double bpm = 120.0;
             DawProjectExporter::ImportResult result;
             return DawProjectExporter::importFromDawProjectFile (f, notes, links, tracks, nextNote, nextLink, bpm,
                                                                  result);
         } },
    };
    // Runs every import against each path that refused() returns for its file name, with both
    // named in the trace.
    for (const auto& [what, name, import] : imports)
        for (const auto& [label, file] : special.refused (name))
        {
            SCOPED_TRACE (juce::String (what) + " of " + label);
            // The names come from structured bindings, which a lambda cannot capture directly
            // before C++20, hence the references with an initialiser. They stay valid because the
            // lambda is used within this statement. The result must be refused, as opposed to any
            // other way the read may end.
            EXPECT_EQ (zibrotest::readInChild ([&import = import, &file = file] { return import (file); }),
                       zibrotest::ChildRead::refused);
        }
}
} // namespace
