#pragma once

// The native project file (".zibro"): an indented key/value text document that
// holds a whole project (canvas settings and video routings, the session
// graph, the video script, time signatures, notes, clips, automation clips and
// lanes, harmonic links, tracks with their effect chains), and the older
// binary form that begins with "ZIBR", which is read but never written.
//
// Writers build the text in memory and replace the file through the atomic
// writer, so a failed save leaves the old file whole. Readers that take a file
// read it into memory and call the readers that take bytes; those never touch
// the disk, which is what the fuzzers and the hostile-input tests drive.
//
// Reading changes the caller's notes, links, tracks, automation clips, lanes
// and markers only when it returns true; on false they are as they were.
// Repairs of bad content (clamped values, dropped links) go into the report.
//
// Static functions without state; the processor calls them on the message
// thread while it holds its state lock.

#include "graph/GraphDoc.h"
#include "model/AutomationClip.h"
#include "model/AutomationLane.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/NoteLoop.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"
#include "model/Track.h"
#include "video/VideoModRouting.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Sonvale::formats
{
// Everything the writer saves. Null pointers are absent parts.
struct ProjectTextInput
{
    const std::vector<Note>* notes = nullptr;
    const std::vector<HarmonicLink>* links = nullptr;
    const std::vector<Track>* tracks = nullptr; // effect lists must hold the live chains
    const std::vector<TimeSignatureMarker>* timeSignatures = nullptr;
    const std::vector<AutomationClip>* automationClips = nullptr; // the project's own list
    const Automation::AutomationStore* automationLanes = nullptr;
    bool videoUseRenderCache = false;
    int32_t canvasWidth = 1920;
    int32_t canvasHeight = 1080;
    float backgroundR = 0.04f, backgroundG = 0.04f, backgroundB = 0.05f, backgroundA = 1.0f;
    const std::vector<VideoModRouting>* routings = nullptr;
    const grid::GraphDoc* graph = nullptr;
    juce::String videoScript;
    juce::String videoScriptLanguage;
    double canvasFps = 30.0;

    // Written after the document keys above; absent parts are not written.
    const std::vector<TempoPoint>* tempo = nullptr;
    const std::vector<Track::SerializedEffect>* masterChain = nullptr; // the live master chain
    const std::vector<NoteLoop>* noteLoops = nullptr; // loops of the notes above
    // By track id: the settings of the track's built-in synthesizers as one
    // XML text, kept opaque here.
    const std::map<int32_t, juce::String>* trackSynthSettings = nullptr;
};

// Where the reader puts what it reads. notes, links, tracks and the two id
// counters are required; null optional targets are not wanted.
struct ProjectReadTargets
{
    std::vector<Note>* notes = nullptr;
    std::vector<HarmonicLink>* links = nullptr;
    std::vector<Track>* tracks = nullptr;
    int32_t* nextNoteId = nullptr; // in: first id for read notes; out: next free id
    int32_t* nextLinkId = nullptr;

    std::vector<TimeSignatureMarker>* timeSignatures = nullptr;
    std::vector<AutomationClip>* automationClips = nullptr;
    Automation::AutomationStore* automationLanes = nullptr;
    bool* videoUseRenderCache = nullptr;
    int32_t* canvasWidth = nullptr;
    int32_t* canvasHeight = nullptr;
    float* backgroundR = nullptr;
    float* backgroundG = nullptr;
    float* backgroundB = nullptr;
    float* backgroundA = nullptr;
    std::vector<VideoModRouting>* routings = nullptr; // read routings are appended
    grid::GraphDoc* graph = nullptr;
    juce::String* videoScript = nullptr;
    juce::String* videoScriptLanguage = nullptr;
    double* canvasFps = nullptr;

    // Set only when the file carries them; files without them leave these empty.
    std::optional<std::vector<TempoPoint>>* tempo = nullptr;
    std::optional<std::vector<Track::SerializedEffect>>* masterChain = nullptr;
    // The loops, their notes' loop fields set in the notes read.
    std::optional<std::vector<NoteLoop>>* noteLoops = nullptr;
    // By the id of a track read: its synthesizers' settings, as written.
    std::map<int32_t, juce::String>* trackSynthSettings = nullptr;
};

struct ProjectReadOptions
{
    // Colour of a track entry without a "color" key: the theme's accent blue,
    // which the caller passes in.
    juce::Colour defaultTrackColour { 0xff3d8bff };
};

struct ProjectReadReport
{
    juce::String error;         // why a false result was returned
    juce::StringArray warnings; // repairs and dropped items of a true result

    // What the text reader passed over. Bad content never fails a file, so
    // these are how a damaged file is told from a whole one.
    int ignoredLines = 0;     // lines no section took
    int ignoredEntries = 0;   // entries read but not placed (no id, unknown track, unresolved link..)
    int unreadableValues = 0; // values without the number their key needs (read as 0)
    std::vector<int> firstIgnoredLineNumbers; // from 1, ascending, at most maxListedLines
    static constexpr std::size_t maxListedLines = 5;
    juce::String unfinishedSection; // the section a file cut short ends in ("" when it ends whole)
    bool newerVersion = false;      // saved by a newer program

    // For the user: what was ignored and where, or empty when the file read whole.
    juce::String notice() const;
};

// The text of the project file, UTF-8, every line ending in LF.
std::string writeProjectText (const ProjectTextInput& input);

// Reads a project from bytes: the binary form when they begin with "ZIBR",
// the text form otherwise.
bool readProject (const void* data, std::size_t size, const ProjectReadTargets& targets,
                  const ProjectReadOptions& options = {}, ProjectReadReport* report = nullptr);
bool readProjectText (const void* data, std::size_t size, const ProjectReadTargets& targets,
                      const ProjectReadOptions& options = {}, ProjectReadReport* report = nullptr);
// The binary form fills only notes, links, tracks and the id counters.
bool readProjectBinary (const void* data, std::size_t size, std::vector<Note>& notes,
                        std::vector<HarmonicLink>& links, std::vector<Track>& tracks, int32_t& nextNoteId,
                        int32_t& nextLinkId, ProjectReadReport* report = nullptr);

// Largest project file the readers take.
inline constexpr std::int64_t maxProjectFileBytes = std::int64_t (512) << 20;

// Links that would mislead the frequency solver: a harmonic that is not above
// 0, a note linked to itself, or a link that closes a loop of master and
// slave. Returns the links kept, in order; earlier links win over later ones.
std::vector<HarmonicLink> dropUnsoundLinks (std::vector<HarmonicLink> links, juce::StringArray* warnings);

// Cents outside -50..50 move whole semitones into the MIDI note, so the
// pitch is kept; only what the MIDI range cannot take is clamped.
void carryCentsIntoNote (int32_t& midiNote, float& cents) noexcept;
} // namespace Sonvale::formats

