#pragma once

// The state of one DAWproject import and its steps, shared by the frame and
// clip walk (DawProjectImport.cpp) and the device and audio steps
// (DawProjectMedia.cpp). Private to the formats component.

#include "formats/DawProject.h"
#include "model/TempoMap.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace Sonvale::formats::dawproject
{
using Limits = DawProjectExporter::ImportLimits;
using Result = DawProjectExporter::ImportResult;

// Reads archive entries with bounds on what is actually inflated: the sizes
// in the zip directory are only claims.
class BoundedArchive
{
public:
    BoundedArchive (juce::ZipFile& zip, const Limits& limits);

    int indexOfFirst (const juce::String& name) const;
    int indexOfFirstIgnoringCase (const juce::String& name) const;

    // The whole entry, or empty when it is missing, larger than the entry
    // limit, would pass the import's byte budget, or cannot be read.
    juce::MemoryBlock read (const juce::String& name);
    juce::MemoryBlock readIndex (int index, std::int64_t maxBytes);

    bool budgetExhausted() const noexcept { return exhausted; }

private:
    juce::ZipFile& zip;
    const Limits& limits;
    std::unordered_map<juce::String, int> firstIndexOfName;
    std::set<juce::String> tooLarge;
    std::int64_t bytesRead = 0;
    bool exhausted = false;
};

// The document's tempo over time, as the document states it: constant before
// the first point and after the last; between two points either the first
// one's tempo held or a linear ramp over the unit the points are timed in
// (beats or seconds). Both directions are exact closed forms, also before
// beat 0.
class DocumentTempo
{
public:
    struct Point
    {
        double time = 0.0, bpm = 120.0;
        bool hold = false; // the tempo holds until the next point
    };

    explicit DocumentTempo (double bpm = 120.0);
    // Points in document order; tempos are clamped to the project's range.
    DocumentTempo (double bpm, std::vector<Point> points, bool timedInSeconds);

    double secondsAtBeat (double beat) const noexcept;
    double beatAtSeconds (double seconds) const noexcept;
    bool isConstant() const noexcept { return segments.size() <= 1 && firstBpm == lastBpm; }

    // The project's tempo map: the points at their beats, a held tempo as a
    // step, a ramp timed in seconds as short ramps in beats.
    std::vector<TempoPoint> projectPoints() const;

private:
    enum class Shape
    {
        held,
        rampInBeats,
        rampInSeconds
    };
    struct Segment
    {
        double beat = 0.0, second = 0.0; // where it starts
        double beats = 0.0, seconds = 0.0; // its extent (0 for the last)
        double fromBpm = 120.0, toBpm = 120.0;
        Shape shape = Shape::held;
    };
    std::vector<Segment> segments; // from the first point on
    double firstBpm = 120.0, lastBpm = 120.0;

    static double secondsInto (const Segment& s, double beats) noexcept;
    static double beatsInto (const Segment& s, double seconds) noexcept;
};

// Where the times of one timeline element lie: its unit, and the absolute
// position of its time 0 in that unit.
struct TimeFrame
{
    bool seconds = false;
    double origin = 0.0;

    double beatAt (double time, const DocumentTempo& tempo) const noexcept
    {
        return seconds ? tempo.beatAtSeconds (origin + time) : origin + time;
    }
    // The same origin in the unit an element's "timeUnit" names (none keeps it).
    TimeFrame in (const juce::XmlElement& element, const DocumentTempo& tempo) const;
    TimeFrame inUnit (bool inSeconds, const DocumentTempo& tempo) const noexcept;
};

struct Tally
{
    int groupsFlattened = 0, deactivatedTracks = 0, gainClampedTracks = 0;
    int midiClips = 0, loopedMidiClips = 0, emptyClips = 0, notesInClips = 0, freeformNotes = 0, disabledClips = 0,
        automationLanes = 0;
    int audioClips = 0, reversedAudioClips = 0, noteFxDropped = 0;
    int noteCurvesDropped = 0; // per-note expression curves other than the first pitch curve
    int scenes = 0;
};

struct GroupCtx
{
    float gain = 1.0f;
    bool muted = false;
};

struct ParsedNote
{
    const juce::XmlElement* element = nullptr;
    double time = 0.0, duration = 0.0;
    int key = 60;
};

struct ImportRun
{
    ImportRun (BoundedArchive& a, const Limits& l, std::vector<Note>& n, std::vector<Track>& t, int32_t& nextNote,
               Result& r)
        : archive (a), limits (l), notes (n), tracks (t), nextNoteId (nextNote), result (r)
    {
    }

    BoundedArchive& archive;
    const Limits& limits;
    std::vector<Note>& notes;
    std::vector<Track>& tracks;
    int32_t& nextNoteId;
    Result& result; // plugins and masterPlugins are filled in place

    double bpm = 120.0;
    DocumentTempo tempo;
    Tally tally;
    int32_t nextClipId = 1;
    juce::StringArray noteLines, droppedLines;
    int linesLeftOut = 0;
    // Appends a report line; beyond a thousand per list they are only counted.
    void addNote (const juce::String& line);
    void addDropped (const juce::String& line);
    std::unordered_map<juce::String, int> trackIndexById;
    std::unordered_map<juce::String, const juce::XmlElement*> elementById;
    bool fromOwnApplication = false;
    juce::File mediaFolder;

    // Work bounds of the walk.
    std::vector<const juce::XmlElement*> referenceStack;
    std::int64_t workLeft = 0;
    bool workExhausted = false;
    std::int64_t notesCreated = 0;
    bool notesExhausted = false;

    // The usable notes of each Notes element, read once however many clips use it.
    std::unordered_map<const juce::XmlElement*, std::vector<ParsedNote>> parsedNotes;
    const std::vector<ParsedNote>& notesOf (const juce::XmlElement& notesElement);

    // Audio clip step.
    std::map<juce::String, juce::File> extractedMedia;
    std::map<juce::String, int> mediaNameCounts;
    std::set<juce::String> createdFiles; // full paths this run wrote

    // False (once with a line) when the walk has used its work budget.
    bool spend (std::int64_t units);
    // False (once with a line) when no further note may be created.
    bool mayCreateNote();

    void walkStructureTrack (const juce::XmlElement& track, GroupCtx ctx, int depth);
    void indexElementIds (const juce::XmlElement& root);
    bool secondsSeen = false;
    // The frame of an element's own times; notes the first use of seconds.
    TimeFrame frameOf (const juce::XmlElement& element, TimeFrame outer);
    void sawSeconds();
    void readTempo (const juce::XmlElement& root);
    void readMetadata();
    void walkLanes (const juce::XmlElement& element, int trackIndex, TimeFrame frame, double windowStart,
                    double windowEnd);
    void importClip (const juce::XmlElement& clip, int trackIndex, TimeFrame frame, double windowStart,
                     double windowEnd);
    // The clip's content times are read in `content` (its time 0 lies
    // contentZero beats on the timeline) and measured from contentZero.
    void importMidiClip (const juce::XmlElement& notesElement, int trackIndex, double clipStart, double duration,
                         double playStart, double loopStart, double loopEnd, bool looped, double windowStart,
                         double windowEnd, const juce::String& name, TimeFrame content, double contentZero);
    void importDevices (const juce::XmlElement& channel, int trackIndex, Track* track, bool isGroup,
                        const juce::String& ownerName);
    void importAudioClip (const juce::XmlElement& warps, int trackIndex, double clipStart, double duration,
                          double playStart, bool looped, double windowStart, double windowEnd, const juce::String& name,
                          double fadeIn, double fadeOut);
    juce::String buildReport (const juce::String& archiveName) const;

private:
    juce::File extractMedia (const juce::String& path, juce::String& refusal);
    juce::File reversedCopyFor (const juce::File& source, bool& ok);
};

// Attribute readers: lenient like JUCE's, but never a NaN or an infinity.
double readDouble (const juce::XmlElement& e, const char* name, double fallback = 0.0);
juce::String quoted (const juce::String& text);

// Writes source's samples in reverse order into target as WAV, a block at a
// time. False when the source cannot be read or is larger than maxSamples.
bool renderReversedWav (const juce::File& source, const juce::File& target, std::int64_t maxSamples);
} // namespace Sonvale::formats::dawproject
