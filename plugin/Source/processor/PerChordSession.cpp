// The per-chord transform's session: grouping, the preview from
// the model's copy, commit and cancel.

#include "processor/PerChordSession.h"

#include "editing/TransformGrouping.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/UndoSteps.h"

#include <algorithm>

namespace PerChord
{
Session::Session (ProcessorFacets& p, Descriptor d) : processor (p), descriptor (std::move (d)) {}

Session::~Session() = default;

std::unique_ptr<Session> Session::open (ProcessorFacets& processor, Descriptor descriptor, const std::set<int>& noteIds,
                                        const std::vector<double>& seeds)
{
    // Every early return below drops this session before any note is touched, and the destructor
    // restores nothing.
    std::unique_ptr<Session> session (new Session (processor, std::move (descriptor)));
    const auto& d = session->descriptor;
    session->selectionAtOpen = session->appliedSelection = noteIds;
    // Grouping reads copies, so no pointer into the store outlives the lock.
    std::vector<Sonvale::Note> copies;
    // An id with no stored note is skipped here, though it stays in the selection taken at
    // opening.
    for (const int id : noteIds)
        if (auto note = processor.getNotesAndLinks().copyStoredNote (id))
            copies.push_back (std::move (*note));
    // The pointers are taken only once copies is full, since a push_back that reallocates would
    // leave earlier ones dangling.
    std::vector<Sonvale::Note*> pointers;
    for (auto& n : copies)
        pointers.push_back (&n);
    const auto found = d.grouping == 0 ? TransformGrouping::groupBySameStart (pointers, d.startTolerance)
                                       : TransformGrouping::groupByOverlap (pointers);
    for (const auto& g : found)
    {
        if ((int) g.size() < d.minGroupSize)
            continue;
        Group group;
        // The group's beat is its earliest start, whatever order the grouping returns: starts of
        // 1.0 and 0.95 give 0.95.
        group.startBeat = g.front()->startBeat;
        for (const auto* n : g)
        {
            group.noteIds.push_back (n->id);
            group.startBeat = std::min (group.startBeat, n->startBeat);
        }
        session->groups.push_back (std::move (group));
        // Seeds of another transform's length (the toolbar's empty list) are no start.
        std::vector<double> start = seeds;
        // Only the count is compared: with three parameters, an empty list gives three defaults,
        // while three seeds are taken unchecked.
        if (start.size() != d.params.size())
        {
            start.clear();
            for (const auto& param : d.params)
                start.push_back (param.defaultValue);
        }
        // Pushed together with the group, so one index serves both groups and values, as
        // applyGroup relies on.
        session->values.push_back (std::move (start));
    }
    if (session->groups.empty())
        return nullptr;
    // Captured before any transform runs, since each preview, the commit and the cancel go back to
    // this state.
    session->base = processor.getUndoSteps().captureTransformState();
    session->active = true;
    return session;
}

std::shared_ptr<Session> Session::start (ProcessorFacets& processor, Descriptor descriptor, const std::set<int>& noteIds,
                                         const std::vector<double>& seeds)
{
    auto& notes = processor.getNotesAndLinks();
    if (notes.getPerChordSession() != nullptr)
        return nullptr;
    std::shared_ptr<Session> session = open (processor, std::move (descriptor), noteIds, seeds);
    if (session != nullptr)
        notes.holdPerChordSession (session);
    return session;
}

void Session::abandon()
{
    // After a commit or cancel the session is inactive, so abandoning it then cannot overwrite the
    // notes they left.
    if (active)
        restoreBase();
    active = false;
    processor.getNotesAndLinks().letGoOfPerChordSession (this);
}

float Session::groupStartBeat (int group) const
{
    return group >= 0 && group < (int) groups.size() ? groups[(std::size_t) group].startBeat : 0.0f;
}

std::vector<double> Session::groupValues (int group) const
{
    return group >= 0 && group < (int) values.size() ? values[(std::size_t) group] : std::vector<double> {};
}

const std::vector<int>& Session::groupNoteIds (int group) const
{
    // Static, so the reference returned for an index out of range stays valid after the call.
    static const std::vector<int> none;
    return group >= 0 && group < (int) groups.size() ? groups[(std::size_t) group].noteIds : none;
}

void Session::setParam (int group, int param, double value)
{
    if (group < 0 || group >= (int) values.size())
        return;
    auto& row = values[(std::size_t) group];
    if (param >= 0 && param < (int) row.size())
        row[(std::size_t) param] = value;
    preview();
}

void Session::setValues (int group, const std::vector<double>& groupValues)
{
    // A list of another length is refused whole, which keeps one value per parameter in the row.
    if (group < 0 || group >= (int) values.size() || groupValues.size() != descriptor.params.size())
        return;
    values[(std::size_t) group] = groupValues;
    preview();
}

void Session::applyGroup (std::size_t group, std::set<int>& selection)
{
    if (descriptor.apply)
        descriptor.apply (processor, groups[group].noteIds, values[group], selection);
}

void Session::applyFromBase()
{
    // Starts again from the opening selection, so ids added by an earlier preview do not pile up.
    auto selection = selectionAtOpen;
    for (std::size_t i = 0; i < groups.size(); ++i)
        applyGroup (i, selection);
    appliedSelection = std::move (selection);
    if (onPreviewed)
        onPreviewed();
}

void Session::preview()
{
    if (! active)
        return;
    // Without this, transforms would stack: a shift of 3 changed to 5 would move the notes by 8.
    restoreBase();
    applyFromBase();
}

void Session::restoreBase() { processor.getUndoSteps().restoreTransformState (base); }

void Session::commit()
{
    if (! active || ! appliesChanges())
        return;
    auto& notes = processor.getNotesAndLinks();
    // The last preview is still in the notes, so it is taken back before the edit begins;
    // otherwise the transform would be applied twice.
    restoreBase();
    auto selection = selectionAtOpen;
    {
        auto edit = notes.beginEdit ("Per-chord transform");
        for (std::size_t i = 0; i < groups.size(); ++i)
            applyGroup (i, selection);
        appliedSelection = selection;
        edit.markChanged();
        edit.commit();
    }
    // Cleared before the listener runs, so a preview it triggers returns early and leaves the
    // committed notes alone.
    active = false;
    notes.letGoOfPerChordSession (this);
    if (onEnded)
        onEnded (true, selection);
}

void Session::cancel()
{
    auto& notes = processor.getNotesAndLinks();
    if (active)
    {
        restoreBase();
        active = false;
        notes.markNoteLinkDataChanged (true);
    }
    notes.letGoOfPerChordSession (this);
    // Ids a preview added to the applied selection are not passed on, since the restored notes may
    // lack them.
    if (onEnded)
        onEnded (false, selectionAtOpen);
}
} // namespace PerChord
