// The options and the result as JSON, the tuner's note index, the collection
// of a run's notes, and the run of the stages in order.

#include "harmony/RootPathTunerShared.h"

#include <string_view>

namespace Sonvale::harmony::rootpath
{
namespace
{
// Moves options and results to and from JSON and drives a tuning run. Notes enter through collect
// or setNotes, after which analyse derives their analysis times, sorts them and runs the stages,
// stopping at the first that fails. Other stages refer to notes by their position in infos, so
// each reordering must be followed by rebuildNoteIndex. The option and result fields come from
// macro lists, which keeps reading and writing in step.
void setVar (juce::DynamicObject& o, const char* name, bool v) { o.setProperty (name, v); }
void setVar (juce::DynamicObject& o, const char* name, int v) { o.setProperty (name, v); }
void setVar (juce::DynamicObject& o, const char* name, float v) { o.setProperty (name, (double) v); }
// JSON has no form for NaN or infinity, so they are written as 0.
void setVar (juce::DynamicObject& o, const char* name, double v) { o.setProperty (name, std::isfinite (v) ? v : 0.0); }

// Accepts numbers as well, where anything but 0 is true. Other types, such as strings, leave the
// current value alone.
void readVar (const juce::var& v, bool& out)
{
    if (v.isBool() || v.isInt() || v.isInt64() || v.isDouble())
        out = (bool) v;
}
template <typename T>
void readVar (const juce::var& v, T& out)
{
    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
    {
        const double d = (double) v;
        if (! std::isfinite (d))
            return;
        // Converting a double outside the int range is undefined in C++, so the value is clamped
        // first: 1e12 becomes the largest int. Fractions are cut off, so 2.9 reads as 2.
        if constexpr (std::is_same_v<T, int>)
            out = (int) clampValue (d, (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
        else
            out = (T) d;
    }
}
} // namespace

// Rounds a frequency to a hundredth of a cent, since 120000 steps per octave are 100 per cent. 440
// Hz becomes 1053763. Frequencies that round to the same key share cache entries; zero, negative
// and non-finite values get the invalid key.
int64_t frequencyKey (double hz) noexcept
{
    if (! positiveFinite (hz))
        return invalidFrequencyKey;
    return std::llround (std::log2 (hz) * 120000.0);
}

juce::var optionsToVar (const RootPathTuneOptions& options)
{
    // The var returned at the end takes shared ownership of this object, so it is not deleted by
    // hand.
    auto* o = new juce::DynamicObject();
// The name is compared as text because the macro sees every option; this one is left out both here
// and when reading.
#define ZIBRO_OPTION_TO_VAR(type, name, value) \
    if (std::string_view (#name) != "saveUndoSnapshot") setVar (*o, #name, options.name);
    ZIBRO_ROOT_PATH_OPTIONS (ZIBRO_OPTION_TO_VAR)
#undef ZIBRO_OPTION_TO_VAR
    return juce::var (o);
}

// Starts from the defaults and overwrites only what the object holds, so absent fields, values of
// the wrong type or a var that is no object leave the defaults in place.
RootPathTuneOptions optionsFromVar (const juce::var& object, const RootPathTuneOptions& defaults)
{
    RootPathTuneOptions o = defaults;
    if (auto* d = object.getDynamicObject())
    {
#define ZIBRO_OPTION_FROM_VAR(type, name, value)                              \
    if (std::string_view (#name) != "saveUndoSnapshot" && d->hasProperty (#name)) \
        readVar (d->getProperty (#name), o.name);
        ZIBRO_ROOT_PATH_OPTIONS (ZIBRO_OPTION_FROM_VAR)
#undef ZIBRO_OPTION_FROM_VAR
    }
    return o;
}

juce::var resultToVar (const RootPathTuneResult& result)
{
    auto* o = new juce::DynamicObject();
#define ZIBRO_RESULT_TO_VAR(type, name) setVar (*o, #name, result.name);
    ZIBRO_ROOT_PATH_RESULT_FIELDS (ZIBRO_RESULT_TO_VAR)
#undef ZIBRO_RESULT_TO_VAR
    juce::Array<juce::var> zones;
    for (const auto& z : result.previewZones)
    {
        juce::Array<juce::var> ids;
        for (int id : z.noteIds)
            ids.add (id);
        zones.add (juce::var (objectWith ({ { "startBeat", (double) z.startBeat },
                                            { "endBeat", (double) z.endBeat },
                                            { "rootNoteId", z.rootNoteId },
                                            { "rootMidiNote", z.rootMidiNote },
                                            { "rootIsGenerated", z.rootIsGenerated },
                                            { "rootKind", z.rootKind },
                                            { "boundaryStrength", z.boundaryStrength },
                                            { "noteIds", ids } })));
    }
    o->setProperty ("previewZones", zones);
    // The analysis is optional, and its key is missing when there is none.
    if (! result.analysis.isVoid())
        o->setProperty ("analysis", result.analysis);
    return juce::var (o);
}

RootPathTuner::RootPathTuner (const RootPathTuneOptions& options, RatioSearchSettings intervals,
                              std::vector<chords::ChordTemplate> templates, LogFn log, Clock::time_point start)
    : opt (options), iv (std::move (intervals)), chordTemplates (std::move (templates)), logLine (std::move (log)),
      startTime (start)
{
    iv.maxHarmonics = clampValue (iv.maxHarmonics, 1, 128);
    // The floor keeps the window positive even for a threshold of 0.
    window = std::max (opt.onsetThreshold, 1e-4f);
}

long long RootPathTuner::elapsedMs() const
{
    return (long long) std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - startTime).count();
}

int RootPathTuner::indexOfNote (int noteId) const
{
    const auto it = indexById.find (noteId);
    return it == indexById.end() ? -1 : it->second;
}

// Adding at the end leaves existing positions valid, but the vector may reallocate, so references
// into infos must not be held across this call.
void RootPathTuner::appendNote (const NoteInfo& n)
{
    infos.push_back (n);
    indexById[n.noteId] = (int) infos.size() - 1;
}

// Needed whenever infos is replaced or reordered. If an id occurs twice, the last one wins.
void RootPathTuner::rebuildNoteIndex()
{
    indexById.clear();
    indexById.reserve (infos.size() * 2);
    for (size_t i = 0; i < infos.size(); ++i)
        indexById[infos[i].noteId] = (int) i;
}

// ---------------------------------------------------------------- collection

void RootPathTuner::collect (const std::vector<Note>& notes, const std::vector<HarmonicLink>& links,
                             const TrackFacts& tracks, const std::set<int>& selection)
{
    // An empty selection stands for all notes.
    const auto selected = [&selection] (int id) { return selection.empty() || selection.count (id) != 0; };
    infos.clear();
    infos.reserve (notes.size() + 64);
    for (const auto& n : notes)
    {
        // Generated roots never serve as input. One is marked for replacement if it is selected
        // itself or linked, in either direction, to a selected note.
        if (isGeneratedRootNote (n))
        {
            bool replace = selected (n.id);
            for (size_t i = 0; i < links.size() && ! replace; ++i)
            {
                const auto& l = links[i];
                replace = (l.slaveNoteId == n.id && selected (l.masterNoteId) && ! selection.empty())
                          || (l.masterNoteId == n.id && selected (l.slaveNoteId) && ! selection.empty());
            }
            if (replace)
                generatedToReplace.insert (n.id);
            continue;
        }
        if (! selected (n.id))
            continue;
        // Notes on auxiliary tracks are left out of a run over everything, but count when they are
        // explicitly selected.
        if (selection.empty() && tracks.auxTrackIds.count (n.trackId) != 0)
            continue;
        if (tracks.drumTrackIds.count (n.trackId) != 0)
        {
            ++res.drumNotesSkipped;
            continue;
        }
        // Also drops notes whose length is NaN.
        if (! (n.lengthBeats > 0.0f))
            continue;
        NoteInfo info;
        info.noteId = n.id;
        info.midiNote = n.midiNote;
        info.startBeat = n.startBeat;
        info.endBeat = n.startBeat + n.lengthBeats;
        info.analysisStartBeat = info.startBeat;
        info.analysisEndBeat = info.endBeat;
        float hz = equalTempered (n.midiNote);
        // An offset of 1200 cents doubles the frequency; one of 50 multiplies it by about 1.029.
        if (n.centsOffset != 0.0f)
            hz *= std::pow (2.0f, n.centsOffset / 1200.0f);
        info.frequencyHz = hz;
        info.trackId = n.trackId;
        info.velocity = n.velocity;
        info.muted = n.muted;
        infos.push_back (info);
    }
    res.notesConsidered = (int) infos.size();
    rebuildNoteIndex();
}

// Takes a ready list in place of collect and applies none of its filters.
void RootPathTuner::setNotes (std::vector<NoteInfo> list)
{
    infos = std::move (list);
    res.notesConsidered = (int) infos.size();
    rebuildNoteIndex();
}

// Picks the last track in order that holds no real note. With tracks 1, 2, 3 and notes on 1 and 3
// it returns 2. If every track is taken it returns the track of the first real note, or 0 if there
// are no such notes.
int RootPathTuner::fallbackVirtualRootTrack (const std::vector<Note>& notes, const std::vector<int>& trackIdsInOrder)
{
    std::set<int> marked;
    int firstRealTrack = 0;
    bool haveFirst = false;
    for (const auto& n : notes)
        if (! isGeneratedRootNote (n))
        {
            marked.insert (n.trackId);
            if (! haveFirst)
            {
                firstRealTrack = n.trackId;
                haveFirst = true;
            }
        }
    for (auto it = trackIdsInOrder.rbegin(); it != trackIdsInOrder.rend(); ++it)
        if (marked.count (*it) == 0)
            return *it;
    return firstRealTrack;
}

// Snaps note times to the grid for analysis and leaves the played times as they are. With a grid
// of 0.25, a note from 1.10 to 1.30 becomes 1.0 to 1.25.
void RootPathTuner::computeAnalysisIntervals()
{
    const float g = opt.analysisQuantizeGridBeats;
    for (auto& n : infos)
    {
        if (g > 1e-4f)
        {
            n.analysisStartBeat = std::round (n.startBeat / g) * g;
            const float q = std::round (n.endBeat / g) * g;
            // Both ends of a short note can land on one grid line: 1.02 to 1.10 gives 1.0 twice.
            // It then lasts the longer of one grid step and its real length, here until 1.25.
            if (n.analysisStartBeat + 1e-4f >= q)
                n.analysisEndBeat = n.analysisStartBeat + std::max (g, n.endBeat - n.startBeat);
            else
                n.analysisEndBeat = q;
        }
        else
        {
            n.analysisStartBeat = n.startBeat;
            n.analysisEndBeat = n.endBeat;
            // Without a usable grid, a note of almost no length still gets a small positive one.
            if (n.endBeat - n.startBeat <= 1e-4f)
                n.analysisEndBeat = n.startBeat + (g > 0.0f ? g : 1e-4f);
        }
    }
}

void RootPathTuner::sortNotes()
{
    std::sort (infos.begin(), infos.end(), [] (const NoteInfo& a, const NoteInfo& b) {
        const auto ka = startKey (a.startBeat), kb = startKey (b.startBeat);
        if (ka != kb)
            return ka < kb;
        if (a.frequencyHz != b.frequencyHz)
            return a.frequencyHz < b.frequencyHz;
        // std::sort does not keep the order of equal items, so the id settles ties and makes the
        // result repeatable.
        return a.noteId < b.noteId;
    });
    // Sorting moved the notes, so the old positions are stale.
    rebuildNoteIndex();
    frequencyByNoteId.clear();
    frequencyByNoteId.reserve (infos.size() * 2 + 64);
    for (const auto& n : infos)
        frequencyByNoteId[n.noteId] = n.frequencyHz;
}

// ---------------------------------------------------------------- the run

bool RootPathTuner::analyse (int rootTrackId)
{
    virtualRootTrackId = rootTrackId;
    // A single note has no partner to be tuned against.
    if (infos.size() < 2)
        return false;
    computeAnalysisIntervals();
    // Must come before the frames are built, since frames store positions in infos.
    sortNotes();
    if (! buildFrames())
        return false;
    buildCandidates();
    setUpCosts();
    if (! search())
        return false;
    return decode();
}
} // namespace Sonvale::harmony::rootpath
