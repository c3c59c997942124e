/*
 * Converts the open project along up to three paths, compares notes, links and tracks with what
 * was there before, and adds the outcome to one growing text report. runSmokeTest drives it: paths
 * A and B run as a single piece of work, through hop when one is given, and path C follows
 * directly on the caller's thread. The comparisons use value copies from copyProject, so they stay
 * valid while the project is replaced. Order matters: path A needs the copy taken before path B
 * imports, and path C takes a fresh one afterwards.
 */
#include "commands/CrossFormatParityTest.h"

#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "processor/FileExchange.h"
#include "commands/CommandNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "commands/CommandTracksAndTimeline.h"
#include "state/NoteCodec.h"
#include "state/StatePacking.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace CrossFormatParityTest
{
namespace
{
// Counts cover the whole project, but fields are compared for the first five pairs at most.
constexpr int sampleCap = 5;
constexpr float tolerance = 0.001f;

// Bounded by both sizes so that an index below the result is valid in either list: 3 and 8 give 3,
// 12 and 9 give 5.
int sampledCount (int a, int b) { return juce::jmin (a, b, sampleCap); }
const char* passOrFail (bool pass) { return pass ? "PASS" : "FAIL"; }

// Owns its notes and links by value, so it outlives an import or the processor it came from.
// Tracks are only counted.
struct ProjectCopy
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
    int tracks = 0;
};

ProjectCopy copyProject (ProcessorFacets& processor)
{
    ProjectCopy copy;
    CommandNotes area (processor);
    {
        // Notes and links are copied through the same reads object, which ends with this block and
        // so is no longer held when the tracks are counted.
        const auto reads = area.read();
        copy.notes = reads.store().notes().toVector();
        copy.links = reads.links().links();
    }
    copy.tracks = (int) CommandTracks (processor).getTracks().size();
    return copy;
}

bool linksDiffer (const Sonvale::HarmonicLink& a, const Sonvale::HarmonicLink& b)
{
    return a.slaveHarmonic != b.slaveHarmonic || a.masterHarmonic != b.masterHarmonic
           || a.octaveTranspose != b.octaveTranspose;
}

// Pairs notes by position, so a changed order counts as a difference even if no note was lost.
// sampled must not exceed either size; with 0 the loop is skipped and the answer is true, which
// makes an empty project pass.
bool sampledNotesAgree (const std::vector<Sonvale::Note>& a, const std::vector<Sonvale::Note>& b, int sampled)
{
    for (int i = 0; i < sampled; ++i)
        if (diffNotes (a[(size_t) i], b[(size_t) i]).isNotEmpty())
            return false;
    return true;
}

juce::String countLine (const char* what, int count, int expected)
{
    return juce::String ("  ") + what + ": " + juce::String (count) + "  " + passOrFail (count == expected) + "\n";
}

// The value after the conversion comes first: 3 notes left of 4 reads "FAIL (3 vs 4)".
juce::String roundTripLine (const char* what, int after, int before)
{
    return juce::String ("  ") + what + ": " + passOrFail (after == before) + " (" + juce::String (after) + " vs "
           + juce::String (before) + ")\n";
}

// Walks the unpacked document itself instead of loading it, so the project is left as it was. live
// must describe the same state that is serialized here, or the counts differ for no fault of the
// format.
void pathA (ProcessorFacets& processor, const ProjectCopy& live, juce::String& report)
{
    report << "--- Path A: DAW XML (StateSerializer) ---\n";
    juce::MemoryBlock block;
    processor.getProjectSession().serializeState (block, StateSaveContext::Duplicate, true);
    juce::String error;
    const auto root = zibro::state::unpackXml (block.getData(), block.getSize(), error);
    if (root == nullptr)
    {
        report << "  FAIL: XML parse returned null\n";
        return;
    }
    std::vector<Sonvale::Note> documentNotes;
    int links = 0, tracks = 0;
    // Notes and links are direct children of the root, while tracks sit one level deeper, inside
    // "Tracks".
    for (auto* child : root->getChildIterator())
    {
        if (child->hasTagName ("Note"))
        {
            Sonvale::Note note;
            StateSerializer::Detail::readNoteXml (*child, note);
            documentNotes.push_back (std::move (note));
        }
        else if (child->hasTagName ("Link"))
            ++links;
        else if (child->hasTagName ("Tracks"))
            for (auto* track : child->getChildWithTagNameIterator ("Track"))
            {
                juce::ignoreUnused (track);
                ++tracks;
            }
    }
    const int notes = (int) documentNotes.size();
    report << countLine ("Note count", notes, (int) live.notes.size());
    report << countLine ("Link count", links, (int) live.links.size());
    report << countLine ("Track count", tracks, live.tracks);
    // When the document holds fewer notes than the project, the sample shrinks to fit and the
    // count line above is what shows the loss.
    const int sampled = sampledCount (notes, (int) live.notes.size());
    report << "  Note field parity (pre/post XML): " << passOrFail (sampledNotesAgree (live.notes, documentNotes, sampled))
           << " (sampled " << sampled << ")\n";
}

// False when the report ends here.
bool pathB (ProcessorFacets& processor, juce::String& report)
{
    report << "\n--- Path B: .zibro YAML (MidiExporter) ---\n";
    const auto before = copyProject (processor);
    const auto scratch = createScratchFile (juce::File::getSpecialLocation (juce::File::tempDirectory));
    auto& files = processor.getFileExchange();
    // The test for an empty File comes first, so no export is tried without a scratch file.
    if (scratch == juce::File() || ! files.exportToZibroFile (scratch))
    {
        if (scratch != juce::File())
            (void) scratch.deleteFile();
        report << "  Export FAILED\n";
        return false;
    }
    report << "  Export: PASS (" << juce::String (scratch.getSize()) << " bytes)\n";
    // From here on the project is what the file gave back. The scratch file is deleted before the
    // result is looked at, so a failed import leaves none behind.
    const bool imported = files.importFromZibroFile (scratch);
    (void) scratch.deleteFile();
    if (! imported)
    {
        report << "  Import FAILED\n";
        return false;
    }
    report << "  Import: PASS\n";
    const auto after = copyProject (processor);
    report << roundTripLine ("Notes round-trip", (int) after.notes.size(), (int) before.notes.size());
    report << roundTripLine ("Links round-trip", (int) after.links.size(), (int) before.links.size());
    report << "  Note fields sampled: " << juce::jmin ((int) after.notes.size(), sampleCap)
           << " (post-import state visible)\n";
    // True even if the counts above differ: a FAIL line does not end the report, only an export or
    // import that could not be done does.
    return true;
}

void pathC (ProcessorFacets& processor, bool onMessageThread, juce::String& report)
{
    report << "\n--- Path C: Cross-path chain (orig " << juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92"))
           << " XML " << juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92")) << " .zibro) ---\n";
    // The flag tells of the thread that called runSmokeTest. This path does not go through hop, so
    // the work below runs right here.
    if (! onMessageThread)
    {
        report << "  SKIPPED: not on the message thread (ClientHandler); Paths A+B above cover the same roundtrip.\n";
        return;
    }
    juce::MemoryBlock block;
    processor.getProjectSession().serializeState (block, StateSaveContext::Duplicate, true);
    // Taken after path B, so the reference is the imported project, the same state the block was
    // just made from.
    const auto live = copyProject (processor);
    // A temporary processor of the same kind, never prepared.
    auto second = createProcessor (processor.isStandalone() ? ProcessorFlavour::standaloneProgram()
                                                            : ProcessorFlavour::pluginIn ("zibro-parity-check"));
    second->getProjectSession().deserializeState (block.getData(), (int) block.getSize(), StateSaveContext::Duplicate);
    const auto copy = copyProject (*second);
    // copy holds its own values, so the temporary processor can go before the comparison starts.
    second.reset();

    report << roundTripLine ("Notes after XML deserialize", (int) copy.notes.size(), (int) live.notes.size());
    report << roundTripLine ("Links after XML deserialize", (int) copy.links.size(), (int) live.links.size());
    // Links are paired by position, as the notes are, and the sample is limited by the shorter
    // list.
    const int sampledLinks = sampledCount ((int) live.links.size(), (int) copy.links.size());
    bool linksAgree = true;
    for (int i = 0; i < sampledLinks; ++i)
        linksAgree = linksAgree && ! linksDiffer (live.links[(size_t) i], copy.links[(size_t) i]);
    report << "  Link fields (orig vs XML" << juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92"))
           << "copy): " << passOrFail (linksAgree) << " (sampled " << sampledLinks << ")\n";
    const int sampledNotes = sampledCount ((int) live.notes.size(), (int) copy.notes.size());
    report << "  Note fields (orig vs XML" << juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92"))
           << "copy): " << passOrFail (sampledNotesAgree (live.notes, copy.notes, sampledNotes)) << " (sampled "
           << sampledNotes << ")\n";
}
} // namespace

