// The editor's file commands: the two popups (their items with and without
// the desktop program's action handler, their grid and size, their place at
// the display's edges, clicks on disabled cells, outside, Escape and a
// replacing popup), each format exported and imported again through the
// processor with real files, the extension rules, the Scala pair, a
// cancelled chooser, and the sound-font choice before a MIDI import.
// Pictures of the popups go to ZIBRO_EDITOR_SHOTS (else editor-shots).

#include "ChooserAnswers.h"
#include "EditorWiringRig.h"

#include "editor/QuickFileDropdown.h"
#include "model/Clip.h"
#include "model/Track.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProjectSession.h"
#include "processor/TrackInstruments.h"
#include "processor/UserSettings.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

#include <filesystem>

namespace
{
using namespace editortest;
using Popup = SonvaleEditor::QuickFileDropdownComponent;

// Collects the labels in the order of the popup's items, so comparing the result checks order as
// well as wording.
juce::StringArray labelsOf (const Popup& popup)
{
    juce::StringArray labels;
    for (const auto& item : popup.getItems())
        labels.add (item.label);
    return labels;
}

// A mouse event on the popup at a local point; each gets its own time, as real events do.
juce::MouseEvent popupEvent (juce::Component& target, juce::Component& originator, juce::Point<int> at)
{
    // The counter is static and goes up by one per event, so two events made within the same
    // millisecond still carry different, rising times.
    static juce::int64 ms = juce::Time::currentTimeMillis();
    const juce::Time when (++ms);
    const auto p = at.toFloat();
    // The same point and time are passed for the event and for its mouse-down, with one click and
    // no drag, so a press and release pair reads as a plain click. The target gives the coordinate
    // space and the originator tells the popup where the press landed.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &target, &originator, when, p, when, 1, false);
}

// Uses the popup's own column count, because the same index lies elsewhere in another grid: index
// 2 is in the first row of three columns but in the second row of two.
juce::Point<int> centreOfCell (const Popup& popup, int index)
{
    return Popup::cellBounds (index, popup.getColumns()).getCentre();
}

// Sends press and release straight to the popup, without the desktop's event queue. The release on
// an enabled cell closes the popup and destroys it, so the reference passed in must not be used
// afterwards; callers ask the rig for the popup again.
void clickCell (Popup& popup, int index)
{
    const auto at = centreOfCell (popup, index);
    popup.mouseDown (popupEvent (popup, popup, at));
    popup.mouseUp (popupEvent (popup, popup, at));
}

juce::File shotsFolder()
{
    // The fallback is spelled out as a full path under the working directory, since juce::File
    // expects absolute paths.
    return juce::File (juce::SystemStats::getEnvironmentVariable (
        "ZIBRO_EDITOR_SHOTS", juce::File::getCurrentWorkingDirectory().getChildFile ("editor-shots").getFullPathName()));
}

// The assertion returns from this helper alone: an invalid snapshot marks the test as failed and
// writes no picture, but the calling test goes on.
void shootComponent (juce::Component& c, const juce::String& name)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    ASSERT_TRUE (image.isValid());
    zibrotest::savePng (image, shotsFolder().getChildFile (name + ".png"));
}

// The free notes and the clips' notes (a DAWproject brings its notes in clips).
void removeNotes (ProcessorFacets& p)
{
    for (const auto& n : noteFacts (p))
        p.getNotesAndLinks().deleteNoteById (n.id);
    // Clears the clips themselves and not just their notes, so whatever a test put on a track is
    // gone too.
    for (const int id : trackIdList (p))
        clipsOf (p, id).clear();
}

// Adds the free notes and those held in clips, so one expected count fits every format whichever
// place its import puts the notes in.
std::size_t allNotes (ProcessorFacets& p)
{
    auto n = noteFacts (p).size();
    for (const int id : trackIdList (p))
        for (const auto& clip : clipsOf (p, id))
            n += clip.notes.size();
    return n;
}

// The editor rig plus what the file commands need: a temporary folder and a record of the actions
// sent to the desktop program. The two constructor flags are independent: standalone goes to the
// base rig, while shell decides whether an action handler is installed.
struct FileCommandsRig : WiringRig
{
    std::vector<int> actions;
    // Must stay declared before folder, which is initialised from its path.
    zibrotest::ScopedTempDir files;
    juce::File folder { files.path().string() };

