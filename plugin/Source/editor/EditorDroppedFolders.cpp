// What a dropped folder or zip archive becomes: a DiffSinger voice, a UTAU
// voicebank, sound fonts or samples, each copied into the user's content
// folder first (the dropped folder itself when the copy fails) and given to
// the track the drop point names. An archive is unpacked into a temporary
// folder through the guarded unpacker and imported as that folder, which
// goes afterwards; the copies stay. Message thread.

#include "editor/PluginEditor.h"

#include "editor/EditorDropPaths.h"
#include "editor/EditorInstruments.h"
#include "editor/EditorTracksAndTimeline.h"
#include "log/DebugLog.h"
#include "pianoroll/PianoRollComponent.h"
#include "safeio/UntrustedFolder.h"
#include "safeio/UntrustedZip.h"
#include "sidebar/TrackSidebarComponent.h"
#include "userdata/ZibroPaths.h"
#include "vocal/UtauVoicebankScanner.h"

namespace
{
using zibro::safeio::WalkStep;

// The copy, or the original when the copy did not come about.
juce::File copiedOr (const juce::File& copy, const juce::File& original) { return copy.exists() ? copy : original; }

// The folder when it is a voicebank, else the first folder below it that is.
juce::File findUtauVoicebank (const juce::File& folder)
{
    if (UTAU::VoicebankScanner::probeVoicebank (folder).name.isNotEmpty())
        return folder;
    juce::File bank;
    zibro::safeio::walkFolderTree (folder, true, [&bank] (const juce::File& entry, bool isFolder, int) {
        if (! isFolder || UTAU::VoicebankScanner::probeVoicebank (entry).name.isEmpty())
            return WalkStep::next;
        bank = entry;
        return WalkStep::stop;
    });
    return bank;
}

// The registry name of the first font file of the tree that the registry lists.
juce::String firstListedSoundfont (const EditorInstruments& instruments, const juce::File& folder)
{
    juce::String name;
    zibro::safeio::walkFolderTree (folder, true, [&] (const juce::File& entry, bool isFolder, int) {
        if (isFolder || ! EditorDrops::isSampleInstrumentFile (entry))
            return WalkStep::next;
        name = instruments.soundfontNameForFile (entry);
        return name.isNotEmpty() ? WalkStep::stop : WalkStep::next;
    });
    return name;
}
} // namespace

int SonvaleEditor::dropTargetTrackId (int x, int y) const
{
    const EditorTracks tracks (processor);
    int id = tracks.getSelectedTrackId();
    if (auxPianoRollShown && auxPianoRollViewport.getBounds().contains (x, y))
        id = auxPianoRoll.getEffectiveSelectedTrackId();
    if (tracks.getTracks().empty())
        return -1;
    // An id no track carries (the master's -1 among them) names the first track.
    return tracks.trackIndexForId (id) >= 0 ? id : tracks.getTracks().front().id;
}

bool SonvaleEditor::importDroppedDirectory (const juce::File& folder, int x, int y)
{
    using namespace EditorDrops;
    const EditorInstruments instruments (processor);
    const auto refresh = [this] {
        trackSidebar.repaint();
        updateInstrumentButtonText();
    };

    if (const auto voice = findDiffSingerVoiceFolder (folder); voice != juce::File())
    {
        // Where the DiffSinger client lists its installed voices, found by the folder's name.
        const auto voices = ZibroPaths::getDiffSingerDirectory().getChildFile ("voices");
        const auto copy = copiedOr (copyDirectoryToDirectoryUnique (voice, voices), voice);
        const int track = dropTargetTrackId (x, y);
        instruments.setTrackSynthType (track, Sonvale::SynthType::DiffSinger);
        instruments.setTrackDiffSingerVoice (track, copy.getFileName());
        refresh();
        return true;
    }

    if (const auto bank = findUtauVoicebank (folder); bank != juce::File())
    {
        const auto copy = copiedOr (copyDirectoryToDirectoryUnique (bank, ZibroPaths::getUtauVoicesDirectory()), bank);
        auto name = UTAU::VoicebankScanner::probeVoicebank (copy).name;
        if (name.isEmpty())
            name = copy.getFileName();
        const int track = dropTargetTrackId (x, y);
        instruments.setTrackSynthType (track, Sonvale::SynthType::Utau);
        instruments.setTrackUtauVoicebank (track, copy.getFullPathName(), name);
        refresh();
        return true;
    }

    if (directoryHasFile (folder, { ".sf2", ".sf3", ".sfz" }))
    {
        const auto copy = copiedOr (copyDirectoryToDirectoryUnique (folder, ZibroPaths::getSoundfontsDirectory()), folder);
        instruments.rescanSoundfonts();
        // The registry's name of a font that came with this folder: a list
        // compared before and after would be empty while the registry is busy.
        if (const auto name = firstListedSoundfont (instruments, copy); name.isNotEmpty())
        {
            const int track = dropTargetTrackId (x, y);
            instruments.setTrackSynthType (track, Sonvale::SynthType::SoundFont);
            instruments.setTrackInstrument (track, name, 0);
        }
        refresh();
        return true;
    }

    if (directoryHasFile (folder, { ".wav", ".mp3", ".flac", ".ogg", ".aiff", ".aif", ".mp4" }))
    {
        handleSamplePackDownloaded (copiedOr (copyDirectoryToDirectoryUnique (folder, ZibroPaths::getSamplesDirectory()), folder));
        return true;
    }
    return false;
}

bool SonvaleEditor::importDroppedArchiveFile (const juce::File& file, int x, int y)
{
    if (! EditorDrops::isArchiveFile (file))
        return false;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("zibro-drop-" + juce::Uuid().toString());
    if (! folder.createDirectory())
        return false;
    const auto unpacked = zibro::safeio::unpackUntrustedZip (file, folder);
    for (const auto& skipped : unpacked.skipped)
        appendDebugLog ("[DnD] Left out of " + file.getFileName() + ": " + skipped);
    bool imported = false;
    if (unpacked.ok)
        imported = importDroppedDirectory (folder, x, y);
    else
        appendDebugLog ("[DnD] Not unpacked: " + file.getFullPathName() + ": " + unpacked.error);
    folder.deleteRecursively();
    return imported;
}
