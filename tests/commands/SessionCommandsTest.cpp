// The session state, project file, undo and audio export commands from a
// real client: the state summary, undo on empty histories, import_file's
// choice of import (with files made by the program's own writers), the order
// of export_audio's checks and the files it writes, read back with
// libsndfile, and the quoting of the DAWproject report.

#include "ServedSession.h"
#include "TcpClient.h"

#include "commands/SessionCommandParts.h"
#include "processor/EditorLink.h"
#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProgramServices.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"
#include "support/MessagePump.h"
#include "zoda/ZodaJuceExtensions.h"

#include <filesystem>
#include <juce_audio_basics/juce_audio_basics.h>

#include <sndfile.h>

#include <thread>

namespace
{
using commandstest::okReply;

// A scale in Scala's .scl layout: a description, the count, then twelve pitches in cents with the
// octave written as a ratio. The tonic is implied and not listed, so importing this text gives 13
// notes, tonic to octave.
const char* twelveEqual = "12-tone equal temperament\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n"
                          "1000.0\n1100.0\n2/1\n";

// Reaches the notes and files directly, so a test can prepare state without a command and check a
// command's effect by another way than its reply.
class SessionCommands : public commandstest::ServedSession
{
protected:
    NotesAndLinks& notes() { return processor->getNotesAndLinks(); }
    int noteCount() { return (int) call ("get_state")["noteCount"]; }