    explicit FileCommandsRig (bool standalone, bool shell) : WiringRig (standalone)
    {
        // The handler just records the id, so a clicked save item changes nothing in the project.
        // It captures this, so the rig has to stay where it was built.
        if (shell)
            e().setStandaloneActionHandler ([this] (int id) { actions.push_back (id); });
        dropSplash (e());
    }
    // Closes an open popup first, while the recorded actions, the temporary folder and the editor
    // in the base still exist; members and base are destroyed after this body.
    ~FileCommandsRig() { e().quickFileDropdown.reset(); }
    Popup* popup() { return e().quickFileDropdown.get(); }
    // The remembered folder serves the tests as a witness: they clear it, run a command, and see
    // from it whether the command went through or left the preferences alone.
    juce::File midiFolder() const { return rig.p->getUserSettings().getUserPreferences().getDialogMidiLastDir(); }
    std::size_t notes() { return allNotes (p()); }
};

TEST (EditorFileCommands, PopupsWithoutTheDesktopProgram)
{
    EDITOR_NEEDS_DISPLAY();
    FileCommandsRig r (false, false);
    r.e().showSaveExportMenu();
    ASSERT_NE (r.popup(), nullptr);
    EXPECT_EQ (labelsOf (*r.popup()),
               (juce::StringArray { "Export Zibro Project", "Export MIDI File", "Export JI File", "Export DAWProject" }));
    EXPECT_EQ (r.popup()->getBounds().getWidth(), 500);
    // Four items in three columns take two rows: 2 * 34 for the cells plus 14 for the margins
    // gives 82.
    EXPECT_EQ (r.popup()->getHeight(), 82);

    // A SafePointer turns null when its component is deleted, so the replacement can be checked
    // without touching a dead popup.
    juce::Component::SafePointer<Popup> first (r.popup());
    r.e().showLoadImportMenu();
    EXPECT_EQ (first.getComponent(), nullptr) << "the Load / Import popup replaces the other";
    ASSERT_NE (r.popup(), nullptr);
    EXPECT_EQ (labelsOf (*r.popup()), (juce::StringArray { "Import Zibro Project", "Import MIDI File", "Import JI File",
                                                            "Import DAWProject", "Import Scala Tuning", "Audio to MIDI..." }));
    EXPECT_EQ (r.popup()->getColumns(), 3);
    EXPECT_EQ (r.popup()->getRows(), 2);
    EXPECT_TRUE (r.popup()->isOnDesktop());
    EXPECT_TRUE (r.popup()->isAlwaysOnTop());
}

TEST (EditorFileCommands, SaveExportWithTheDesktopProgramFollowsTheProject)
{
    EDITOR_NEEDS_DISPLAY();
    FileCommandsRig r (true, true);
    auto& session = r.p().getProjectSession();
    // Opens the menu anew on every call, because the enabled flags are read from a popup built for
    // the project's present state. The popup stays open for the checks that follow.
    const auto saveItems = [&r] {
        r.e().showSaveExportMenu();
        std::vector<bool> enabled;
        for (const auto& item : r.popup()->getItems())
            enabled.push_back (item.enabled);
        return enabled;
    };
    // No library project: neither save item.
    EXPECT_EQ (saveItems(), (std::vector<bool> { false, false, true, true, true, true, true, true }));
    EXPECT_EQ (labelsOf (*r.popup()), (juce::StringArray { "Save Project", "Save Project Version", "Save As New Project...",
                                                            "Export Zibro Project", "Export MIDI File", "Export JI File",
                                                            "Export DAWProject", "Export Audio..." }));
    ProjectLibrary::ProjectInfo info;
    info.name = "Song";
    session.setCurrentProject (info, {});
    EXPECT_EQ (saveItems(), (std::vector<bool> { false, true, true, true, true, true, true, true })) << "not modified";
    setProjectModified (r.p(), true);
    EXPECT_EQ (saveItems(), (std::vector<bool> { true, true, true, true, true, true, true, true }));

    // A video clip brings "Export Video...", which is not available yet: nine cells, 3 x 3.
    Sonvale::Clip video;
    video.id = 77;
    video.kind = Sonvale::Clip::kindVideo;
    clipsOf (r.p(), trackIdList (r.p()).front()).push_back (video);
    // Called for the reopening alone; the flags it returns are not needed here.
    saveItems();
    ASSERT_EQ (r.popup()->getItems().size(), 9u);
    EXPECT_EQ (r.popup()->getItems().back().label, "Export Video...");
    EXPECT_FALSE (r.popup()->getItems().back().enabled);
    EXPECT_EQ (r.popup()->getWidth(), 500);
    EXPECT_EQ (r.popup()->getHeight(), 116);
    // Index 4 is the middle cell of the 3 x 3 grid, with its centre at (250, 58) in the popup's
    // own coordinates.
    r.popup()->mouseMove (popupEvent (*r.popup(), *r.popup(), centreOfCell (*r.popup(), 4)));
    EXPECT_EQ (r.popup()->getHoveredIndex(), 4);
    shootComponent (*r.popup(), "popup-save-export");
    // Takes the video clip out again, so the popups opened below are back to eight items.
    clipsOf (r.p(), trackIdList (r.p()).front()).pop_back();

    // The save items send the desktop program's actions 7, 8 and 9.
    for (int index : { 0, 1, 2 })
    {
        // Each click closes the popup, so it is opened again for the next one. The project is
        // still marked modified, which keeps cell 0 enabled.
        saveItems();
        clickCell (*r.popup(), index);
        EXPECT_EQ (r.popup(), nullptr) << "a click on an enabled cell closes the popup";
    }
    EXPECT_EQ (r.actions, (std::vector<int> { 7, 8, 9 }));

    r.e().showLoadImportMenu();
    ASSERT_EQ (r.popup()->getItems().size(), 7u);
    EXPECT_EQ (r.popup()->getItems().back().label, "Open Project From Disk...");
    EXPECT_EQ (r.popup()->getRows(), 3);
    // Seven items fill two rows of three and leave the last alone in a third: 3 * 34 + 14 = 116.
    EXPECT_EQ (r.popup()->getHeight(), 116);
    shootComponent (*r.popup(), "popup-load-import");
    clickCell (*r.popup(), 6);
    EXPECT_EQ (r.actions.back(), 5);
}