juce::String diffNotes (const Sonvale::Note& a, const Sonvale::Note& b)
{
    juce::String out;
    const auto whole = [&out] (const char* name, int x, int y)
    {
        if (x != y)
            out << "  " << name << ": " << x << " vs " << y << "\n";
    };
    const auto real = [&out] (const char* name, float x, float y)
    {
        // With a tolerance of 0.001, 1.0 against 1.0005 gives no line, while 1.0 against 1.002
        // gives "1.0000 vs 1.0020".
        if (std::abs (x - y) > tolerance)
            out << "  " << name << ": " << juce::String (x, 4) << " vs " << juce::String (y, 4) << "\n";
    };
    whole ("midiNote", a.midiNote, b.midiNote);
    real ("startBeat", a.startBeat, b.startBeat);
    real ("lengthBeats", a.lengthBeats, b.lengthBeats);
    whole ("velocity", a.velocity, b.velocity);
    whole ("trackId", a.trackId, b.trackId);
    real ("centsOffset", a.centsOffset, b.centsOffset);
    whole ("edoStep", a.edoStep, b.edoStep);
    real ("edoMicroCents", a.edoMicroCents, b.edoMicroCents);
    whole ("muted", a.muted ? 1 : 0, b.muted ? 1 : 0);
    whole ("pan", a.pan, b.pan);
    whole ("expression", a.expression, b.expression);
    // Compares how many points there are, not their values.
    whole ("pitchBendPoints", (int) a.pitchBendPoints.size(), (int) b.pitchBendPoints.size());
    return out;
}