    // Only names the directory inside the temporary home. write() creates it on demand; a test
    // that exports into it first creates it itself.
    juce::File folder() const { return juce::File (home.root().string()).getChildFile ("files"); }
    juce::File write (const juce::String& name, const juce::String& content) const
    {
        const auto f = folder().getChildFile (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (content);
        return f;
    }
    static juce::String pathParams (const juce::File& f)
    {
        // JSON::toString adds the quotes and escapes the path, so a backslash in it still gives
        // valid JSON.
        return "{\"path\":" + juce::JSON::toString (juce::var (f.getFullPathName())) + "}";
    }

    // Several tests rely on exactly three notes, and the format test on the pitches 60, 64 and 67,
    // so a change here reaches beyond this helper.
    void makeThreeNotes()
    {
        const int track = processor->getTrackSettings().getSelectedTrackId();
        notes().addNoteWithParams (60, 0.0f, 1.0f, 100, track);
        notes().addNoteWithParams (64, 1.0f, 1.0f, 100, track);
        notes().addNoteWithParams (67, 2.0f, 2.0f, 100, track);
    }
};

TEST_F (SessionCommands, StateListsItsKeysInOrderWithTheCountsOfStoredNotesAndLinks)
{
    makeThreeNotes();
    const auto ids = notes().getNotes();
    // Stops the test on a wrong count, because the ids are indexed right after.
    ASSERT_EQ (ids.size(), 3u);
    ASSERT_EQ (text ("create_link", "{\"masterNoteId\":" + juce::String (ids[0].id) + ",\"slaveNoteId\":"
                                        + juce::String (ids[1].id) + "}"),
               okReply);

    // The tempo of the last block is what the audio thread used.
    processor->getTransport().getTempoMapForEdit().setPoints ({ { 0.0, 93.0 } });
    auto& audio = *processor;
    audio.prepareToPlay (48000.0, 256);
    // One channel per output and as many samples as the block size announced to prepareToPlay.
    juce::AudioBuffer<float> buffer (audio.getTotalNumOutputChannels(), 256);
    juce::MidiBuffer midi;
    audio.processBlock (buffer, midi);
    audio.releaseResources();

    const auto state = call ("get_state");
    // Names and order are both checked, so a key added to get_state must be added here at the same
    // position, with the count below raised to match.
    const char* keys[] = { "noteCount", "linkCount", "playing", "playheadBeats", "bpm", "previewBpm", "selectedTrackId",
                           "maxHarmonics", "useMPE", "tuningOutputMode", "publishMTSESPMaster", "mtsEspMasterRegistered",
                           "mtsEspLibraryAvailable", "mtsEspClientCount", "useIntervalSnapping", "ratioSourceMode",
                           "harmonicWindowStart", "harmonicWindowDirection", "harmonicWindowUtonal", "activeIntervalCount",
                           "canUndo", "canRedo", "beatsPerBar", "beatDenominator", "timeSignatureMarkers",
                           "gridSwingAmount", "gridSwingEnabled", "gridSwingDivision", "12tetOnly", "edoStepsPerOctave",
                           "edoModeActive" };
    ASSERT_TRUE (state.isObject());
    const auto& properties = state.getDynamicObject()->getProperties();
    // Must stay an ASSERT ahead of the loop: the loop runs to the reply's size, and a 32nd
    // property would index past the end of keys.
    ASSERT_EQ (properties.size(), 31);
    for (int i = 0; i < properties.size(); ++i)
        EXPECT_EQ (properties.getName (i).toString(), juce::String (keys[i])) << i;
    EXPECT_EQ ((int) state["noteCount"], 3);
    EXPECT_EQ ((int) state["linkCount"], 1);
    EXPECT_EQ ((double) state["bpm"], 93.0);
    EXPECT_EQ ((int) state["selectedTrackId"], processor->getTrackSettings().getSelectedTrackId());
    // No time signature was set by this test, so these are the starting values: one marker with
    // four beats to the bar.
    EXPECT_EQ ((int) state["timeSignatureMarkers"], 1);
    EXPECT_EQ ((int) state["beatsPerBar"], 4);

    // set_edo replies with an object, not with ok. Giving the step count alone is enough to turn
    // the mode on, as the second state shows.
    ASSERT_TRUE (call ("set_edo", "{\"stepsPerOctave\":19}").isObject());
    const auto edo = call ("get_state");
    EXPECT_EQ ((int) edo["edoStepsPerOctave"], 19);
    EXPECT_TRUE ((bool) edo["edoModeActive"]);
}

TEST_F (SessionCommands, UndoAndRedoOnEmptyHistoriesAnswerTheirErrors)
{
    // Starts from empty histories whatever the session's setup left in them, so the two error
    // replies do not depend on it.
    processor->getUndoSteps().getUndoHistoriesForEdit().clear();
    EXPECT_FALSE ((bool) call ("get_state")["canUndo"]);
    EXPECT_EQ (text ("undo"), "\"error: nothing to undo\"");
    EXPECT_EQ (text ("redo"), "\"error: nothing to redo\"");
    // The refused undo and redo must not leave a step of their own.
    EXPECT_EQ (undoSteps(), 0u);

    makeThreeNotes();
    ASSERT_EQ (text ("clear_notes"), okReply);
    EXPECT_EQ (noteCount(), 0);
    EXPECT_TRUE ((bool) call ("get_state")["canUndo"]);
    // Undoing clear_notes brings back all three notes at once, and the redo after it empties the
    // session again.
    ASSERT_EQ (text ("undo"), okReply);
    EXPECT_EQ (noteCount(), 3);
    EXPECT_TRUE ((bool) call ("get_state")["canRedo"]);
    ASSERT_EQ (text ("redo"), okReply);
    EXPECT_EQ (noteCount(), 0);
    // The single undone step was used up by the redo before, so a second redo has nothing left.
    EXPECT_EQ (text ("redo"), "\"error: nothing to redo\"");
}

TEST_F (SessionCommands, NewProjectEmptiesTheSession)
{
    makeThreeNotes();
    ASSERT_EQ (text ("new_project"), okReply);
    EXPECT_EQ (noteCount(), 0);
}

TEST_F (SessionCommands, ImportFileRefusalsAndTheirUndoSteps)
{
    // No lone.scl is written, so this mapping has no scale to go with.
    write ("lone.kbm", "0\n0\n127\n60\n69\n440.0\n12\n");
    write ("notes.txt", "60\n");
    folder().getChildFile ("a folder").createDirectory();
    struct Case
    {
        const char* what;
        juce::String params;
        juce::String reply;
        // How many undo steps the refused import leaves. The first three cases are turned away
        // before a step is taken; the last two get as far as an attempt, and its step stays
        // although the import fails.
        int newSteps;
    } cases[] = {
        { "no path", "{}", "\"error: path required\"", 0 },
        { "a path to nothing", pathParams (folder().getChildFile ("missing.mid")), "\"error: file not found\"", 0 },
        { "a directory", pathParams (folder().getChildFile ("a folder")), "\"error: import failed\"", 0 },
        { "a mapping with no scale beside it", pathParams (folder().getChildFile ("lone.kbm")), "\"error: import failed\"", 1 },
        { "an extension no rule names", pathParams (folder().getChildFile ("notes.txt")), "\"error: import failed\"", 1 },
    };
    // Gives each case notes that a refused import must leave in place.
    makeThreeNotes();
    for (const auto& c : cases)
    {
        // Read afresh for each case, because earlier cases may have left a step.
        const auto steps = undoSteps();
        EXPECT_EQ (text ("import_file", c.params), c.reply) << c.what;
        EXPECT_EQ (undoSteps(), steps + (std::size_t) c.newSteps) << c.what;
        EXPECT_EQ (noteCount(), 3) << c.what;
    }
}

TEST_F (SessionCommands, ImportFileReadsEachFormatTheProgramWrites)
{
    makeThreeNotes();
    auto& files = processor->getFileExchange();
    folder().createDirectory();
    struct Case
    {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers and the table
        // can pair each name with its writer. MID in capitals and midi check that the extension is
        // matched in either case and in both spellings.
        bool (*writer) (FileExchange&, const juce::File&);
    } cases[] = {
        { "song.zibro", [] (FileExchange& f, const juce::File& out) { return f.exportToZibroFile (out); } },
        { "song.MID", [] (FileExchange& f, const juce::File& out) { return f.exportToMidiFile (out); } },
        { "song.midi", [] (FileExchange& f, const juce::File& out) { return f.exportToMidiFile (out); } },
        { "song.ji", [] (FileExchange& f, const juce::File& out) { return f.exportToJiFile (out); } },
        { "song.dawproject", [] (FileExchange& f, const juce::File& out) { return f.exportToDawProjectFile (out); } },
    };
    // All files are written before the first import, since the loop below clears the notes that
    // the writers export.
    for (const auto& c : cases)
        ASSERT_TRUE (c.writer (files, folder().getChildFile (c.name))) << c.name;
    for (const auto& c : cases)
    {
        // Emptying the session first makes sure that the notes found later came from the file.
        ASSERT_EQ (text ("clear_notes"), okReply);
        ASSERT_EQ (noteCount(), 0);
        const auto steps = undoSteps();
        EXPECT_EQ (text ("import_file", pathParams (folder().getChildFile (c.name))), okReply) << c.name;
        // At least one step, not exactly one: the number may differ between formats, and only the
        // presence of a step is required here.
        EXPECT_GE (undoSteps(), steps + 1) << c.name;
        // On the timeline: a DAWproject brings its notes back inside clips.
        const auto read = notes().getTimelineNotes();
        ASSERT_EQ (read.size(), 3u) << c.name;
        std::vector<int> pitches;
        for (const auto& n : read)
            pitches.push_back (n.midiNote);
        // Sorted because the order in which a format returns its notes is not part of this check.
        std::sort (pitches.begin(), pitches.end());
        EXPECT_EQ (pitches, (std::vector<int> { 60, 64, 67 })) << c.name;
    }
}

TEST_F (SessionCommands, ImportFileTakesAScaleInCapitalsWithTheMappingBesideIt)
{
    const auto scale = write ("Tune.SCL", twelveEqual);
    // Middle key and reference 62 at 300 Hz: the tonic sounds at 300 Hz.
    write ("Tune.kbm", "0\n0\n127\n62\n62\n300.0\n12\n");
    makeThreeNotes();
    ASSERT_EQ (text ("import_file", pathParams (scale)), okReply);
    const auto read = notes().getNotes();
    // Twelve listed pitches and the implied tonic make 13. The three earlier notes are gone,
    // otherwise there would be 16.
    ASSERT_EQ (read.size(), 13u);
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ (read[i].id, (int) i + 1) << "the import numbers its notes from 1";
    // The MIDI pitch of 300 Hz: log2(300/440) is about -0.5525, times 12 is about -6.63, and 69
    // less that is about 62.37. The note should therefore be 62 raised by some 37 cents.
    const double tonic = 69.0 + 12.0 * std::log2 (300.0 / 440.0);
    // Compares the sum of key and cents, so the check does not depend on how the pitch is split
    // between them. The tolerance is a tenth of a cent.
    EXPECT_NEAR (read[0].midiNote + read[0].centsOffset / 100.0, tonic, 1e-3);
    EXPECT_TRUE (notes().getLinks().empty());

    // The mapping named alone imports the scale beside it.
    ASSERT_EQ (text ("clear_notes"), okReply);
    const auto lowerScale = write ("pair.scl", twelveEqual);
    // Middle key 64 with key 69 at 440 Hz. In twelve equal steps key 64 lies exactly five
    // semitones below the reference, so the first note is 64.
    const auto mapping = write ("pair.kbm", "0\n0\n127\n64\n69\n440.0\n12\n");
    ASSERT_EQ (text ("import_file", pathParams (mapping)), okReply);
    ASSERT_EQ (notes().getNotes().size(), 13u);
    EXPECT_EQ (notes().getNotes()[0].midiNote, 64);
    juce::ignoreUnused (lowerScale);
}

TEST_F (SessionCommands, AFailedScalaImportKeepsTheNotesAndTheUndoHistory)
{
    makeThreeNotes();
    // Announces seven pitches but lists two, so the scale cannot be read in full.
    const auto bad = write ("bad.scl", "desc\n7\n100.0\n200.0\n");
    const auto before = notes().getNotes();
    const auto steps = undoSteps();
    // Calls the processor's import directly, without the command around it, to tell apart which of
    // the two takes an undo step.
    EXPECT_FALSE (processor->getFileExchange().importFromScalaFile (bad, {}));
    EXPECT_EQ (undoSteps(), steps) << "the processor's import takes its step only on success";
    ASSERT_EQ (notes().getNotes().size(), before.size());

    // Through import_file the command's own step stays, and undoing it changes nothing.
    EXPECT_EQ (text ("import_file", pathParams (bad)), "\"error: import failed\"");
    EXPECT_EQ (undoSteps(), steps + 1);
    ASSERT_EQ (text ("undo"), okReply);
    const auto after = notes().getNotes();
    ASSERT_EQ (after.size(), before.size());
    // The sizes were asserted equal above, so one index serves both lists.
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ (after[i].midiNote, before[i].midiNote);
}

TEST_F (SessionCommands, FailedImportsLeaveAStepThatUndoesToBeforeTheAttempt)
{
    makeThreeNotes();
    const auto junk = write ("junk.bin", "not a project");
    for (const char* command : { "import_midi", "import_zibro" })
    {
        // The depth is taken inside the loop because each command is measured against its own
        // start.
        const auto steps = undoSteps();
        EXPECT_EQ (text (command, pathParams (junk)), "\"error: import failed\"") << command;
        EXPECT_EQ (undoSteps(), steps + 1) << command;
        EXPECT_EQ (text (command, "{}"), "\"error: path required\"") << command;
        EXPECT_EQ (undoSteps(), steps + 1) << command << ": the path check comes first";
        // Takes back the step of the failed attempt, so the second command also begins with the
        // three notes.
        ASSERT_EQ (text ("undo"), okReply) << command;
        EXPECT_EQ (noteCount(), 3) << command;
    }
    // Stays outside the loop since only its reply is checked here, not its undo steps.
    EXPECT_EQ (text ("import_dawproject", pathParams (junk)), "\"error: import failed\"");
    for (const char* command : { "export_midi", "export_zibro", "export_dawproject" })
        EXPECT_EQ (text (command, "{}"), "\"error: path required\"") << command;
}

TEST_F (SessionCommands, AnOpenEditorTakesTheFileWithoutAnUndoStep)
{
    const auto scale = write ("taken.scl", twelveEqual);
    auto& link = processor->getProgramServices().getEditorLink();
    juce::File handed;
    bool take = true;
    // While this handler is set, import_file passes the file to it and turns its return value into
    // the reply: true gives ok, false gives import failed.
    link.importDroppedFileFromSystem = [&] (const juce::File& f)
    {
        handed = f;
        return take;
    };
    const auto steps = undoSteps();
    EXPECT_EQ (text ("import_file", pathParams (scale)), okReply);
    // The handler received the very path that the client sent.
    EXPECT_EQ (handed, scale);
    take = false;
    EXPECT_EQ (text ("import_file", pathParams (scale)), "\"error: import failed\"");
    // Covers both calls, the accepted and the refused: neither may add a step.
    EXPECT_EQ (undoSteps(), steps);
    // The handler holds references to this test's locals, while the processor is a fixture member
    // that outlives them, so it is removed before they go out of scope.
    link.importDroppedFileFromSystem = nullptr;
}

TEST_F (SessionCommands, ImportFileOffTheMessageThreadIsQueuedAndRunsThere)
{
    const auto scale = write ("later.scl", twelveEqual);
    juce::String reply;
    // dispatch is called directly, so that the command runs on a thread which is not the message
    // thread.
    std::thread caller ([&] { reply = server.dispatch ("import_file", juce::JSON::parse (pathParams (scale))); });
    // This thread pumps no messages while it waits, so the join can only end if dispatch returns
    // without waiting for the import. It also makes reply readable here without a lock.
    caller.join();
    EXPECT_EQ (reply, "\"queued\"");
    // The queued import needs the message loop, so the test pumps it until the scale's 13 notes
    // appear or the wait runs out.
    EXPECT_TRUE (zibrotest::pumpUntil ([this] { return notes().getNotes().size() == 13u; }, 5000));
}

// What libsndfile reports about an exported file, with its format word split into container and
// sample encoding.
struct SoundFile
{
    int majorFormat = 0, subtype = 0, sampleRate = 0;
    sf_count_t frames = 0;
};

// Returns nullopt when libsndfile cannot open the file, so callers must check before reading the
// fields.
std::optional<SoundFile> readSoundFile (const juce::File& file)
{
    // Zeroed because sf_open expects the format field to be 0 when it opens a file for reading.
    SF_INFO info {};
    SNDFILE* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (handle == nullptr)
        return std::nullopt;
    // info is a local struct that sf_open has already filled, so it stays usable after the handle
    // is closed.
    sf_close (handle);
    return SoundFile { info.format & SF_FORMAT_TYPEMASK, info.format & SF_FORMAT_SUBMASK, info.samplerate, info.frames };
}

TEST_F (SessionCommands, ExportAudioChecksInOrderAndWritesTheFormatAsked)
{
    const auto out = folder().getChildFile ("mix.wav");
    // Each request also breaks the rules checked later, so its reply shows the order. The first
    // has no path, a wrong bit depth and a wrong rate, yet only the path is reported; the second
    // then names the bit depth, the third the rate.
    struct Refusal
    {
        juce::String params;
        const char* reply;
    } refusals[] = {
        { "{\"bitDepth\":32,\"sampleRate\":22050}", "\"error: path required\"" },
        { "{\"path\":\"" + out.getFullPathName() + "\",\"bitDepth\":32,\"sampleRate\":22050}", "\"error: bitDepth must be 16 or 24\"" },
        { "{\"path\":\"" + out.getFullPathName() + "\",\"bitDepth\":16,\"sampleRate\":22050}",
          "\"error: sampleRate must be 44100, 48000, or 96000\"" },
    };
    for (const auto& r : refusals)
        EXPECT_EQ (text ("export_audio", r.params), r.reply) << r.params;
    // A refused export must not leave a file behind, not even an empty one.
    EXPECT_FALSE (out.exists());

    makeThreeNotes();
    folder().createDirectory();
    struct Written
    {
        const char* name;
        const char* format;
        int bitDepth, sampleRate;
        // What the file read back must be. The format name decides, and WAV is the fallback: aiff
        // is not known and gives WAV, as does a request with no format at all.
        int majorFormat, subtype;
    } written[] = {
        { "a.flac", "FLAC", 16, 48000, SF_FORMAT_FLAC, SF_FORMAT_PCM_16 },
        { "b.wav", "aiff", 24, 44100, SF_FORMAT_WAV, SF_FORMAT_PCM_24 },
        { "c.wav", nullptr, 16, 96000, SF_FORMAT_WAV, SF_FORMAT_PCM_16 },
    };
    for (const auto& w : written)
    {
        const auto file = folder().getChildFile (w.name);
        juce::String params = "{\"path\":\"" + file.getFullPathName() + "\",\"bitDepth\":" + juce::String (w.bitDepth)
                              + ",\"sampleRate\":" + juce::String (w.sampleRate);
        // A null format leaves the field out of the request, which is a different case from
        // sending an unknown name.
        if (w.format != nullptr)
            params << ",\"format\":\"" << w.format << "\"";
        params << "}";
        ASSERT_EQ (text ("export_audio", params), okReply) << w.name;
        const auto read = readSoundFile (file);
        // Needed before the arrow accesses below, which are undefined on an empty optional.
        ASSERT_TRUE (read.has_value()) << w.name;
        EXPECT_EQ (read->majorFormat, w.majorFormat) << w.name;
        EXPECT_EQ (read->subtype, w.subtype) << w.name;
        EXPECT_EQ (read->sampleRate, w.sampleRate) << w.name;
        EXPECT_GT (read->frames, 0) << w.name;
    }

    // A range whose start is not before its end has nothing to export.
    EXPECT_EQ (text ("export_audio", "{\"path\":\"" + folder().getChildFile ("none.wav").getFullPathName()
                                         + "\",\"startBeat\":4,\"endBeat\":2}"),
               "\"error: export failed\"");
}

TEST_F (SessionCommands, ExportAudioStemsMakeTheirFolder)
{
    makeThreeNotes();
    // Two levels are missing, new and stems, so the export has to create the parent as well.
    const auto stems = folder().getChildFile ("new").getChildFile ("stems");
    ASSERT_FALSE (stems.exists());
    // With stems set, path names a folder and not a file.
    ASSERT_EQ (text ("export_audio", "{\"path\":\"" + stems.getFullPathName() + "\",\"stems\":true,\"bitDepth\":16}"), okReply);
    ASSERT_TRUE (stems.isDirectory());
    const auto files = stems.findChildFiles (juce::File::findFiles, false);
    // Without this an export that wrote nothing would pass, as the loop would have no file to
    // check.
    ASSERT_FALSE (files.isEmpty());
    for (const auto& f : files)
    {
        const auto read = readSoundFile (f);
        ASSERT_TRUE (read.has_value()) << f.getFullPathName();
        EXPECT_EQ (read->majorFormat, SF_FORMAT_WAV);
        EXPECT_EQ (read->subtype, SF_FORMAT_PCM_16);
        // The request gave no sampleRate, so this is the default; the WAV container is likewise
        // the default format.
        EXPECT_EQ (read->sampleRate, 44100);
    }
}

TEST_F (SessionCommands, TheDawProjectReportArrivesAsAQuotedString)
{
    makeThreeNotes();
    const auto archive = folder().getChildFile ("round.dawproject");
    folder().createDirectory();
    ASSERT_TRUE (processor->getFileExchange().exportToDawProjectFile (archive));
    const auto reply = text ("import_dawproject", pathParams (archive));
    // Must be read after the import, because it holds the report of the last one.
    const auto report = processor->getFileExchange().getLastDawProjectImportReport();
    // Compares with the same quoting function the next test checks case by case, so this one only
    // has to show that the command uses it.
    EXPECT_EQ (reply, zibro::commands::quotedReportText (report));
    ASSERT_GE (reply.length(), 2);
    EXPECT_TRUE (reply.startsWithChar ('"'));
    EXPECT_TRUE (reply.endsWithChar ('"'));
    // Line feeds in the report arrive as a backslash and the letter n, never as real line breaks.
    EXPECT_FALSE (reply.containsChar ('\n'));
}

// The outer quotes are added even when the report has no text. A line feed becomes two characters,
// while a tab or carriage return passes through unchanged.
TEST (SessionCommandParts, ReportQuotingEscapesBackslashesQuotesAndLineFeedsOnly)
{
    const struct
    {
        const char* report;
        const char* quoted;
    } cases[] = {
        { "", "\"\"" },
        { "clamped 2 notes\nflattened 1 clip", "\"clamped 2 notes\\nflattened 1 clip\"" },
        { "plug-in \"Reverb\"", "\"plug-in \\\"Reverb\\\"\"" },
        { "C:\\presets\\a.fxp", "\"C:\\\\presets\\\\a.fxp\"" },
        { "a \\\" pair", "\"a \\\\\\\" pair\"" }, // the backslash doubled before the quote is escaped
        { "tab\tand\rreturn", "\"tab\tand\rreturn\"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (zibro::commands::quotedReportText (c.report), juce::String (c.quoted)) << c.report;
}

TEST (SessionCommandParts, ExportFormatTextsInAnyCase)
{
    using Format = FileExchange::ExportFormat;
    // Ogg and vorbis are two names for one format. A name that is not known, such as aiff, gives
    // WAV instead of an error, which is what the b.wav export above relies on.
    const std::pair<const char*, Format> cases[] = {
        { "wav", Format::WAV }, { "FLAC", Format::FLAC }, { "Ogg", Format::OGG }, { "vorbis", Format::OGG },
        { "opus", Format::OPUS }, { "MP3", Format::MP3 }, { "aiff", Format::WAV }, { "", Format::WAV },
    };
    for (const auto& [name, format] : cases)
        EXPECT_EQ (zibro::commands::exportFormatOf (name), format) << name;
}

TEST (SessionCommandsFlavour, UseMpeIsFalseInAZodaInstanceWhateverTheModes)
{
    // Declared before the processors so that it outlives them, and they never run without the
    // temporary home.
    zibrotest::ScopedTempHome home;
    for (const bool zoda : { false, true })
    {
        // A fresh processor for each pass, so nothing set in the first reaches the second.
        auto processor = createProcessor (ProcessorFlavour::pluginIn ({}));
        // A cast to a reference throws std::bad_cast if the processor lacks this base, so the test
        // cannot go on with the flag unset. The flag is set before the server starts to answer.
        dynamic_cast<zoda_juce_extensions::zoda_properties&> (*processor).is_zoda = zoda;
        // Holds a raw pointer to the processor; being declared after it, the server is destroyed
        // first.
        CommandServer server ("ZibroCommandServer", 0, processor.get());
        ASSERT_TRUE (server.start (0));
        // Sends the line as it stands, so each caller must end it with a line feed.
        const auto exchange = [&] (const char* line)
        { return juce::JSON::parse (juce::String (commandstest::roundTrip (server.getPort(), line)))["result"]; };
        // Both passes use output mode 0, so the zoda flag is the only difference between them.
        ASSERT_TRUE (exchange ("{\"method\":\"set_tuning\",\"id\":1,\"params\":{\"tuningOutputMode\":0}}\n").isObject());
        const auto state = exchange ("{\"method\":\"get_state\",\"id\":2,\"params\":{}}\n");
        EXPECT_EQ ((int) state["tuningOutputMode"], 0) << zoda;
        // With the same mode, useMPE is true in the plain plug-in and false in the zoda instance.
        EXPECT_EQ ((bool) state["useMPE"], ! zoda) << zoda;
    }
}
} // namespace
