// Untrusted recovery files (a crash may leave any bytes, and the folder is the
// user's): the listing and the reader must accept or skip without touching
// memory they do not own, agree on which files are readable, and what was
// read must be written and read again with the same notes, links and tracks.

#include "state/ProjectStateStore.h"

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace zibro::recovery;
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("zibro-recovery-fuzz-" + juce::String ((int) getpid()));
    folder.deleteRecursively();
    folder.createDirectory();
    const auto file = folder.getChildFile (recoveryFileName ("fuzz"));
    if (! file.replaceWithData (data, size))
        std::abort();

    const auto listed = listRecoveryFiles (folder);
    const auto content = readRecoveryFile (file);
    if (listed.size() != (content.has_value() ? 1u : 0u))
        std::abort();
    if (! content.has_value())
        return 0;

    AutosaveSnapshot again;
    again.notes = content->notes;
    again.links = content->links;
    again.tracks = content->tracks;
    again.instanceUUID = "again";
    again.timestampMs = content->saveTimeMs != 0 ? content->saveTimeMs : 1;
    again.nextNoteId = content->nextNoteId;
    again.nextLinkId = content->nextLinkId;
    again.nextTrackId = content->nextTrackId;
    again.lastNoteLength = content->lastNoteLength;
    again.selectedTrackId = content->selectedTrackId;
    if (content->session != nullptr)
        again.session = std::make_shared<juce::XmlElement> (*content->session);
    again.file = folder.getChildFile (recoveryFileName ("again"));
    if (! writeRecoveryFile (again).written)
        std::abort();
    const auto second = readRecoveryFile (again.file);
    if (! second.has_value() || second->notes.size() != content->notes.size()
        || second->links.size() != content->links.size() || second->tracks.size() != content->tracks.size()
        || (second->session == nullptr) != (content->session == nullptr))
        std::abort();
    folder.deleteRecursively();
    return 0;
}