// The file-level entry points the processor's save and open operations call.
class MidiExporter
{
public:
    static bool exportToZibroFile (const juce::File& file, const std::vector<Sonvale::Note>& notes,
                                   const std::vector<Sonvale::HarmonicLink>& links,
                                   const std::vector<Sonvale::Track>& tracks,
                                   const std::vector<TimeSignatureMarker>& timeSignatures,
                                   const std::vector<Sonvale::AutomationClip>* automationClips,
                                   const Automation::AutomationStore* automationLanes, bool videoUseRenderCache,
                                   int canvasWidth, int canvasHeight, float backgroundR, float backgroundG,
                                   float backgroundB, float backgroundA,
                                   const std::vector<Sonvale::VideoModRouting>* routings,
                                   const Sonvale::grid::GraphDoc* graph, const juce::String& videoScript,
                                   const juce::String& videoScriptLanguage, double canvasFps,
                                   juce::String* error = nullptr);

    static bool exportToZibroFile (const juce::File& file, const Sonvale::formats::ProjectTextInput& input,
                                   juce::String* error = nullptr);

    static bool importFromZibroFile (const juce::File& file, const Sonvale::formats::ProjectReadTargets& targets,
                                     const Sonvale::formats::ProjectReadOptions& options = {},
                                     Sonvale::formats::ProjectReadReport* report = nullptr);

    // Pitch names: note 60 is "C4", sharps when written, A4 = 440 Hz.
    // pitchNameToMidi gives -1 for a malformed name and checks no range;
    // midiToPitchName gives "C4" outside 0..127.
    static int pitchNameToMidi (const juce::String& name);
    static juce::String midiToPitchName (int midiNote);
    // The nearest MIDI note (clamped to 0..127) and the cents from the
    // unclamped nearest note. A frequency of 0, below 0 or not finite gives
    // the note invalidMidiNote.
    static constexpr int invalidMidiNote = -1;
    static std::pair<int, float> freqToMidiCents (float frequencyHz);

    // A plain note list as a Standard MIDI file: pitch, start, length and
    // velocity; on import the channel becomes the track id. No tempo map,
    // tracks, links or tuning travel.
    static bool exportToMidiFile (const juce::File& file, const std::vector<Sonvale::Note>& notes,
                                  juce::String* error = nullptr);
    static bool importFromMidiFile (const juce::File& file, std::vector<Sonvale::Note>& notes, int& nextNoteId);

    // The just-intonation note file (".ji"): notes with their harmonic links
    // and the settings of the tracks they use.
    static bool exportToJiFile (const juce::File& file, const std::vector<Sonvale::Note>& notes,
                                const std::vector<Sonvale::HarmonicLink>& links,
                                const std::vector<Sonvale::Track>& tracks, juce::String* error = nullptr);
    static bool importFromJiFile (const juce::File& file, std::vector<Sonvale::Note>& notes,
                                  std::vector<Sonvale::HarmonicLink>& links, std::vector<Sonvale::Track>& tracks,
                                  int& nextNoteId, int& nextLinkId);

    static bool importFromZibroFileBinary (juce::InputStream& stream, std::vector<Sonvale::Note>& notes,
                                           std::vector<Sonvale::HarmonicLink>& links,
                                           std::vector<Sonvale::Track>& tracks, int32_t& nextNoteId,
                                           int32_t& nextLinkId, Sonvale::formats::ProjectReadReport* report = nullptr);
};
