// The session state, project file, undo and audio export commands. The file
// work is the processor's; these read parameters, take the undo snapshot the
// command owns, call the operation and turn its result into the reply. An
// import that fails after its snapshot leaves that step in the history, so
// undo goes back to before the attempt.

#include "commands/CommandEditSteps.h"
#include "commands/CommandFamilies.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/NoteCommandParts.h"
#include "commands/SessionCommandParts.h"

#include "editing/NoteStore.h"
#include "harmony/IntervalSettings.h"
#include "harmony/LinkStore.h"
#include "log/DebugLog.h"
#include "model/TimeSignatureMap.h"
#include "processor/BlockRenderContext.h"
#include "processor/EditorLink.h"
#include "processor/FileExchange.h"
#include "processor/HarmonyTools.h"
#include "commands/CommandNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "commands/CommandTracksAndTimeline.h"
#include "processor/TunedOutput.h"
#include "processor/TuningSharing.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace zibro::commands
{
namespace
{
// Handlers return these as they stand, so the inner quotes have to stay for the reply to be a JSON
// string.
const juce::String ok ("\"ok\"");
const juce::String pathRequired ("\"error: path required\"");
const juce::String importFailed ("\"error: import failed\"");
const juce::String exportFailed ("\"error: export failed\"");

juce::String objectText (juce::DynamicObject::Ptr object) { return juce::JSON::toString (juce::var (object.get()), true); }

juce::String getState (ProcessorFacets& processor, const juce::var&)
{
    CommandNotes notes (processor);
    auto transport = CommandTimeline (processor);
    auto& sharing = processor.getTuningSharing();
    auto& master = sharing.getMtsMaster();
    const auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    const auto& undo = processor.getUndoSteps().getUndoHistories();
    // Parameters are read as floats, each with its own fallback. Switches are therefore compared
    // with 0.5, and whole numbers are cast, which drops any fraction.
    const auto raw = [&processor] (const char* id, float fallback) { return processor.getRawParameterValue (id, fallback); };

    juce::DynamicObject::Ptr state (new juce::DynamicObject());
    int noteCount = 0, linkCount = 0;
    noteCount = (int) notes.read().store().notes().size();
    state->setProperty ("noteCount", noteCount);
    linkCount = (int) notes.read().links().links().size();
    state->setProperty ("linkCount", linkCount);
    state->setProperty ("playing", transport.isPreviewPlaying());
    state->setProperty ("playheadBeats", transport.getPreviewPlayheadBeat());
    // Two separate tempos: "bpm" is the block tempo held by the render context, while "previewBpm"
    // is a parameter with a fallback of 120. Neither is derived from the other here.
    state->setProperty ("bpm", processor.getRenderContext().getBlockTempo());
    state->setProperty ("previewBpm", (double) raw ("previewBpm", 120.0f));
    state->setProperty ("selectedTrackId", CommandTracks (processor).getSelectedTrackId());
    state->setProperty ("maxHarmonics", (int) raw ("maxHarmonics", 0.0f));
    state->setProperty ("useMPE", processor.getTunedOutput().getUseMPE());
    state->setProperty ("tuningOutputMode", (int) raw ("tuningOutputMode", 0.0f));
    state->setProperty ("publishMTSESPMaster", sharing.isPublishingMTSESPMaster());
    state->setProperty ("mtsEspMasterRegistered", master.isRegistered());
    state->setProperty ("mtsEspLibraryAvailable", master.isLibraryAvailable());
    state->setProperty ("mtsEspClientCount", master.getNumClients());
    state->setProperty ("useIntervalSnapping", raw ("useIntervalSnapping", 0.0f) > 0.5f);
    state->setProperty ("ratioSourceMode", intervals.getRatioSourceMode());
    state->setProperty ("harmonicWindowStart", intervals.getHarmonicWindowStart());
    state->setProperty ("harmonicWindowDirection", intervals.getHarmonicWindowDirection());
    state->setProperty ("harmonicWindowUtonal", intervals.getHarmonicWindowUtonal());
    state->setProperty ("activeIntervalCount", (int) intervals.getActiveIntervals().size());
    // Looks at the same stacks that undo and redo test before they act, so false here matches
    // their "nothing to undo" and "nothing to redo" replies.
    state->setProperty ("canUndo", ! undo.undoStack().empty());
    state->setProperty ("canRedo", ! undo.redoStack().empty());
    state->setProperty ("beatsPerBar", transport.getBeatsPerBar());
    state->setProperty ("beatDenominator", transport.getBeatDenominator());
    state->setProperty ("timeSignatureMarkers", (int) transport.getTimeSignatureMap().getMarkers().size());
    state->setProperty ("gridSwingAmount", (double) transport.getGridSwingAmount());
    state->setProperty ("gridSwingEnabled", transport.isGridSwingEnabled());
    state->setProperty ("gridSwingDivision", transport.getGridSwingDivision());
    state->setProperty ("12tetOnly", raw ("twelvetETOnly", 0.0f) > 0.5f);
    // Rounded rather than cut off, so a float that lands just under a whole number keeps its
    // meaning: 18.9999 gives 19, where a plain cast would give 18.
    const int edo = (int) std::lround (raw ("edoStepsPerOctave", 12.0f));
    state->setProperty ("edoStepsPerOctave", edo);
    // Derived from the rounded step count, not read from a switch: 19 gives true, while 12 and
    // 12.3 both give false. The "12tetOnly" switch plays no part in it.
    state->setProperty ("edoModeActive", edo != 12);
    return objectText (state);
}

juce::String newProject (ProcessorFacets& processor, const juce::var&)
{
    processor.getProjectSession().startNewProject();
    return ok;
}

// The shape of the file commands: the path check first, then the operation.
template <typename Operation>
juce::String withPath (const juce::var& params, const juce::String& failure, Operation&& operation)
{
    // Checked before the operation runs. The imports open their undo step inside the operation, so
    // a request without a path adds nothing to the history.
    const auto path = getString (params, "path", {});
    if (path.isEmpty())
        return pathRequired;
    // Only the operation's bool decides the reply; the caller's failure text is all a client
    // learns about what went wrong.
    return operation (juce::File (path)) ? ok : failure;
}

juce::String importMidi (ProcessorFacets& processor, const juce::var& params)
{
    return withPath (params, importFailed,
                     [&] (const juce::File& file)
                     {
                         // The step needs a name so that it lasts until the import has returned.
                         // An unnamed temporary would be destroyed at the end of this statement,
                         // before the import starts.
                         auto edit = CommandEditSteps (processor).beginEdit ("Import MIDI");
                         return processor.getFileExchange().importFromMidiFile (file, {});
                     });
}

// The export handlers open no undo step, so they are no pattern for a command that changes the
// session.
juce::String exportMidi (ProcessorFacets& processor, const juce::var& params)
{
    return withPath (params, exportFailed, [&] (const juce::File& file) { return processor.getFileExchange().exportToMidiFile (file); });
}

juce::String importZibro (ProcessorFacets& processor, const juce::var& params)
{
    return withPath (params, importFailed,
                     [&] (const juce::File& file)
                     {
                         auto edit = CommandEditSteps (processor).beginEdit ("Import project");
                         return processor.getFileExchange().importFromZibroFile (file);
                     });
}

juce::String exportZibro (ProcessorFacets& processor, const juce::var& params)
{
    return withPath (params, exportFailed, [&] (const juce::File& file) { return processor.getFileExchange().exportToZibroFile (file); });
}

// Does not go through withPath, because success answers with the import report instead of "ok". A
// client has to tell failure by the error text, not by the absence of "ok".
juce::String importDawProject (ProcessorFacets& processor, const juce::var& params)
{
    const auto path = getString (params, "path", {});
    if (path.isEmpty())
        return pathRequired;
    auto& files = processor.getFileExchange();
    if (! files.importFromDawProjectFile (juce::File (path)))
        return importFailed;
    // The report is that of the last import on this object, so it is read straight after the call.
    // It is free text, and a quote or line feed in it would break the reply if it were not
    // escaped.
    return quotedReportText (files.getLastDawProjectImportReport());
}

juce::String exportDawProject (ProcessorFacets& processor, const juce::var& params)
{
    return withPath (params, exportFailed,
                     [&] (const juce::File& file) { return processor.getFileExchange().exportToDawProjectFile (file); });
}

// The import a dropped file gets without an editor: the snapshot first,
// whatever the extension, then the first rule that names it.
bool importByExtension (ProcessorFacets& processor, const juce::File& file)
{
    // Turned away before the step is opened, so a folder leaves the history as it was.
    if (file.isDirectory())
        return false;
    auto edit = CommandEditSteps (processor).beginEdit ("Import file");
    auto& files = processor.getFileExchange();
    // The extension includes its dot and is lower-cased for the comparisons: "Song.MID" gives
    // ".mid".
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".zibro")
        return files.importFromZibroFile (file);
    if (extension == ".dawproject")
        return files.importFromDawProjectFile (file);
    if (extension == ".ji")
        return files.importFromJiFile (file);
    // The keyboard map is optional here: the path of the .kbm with the same name is passed on
    // without a check that it exists.
    if (extension == ".scl")
        return files.importFromScalaFile (file, file.withFileExtension (".kbm"));
    if (extension == ".kbm")
    {
        // A keyboard map alone is not enough: for "tune.kbm", "tune.scl" must lie in the same
        // folder, or the import fails. The partner is looked up with a lower-case extension, which
        // matters on a case-sensitive file system.
        const auto scale = file.withFileExtension (".scl");
        return scale.existsAsFile() && files.importFromScalaFile (scale, file);
    }
    if (extension == ".mid" || extension == ".midi")
        return files.importFromMidiFile (file, {});
    return false;
}

// An open editor takes the file as a drop from outside onto its centre and
// owns its undo step; without one, the extension decides.
bool importFileNow (ProcessorFacets& processor, const juce::File& file)
{
    auto& link = processor.getProgramServices().getEditorLink();
    // Decided when the import runs, not when it was requested: a queued import follows whatever
    // hook is set by the time the message thread reaches it.
    if (link.importDroppedFileFromSystem)
        return link.importDroppedFileFromSystem (file);
    return importByExtension (processor, file);
}

juce::String importFile (ProcessorFacets& processor, const juce::var& params)
{
    const auto path = getString (params, "path", {});
    if (path.isEmpty())
        return pathRequired;
    const juce::File file (path);
    // Folders are let through because an editor's drop handler may be given one. Without an
    // editor, importByExtension refuses them, and the reply is then a failed import, not a missing
    // file.
    if (! file.existsAsFile() && ! file.isDirectory())
        return "\"error: file not found\"";
    appendDebugLog ("[MCP] import_file path=" + file.getFullPathName());

    // Asked for without creating one. With no message manager there is no thread to hand over to,
    // so the import runs right here; on the message thread it also runs at once, and both cases
    // give a real result.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages != nullptr && ! messages->isThisTheMessageThread())
    {
        // The outcome of a queued import reaches no one.
        juce::MessageManager::callAsync ([target = &processor, alive = processor.getAliveFlag(), file]
                                         {
                                             // This can run after the handler has returned and the
                                             // processor has gone, so the captured flag is tested
                                             // before target, a bare pointer, is touched. A
                                             // missing flag counts as gone.
                                             if (alive != nullptr && alive->load())
                                                 importFileNow (*target, file);
                                         });
        // Says only that the import was handed over. A file with an unknown extension, such as
        // "notes.txt", gets this reply too, so a client that needs the outcome has to look at the
        // session afterwards, for example with get_state.
        return "\"queued\"";
    }
    return importFileNow (processor, file) ? ok : importFailed;
}

juce::String undo (ProcessorFacets& processor, const juce::var&)
{
    auto& steps = processor.getUndoSteps();
    // An empty stack gets its own error; otherwise "ok" would also be the answer when there was no
    // step to take back.
    if (steps.getUndoHistories().undoStack().empty())
        return "\"error: nothing to undo\"";
    steps.undo();
    return ok;
}

juce::String redo (ProcessorFacets& processor, const juce::var&)
{
    auto& steps = processor.getUndoSteps();
    if (steps.getUndoHistories().redoStack().empty())
        return "\"error: nothing to redo\"";
    steps.redo();
    return ok;
}

juce::String clearNotes (ProcessorFacets& processor, const juce::var&)
{
    // Opened before the notes go, so the step starts from the state that still has them. It is
    // opened even when there are no notes to clear.
    auto edit = CommandEditSteps (processor).beginEdit ("Clear notes");
    clearAllNotes (processor);
    return ok;
}

// Reads all parameters first, then checks them in a fixed order before the exporter is called.
// Only the first problem is reported: a request with no path and a bitDepth of 8 is told about the
// path.
juce::String exportAudio (ProcessorFacets& processor, const juce::var& params)
{
    const auto path = getString (params, "path", {});
    const int bitDepth = getInt (params, "bitDepth", 24);
    const int sampleRate = getInt (params, "sampleRate", 44100);
    // Beats pass through single precision, so 0.1 arrives as about 0.1000000015. A beat left out
    // goes to the exporter as -1, and the order of start and end is not checked here.
    const double startBeat = (double) getFloat (params, "startBeat", -1.0f);
    const double endBeat = (double) getFloat (params, "endBeat", -1.0f);
    const bool stems = hasParam (params, "stems") && getBool (params, "stems", false);
    const bool dither = hasParam (params, "dither") && getBool (params, "dither", false);
    const auto format = exportFormatOf (getString (params, "format", "wav"));
    const int quality = getInt (params, "quality", -1);

    if (path.isEmpty())
        return pathRequired;
    // This and the sample rate check apply whatever the format: a bitDepth of 32 is refused for
    // mp3 just as for WAV.
    if (bitDepth != 16 && bitDepth != 24)
        return "\"error: bitDepth must be 16 or 24\"";
    if (sampleRate != 44100 && sampleRate != 48000 && sampleRate != 96000)
        return "\"error: sampleRate must be 44100, 48000, or 96000\"";

    auto& files = processor.getFileExchange();
    const juce::File target (path);
    // The same path means two things: with stems it names a folder, otherwise the file to write.
    const bool written = stems ? files.exportStemsToFolder (target, bitDepth, sampleRate, startBeat, endBeat, format, quality, dither)
                               : files.exportToAudioFile (target, bitDepth, sampleRate, startBeat, endBeat, format, quality, dither);
    return written ? ok : exportFailed;
}

using SessionHandler = juce::String (*) (ProcessorFacets&, const juce::var&);

// Lets the handlers take the processor by reference without a null test of their own: the test is
// made here on each call, before the handler is reached. Only the function pointer is stored;
// context and parameters are used during the call alone.
CommandHandler withSession (SessionHandler handler)
{
    return [handler] (CommandContext& context, const juce::var& params)
    {
        // The refusal is spelled out as a juce::String because both returns of the lambda must
        // have the same type; a bare literal would not compile beside the handler's result.
        if (context.processor == nullptr)
            return juce::String ("\"error: no session\"");
        return handler (*context.processor, params);
    };
}
} // namespace

