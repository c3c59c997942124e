// Perfect harmony and project note ratios: the processor's side of the pure
// stages in harmony/PerfectHarmony and harmony/ProjectNoteRatios. Message thread.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "processor/UndoSteps.h"

#include "editing/ScopedNoteLock.h"
#include "harmony/ProjectNoteRatios.h"
#include "log/DebugLog.h"
#include "harmony/IntervalSettings.h"
#include "harmony/PerfectHarmony.h"
#include "jichord/JIChordGenerator.h"
#include "model/HarmonicLink.h"
#include "model/IntervalSets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <unordered_map>

using Sonvale::editing::ScopedNoteLock;
namespace ph = Sonvale::harmony::perfect;

namespace
{
// Link operations of the processor for the link passes. Frequency reads are
// remembered until the links change: a rejected candidate changes nothing, so
// the next read need not solve the project again.
class ProcessorLinkHost final : public ph::LinkHost
{
public:
    explicit ProcessorLinkHost (ProcessorFacets& p) : processor (p) {}

    bool wouldCreateCycle (int slaveId, int masterId) override
    {
        // The link store is read directly here, so the note lock stays held until the answer is
        // known.
        auto held = processor.getNotesAndLinks().lockNotes();
        return processor.getNotesAndLinks().getLinkStore().wouldCreateCycle (slaveId, masterId);
    }
    bool createLink (int slaveId, int masterId, int slaveHarmonic, int masterHarmonic) override
    {
        return processor.getNotesAndLinks().createLinkWithRatio (slaveId, masterId, slaveHarmonic, masterHarmonic, false, false);
    }
    double presentFrequency (int noteId) override
    {
        // A new generation drops every remembered frequency, not just one note's, because a
        // changed link can also shift the pitch of notes further down its chain.
        const auto generation = processor.getNotesAndLinks().getNoteLinkGeneration();
        if (generation != cachedGeneration)
        {
            cache.clear();
            cachedGeneration = generation;
        }
        if (const auto it = cache.find (noteId); it != cache.end())
            return it->second;
        const double hz = processor.getNotesAndLinks().getActualNoteFrequency (noteId, 0);
        cache.emplace (noteId, hz);
        return hz;
    }
    std::optional<int> storedNoteKey (int noteId) override
    {
        if (const auto* n = processor.getNotesAndLinks().findNoteById (noteId))
            return n->midiNote;
        return std::nullopt;
    }
    void log (const std::string& line) override { appendDebugLog (juce::String (line)); }

private:
    ProcessorFacets& processor;
    std::unordered_map<int, double> cache;
    // All bits set, so a generation counted up from zero differs at the first read and is taken
    // over then.
    std::uint64_t cachedGeneration = ~std::uint64_t { 0 };
};

// Equal temperament around key 69 at 440 Hz: key 81 gives 440 * 2^(12/12) = 880 Hz and key 57
// gives 220 Hz.
double twelveTet (int key) { return 440.0 * std::pow (2.0, (key - 69) / 12.0); }
} // namespace

HarmonyTools::PerfectHarmonyResult HarmonyTools::applyPerfectHarmony (const std::set<int>& noteIds)
{
    return applyPerfectHarmony (noteIds, PerfectHarmonyOptions {});
}

