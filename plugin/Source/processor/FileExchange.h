#pragma once

// Files in and out: Standard MIDI files, DAWproject archives, the native,
// JI and Scala formats, offline audio and stem export, note bounces and
// sample consolidation. Message thread unless said.

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Sonvale
{
struct HarmonicLink;
struct Note;
struct Track;
}

class ProcessorFacets;
namespace Sonvale::editing
{
struct ProjectNotes;
}

class FileExchange
{
    ProcessorFacets& owner;
    Sonvale::editing::ProjectNotes& model;

public:
    explicit FileExchange (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes) noexcept
        : owner (processor), model (notes)
    {
    }
    FileExchange (const FileExchange&) = delete;
    FileExchange& operator= (const FileExchange&) = delete;

    // --- Standard MIDI files (ProcessorMidiFiles.cpp); message thread ---
    // Replaces notes, links and (when the file plays any) tracks with the
    // file's; false, with nothing changed and no undo step, when the file
    // cannot be read as MIDI or the audio thread does not pause.
    bool importFromMidiFile (const juce::File& file, const juce::String& soundFontName);
    // The timeline as one MIDI track, MPE when a note is tuned away from
    // equal temperament; written atomically. False when it cannot be written.
    bool exportToMidiFile (const juce::File& file);

    // --- offline audio and stem export (ProcessorExport.cpp) ---
    // Blocking renders of the timeline on the calling thread (not the message
    // thread's audio callback; the device plays silence meanwhile). Every
    // output goes to an exclusively created sibling temporary that replaces
    // the target only on success: a cancel or failure keeps the previous file.
    // A negative start or end beat takes the default range's value.
    enum class ExportFormat : int { WAV = 0, FLAC = 1, OGG = 2, OPUS = 3, MP3 = 4 };
    struct ExportTarget
    {
        ExportFormat format = ExportFormat::WAV;
        int quality = -1; // negative: the format's default
    };
    bool exportToAudioFile (const juce::File& file, int bitDepth, int sampleRate, double startBeat, double endBeat,
                            ExportFormat format, int quality, bool dither);
    // One render written to <folder>/<file name without extension><format's extension> per target.
    bool exportToMultipleFormats (const juce::File& file, const std::vector<ExportTarget>& targets, int bitDepth,
                                  int sampleRate, double startBeat, double endBeat, bool dither);
    // One file per sounding track, rendered alone through a mask that leaves
    // the tracks' mute and solo flags untouched.
    bool exportStemsToFolder (const juce::File& folder, int bitDepth, int sampleRate, double startBeat, double endBeat,
                              ExportFormat format, int quality, bool dither);
    bool exportStemsMultiFormat (const juce::File& folder, const std::vector<ExportTarget>& targets, int bitDepth,
                                 int sampleRate, double startBeat, double endBeat, bool dither);
    // From 0 to two seconds past the end of the timeline (projected clip
    // notes and audio clips included).
    std::pair<double, double> getExportBeatRange() const;
    // Ids of the tracks that sound in the timeline, ascending.
    std::vector<int> getExportStemTrackIds() const;
    // Every hosted plug-in that plays (chain effects, graph-hosted plug-ins,
    // hosted instruments and note effects) renders offline or live; the
    // export's render state flips them (ProcessorHostedRealtime.cpp).
    void setHostedPluginsNonRealtime (bool nonRealtime);
    std::atomic<float> exportProgress { 0.0f };
    std::atomic<bool> exportCancelRequested { false };
    double exportMaxTailSeconds = 15.0; // clamped to 0..15 where used
    // --- note bounce and sample consolidation (ProcessorBounce.cpp); message thread ---
    // Each writes a new 24-bit WAV into the project's imported-samples folder
    // (through a hidden temporary, never over an existing file), takes an undo
    // snapshot and points the note at the file. The new path, or empty on
    // failure (logged; the note unchanged).
    // A singing note's piece of its rendered phrase; an already bounced note
    // gives its current path.
    juce::String bounceNoteToSample (int noteId);
    // A sample note's sample with its pitch deviation and time change baked in.
    juce::String consolidateNoteSample (int noteId);
    // --- DAWproject exchange (ProcessorDawProject.cpp); message thread ---
    // The projected timeline, tracks with their live chains, tempo and time
    // signature as an archive, written atomically; false when not written.
    bool exportToDawProjectFile (const juce::File& file);
    // Replaces notes, links and tracks with the archive's and rebuilds the
    // chains; false, with nothing changed and no undo step, when the archive
    // cannot be read or the audio thread does not pause.
    bool importFromDawProjectFile (const juce::File& file);
    // The report of the last successful import, plug-in lines included.
    const juce::String& getLastDawProjectImportReport() const noexcept { return lastDawProjectImportReport; }
    // What the last successful MIDI import left out or approximated.
    const juce::String& getLastMidiImportReport() const noexcept { return lastMidiImportReport; }

    // --- native, JI and Scala file exchange (ProcessorFileExchange.cpp); message thread ---
    // Exports write through the atomic writer; false (logged) when nothing was written.
    bool exportToZibroFile (const juce::File& file);
    bool exportToJiFile (const juce::File& file);
    // Imports read into local lists first: false with nothing changed and no
    // undo step when the file cannot be read; otherwise one undo step.
    bool importFromZibroFile (const juce::File& file);
    // What the user is told about the last native project opened: why it was
    // refused, or what of it was passed over; empty when it read whole.
    juce::String takeProjectFileNotice() { return std::exchange (projectFileNotice, {}); }
    bool importFromJiFile (const juce::File& file);
    // Replaces the notes with one per scale degree and removes every link;
    // tracks stay. The mapping file may not exist.
    bool importFromScalaFile (const juce::File& scaleFile, const juce::File& keyboardMappingFile);
    void setVocalUpdatesSuspended (bool suspended) noexcept;
    void setBridgeEchoSuppressed (bool suppressed) noexcept;
    std::function<void()> editorUpdateCallback;

    // The native project text of the session, live chains captured into the track copies.
    std::string buildProjectText();
private:
    friend class SonvaleProcessor;
    // How one import swaps its model in; the defaults are those of the
    // native project, JI and Scala imports.
    struct ProjectContentsReplacement
    {
        bool serialisedUndoStep = false;    // the undo step holds the serialised project
        bool advanceLinkGeneration = false; // link readers see a new generation
        const char* refusedLog = "[Import] Refused: audio thread did not pause";
        std::function<void()> whilePaused;  // after the swap, before the audio thread resumes
    };
    // Message thread. Takes the undo step and replaces notes, links, their next
    // ids and (when newTracks holds any) the track list, with the audio thread
    // parked whenever tracks come along. False when it would not park.
    bool replaceProjectContents (std::vector<Sonvale::Note>&& notes, std::vector<Sonvale::HarmonicLink>&& links,
                                 std::vector<Sonvale::Track>* newTracks, int nextNote, int nextLink,
                                 const ProjectContentsReplacement& how);
    juce::String lastDawProjectImportReport;
    juce::String lastMidiImportReport;
    juce::String projectFileNotice;
};