juce::String quotedReportText (const juce::String& report)
{
    // Backslashes must come first, since the later steps add some of their own. With quotes
    // handled first, a quote would become \" and then \\", which ends the JSON string early. In
    // this order a quote ends as \" and a line feed as \n.
    return "\"" + report.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
}

FileExchange::ExportFormat exportFormatOf (const juce::String& formatText)
{
    const auto name = formatText.toLowerCase();
    if (name == "flac")
        return FileExchange::ExportFormat::FLAC;
    if (name == "ogg" || name == "vorbis")
        return FileExchange::ExportFormat::OGG;
    if (name == "opus")
        return FileExchange::ExportFormat::OPUS;
    if (name == "mp3")
        return FileExchange::ExportFormat::MP3;
    // Unknown names are not an error: a misspelt "flak" writes a WAV file, and the path's
    // extension is not consulted.
    return FileExchange::ExportFormat::WAV;
}

// The strings are the names clients send, so renaming one breaks callers even though the code
// still builds. Each handler goes through withSession, which turns its processor signature into
// the one the table stores.
void registerSessionCommands (CommandTable& table)
{
    table.add ("get_state", withSession (&getState));
    table.add ("new_project", withSession (&newProject));
    table.add ("import_midi", withSession (&importMidi));
    table.add ("import_file", withSession (&importFile));
    table.add ("export_midi", withSession (&exportMidi));
    table.add ("import_zibro", withSession (&importZibro));
    table.add ("export_zibro", withSession (&exportZibro));
    table.add ("import_dawproject", withSession (&importDawProject));
    table.add ("export_dawproject", withSession (&exportDawProject));
    table.add ("undo", withSession (&undo));
    table.add ("redo", withSession (&redo));
    table.add ("clear_notes", withSession (&clearNotes));
    table.add ("export_audio", withSession (&exportAudio));
}
} // namespace zibro::commands
