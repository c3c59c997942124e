#include "pianoroll/PerChordTransform.h"
#include "pianoroll/PianoRollUndo.h"

#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "transforms/TransformGrouping.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

namespace
{
// The overlay's "Apply All" / "Cancel" bar.
class ActionBar final : public juce::Component
{
public:
    ActionBar (std::function<void()> applyAll, std::function<void()> cancel, bool canApply)
    {
        applyButton.onClick = std::move (applyAll);
        applyButton.setEnabled (canApply);
        if (! canApply)
            applyButton.setTooltip (TRANS ("not available yet"));
        cancelButton.onClick = std::move (cancel);
        addAndMakeVisible (applyButton);
        addAndMakeVisible (cancelButton);
    }
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (0xe0202830));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    }
    void resized() override
    {
        auto r = getLocalBounds().reduced (4);
        applyButton.setBounds (r.removeFromLeft (r.getWidth() / 2).reduced (2, 0));
        cancelButton.setBounds (r.reduced (2, 0));
    }

private:
    juce::TextButton applyButton { "Apply All" }, cancelButton { "Cancel" };
};
} // namespace

void ChordMiniPanel::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xe0263040));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (juce::Colour (0xff6fa8dc));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (12.0f);
    g.drawText (descriptor.title, 6, 2, getWidth() - 12, 14, juce::Justification::centredLeft);
    g.setFont (11.0f);
    for (int i = 0; i < (int) values.size(); ++i)
    {
        const auto& spec = descriptor.params[(std::size_t) i];
        juce::String shown;
        if (spec.type == ParamSpec::Choice)
            shown = spec.choices[getChoiceItemId (i) - 1];
        else if (spec.type == ParamSpec::Toggle)
            shown = getToggleState (i) ? "on" : "off";
        else
            shown = getValueLabel (i);
        const int y = 18 + 14 * i;
        g.setColour (juce::Colours::lightgrey);
        g.drawText (spec.label, 6, y, getWidth() / 2, 14, juce::Justification::centredLeft);
        g.setColour (juce::Colours::white);
        g.drawText (shown, getWidth() / 2, y, getWidth() / 2 - 6, 14, juce::Justification::centredRight);
    }
}

PerChordTransformController::PerChordTransformController (ProcessorFacets& p, Host h, Descriptor d)
    : processor (p), host (std::move (h)), descriptor (std::move (d))
{
}

PerChordTransformController::~PerChordTransformController()
{
    if (active)
        restoreBase();
    removeComponents();
}

void PerChordTransformController::setSeedValues (std::vector<double> values) { seedValues = std::move (values); }

bool PerChordTransformController::begin()
{
    if (shown || ! host.selectedNoteIds)
        return false;
    selectionAtOpen = host.selectedNoteIds();

    // Grouping reads copies, so no pointer into the store outlives the lock.
    std::vector<Sonvale::Note> copies;
    {
        RollNotes notes (processor);
        const auto lock = notes.lockNotes();
        for (const int id : selectionAtOpen)
            if (const auto* note = notes.findNoteById (id))
                copies.push_back (*note);
    }
    std::vector<Sonvale::Note*> pointers;
    for (auto& n : copies)
        pointers.push_back (&n);
    const auto found = descriptor.grouping == 0 ? TransformGrouping::groupBySameStart (pointers, descriptor.startTolerance)
                                                : TransformGrouping::groupByOverlap (pointers);
    groups.clear();
    panels.clear();
    for (const auto& g : found)
    {
        if ((int) g.size() < descriptor.minGroupSize)
            continue;
        Group group;
        group.startBeat = g.front()->startBeat;
        for (const auto* n : g)
        {
            group.noteIds.push_back (n->id);
            group.startBeat = std::min (group.startBeat, n->startBeat);
        }
        groups.push_back (std::move (group));
        auto panel = std::make_unique<ChordMiniPanel> (descriptor);
        for (std::size_t i = 0; i < seedValues.size() && i < descriptor.params.size(); ++i)
            panel->setValueSilently ((int) i, seedValues[i]);
        panels.push_back (std::move (panel));
    }
    if (groups.empty())
        return false;

    base = PianoRollUndo (processor).captureTransformState();
    active = true;
    shown = true;
    actionBar = std::make_unique<ActionBar> ([this] { commit(); }, [this] { cancel(); }, appliesChanges());
    if (host.addOverlay)
    {
        for (auto& panel : panels)
            host.addOverlay (*panel);
        host.addOverlay (*actionBar);
    }
    relayout();
    applyAllFromBase();
    return true;
}

