// Drops onto the editor with real files: the handlers and the import the
// message loop runs after them, the arranger's share, what dropped folders,
// archives, instruments and MIDI files become on the target track, and the
// aux drop zone a track dragged out of the main list shows.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "editor/AuxDropZoneComponent.h"
#include "model/Clip.h"
#include "model/Track.h"
#include "processor/FileExchange.h"
#include "presets/PresetManager.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProgramServices.h"
#include "processor/TrackInstruments.h"
#include "processor/UserSettings.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "sidebar/TrackDragDescription.h"
#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace
{
using namespace editortest;
using Details = juce::DragAndDropTarget::SourceDetails;

struct DropRig : WiringRig
{
    zibrotest::ScopedTempDir files;
    juce::File folder { files.path().string() };

    DropRig() { dropSplash (e()); }
    juce::File file (const juce::String& relative, const juce::String& text = "x") const
    {
        auto f = folder.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }
    juce::File wav (const juce::String& relative) const
    {
        auto f = folder.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        juce::AudioBuffer<float> buffer (1, 4410);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (f), 44100.0, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return f;
    }
    juce::File midi (const juce::String& relative)
    {
        auto f = folder.getChildFile (relative);
        addNote (p(), 60, 0.0f, 1.0f, 100, trackIdList (p()).front());
        EXPECT_TRUE (p().getFileExchange().exportToMidiFile (f));
        removeFreeNotes();
        return f;
    }
    void removeFreeNotes()
    {
        for (const auto& n : noteFacts (p()))
            p().getNotesAndLinks().deleteNoteById (n.id);
    }
    Sonvale::Track& track (int id) { return tracksForEdit (p())[(size_t) trackIndexForId (p(), id)]; }
    juce::Point<int> rollCentre() { return e().pianoRollViewport.getBounds().getCentre(); }
};

// The texts of the pop-up menu showing now (inside the editor or on the
// desktop), read as a screen reader would; empty when none shows.
juce::StringArray shownMenuTexts (juce::Component& editor)
{
    std::function<juce::Component* (juce::Component&)> find = [&] (juce::Component& c) -> juce::Component* {
        if (c.getName() == "menu" && c.isVisible())
            return &c;
        for (auto* child : c.getChildren())
            if (auto* found = find (*child))
                return found;
        return nullptr;
    };
    auto* menu = find (editor);
    for (int i = 0; menu == nullptr && i < juce::Desktop::getInstance().getNumComponents(); ++i)
        menu = find (*juce::Desktop::getInstance().getComponent (i));
    juce::StringArray texts;
    if (menu != nullptr)
        for (auto* item : menu->getChildren())
            if (auto* handler = item->getAccessibilityHandler())
                texts.add (handler->getTitle());
    return texts;
}

// An FM cartridge of 32 voices named after the stem, as a bulk dump.
juce::MemoryBlock cartridge (const char* stem)
{
    std::vector<std::uint8_t> data (4096, 0);
    for (int v = 0; v < 32; ++v)
    {
        auto* voice = data.data() + v * 128;
        const auto name = juce::String (stem) + juce::String (v).paddedLeft ('0', 2);
        for (int c = 0; c < 10; ++c)
            voice[118 + c] = (std::uint8_t) (c < name.length() ? name[c] : ' ');
        voice[110] = 0; // algorithm 1
        for (int op = 0; op < 6; ++op)
            voice[op * 17 + 14] = 99; // output level
    }
    int sum = 0;
    for (auto b : data)
        sum += b;
    std::vector<std::uint8_t> dump { 0xF0, 0x43, 0x00, 0x09, 0x20, 0x00 };
    dump.insert (dump.end(), data.begin(), data.end());
    dump.push_back ((std::uint8_t) ((-sum) & 0x7F));
    dump.push_back (0xF7);
    return { dump.data(), dump.size() };
}

TEST (EditorDrops, AcceptanceAndOneImportPerDrop)
{
    EDITOR_NEEDS_DISPLAY();
    DropRig r;
    auto& e = r.e();
    const auto text = r.file ("notes.txt");
    const auto mid = r.midi ("song.mid");
    const auto wav = r.wav ("take.wav");
    EXPECT_FALSE (e.isInterestedInFileDrag ({ text.getFullPathName() }));
    EXPECT_FALSE (e.isInterestedInFileDrag ({ r.folder.getChildFile ("missing.mid").getFullPathName() }));
    EXPECT_TRUE (e.isInterestedInFileDrag ({ text.getFullPathName(), "file://" + mid.getFullPathName() }));
    // A text drag need not name an existing file.
    EXPECT_TRUE (e.isInterestedInTextDrag ("copy\nfile:///nowhere/Song%20Two.MID"));
    EXPECT_FALSE (e.isInterestedInTextDrag ("just words"));
    EXPECT_TRUE (e.isInterestedInDragSource (Details (mid.getFullPathName(), nullptr, {})));
    EXPECT_FALSE (e.isInterestedInDragSource (Details (juce::String(), nullptr, {})));
    EXPECT_FALSE (e.isInterestedInDragSource (Details (text.getFullPathName(), nullptr, {})));

    // Unsupported, then the MIDI file (no sound font yet: imported at once), then audio: the MIDI file alone.
    const auto at = r.rollCentre();
    e.filesDropped ({ text.getFullPathName(), mid.getFullPathName(), wav.getFullPathName() }, at.x, at.y);
    EXPECT_TRUE (noteFacts (r.p()).empty()) << "imported once the drop has returned";
    const auto menuAfterDrop = [&] {
        // Read by the message queued right behind the drop's own: the menu
        // closes on its timer's first tick where the test's window is not in front.
        juce::StringArray texts;
        bool read = false;
        juce::MessageManager::callAsync ([&] { texts = shownMenuTexts (e); read = true; });
        zibrotest::pumpUntil ([&] { return read; });
        return texts;
    };
    EXPECT_TRUE (menuAfterDrop().isEmpty());
    zibrotest::pumpPending();
    EXPECT_EQ (noteFacts (r.p()).size(), 1u);

    // Audio alone over the roll: the roll's drop menu, headed by the file's name.
    e.textDropped ("file://" + wav.getFullPathName(), at.x, at.y);
    const auto texts = menuAfterDrop();
    EXPECT_TRUE (texts.contains (wav.getFileName())) << texts.joinIntoString (", ");
    juce::PopupMenu::dismissAllActiveMenus();
    zibrotest::pumpPending();

    // A folder with nothing to import, from the command server's entry point.
    r.file ("empty/readme.txt");
    EXPECT_FALSE (e.importDroppedFileFromSystem (r.folder.getChildFile ("empty")));
    EXPECT_FALSE (e.importDroppedFileFromSystem (text));
}

TEST (EditorDrops, AudioOverTheArrangerBecomesItsClip)
{
    EDITOR_NEEDS_DISPLAY();
    DropRig r;
    auto& e = r.e();
    const auto wav = r.wav ("take.wav");
    e.arrangerViewShown = true;
    e.resized();
    ASSERT_TRUE (e.arrangerViewport.isVisible());
    // Over the first track's lane, right under the arranger's top.
    const juce::Point<int> at (e.arrangerViewport.getBounds().getCentreX(), e.arrangerViewport.getY() + 50);
    EXPECT_TRUE (e.isInterestedInFileDrag ({ wav.getFullPathName() }));
    e.fileDragEnter ({ wav.getFullPathName() }, at.x, at.y);
    e.fileDragMove ({ wav.getFullPathName() }, at.x + 10, at.y);
    e.filesDropped ({ wav.getFullPathName() }, at.x + 10, at.y);
    zibrotest::pumpUntil ([&] {
        for (const int id : trackIdList (r.p()))
            for (const auto& clip : clipsOf (r.p(), id))
                if (clip.audioFilePath == wav.getFullPathName())
                    return true;
        return false;
    }, 5000);
    int clips = 0;
    for (const int id : trackIdList (r.p()))
        for (const auto& clip : clipsOf (r.p(), id))
            clips += clip.audioFilePath == wav.getFullPathName() ? 1 : 0;
    EXPECT_EQ (clips, 1);
    EXPECT_TRUE (shownMenuTexts (e).isEmpty()) << "the arranger took it";
}

TEST (EditorDrops, FoldersAndArchivesBecomeTheTargetTracksInstrument)
{
    EDITOR_NEEDS_DISPLAY();
    DropRig r;
    auto& e = r.e();
    const auto ids = r.trackIds (3);
    selectTrack (r.p(), ids[1]);
    const auto at = r.rollCentre();

    // A DiffSinger voice two levels down: the inner folder is copied where the voice list finds it.
    r.file ("ds/outer/Alto/dsconfig.yaml", "phonemes: x");
    ASSERT_TRUE (e.handleDroppedFile (r.folder.getChildFile ("ds"), at.x, at.y));
    EXPECT_TRUE (ZibroPaths::getDiffSingerDirectory().getChildFile ("voices/Alto/dsconfig.yaml").existsAsFile());
    EXPECT_EQ (r.track (ids[1]).synthType, Sonvale::SynthType::DiffSinger);
    EXPECT_EQ (r.track (ids[1]).diffSingerVoice, "Alto");

    // oto.ini and WAVs: a UTAU voicebank.
    r.file ("bank/Teto/oto.ini", "a.wav=a,0,0,0,0,0\n");
    r.wav ("bank/Teto/a.wav");
    ASSERT_TRUE (e.handleDroppedFile (r.folder.getChildFile ("bank"), at.x, at.y));
    EXPECT_EQ (r.track (ids[1]).synthType, Sonvale::SynthType::Utau);
    EXPECT_TRUE (juce::File (r.track (ids[1]).utauVoicebankPath).isAChildOf (ZibroPaths::getUtauVoicesDirectory()));
    // The dropped folder is the voicebank (its oto.ini lies below it).
    EXPECT_TRUE (juce::File (r.track (ids[1]).utauVoicebankPath).getChildFile ("Teto/oto.ini").existsAsFile());
    EXPECT_EQ (r.track (ids[1]).utauVoicebankName, "bank");

    // A zip of an SFZ instrument with its samples; the temporary folder goes afterwards.
    const auto sfzFolder = r.folder.getChildFile ("sfz-src");
    r.file ("sfz-src/Harp/Harp.sfz", "<region> sample=samples/harp.wav\n");
    r.wav ("sfz-src/Harp/samples/harp.wav");
    juce::ZipFile::Builder builder;
    builder.addFile (sfzFolder.getChildFile ("Harp/Harp.sfz"), 0, "Harp/Harp.sfz");
    builder.addFile (sfzFolder.getChildFile ("Harp/samples/harp.wav"), 0, "Harp/samples/harp.wav");
    const auto zip = r.folder.getChildFile ("harp.zip");
    {
        juce::FileOutputStream out (zip);
        builder.writeToStream (out, nullptr);
    }
    {
        // The unpacking goes to a temporary folder of this test's own: tests running
        // at once leave folders of theirs in the shared one.
        struct OwnTemp
        {
            juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("editor-drops-" + juce::Uuid().toString());
            std::string old = std::getenv ("TMPDIR") != nullptr ? std::getenv ("TMPDIR") : "";
            OwnTemp() { dir.createDirectory(); ::setenv ("TMPDIR", dir.getFullPathName().toRawUTF8(), 1); }
            ~OwnTemp()
            {
                if (old.empty()) ::unsetenv ("TMPDIR"); else ::setenv ("TMPDIR", old.c_str(), 1);
                dir.deleteRecursively();
            }
        } own;
        ASSERT_TRUE (e.handleDroppedFile (zip, at.x, at.y));
        EXPECT_EQ (own.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
    EXPECT_EQ (r.track (ids[1]).synthType, Sonvale::SynthType::SoundFont);
    EXPECT_TRUE (r.track (ids[1]).soundfontName.isNotEmpty());
    EXPECT_FALSE (ZibroPaths::getSoundfontsDirectory().findChildFiles (juce::File::findFiles, true, "harp.wav").isEmpty());

    // A damaged archive imports nothing.
    EXPECT_FALSE (e.handleDroppedFile (r.file ("broken.zip", "no zip"), at.x, at.y));
}

TEST (EditorDrops, InstrumentFilesAndTheTargetTrack)
{
    EDITOR_NEEDS_DISPLAY();
    DropRig r;
    auto& e = r.e();
    // Tracks of ids 0, 5 and 9, 9 selected: the drop goes to 9.
    auto& tracks = tracksForEdit (r.p());
    while (tracks.size() < 3)
        addTrack (r.p());
    tracks[0].id = 0;
    tracks[1].id = 5;
    tracks[2].id = 9;
    selectTrack (r.p(), 9);
    const auto at = r.rollCentre();
    EXPECT_EQ (e.dropTargetTrackId (at.x, at.y), 9);
    selectTrack (r.p(), 42);
    EXPECT_EQ (e.dropTargetTrackId (at.x, at.y), 0) << "an id no track carries: the first track";
    selectTrack (r.p(), 9);

    // An SFZ alone, and one whose folder holds samples (the folder comes along).
    const auto lone = r.file ("lone/Flute.sfz", "<region> sample=flute.wav\n");
    ASSERT_TRUE (e.handleDroppedFile (lone, at.x, at.y));
    EXPECT_TRUE (ZibroPaths::getSoundfontsDirectory().getChildFile ("Flute.sfz").existsAsFile());
    EXPECT_EQ (r.track (9).soundfontName, "Flute");
    const auto withSamples = r.file ("kit/Drums.sfz", "<region> sample=kick.wav\n");
    r.wav ("kit/kick.wav");
    ASSERT_TRUE (e.handleDroppedFile (withSamples, at.x, at.y));
    EXPECT_TRUE (ZibroPaths::getSoundfontsDirectory().getChildFile ("kit/kick.wav").existsAsFile());
    EXPECT_TRUE (r.track (9).soundfontName.isNotEmpty());
    // A file already in "Soundfonts" is used in place: no copy beside it.
    const auto inPlace = ZibroPaths::getSoundfontsDirectory().getChildFile ("Flute.sfz");
    ASSERT_TRUE (e.handleDroppedFile (inPlace, at.x, at.y));
    EXPECT_EQ (ZibroPaths::getSoundfontsDirectory().findChildFiles (juce::File::findFiles, false, "Flute*.sfz").size(), 1);

    // FM cartridges: an empty one is no import; a real one gives its first new voice.
    EXPECT_FALSE (e.handleDroppedFile (r.file ("empty.syx", ""), at.x, at.y));
    EXPECT_EQ (r.track (9).synthType, Sonvale::SynthType::SoundFont);
    const auto syx = r.folder.getChildFile ("bank.syx");
    ASSERT_TRUE (syx.replaceWithData (cartridge ("DRP").getData(), cartridge ("DRP").getSize()));
    ASSERT_TRUE (e.handleDroppedFile (syx, at.x, at.y));
    EXPECT_EQ (r.track (9).synthType, Sonvale::SynthType::FM);
    EXPECT_GE (r.track (9).dx7PatchIndex, 1);
    EXPECT_TRUE (ZibroPaths::getSoundfontsDirectory().getChildFile ("DX7/bank.syx").existsAsFile());
    const int first = r.track (9).dx7PatchIndex;
    ASSERT_TRUE (e.handleDroppedFile (syx, at.x, at.y));
    EXPECT_EQ (r.track (9).dx7PatchIndex, first + 32) << "the second copy's first voice";
}

TEST (EditorDrops, ABusyRegistryStillGivesTheDroppedFont)
{
    EDITOR_NEEDS_DISPLAY();
    DropRig r;
    auto& registry = r.p().getTrackInstruments().getSoundfontRegistry();
    registry.loadAllSoundfonts (false, true);
    const int track = selectedTrackId (r.p());
    // The registry busy on another thread as the drop comes: the drop's
    // rescan waits for it, and the font that came with the drop is the one given.
    std::atomic<bool> held { false };
    std::thread busy ([&] {
        const std::lock_guard<std::recursive_mutex> lock (registry.mutex());
        held = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
    });
    while (! held)
        std::this_thread::yield();
    const bool imported = r.e().handleDroppedFile (r.file ("in/Zither.sfz", "<region> sample=zither.wav\n"), 10, 10);
    busy.join();
    EXPECT_TRUE (imported);
    EXPECT_EQ (r.track (track).soundfontName, "Zither");
}

TEST (EditorDrops, MidiDropIsTakenBeforeTheSoundFontChoice)
{
    EDITOR_NEEDS_DISPLAY();
    DropRig r;
    auto& e = r.e();
    const auto mid = r.midi ("song.mid");
    ZibroPaths::getSoundfontsDirectory().getChildFile ("Zither.sfz").replaceWithText ("<region> sample=zither.wav\n");
    ASSERT_TRUE (e.handleDroppedFile (ZibroPaths::getSoundfontsDirectory().getChildFile ("Zither.sfz"), 10, 10));
    ASSERT_TRUE (e.handleDroppedFile (mid, 10, 10));
    ASSERT_NE (e.quickFileDropdown, nullptr) << "the sound-font popup is open";
    EXPECT_TRUE (noteFacts (r.p()).empty());
    e.quickFileDropdown.reset(); // closed without a choice
    EXPECT_TRUE (noteFacts (r.p()).empty());
}

TEST (EditorDrops, PresetFilesLoadAndBrokenOnesDoNot)
{
    EDITOR_NEEDS_DISPLAY();
    DropRig r;
    auto& presets = r.p().getProgramServices().getPresetManager();
    ASSERT_TRUE (presets.savePreset ("Dropped One"));
    const auto saved = presets.getPresetDirectory().getChildFile (PresetManager::presetFileNameFor ("Dropped One"));
    ASSERT_TRUE (saved.existsAsFile()) << saved.getFullPathName();
    const auto copy = r.folder.getChildFile ("shared.zibro-preset");
    ASSERT_TRUE (saved.copyFileTo (copy));
    EXPECT_TRUE (r.e().handleDroppedFile (copy, 10, 10));
    EXPECT_EQ (r.p().getUserSettings().getUserPreferences().getDialogMidiLastDir(), r.folder);
    EXPECT_FALSE (r.e().handleDroppedFile (r.file ("broken.zibro-preset", "<nope"), 10, 10));
    // A ".kbm" without its ".scl" beside it is no import.
    EXPECT_FALSE (r.e().handleDroppedFile (r.file ("lonely.kbm", "! kbm\n"), 10, 10));
}

TEST (EditorDrops, TrackDragDescriptions)
{
    EDITOR_NEEDS_DISPLAY();
    DropRig r;
    DropRig other;
    const auto mine = TrackDrag::describe (false, 3, r.p());
    EXPECT_TRUE (mine.startsWith ("zibro-track:main:3:"));
    struct Case
    {
        juce::String text;
        bool zoneTakes;
    };
    const Case cases[] = {
        { mine, true },
        { TrackDrag::describe (true, 3, r.p()), false },
        { TrackDrag::describe (false, 3, other.p()), true }, // taken, but moves nothing
        { "zibro-track:main:-1:" + mine.fromLastOccurrenceOf (":", false, false), false },
        { "zibro-track:main:3:0", false },
        { "zibro-track:main:3", false },
        { "Zibro-track:main:3:" + mine.fromLastOccurrenceOf (":", false, false), false },
        { "/tmp/file.mid", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (r.e().auxDropZone.isInterestedInDragSource (Details (c.text, nullptr, {})), c.zoneTakes) << c.text;
}

TEST (EditorDrops, AuxDropZone)
{
    EDITOR_NEEDS_DISPLAY();
    DropRig r;
    DropRig other;
    auto& e = r.e();
    auto& zone = e.auxDropZone;
    const auto ids = r.trackIds (3);
    EXPECT_EQ (AuxDropZoneComponent::heightFor (200), 70);
    EXPECT_EQ (AuxDropZoneComponent::heightFor (400), 120);
    EXPECT_EQ (AuxDropZoneComponent::heightFor (500), 140);
    e.resized();
    EXPECT_EQ (zone.getBottom(), e.trackSidebarViewport.getBottom());
    EXPECT_EQ (zone.getWidth(), e.trackSidebarViewport.getWidth());
    EXPECT_EQ (zone.getHeight(), AuxDropZoneComponent::heightFor (e.trackSidebarViewport.getHeight()));

    const auto drag = [&] (bool aux, int id, ProcessorFacets& p) { return Details (TrackDrag::describe (aux, id, p), nullptr, {}); };
    EXPECT_FALSE (zone.isVisible());
    e.dragOperationStarted (drag (true, ids[0], r.p()));
    EXPECT_FALSE (zone.isVisible()) << "a drag out of the aux list";
    e.dragOperationStarted (Details ("/tmp/a.mid", nullptr, {}));
    EXPECT_FALSE (zone.isVisible());
    e.dragOperationStarted (drag (false, ids[0], r.p()));
    EXPECT_TRUE (zone.isVisible());
    zone.itemDragEnter (drag (false, ids[0], r.p()));
    EXPECT_TRUE (zone.hovering);
    zone.itemDragExit (drag (false, ids[0], r.p()));
    EXPECT_FALSE (zone.hovering);
    e.dragOperationEnded (drag (false, ids[0], r.p()));
    EXPECT_FALSE (zone.isVisible());

    // Another processor's track moves nothing here.
    zone.itemDropped (drag (false, ids[1], other.p()));
    EXPECT_FALSE (hasAuxTracks (r.p()));

    // The selected track dropped: the selection moves to the first track left in the main list.
    selectTrack (r.p(), ids[0]);
    zone.itemDropped (drag (false, ids[0], r.p()));
    EXPECT_TRUE (hasAuxTracks (r.p()));
    EXPECT_EQ (selectedTrackId (r.p()), ids[1]);
    EXPECT_TRUE (e.auxPianoRollShown);
    // With the aux roll on view, a track drag shows no zone.
    e.dragOperationStarted (drag (false, ids[1], r.p()));
    EXPECT_FALSE (zone.isVisible());

    // Already aux while the aux roll is hidden: shown again.
    setAuxRollCollapsed (r.p(), true);
    zone.itemDropped (drag (false, ids[0], r.p()));
    EXPECT_FALSE (auxRollCollapsed (r.p()));

    // Every track aux: the selection stays where it was.
    selectTrack (r.p(), ids[2]);
    zone.itemDropped (drag (false, ids[1], r.p()));
    zone.itemDropped (drag (false, ids[2], r.p()));
    EXPECT_EQ (selectedTrackId (r.p()), ids[2]);
}
} // namespace
