#include "pianoroll/PerChordTransform.h"

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "transforms/TransformGrouping.h"

#include <cmath>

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
               choice ("Curve", 0, { "Linear", "Exp In", "Exp Out" }), toggle ("Shorten", 0) } };
}

Descriptor makeArpeggioDescriptor()
{
    return { "Arpeggio", 1, 2, 0.125f,
             { choice ("Pattern", 0, { "Up", "Down", "Up-Dn", "Dn-Up", "Rnd" }),
               choice ("Rate", 3, { "1/1", "1/2", "1/4", "1/8", "1/16", "1/32" }),
               choice ("Timing", 0, { "Normal", "Dotted", "Triplet" }), slider ("Gate", 10, 100, 80, 1, "%") } };
}

Descriptor makeVoicingDescriptor()
{
    return { "Voicing Spread", 0, 2, 0.125f,
             { slider ("Spread", 1, 24, 4, 1, " st"), slider ("Oct Range", 1, 8, 2, 1), slider ("Oct Shift", -4, 4, 0, 1),
               toggle ("Allow Extra", 1) } };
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

ChordMiniPanel::ChordMiniPanel (const Descriptor& d) : descriptor (d)
{
    for (const auto& p : d.params)
        values.push_back (p.defaultValue);
}

void ChordMiniPanel::setValueSilently (int param, double value)
{
    if (param >= 0 && param < (int) values.size())
        values[(std::size_t) param] = value;
}

int ChordMiniPanel::getChoiceItemId (int param) const
{
    return (int) std::lround (values.at ((std::size_t) param)) + 1;
}

bool ChordMiniPanel::getToggleState (int param) const { return values.at ((std::size_t) param) > 0.5; }

juce::String ChordMiniPanel::getValueLabel (int param) const
{
    const auto& spec = descriptor.params.at ((std::size_t) param);
    const int decimals = spec.step < 1.0 ? 2 : 0;
    return juce::String (values.at ((std::size_t) param), decimals) + spec.suffix;
}

PerChordTransformController::PerChordTransformController (ProcessorFacets& p, Host h, Descriptor d)
    : processor (p), host (std::move (h)), descriptor (std::move (d))
{
}

std::unique_ptr<PerChordTransformController> PerChordTransformController::open (ProcessorFacets& processor, Host host,
                                                                                  Descriptor descriptor)
{
    std::unique_ptr<PerChordTransformController> controller (
        new PerChordTransformController (processor, std::move (host), std::move (descriptor)));
    auto& c = *controller;
    c.selectionAtOpen = c.host.getSelection ? c.host.getSelection() : std::set<int> {};

    // Grouping reads copies, so no pointer into the store outlives the lock.
    std::vector<Sonvale::Note> copies;
    {
        auto& notes = processor.getNotesAndLinks();
        const auto lock = notes.lockNotes();
        for (const int id : c.selectionAtOpen)
            if (const auto* note = notes.findNoteById (id))
                copies.push_back (*note);
    }
    std::vector<Sonvale::Note*> pointers;
    for (auto& n : copies)
        pointers.push_back (&n);
    const auto found = c.descriptor.grouping == 0 ? TransformGrouping::groupBySameStart (pointers, c.descriptor.startTolerance)
                                                  : TransformGrouping::groupByOverlap (pointers);
    for (const auto& g : found)
    {
        if ((int) g.size() < c.descriptor.minGroupSize)
            continue;
        Group group;
        group.startBeat = g.front()->startBeat;
        for (const auto* n : g)
        {
            group.noteIds.push_back (n->id);
            group.startBeat = std::min (group.startBeat, n->startBeat);
        }
        c.groups.push_back (std::move (group));
        c.panels.push_back (std::make_unique<ChordMiniPanel> (c.descriptor));
    }
    if (c.groups.empty())
        return nullptr;

    c.base = processor.getUndoSteps().captureTransformState();
    c.active = true;
    c.applyAllFromBase();
    return controller;
}

float PerChordTransformController::groupStartBeat (int group) const
{
    return group >= 0 && group < (int) groups.size() ? groups[(std::size_t) group].startBeat : 0.0f;
}

std::vector<double> PerChordTransformController::groupValues (int group) const
{
    return group >= 0 && group < (int) panels.size() ? panels[(std::size_t) group]->getValues() : std::vector<double> {};
}

const ChordMiniPanel* PerChordTransformController::getPanel (int group) const
{
    return group >= 0 && group < (int) panels.size() ? panels[(std::size_t) group].get() : nullptr;
}

void PerChordTransformController::setParam (int group, int param, double value)
{
    if (group < 0 || group >= (int) panels.size())
        return;
    panels[(std::size_t) group]->setValueSilently (param, value);
    preview();
}

void PerChordTransformController::preview()
{
    if (! active)
        return;
    restoreBase();
    applyAllFromBase();
}

void PerChordTransformController::restoreBase() { processor.getUndoSteps().restoreTransformState (base); }

std::set<int> PerChordTransformController::applyGroup (const Group& group, const std::vector<double>& values)
{
    juce::ignoreUnused (values);
    return std::set<int> (group.noteIds.begin(), group.noteIds.end());
}

void PerChordTransformController::applyAllFromBase()
{
    for (std::size_t i = 0; i < groups.size(); ++i)
        applyGroup (groups[i], panels[i]->getValues());
    if (host.repaint)
        host.repaint();
}

void PerChordTransformController::commit()
{
    if (active)
    {
        restoreBase();
        processor.getUndoSteps().saveUndoState();
        auto selection = selectionAtOpen;
        for (std::size_t i = 0; i < groups.size(); ++i)
        {
            const auto ids = applyGroup (groups[i], panels[i]->getValues());
            selection.insert (ids.begin(), ids.end());
        }
        if (host.setSelection)
            host.setSelection (selection);
        auto& notes = processor.getNotesAndLinks();
        notes.markNoteLinkDataChanged (true);
        active = false;
        if (host.log)
            host.log ("[PERCHORD] commit: groups=" + juce::String ((int) groups.size())
                      + " notes=" + juce::String ((int) notes.getNotes().size()));
    }
    if (host.onClosed)
        host.onClosed();
}

void PerChordTransformController::cancel()
{
    if (active)
    {
        restoreBase();
        if (host.setSelection)
            host.setSelection (selectionAtOpen);
        active = false;
        processor.getNotesAndLinks().markNoteLinkDataChanged (true);
    }
    if (host.onClosed)
        host.onClosed();
}
} // namespace PerChord