TEST (EditorFileCommands, DisabledCellsOutsideClicksAndEscape)
{
    EDITOR_NEEDS_DISPLAY();
    FileCommandsRig r (true, true);
    r.e().showSaveExportMenu(); // no library project: the two save cells are disabled
    // Kept as a raw pointer to show that the very same popup survives the click on a disabled
    // cell. The outside press below destroys it, so later checks go through the rig.
    auto* popup = r.popup();
    clickCell (*popup, 0);
    EXPECT_EQ (r.popup(), popup) << "a disabled cell neither runs nor closes";
    EXPECT_TRUE (r.actions.empty());
    // A press on the editor, seen by the popup as the desktop's listener.
    popup->mouseDown (popupEvent (r.e(), r.e(), { 700, 400 }));
    EXPECT_EQ (r.popup(), nullptr);
    EXPECT_TRUE (r.actions.empty());

    r.e().showLoadImportMenu();
    // An unrelated key is reported as not handled and leaves the popup open; Escape is handled and
    // closes it.
    EXPECT_FALSE (r.popup()->keyPressed (juce::KeyPress ('a')));
    EXPECT_NE (r.popup(), nullptr);
    EXPECT_TRUE (r.popup()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (r.popup(), nullptr);
}

TEST (EditorFileCommands, PopupsKeepInsideTheDisplay)
{
    const juce::Rectangle<int> area (0, 0, 1600, 1000);
    struct Case
    {
        juce::Rectangle<int> anchor;
        juce::Point<int> at;
    };
    // The popup is 500 x 116, is centred on the anchor, keeps a gap of 7 to it and stays 8 inside
    // the area. First case: x = 750 - 250 = 500, y = 500 - 7 - 116 = 377. Right edge: 1590 - 250 =
    // 1340 would overrun, so x = 1600 - 8 - 500 = 1092. Last case: above gives -23 and below 1107,
    // so y is held at 1000 - 8 - 116 = 876.
    const Case cases[] = {
        { { 700, 500, 100, 30 }, { 500, 377 } },  // centred above
        { { 0, 500, 40, 30 }, { 8, 377 } },       // the left edge
        { { 1580, 500, 20, 30 }, { 1092, 377 } }, // the right edge
        { { 700, 20, 100, 30 }, { 500, 57 } },    // no room above: below
        { { 700, 990, 100, 10 }, { 500, 867 } },  // above, at the bottom
        { { 700, 100, 100, 1000 }, { 500, 876 } },// below would leave the area: held 8 inside
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.anchor.toString());
        EXPECT_EQ (Popup::placeAgainst (c.anchor, area, 500, 116), c.at);
    }
    EXPECT_EQ (Popup::columnsFor (1), 1);
    EXPECT_EQ (Popup::rowsFor (7), 3);
    // Index 4 in three columns is column 1, row 1: x = 7 + 162 = 169 and y = 7 + 34 = 41.
    EXPECT_EQ (Popup::cellBounds (4, 3), juce::Rectangle<int> (169, 41, 162, 34));
}

