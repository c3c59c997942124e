// What a new editor finds and wires from the start: the stored scale and
// side browser, moving notes to a track (no selection, a track that is gone),
// the multi-track switch of either sidebar, the hover texts with and without
// keys, and downloads refreshing the browsers.

#include "EditorWiringRig.h"

#include "editor/EditorProjectState.h"

#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "processor/UserSettings.h"
#include "samplelib/MediaBrowserPanel.h"
#include "settings/SettingsMenuComponent.h"
#include "settings/ShortcutManager.h"
#include "sidebar/TrackSidebarComponent.h"
#include "userdata/ZibroPaths.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>

namespace
{
using namespace editortest;


// Two editors are opened on separate processors: one finds a stored browser panel and no stored
// scale, the other a stored scale and no panel.
TEST (EditorStartup, StoredScaleAndSideBrowserComeBack)
{
    EDITOR_NEEDS_DISPLAY();
    {
        ProcessorRig rig (true);
        // Stored before the editor is opened, because the editor reads it while it is being set
        // up.
        EditorProjectState (*rig.p).storeBrowserPanel (true, 333);
        FileBrowser::setUserDefaultDirectory ({});
        auto editor = openEditor (*rig.p);
        // A scale of exactly 1 is left alone.
        EXPECT_TRUE (editor->getTransform().isIdentity());
        EXPECT_FLOAT_EQ (editor->getGuiScale(), 1.0f);
        EXPECT_EQ (editor->browserPanelWidth, 333);
        // The stored panel comes back open and on the samples side, not the videos.
        EXPECT_TRUE (editor->browserPanelVisible && ! editor->browserPanelShowsVideos);
        EXPECT_NE (editor->sampleBrowser, nullptr);
        // The editor must go before its processor, which is destroyed at the end of this block.
        closeEditor (*rig.p, editor);
    }
    ProcessorRig rig (false);
    rig.p->getUserSettings().setUIScaleFactor (1.25f);
    FileBrowser::setUserDefaultDirectory ({});
    auto editor = openEditor (*rig.p);
    EXPECT_FLOAT_EQ (editor->getGuiScale(), 1.25f);
    EXPECT_TRUE (rig.p->getProgramServices().holdsDawBridge()) << "the plug-in build connects the DAW bridge";
    EXPECT_FALSE (editor->getTransform().isIdentity());
    // Nothing was stored for this processor, so the panel has its default width, stays closed, and
    // no sample browser is built.
    EXPECT_EQ (editor->browserPanelWidth, 280);
    EXPECT_FALSE (editor->browserPanelVisible);
    EXPECT_EQ (editor->sampleBrowser, nullptr);
    closeEditor (*rig.p, editor);
}

// One callback serves the cases in turn: no selection, an unknown track, selections in both rolls,
// and a selection in the aux roll only. The undo count tells a refused move from one that was
// carried out.
TEST (EditorStartup, MovingNotesToATrackNeedsASelectionAndATrackThatExists)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const auto ids = r.trackIds (2);
    const int a = addNote (r.p(), 60, 0.0f, 1.0f, 100, ids[0]);
    const int b = addNote (r.p(), 64, 1.0f, 1.0f, 100, ids[0]);
    const auto trackOf = [&r] (int id) { return noteTrackId (r.p(), id); };

    // Both refusals are measured against these two values, and so is the first real move.
    const auto undo = undoCount (r.p());
    const auto generation = noteLinkGeneration (r.p());
    r.clearFlags();
    e.trackSidebar.onMoveSelectedNotesToTrack (ids[1]);
    EXPECT_EQ (undoCount (r.p()), undo) << "nothing selected: no undo step";
    EXPECT_EQ (noteLinkGeneration (r.p()), generation);

    // The rolls select different notes, so it shows afterwards whose selection was moved.
    setSelectedNotes (e.pianoRoll, { a });
    setSelectedNotes (e.auxPianoRoll, { b });
    e.trackSidebar.onMoveSelectedNotesToTrack (9999);
    EXPECT_EQ (undoCount (r.p()), undo) << "a track that is gone: refused";
    EXPECT_EQ (trackOf (a), ids[0]);
    EXPECT_FALSE (r.allFlags());

    // The main roll's selection wins over the aux roll's.
    e.auxTrackSidebar.onMoveSelectedNotesToTrack (ids[1]);
    // Exactly one step for the move, although it was asked for from the aux sidebar and taken from
    // the main roll.
    EXPECT_EQ (undoCount (r.p()), undo + 1);
    EXPECT_EQ (trackOf (a), ids[1]);
    EXPECT_EQ (trackOf (b), ids[0]);
    EXPECT_GT (noteLinkGeneration (r.p()), generation);
    EXPECT_TRUE (r.allFlags());

    // With the main roll's selection empty, the same callback falls back to the aux roll's note.
    setSelectedNotes (e.pianoRoll, {});
    e.trackSidebar.onMoveSelectedNotesToTrack (ids[1]);
    EXPECT_EQ (trackOf (b), ids[1]) << "then the aux roll's";

    // Takes back the last move only, the one that carried the aux roll's note over.
    undoLastStep (r.p());
    EXPECT_EQ (noteTrackId (r.p(), b), ids[0]);
}

