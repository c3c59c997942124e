// The per-chord transform's session: descriptors, grouping, the preview from
// the model's copy, commit and cancel.

#include "processor/PerChordSession.h"

#include "editing/TransformGrouping.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/UndoSteps.h"

#include <algorithm>

namespace PerChord
{
namespace
{
ParamSpec slider (const char* label, double min, double max, double def, double step, const char* suffix = "")
{
    return { ParamSpec::Slider, label, min, max, def, step, suffix, {} };
}
ParamSpec choice (const char* label, double def, juce::StringArray items)
{
    return { ParamSpec::Choice, label, 0.0, (double) items.size() - 1.0, def, 1.0, {}, std::move (items) };
}
ParamSpec toggle (const char* label, double def) { return { ParamSpec::Toggle, label, 0.0, 1.0, def, 1.0, {}, {} }; }
} // namespace

Descriptor makeStrumDescriptor()
{
    return { "Strum", 0, 2, 0.125f,
             { choice ("Direction", 0, { "Up", "Down" }), slider ("Spread", 0.01, 2.0, 0.1, 0.01, " beats"),
               choice ("Curve", 0, { "Linear", "Exp In", "Exp Out" }), toggle ("Shorten", 0) },
             {} };
}

Descriptor makeArpeggioDescriptor()
{
    return { "Arpeggio", 1, 2, 0.125f,
             { choice ("Pattern", 0, { "Up", "Down", "Up-Dn", "Dn-Up", "Rnd" }),
               choice ("Rate", 3, { "1/1", "1/2", "1/4", "1/8", "1/16", "1/32" }),
               choice ("Timing", 0, { "Normal", "Dotted", "Triplet" }), slider ("Gate", 10, 100, 80, 1, "%") },
             {} };
}

Descriptor makeVoicingDescriptor()
{
    return { "Voicing Spread", 0, 2, 0.125f,
             { slider ("Spread", 1, 24, 4, 1, " st"), slider ("Oct Range", 1, 8, 2, 1), slider ("Oct Shift", -4, 4, 0, 1),
               toggle ("Allow Extra", 1) },
             {} };
}

std::optional<Descriptor> makeDescriptor (const juce::String& kind)
{
    if (kind == "strum")
        return makeStrumDescriptor();
    if (kind == "arpeggio")
        return makeArpeggioDescriptor();
    if (kind == "voicing" || kind == "voicing_spread")
        return makeVoicingDescriptor();
    return std::nullopt;
}

Session::Session (ProcessorFacets& p, Descriptor d) : processor (p), descriptor (std::move (d)) {}

Session::~Session() = default;

std::unique_ptr<Session> Session::open (ProcessorFacets& processor, Descriptor descriptor, const std::set<int>& noteIds,
                                        const std::vector<double>& seeds)
{
    std::unique_ptr<Session> session (new Session (processor, std::move (descriptor)));
    const auto& d = session->descriptor;
    session->selectionAtOpen = noteIds;
    // Grouping reads copies, so no pointer into the store outlives the lock.
    std::vector<Sonvale::Note> copies;
    for (const int id : noteIds)
        if (auto note = processor.getNotesAndLinks().copyStoredNote (id))
            copies.push_back (std::move (*note));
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
        group.startBeat = g.front()->startBeat;
        for (const auto* n : g)
        {
            group.noteIds.push_back (n->id);
            group.startBeat = std::min (group.startBeat, n->startBeat);
        }
        session->groups.push_back (std::move (group));
        std::vector<double> start;
        for (const auto& param : d.params)
            start.push_back (param.defaultValue);
        for (std::size_t i = 0; i < seeds.size() && i < start.size(); ++i)
            start[i] = seeds[i];
        session->values.push_back (std::move (start));
    }
    if (session->groups.empty())
        return nullptr;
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

std::set<int> Session::applyGroup (std::size_t group)
{
    std::set<int> touched (groups[group].noteIds.begin(), groups[group].noteIds.end());
    if (descriptor.apply)
        descriptor.apply (processor, groups[group].noteIds, values[group], touched);
    return touched;
}

void Session::applyFromBase()
{
    for (std::size_t i = 0; i < groups.size(); ++i)
        applyGroup (i);
    if (onPreviewed)
        onPreviewed();
}

void Session::preview()
{
    if (! active)
        return;
    restoreBase();
    applyFromBase();
}

void Session::restoreBase() { processor.getUndoSteps().restoreTransformState (base); }

void Session::commit()
{
    if (! active || ! appliesChanges())
        return;
    auto& notes = processor.getNotesAndLinks();
    restoreBase();
    auto selection = selectionAtOpen;
    {
        auto edit = notes.beginEdit ("Per-chord transform");
        for (std::size_t i = 0; i < groups.size(); ++i)
        {
            const auto ids = applyGroup (i);
            selection.insert (ids.begin(), ids.end());
        }
        edit.markChanged();
        edit.commit();
    }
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
    if (onEnded)
        onEnded (false, selectionAtOpen);
}
} // namespace PerChord