TEST (EditorFileCommands, EachFormatOutAndBackInWithRealFiles)
{
    EDITOR_NEEDS_DISPLAY();
    FileCommandsRig r (true, false);
    const int track = trackIdList (r.p()).front();
    // Three notes with pitches 60, 64 and 68, starting at 0, 1 and 2; the count of three is what
    // each import has to bring back.
    for (int k = 0; k < 3; ++k)
        addNote (r.p(), 60 + 4 * k, (float) k, 1.0f, 100, track);
    ASSERT_EQ (r.notes(), 3u);

    juce::File answer;
    std::vector<editorfiles::ChooserRequest> asked;
    // Answers within the call itself, with whatever the variable holds at that moment. So a test
    // sets the answer first, runs the command and can check the result on the next line. Both
    // captured variables are declared earlier and outlive this object.
    const ScopedChooserAnswers answers ([&] (const editorfiles::ChooserRequest& request, editorfiles::ChooserAnswer done) {
        asked.push_back (request);
        done (answer);
    });
    struct Out
    {
        int format;
        const char* typed;
        const char* written;
        const char* title;
    };
    // The rows cover the extension rules: a bare name gains the extension, a foreign one is
    // replaced (take.txt becomes take.mid), and a right one is kept.
    const Out outs[] = { { 1, "song", "song.zibro", "Export as .zibro" },
                         { 2, "take.txt", "take.mid", "Export as .mid" },
                         { 3, "tune", "tune.ji", "Export as .ji" },
                         { 5, "set.dawproject", "set.dawproject", "Export as .dawproject" } };
    for (const auto& o : outs)
    {
        SCOPED_TRACE (o.written);
        answer = r.folder.getChildFile (o.typed);
        r.e().exportFileWithFormat (o.format);
        EXPECT_EQ (asked.back().title, o.title);
        EXPECT_TRUE (r.folder.getChildFile (o.written).existsAsFile());
        // The second half exempts the row whose typed and written names are equal; for the others
        // no file may exist under the typed name.
        EXPECT_FALSE (r.folder.getChildFile (o.typed).existsAsFile() && juce::String (o.typed) != o.written);
        EXPECT_EQ (r.midiFolder(), r.folder);
    }
    // The first request was made before any folder was remembered, and shows the suggested name
    // and filter.
    EXPECT_EQ (asked.front().initialLocation.getFileName(), "export.zibro");
    EXPECT_EQ (asked.front().patterns, "*.zibro");

    // Each comes back through its import; the notes of the last import stand.
    struct In
    {
        int format;
        const char* file;
        const char* title;
    };
    const In ins[] = { { 1, "song.zibro", "Import Zibro Project" },
                       { 3, "tune.ji", "Import JI File" },
                       { 5, "set.dawproject", "Import DAWProject" },
                       { 2, "take.mid", "Import MIDI File" } };
    for (const auto& i : ins)
    {
        SCOPED_TRACE (i.file);
        removeNotes (r.p());
        ASSERT_EQ (r.notes(), 0u);
        // Cleared before each import, so that the folder found afterwards can come from this
        // import alone. The selection set next serves the same way: it must be gone once the views
        // are reset.
        r.rig.p->getUserSettings().getUserPreferences().setDialogMidiLastDir ({});
        setRollSelection (r.e(), { 12345 });
        answer = r.folder.getChildFile (i.file);
        r.e().importFileWithFormat (i.format);
        EXPECT_EQ (asked.back().title, i.title);
        // Which sound fonts exist depends on the machine, so the popup may or may not appear. When
        // it does, the import waits for a choice and the note count would still be 0 without this
        // click.
        if (i.format == 2 && r.popup() != nullptr) // sound fonts were found: the first is chosen
            clickCell (*r.popup(), 0);
        EXPECT_EQ (r.notes(), 3u);
        EXPECT_EQ (r.midiFolder(), r.folder) << "remembered after a successful import";
        EXPECT_TRUE (rollSelection (r.e()).empty()) << "the views start afresh";
    }

    // A cancelled chooser and a file that is not there change nothing.
    const auto before = r.midiFolder();
    r.rig.p->getUserSettings().getUserPreferences().setDialogMidiLastDir ({});
    // An empty juce::File stands for a cancelled chooser. Both answers go through the import by
    // format and the general one, and neither may store a folder.
    for (const auto& none : { juce::File(), r.folder.getChildFile ("absent.zibro") })
    {
        answer = none;
        r.e().importFileWithFormat (1);
        r.e().onImportMidi();
        EXPECT_EQ (r.midiFolder(), juce::File());
    }
    answer = juce::File();
    r.e().exportFileWithFormat (3);
    EXPECT_EQ (r.midiFolder(), juce::File()) << "a cancelled export leaves the preferences";
    // The last request is the cancelled export, made while the preference was empty, so its
    // starting place is the default.
    EXPECT_EQ (asked.back().initialLocation.getParentDirectory(), ZibroPaths::getMidiDirectory())
        << "without a remembered folder the commands start in Zibro's MIDI folder";
    juce::ignoreUnused (before);
}