TEST (EditorStartup, MultiTrackSwitchFromEitherSidebarMarksTheProjectOnce)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& session = r.p().getProjectSession();
    // Cleared first, so the mark seen below can only come from the switch.
    session.setProjectModified (false);
    // Either sidebar writes the one mode kept in the project's view settings, and the toolbar
    // button follows it.
    e.auxTrackSidebar.onMultiTrackEditChanged (true);
    EXPECT_TRUE (multiTrackEdit (e.auxPianoRoll));
    EXPECT_TRUE (session.getViewSettings().multiTrackEditMode);
    EXPECT_TRUE (session.isProjectModified());
    EXPECT_EQ (e.multiTrackButton.getButtonText(), "Multi Track");
    // Cleared again while the mode stays on: the main sidebar then asks for what is already
    // stored, and the project must stay unmarked.
    session.setProjectModified (false);
    e.trackSidebar.onMultiTrackEditChanged (true); // already on: no new mark
    EXPECT_TRUE (multiTrackEdit (e.pianoRoll));
    EXPECT_FALSE (session.isProjectModified());
    e.trackSidebar.onMultiTrackEditChanged (false);
    EXPECT_EQ (e.multiTrackButton.getButtonText(), "Single Track");
}

// The bindings cover the four sources of a key: a default only, a custom key over a default,
// neither, and the shipped key of an action the test does not bind.
TEST (EditorStartup, HoverTextsNameTheBoundKeyCustomFirstAndNothingWithoutOne)
{
    EDITOR_NEEDS_DISPLAY();
    // The processor is made on its own here, so that the bindings are in place before the editor
    // opens and builds its texts.
    ProcessorRig rig (true);
    auto& shortcuts = rig.p->getProgramServices().getShortcutManager();
    ShortcutManager::Binding quantize;
    quantize.defaultKey = { 'Q', 0, 'q' };
    shortcuts.setBinding ("quantize", quantize);
    ShortcutManager::Binding arpeggio;
    arpeggio.defaultKey = { 'A', 0, 'a' };
    arpeggio.customKey = { 'R', juce::ModifierKeys::shiftModifier, 'R' };
    shortcuts.setBinding ("arpeggio", arpeggio);
    shortcuts.setBinding ("legato", {}); // a binding with neither key
    auto editor = openEditor (*rig.p);
    // The expected texts use the manager's own key names, so the test does not depend on how a key
    // is spelled out.
    const auto key = [] (ShortcutManager::Key k) { return ShortcutManager::keyPressToString (k); };
    const auto perChord = juce::String::fromUTF8 (" \xe2\x80\x94 Shift-click for different settings per chord");
    // The piano roll's own quantize text replaces the start-up one with the first visibility pass.
    EXPECT_EQ (editor->quantizeButton.getTooltip(), "Quantize: Snap notes to grid (" + key (quantize.defaultKey) + ")");
    EXPECT_EQ (editor->arpeggioButton.getTooltip(), "Arpeggio transform (" + key (arpeggio.customKey)
                                                        + ") \xe2\x80\x94 Shift-click for different settings per chord");
    // With no key the brackets go too, not just the name inside them.
    EXPECT_EQ (editor->legatoButton.getTooltip(), "Make selected notes legato");
    EXPECT_EQ (editor->strumButton.getTooltip(), "Strum transform (Ctrl+S)" + perChord) << "its shipped key";
    EXPECT_EQ (editor->rootPathTuneButton.getTooltip(), "Open the live root-path tuning dialog");
    EXPECT_EQ (editor->projectManagerButton.getTooltip(), "project manager");
    closeEditor (*rig.p, editor);
}

TEST (EditorStartup, DownloadsRefreshTheBrowsersAndIndexASamplePack)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& downloads = e.settingsMenu.soundfontDownloader;
    ASSERT_TRUE (downloads.onContentChanged && downloads.onSamplePackDownloaded);
    downloads.onContentChanged(); // no browser yet: nothing to refresh
    e.mediaBrowserPanel = std::make_unique<MediaBrowserPanel>();
    // Static, so that it outlives the browser: a plain local declared after the rig would be
    // destroyed before the editor that owns the browser.
    static const SampleCatalog catalog;
    e.sampleBrowser = std::make_unique<SampleBrowserComponent> (catalog);
    auto& files = *e.mediaBrowserPanel->fileBrowser;
    // The folder is listed before the file exists. The check that follows shows that the list does
    // not notice the new file by itself, so the later find proves a fresh read.
    files.navigateTo (ZibroPaths::getSamplesDirectory());
    const auto arrived = ZibroPaths::getSamplesDirectory().getChildFile ("arrived.wav");
    ASSERT_TRUE (arrived.create());
    EXPECT_EQ (files.getList().findChildWithID (arrived.getFullPathName()), nullptr);
    downloads.onContentChanged();
    EXPECT_NE (files.getList().findChildWithID (arrived.getFullPathName()), nullptr) << "the file list was read again";
    // The order is part of the check: the key filter's items are rebuilt before the list.
    EXPECT_EQ (e.sampleBrowser->calls, (std::vector<juce::String> { "rebuildKeyFilterItems", "rebuildList" }));

    const auto pack = ZibroPaths::getSamplesDirectory().getChildFile ("Drums Pack");
    pack.createDirectory();
    juce::WavAudioFormat wav;
    {
        auto out = std::make_unique<juce::FileOutputStream> (pack.getChildFile ("kick.wav"));
        ASSERT_TRUE (out->openedOk());
        // The writer takes over the released stream. It has to be destroyed at the end of this
        // block, since that is when the WAV header is completed and the file closed, before the
        // pack is indexed.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.release(), 44100.0, 1, 16, {}, 0));
        // 441 samples at 44100 Hz are 10 ms of silence, enough for a real file.
        juce::AudioBuffer<float> silence (1, 441);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }
    downloads.onSamplePackDownloaded (pack);
    // The first rebuild came from the content change above; the pack adds the second.
    EXPECT_EQ (countOf (e.sampleBrowser->calls, "rebuildList"), 2);
    // Read from the file on disk, so the pack's sample was indexed and also saved.
    EXPECT_TRUE (ZibroPaths::getSampleCatalogFile().loadFileAsString().contains ("kick.wav"));
}

} // namespace
