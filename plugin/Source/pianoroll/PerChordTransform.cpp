#include "pianoroll/PerChordTransform.h"

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace PerChord
{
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
    if (session != nullptr)
    {
        session->onPreviewed = nullptr;
        session->onEnded = nullptr;
        if (session->isActive())
        {
            session->abandon();
            if (host.selectedNoteIds)
                host.selectedNoteIds() = session->getSelectionAtOpen();
        }
    }
    removeComponents();
}

void PerChordTransformController::setSeedValues (std::vector<double> values) { seedValues = std::move (values); }

int PerChordTransformController::getNumGroups() const noexcept
{
    return session != nullptr ? session->getNumGroups() : 0;
}

bool PerChordTransformController::isActive() const noexcept { return session != nullptr && session->isActive(); }

bool PerChordTransformController::begin()
{
    if (shown || ! host.selectedNoteIds)
        return false;
    session = Session::start (processor, descriptor, host.selectedNoteIds(), seedValues);
    if (session == nullptr)
        return false;
    panels.clear();
    for (int g = 0; g < session->getNumGroups(); ++g)
    {
        auto panel = std::make_unique<ChordMiniPanel> (descriptor);
        const auto values = session->groupValues (g);
        for (std::size_t i = 0; i < values.size(); ++i)
            panel->setValueSilently ((int) i, values[i]);
        panels.push_back (std::move (panel));
    }
    session->onPreviewed = [this] { previewed(); };
    session->onEnded = [this] (bool committed, const std::set<int>& selection) { ended (committed, selection); };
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
    if (! shown || session == nullptr)
        return;
    const auto rects = host.noteRects ? host.noteRects() : std::vector<juce::Rectangle<int>> {};
    auto& notes = processor.getNotesAndLinks();
    juce::Rectangle<int> first;
    int firstBottom = 0;
    for (int i = 0; i < session->getNumGroups(); ++i)
    {
        int top = std::numeric_limits<int>::max(), bottom = 0;
        for (const int id : session->groupNoteIds (i))
            if (const auto copy = notes.copyStoredNote (id); copy && host.noteToY)
            {
                top = std::min (top, host.noteToY (copy->midiNote));
                bottom = std::max (bottom, host.noteToY (copy->midiNote - 1));
            }
        if (top == std::numeric_limits<int>::max())
            top = 0;
        const int x = host.beatToX ? host.beatToX (session->groupStartBeat (i)) : 0;
        auto& panel = *panels[(std::size_t) i];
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
    return session != nullptr ? session->groupStartBeat (group) : 0.0f;
}

std::vector<double> PerChordTransformController::groupValues (int group) const
{
    return session != nullptr ? session->groupValues (group) : std::vector<double> {};
}

const ChordMiniPanel* PerChordTransformController::getPanel (int group) const
{
    return group >= 0 && group < (int) panels.size() ? panels[(std::size_t) group].get() : nullptr;
}

void PerChordTransformController::setParam (int group, int param, double value)
{
    if (session != nullptr)
        session->setParam (group, param, value);
}

void PerChordTransformController::preview()
{
    if (session != nullptr)
        session->preview();
}

void PerChordTransformController::restoreBase()
{
    if (session != nullptr)
    {
        session->restoreBase();
        if (host.selectedNoteIds)
            host.selectedNoteIds() = session->getSelectionAtOpen();
    }
}

void PerChordTransformController::applyAllFromBase()
{
    if (session != nullptr)
        session->applyFromBase();
}

void PerChordTransformController::previewed()
{
    for (std::size_t g = 0; g < panels.size(); ++g)
    {
        const auto values = session->groupValues ((int) g);
        for (std::size_t i = 0; i < values.size(); ++i)
            panels[g]->setValueSilently ((int) i, values[i]);
    }
    if (host.selectedNoteIds)
        host.selectedNoteIds() = session->getSelectionAtOpen();
    if (host.markDirty)
        host.markDirty();
    if (host.afterApply)
        host.afterApply();
    for (auto& panel : panels)
        panel->repaint();
    if (host.repaint)
        host.repaint();
}

void PerChordTransformController::ended (bool committed, const std::set<int>& selection)
{
    if (host.selectedNoteIds)
        host.selectedNoteIds() = selection;
    if (committed)
    {
        if (host.afterApply)
            host.afterApply();
        if (log)
            log ("[PERCHORD] commit: groups=" + juce::String (session->getNumGroups())
                 + " notes=" + juce::String ((int) processor.getNotesAndLinks().getNotes().size()));
    }
    finish();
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
    if (isActive())
        session->commit();
    else
        finish();
}

void PerChordTransformController::cancel()
{
    if (isActive())
        session->cancel();
    else
        finish();
}
} // namespace PerChord
