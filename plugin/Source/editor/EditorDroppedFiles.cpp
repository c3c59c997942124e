// What a dropped file becomes: a sound font, SFZ instrument or FM cartridge
// copied into the user's "Soundfonts" folder and given to the track the drop
// point names; a project, tuning, preset or MIDI file imported as by the file
// commands; an audio file handed to the arranger, the piano roll under the
// pointer or the audio-to-MIDI dialog. Message thread.

#include "editor/PluginEditor.h"

#include "arranger/ArrangerViewComponent.h"
#include "editor/EditorDropPaths.h"
#include "editor/EditorInstruments.h"
#include "pianoroll/PianoRollComponent.h"
#include "presets/PresetManager.h"
#include "presets/ProjectLibrary.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "processor/UserSettings.h"
#include "sidebar/TrackSidebarComponent.h"
#include "userdata/ZibroPaths.h"

bool SonvaleEditor::importDroppedInstrumentFile (const juce::File& file, int x, int y)
{
    using namespace EditorDrops;
    const EditorInstruments instruments (processor);
    const int track = dropTargetTrackId (x, y);
    const auto assigned = [this] {
        trackSidebar.repaint();
        updateInstrumentButtonText();
        return true;
    };

    if (isFmCartridgeFile (file))
    {
        // First, so that the engine's one scan of the cartridge folders does not list the copy too.
        instruments.initFmIfNeeded();
        auto copy = copyFileToDirectoryUnique (file, ZibroPaths::getSoundfontsDirectory().getChildFile ("DX7"));
        if (! copy.existsAsFile())
            copy = file;
        const int firstVoice = instruments.addFmCartridgeFile (copy);
        if (firstVoice < 0)
            return false;
        instruments.setTrackSynthType (track, Sonvale::SynthType::FM);
        instruments.setTrackFmVoice (track, firstVoice);
        return assigned();
    }

    if (! isSampleInstrumentFile (file))
        return false;
    const auto soundfonts = ZibroPaths::getSoundfontsDirectory();
    juce::File imported;
    const auto parent = file.getParentDirectory();
    // An SFZ instrument reads its samples from beside it: they come along.
    if (hasAnyExtension (file, { ".sfz" }) && parent.isDirectory()
        && (parent.getChildFile ("Samples").isDirectory() || parent.getChildFile ("samples").isDirectory()
            || directoryHasDirectFile (parent, { ".wav", ".mp3", ".flac", ".ogg", ".aiff", ".aif", ".mp4" })))
    {
        if (const auto folder = copyDirectoryToDirectoryUnique (parent, soundfonts); folder != juce::File())
            imported = folder.getChildFile (file.getFileName());
    }
    else
    {
        imported = copyFileToDirectoryUnique (file, soundfonts);
    }
    if (imported == juce::File() || ! isRegularFile (imported))
        imported = file;
    instruments.rescanSoundfonts();
    // The name the registry lists this very file under: a list compared
    // before and after would be empty while the registry is busy.
    auto name = instruments.soundfontNameForFile (imported);
    if (name.isEmpty())
        name = imported.getFileNameWithoutExtension();
    if (! instruments.availableSoundfonts().contains (name, true) && ! instruments.loadSoundfont (imported.getFullPathName()))
        return false;
    instruments.setTrackSynthType (track, Sonvale::SynthType::SoundFont);
    instruments.setTrackInstrument (track, name, 0);
    return assigned();
}

bool SonvaleEditor::importDroppedProjectFile (const juce::File& file)
{
    if (EditorDrops::isMidiFile (file))
    {
        // The instrument choice comes first; the drop counts as taken at once.
        juce::Component::SafePointer<SonvaleEditor> safe (this);
        importMidiWithInstrumentDialog (file, [safe, file] (bool imported) {
            if (auto* editor = safe.getComponent(); editor != nullptr && imported)
                editor->finishSuccessfulImport (file);
        });
        return true;
    }
    const bool imported = file.hasFileExtension (".zibro-preset")
                              ? processor.getProgramServices().getPresetManager().loadPreset (file)
                              : importProjectOrTuningFile (file);
    if (! imported)
        return false;
    auto& preferences = processor.getUserSettings().getUserPreferences();
    preferences.setDialogMidiLastDir (file.getParentDirectory()); // saves
    if (file.hasFileExtension (".zibro"))
    {
        preferences.touchRecentProject (file);
        // A library project's version file becomes the current project; any
        // other project leaves none, so Save never writes the dropped
        // content over the project that was open before.
        auto& session = processor.getProjectSession();
        const auto project = ProjectLibrary::isInsideLibrary (file) ? ProjectLibrary::projectForFile (file) : std::nullopt;
        if (project)
        {
            session.setCurrentProject (*project, file);
            session.clearProjectModified();
        }
        else
        {
            session.clearCurrentProject();
        }
    }
    refreshAfterSuccessfulImport();
    return true;
}

PianoRollComponent* SonvaleEditor::getPianoRollForDrop (int x, int y, juce::Point<int>& localOut)
{
    const juce::Point<int> at (x, y);
    if (auxPianoRollShown && auxPianoRollViewport.getBounds().contains (at))
    {
        localOut = auxPianoRoll.getLocalPoint (this, at);
        if (auxPianoRoll.getLocalBounds().contains (localOut))
            return &auxPianoRoll;
    }
    localOut = pianoRoll.getLocalPoint (this, at);
    // Only a roll on view takes the drop: a hidden one (under the arranger)
    // or a point outside its viewport would put the audio where nobody sees it.
    if (pianoRollViewport.isVisible() && pianoRollViewport.getBounds().contains (at)
        && pianoRoll.getLocalBounds().contains (localOut))
        return &pianoRoll;
    return nullptr;
}

bool SonvaleEditor::handleDroppedAudioFile (const juce::File& file, int x, int y)
{
    if (arrangerViewShown
        && forwardFileDragToArranger (juce::StringArray (file.getFullPathName()), x, y, ArrangerFileDragAction::Drop))
        return true;
    juce::Point<int> local;
    if (auto* roll = getPianoRollForDrop (x, y, local))
        roll->handleAudioFileDrop (file.getFullPathName(), local.x, local.y);
    else
        pianoRoll.openAudioImportDialog (file);
    return true;
}