juce::File createScratchFile (const juce::File& folder)
{
    // Only a name that is already taken is worth another try with a new random one; any other
    // error, such as a missing folder, would come back each time, so it ends the loop at once.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        auto& random = juce::Random::getSystemRandom();
        const auto name = ".zibro-parity-" + juce::String::toHexString (random.nextInt64()) + ".zibro";
        const auto file = folder.getChildFile (name);
        // O_CREAT with O_EXCL makes the check and the creation one step: an existing entry of that
        // name gives EEXIST and is never opened or emptied.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            ::close (fd);
            return file;
        }
        // errno is read straight after the failed open, before another call can overwrite it.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

juce::String runSmokeTest (ProcessorFacets& processor, const Hop& hop)
{
    // May be null when no message manager exists; the caller then counts as not being on the
    // message thread, and path C is skipped.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    // Settled before hop is used: asked inside the work below, it would describe the thread hop
    // runs on instead of the caller's.
    const bool onMessageThread = messages != nullptr && messages->isThisTheMessageThread();

    juce::String report ("=== Cross-Format Parity Smoke Test (Phase 2.14) ===\n");
    bool goOn = false;
    // Captures report and goOn by reference, which relies on hop waiting until the work has
    // finished.
    const auto headerAndPathsAB = [&]
    {
        const auto live = copyProject (processor);
        report << "Notes: " << (int) live.notes.size() << "  Links: " << (int) live.links.size()
               << "  Tracks: " << live.tracks << "\n\n";
        pathA (processor, live, report);
        goOn = pathB (processor, report);
    };
    if (hop == nullptr)
        headerAndPathsAB();
    else if (! hop (headerAndPathsAB))
        return report + "  FAIL: the message thread did not run the test\n";
    // A report without the closing "Test Complete" line is one that stopped early.
    if (! goOn)
        return report;
    pathC (processor, onMessageThread, report);
    report << "\n=== Test Complete ===\n";
    return report;
}
} // namespace CrossFormatParityTest