TEST (EditorFileCommands, ScalaPairsAndTheGeneralImport)
{
    EDITOR_NEEDS_DISPLAY();
    FileCommandsRig r (true, false);
    const auto scale = r.folder.getChildFile ("pent.scl");
    // A five-note scale whose last ratio, 2/1, closes the octave; the mapping's final 5 names that
    // same degree.
    scale.replaceWithText ("! pent.scl\nPentatonic\n5\n!\n9/8\n5/4\n3/2\n5/3\n2/1\n");
    r.folder.getChildFile ("pent.kbm").replaceWithText ("! pent.kbm\n0\n0\n127\n60\n60\n440.0\n5\n");
    // Same content as the other mapping, but no scale shares its base name. Since pent.scl lies in
    // the same folder, this also shows that a neighbour of another name is not picked up.
    r.folder.getChildFile ("lonely.kbm").replaceWithText ("! lonely.kbm\n0\n0\n127\n60\n60\n440.0\n5\n");
    juce::File answer;
    const ScopedChooserAnswers answers ([&] (const editorfiles::ChooserRequest&, editorfiles::ChooserAnswer done) {
        done (answer);
    });

    // A mapping without its scale: nothing happens.
    answer = r.folder.getChildFile ("lonely.kbm");
    r.e().importFileWithFormat (6);
    EXPECT_EQ (r.notes(), 0u);
    EXPECT_EQ (r.midiFolder(), juce::File());
    // The mapping reads the scale beside it; the scale reads the mapping beside it.
    for (const auto* chosen : { "pent.kbm", "pent.scl" })
    {
        SCOPED_TRACE (chosen);
        // Starts from no notes, as otherwise those of the first pass would satisfy the check in
        // the second.
        removeNotes (r.p());
        answer = r.folder.getChildFile (chosen);
        r.e().importFileWithFormat (6);
        EXPECT_GT (r.notes(), 0u);
        EXPECT_EQ (r.midiFolder(), r.folder);
    }
    // The count from importing the scale file, used below as the yardstick for the general import.
    const auto scaleNotes = r.notes();

    // The general import goes by the extension.
    removeNotes (r.p());
    answer = r.folder.getChildFile ("pent.kbm");
    r.e().onImportMidi();
    EXPECT_EQ (r.notes(), scaleNotes);
    const int track = trackIdList (r.p()).front();
    // One note more than the scale, so the .ji file can be told apart from the Scala import by its
    // count. The typed name has no extension, and the export writes both.ji.
    addNote (r.p(), 72, 0.0f, 1.0f, 90, track);
    answer = r.folder.getChildFile ("both");
    r.e().exportFileWithFormat (3);
    removeNotes (r.p());
    answer = r.folder.getChildFile ("both.ji");
    r.e().onImportMidi();
    EXPECT_EQ (r.notes(), scaleNotes + 1);
}