// Works in two halves. Up to the early return after the scan it only reads, so a run without
// candidates leaves links and undo history as they were. After that it removes the links inside
// the selection, lets the link passes make new ones, and puts the old list back if none were made.
HarmonyTools::PerfectHarmonyResult HarmonyTools::applyPerfectHarmony (const std::set<int>& selectedIds,
                                                                             const PerfectHarmonyOptions& options)
{
    PerfectHarmonyResult result;
    // A copy, so each later step works on the same ids even if the caller's set changes while
    // links are being edited.
    const std::set<int> selection = selectedIds;
    // A parameter that cannot be found counts as switched off. When it is on, or with fewer than
    // two ids, the result goes back with its default values.
    const auto* twelveTetOnly = owner.getParameters().getRawParameterValue ("twelvetETOnly");
    if ((twelveTetOnly != nullptr && twelveTetOnly->load() > 0.5f) || selection.size() < 2)
        return result;

    std::vector<ph::NoteInfo> table;
    for (const int id : selection)
    {
        const auto* n = owner.getNotesAndLinks().findNoteById (id);
        if (n == nullptr)
            continue;
        ph::NoteInfo info { n->id, n->midiNote, n->startBeat, n->startBeat + n->lengthBeats, 0.0 };
        const double hz = owner.getNotesAndLinks().getActualNoteFrequency (id, 0);
        // A zero, negative, infinite or NaN frequency is replaced by the key's equal-tempered one,
        // so the ratio scan gets a usable number for each note.
        info.frequency = (hz > 0.0 && std::isfinite (hz)) ? hz : twelveTet (n->midiNote);
        table.push_back (info);
    }
    // Counted after ids without a note were skipped: three selected ids of which one no longer
    // exists give 2.
    result.notesConsidered = (int) table.size();
    if (table.size() < 2)
        return result;

    ph::sortNoteTable (table);
    const auto clamped = ph::clampOptions (options);
    const auto ratios = ph::ratioList (clamped);
    std::string capLine;
    const auto ranked = ph::scanCandidates (table, ratios, clamped, result, &capLine);
    if (! capLine.empty())
        appendDebugLog (juce::String (capLine));
    // With connectTemporalZones set the run goes on even without ranked candidates, since the link
    // passes also receive the table and the ratios.
    if ((ratios.empty() || ranked.empty()) && ! clamped.connectTemporalZones)
    {
        result.unlinkedNotes = result.notesConsidered;
        return result;
    }

    // Saved before pitches are materialized and links deleted, so that undo returns to the state
    // before both.
    if (clamped.saveUndo)
        owner.getUndoSteps().saveUndoState ("Perfect Harmony");

    // The notes keep sounding where they are once their old links go, and the
    // old links come back if the run links nothing.
    owner.getNotesAndLinks().materializeResolvedPitchForNotes (selection, 0);
    std::vector<Sonvale::HarmonicLink> linksBefore;
    std::vector<int> oldLinkIds;
    {
        auto held = owner.getNotesAndLinks().lockNotes();
        // The whole list is copied, not only the links about to go, because a restore replaces the
        // whole list. Links with just one end in the selection are not collected and stay.
        linksBefore = model.linkStore.links();
        for (const auto& l : linksBefore)
            if (selection.count (l.slaveNoteId) != 0 && selection.count (l.masterNoteId) != 0)
                oldLinkIds.push_back (l.id);
    }
    // Deletion goes by id after the loop above has ended, so no list is changed while it is being
    // walked.
    for (const int id : oldLinkIds)
        owner.getNotesAndLinks().deleteLinkById (id);

    ProcessorLinkHost host (owner);
    const auto applied = ph::runLinkPasses (table, ranked, ratios, clamped, host, result);
    ph::fillStatistics (applied, result);

    if (! applied.empty())
    {
        owner.getNotesAndLinks().materializeResolvedPitchForNotes (selection, 0);
    }
    else if (! oldLinkIds.empty())
    {
        auto held = owner.getNotesAndLinks().lockNotes();
        // Reached only when links were deleted and none replaced them. The id index must be
        // rebuilt with the list, or lookups by id would still follow the list as it was after the
        // deletions.
        model.linkStore.mutableLinks() = linksBefore;
        model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
    }
    owner.getNotesAndLinks().markNoteLinkDataChanged (true);

    if (! applied.empty())
    {
        std::vector<int> slaves;
        slaves.reserve (applied.size());
        for (const auto& c : applied)
            slaves.push_back (c.slaveId);
        owner.getNotesAndLinks().onHarmonicLinksChanged (slaves);
    }
    appendDebugLog (juce::String (ph::summaryLine (result)));
    return result;
}

std::vector<JIChord::ProjectNoteRatio> HarmonyTools::getProjectNoteRatios() const
{
    // Any tuning other than 12 steps per octave gives an empty list, as does a project without
    // notes.
    if (owner.getNotesAndLinks().getEdoStepsPerOctave() != 12)
        return {};
    const auto timeline = owner.getNotesAndLinks().getTimelineNotesShared();
    if (timeline == nullptr || timeline->empty())
        return {};
    return Sonvale::harmony::computeProjectNoteRatios (*timeline, owner.getNotesAndLinks().getLinks());
}