void PerChordTransformController::relayout()
{
    if (! shown)
        return;
    const auto rects = host.noteRects ? host.noteRects() : std::vector<juce::Rectangle<int>> {};
    RollNotes notes (processor);
    juce::Rectangle<int> first;
    int firstBottom = 0;
    for (std::size_t i = 0; i < groups.size(); ++i)
    {
        int top = std::numeric_limits<int>::max(), bottom = 0;
        for (const int id : groups[i].noteIds)
            if (const auto copy = notes.copyStoredNote (id); copy && host.noteToY)
            {
                top = std::min (top, host.noteToY (copy->midiNote));
                bottom = std::max (bottom, host.noteToY (copy->midiNote - 1));
            }
        if (top == std::numeric_limits<int>::max())
            top = 0;
        const int x = host.beatToX ? host.beatToX (groups[i].startBeat) : 0;
        auto& panel = *panels[i];
        juce::Rectangle<int> bounds (x, top - panel.getPreferredHeight() - 4, 150, panel.getPreferredHeight());
        // Lifted above any note it would cover, a few rows at most.
        for (int tries = 0; tries < 8; ++tries)
        {
            const bool covers = std::any_of (rects.begin(), rects.end(), [&] (const auto& r) { return r.intersects (bounds); });
            if (! covers)
                break;
            bounds.translate (0, -bounds.getHeight() / 2);
        }
        panel.setBounds (bounds);
        if (i == 0)
        {
            first = bounds;
            firstBottom = bottom;
        }
    }
    // Under the first chord, clear of the panels above the chords.
    if (actionBar != nullptr)
        actionBar->setBounds (first.getX(), firstBottom + 6, 160, 28);
}

void PerChordTransformController::removeComponents()
{
    if (host.removeOverlay)
    {
        for (auto& panel : panels)
            if (panel->getParentComponent() != nullptr)
                host.removeOverlay (*panel);
        if (actionBar != nullptr && actionBar->getParentComponent() != nullptr)
            host.removeOverlay (*actionBar);
    }
    shown = false;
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

void PerChordTransformController::restoreBase()
{
    PianoRollUndo (processor).restoreTransformState (base);
    if (host.selectedNoteIds)
        host.selectedNoteIds() = selectionAtOpen;
}

std::set<int> PerChordTransformController::applyGroup (const Group& group, const std::vector<double>& values)
{
    std::set<int> touched (group.noteIds.begin(), group.noteIds.end());
    if (descriptor.apply)
        descriptor.apply (processor, group.noteIds, values, touched);
    return touched;
}

void PerChordTransformController::applyAllFromBase()
{
    for (std::size_t i = 0; i < groups.size(); ++i)
        applyGroup (groups[i], panels[i]->getValues());
    if (host.markDirty)
        host.markDirty();
    if (host.afterApply)
        host.afterApply();
    for (auto& panel : panels)
        panel->repaint();
    if (host.repaint)
        host.repaint();
}

void PerChordTransformController::finish()
{
    removeComponents();
    if (host.markDirty)
        host.markDirty();
    if (host.repaint)
        host.repaint();
    if (host.onClosed)
        host.onClosed();
}

void PerChordTransformController::commit()
{
    if (! appliesChanges())
        return;
    if (active)
    {
        restoreBase();
        PianoRollUndo (processor).saveUndoState();
        auto selection = selectionAtOpen;
        for (std::size_t i = 0; i < groups.size(); ++i)
        {
            const auto ids = applyGroup (groups[i], panels[i]->getValues());
            selection.insert (ids.begin(), ids.end());
        }
        if (host.selectedNoteIds)
            host.selectedNoteIds() = selection;
        RollNotes notes (processor);
        notes.markNoteLinkDataChanged (true);
        if (host.afterApply)
            host.afterApply();
        active = false;
        if (log)
            log ("[PERCHORD] commit: groups=" + juce::String ((int) groups.size())
                 + " notes=" + juce::String ((int) notes.getNotes().size()));
    }
    finish();
}

void PerChordTransformController::cancel()
{
    if (active)
    {
        restoreBase();
        active = false;
        RollNotes (processor).markNoteLinkDataChanged (true);
    }
    finish();
}
} // namespace PerChord