TEST (EditorFileCommands, TheSoundFontChoiceBeforeAMidiImport)
{
    EDITOR_NEEDS_DISPLAY();
    FileCommandsRig r (true, false);
    const int track = trackIdList (r.p()).front();
    addNote (r.p(), 60, 0.0f, 1.0f, 100, track);
    const auto midi = r.folder.getChildFile ("one.mid");
    // Written directly through the processor, so no chooser is involved.
    ASSERT_TRUE (r.p().getFileExchange().exportToMidiFile (midi));

    auto& registry = r.p().getTrackInstruments().getSoundfontRegistry();
    std::vector<bool> results;
    // Appends instead of setting a flag, so the checks catch a callback that runs twice as well as
    // one that does not run.
    const auto onDone = [&results] (bool ok) { results.push_back (ok); };
    // A fresh home before any scan: the registry knows no sound font yet.
    ASSERT_TRUE (registry.getAvailableSoundfonts().isEmpty()) << registry.getAvailableSoundfonts().joinIntoString (", ");
    ASSERT_TRUE (registry.getDefaultSoundfontName().isEmpty()) << registry.getDefaultSoundfontName();
    {
        // No names: imported at once, with no sound font named.
        removeNotes (r.p());
        r.e().importMidiWithInstrumentDialog (midi, onDone);
        EXPECT_EQ (r.popup(), nullptr);
        // The result is there as soon as the call returns, since there was nothing to choose.
        EXPECT_EQ (results, std::vector<bool> { true });
        EXPECT_EQ (r.notes(), 1u);
    }

    // A single instrument and a library of SFZ presets in the user's folder.
    const auto fonts = ZibroPaths::getSoundfontsDirectory();
    // A lone .sfz is offered under its own name, while a folder of them is offered once, under the
    // folder's name with "(SFZ)". The wav files are not created: the listing is expected from the
    // .sfz files alone.
    fonts.getChildFile ("Zither.sfz").replaceWithText ("<region> sample=zither.wav\n");
    // create() also makes the Strings folder, which has to exist before the text can be written.
    fonts.getChildFile ("Strings").getChildFile ("Violin.sfz").create();
    fonts.getChildFile ("Strings").getChildFile ("Violin.sfz").replaceWithText ("<region> sample=violin.wav\n");
    registry.loadAllSoundfonts (false, true);
    const auto names = registry.getAvailableSoundfonts();
    // Checks for the two names and not for an exact list, as the scan may find others on the
    // machine.
    ASSERT_TRUE (names.contains ("Zither") && names.contains ("Strings")) << names.joinIntoString (", ");

    results.clear();
    r.e().importMidiWithInstrumentDialog (midi, onDone);
    ASSERT_NE (r.popup(), nullptr);
    const auto labels = labelsOf (*r.popup());
    EXPECT_TRUE (labels.contains ("Strings (SFZ)"));
    EXPECT_TRUE (labels.contains ("Zither"));
    auto sorted = labels;
    sorted.sort (true);
    EXPECT_EQ (labels, sorted) << "in order, case aside";
    // The size is known only when nothing else was found: two names make two columns and one row,
    // 338 x 48.
    if (names.size() == 2)
    {
        EXPECT_EQ (r.popup()->getWidth(), 2 * 162 + 14);
        EXPECT_EQ (r.popup()->getHeight(), 48);
    }
    shootComponent (*r.popup(), "popup-midi-sound-fonts");

    // Closed without a choice: nothing imported, nobody told.
    removeNotes (r.p());
    // Drops the popup directly, as a close without a click. The callback must stay silent, not
    // report false.
    r.e().quickFileDropdown.reset();
    EXPECT_TRUE (results.empty());
    EXPECT_EQ (r.notes(), 0u);

    r.e().importMidiWithInstrumentDialog (midi, onDone);
    // Looks the cell up by label, because further sound fonts would shift its index.
    clickCell (*r.popup(), labels.indexOf ("Zither"));
    EXPECT_EQ (results, std::vector<bool> { true });
    EXPECT_EQ (r.notes(), 1u);


    // The project browser's card hands a MIDI file over the same way, and
    // stays until the file is in.
    removeNotes (r.p());
    r.e().showProjectBrowser (nullptr);
    ASSERT_NE (r.e().projectBrowser, nullptr);
    // Returns with the import still pending on the popup; the click below finishes it, and only
    // then does the browser close.
    r.e().openFileFromProjectBrowser (midi);
    ASSERT_NE (r.popup(), nullptr);
    EXPECT_NE (r.e().projectBrowser, nullptr) << "open while the sound font is chosen";
    clickCell (*r.popup(), labels.indexOf ("Zither"));
    EXPECT_EQ (r.notes(), 1u);
    EXPECT_EQ (r.e().projectBrowser, nullptr);

    // One name alone makes the smallest popup.
    const Popup one ({ { "Zither", true, {} } }, {});
    EXPECT_EQ (one.getWidth(), 176);
    EXPECT_EQ (one.getHeight(), 48);
}
} // namespace
