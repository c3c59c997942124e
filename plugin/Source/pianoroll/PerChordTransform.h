#pragma once

// The per-chord transform overlay: the notes area's session
// (processor/PerChordSession.h) shown as one small panel over each chord
// group's notes and one "Apply All"/"Cancel" bar, all children of the host's
// component. The session may be driven from here or by the commands; the
// panels follow it. A descriptor without an apply function leaves the notes
// as they are and cannot be committed. Message thread.

#include "processor/PerChordSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class ProcessorFacets;

namespace PerChord
{
// One chord's parameter panel: the values and what its controls show.
class ChordMiniPanel : public juce::Component
{
public:
    explicit ChordMiniPanel (const Descriptor& descriptor);
    // Stores the value as given and shows it without notifying anyone.
    void setValueSilently (int param, double value);
    const std::vector<double>& getValues() const noexcept { return values; }
    int getChoiceItemId (int param) const;     // round(value) + 1
    bool getToggleState (int param) const;     // value > 0.5
    juce::String getValueLabel (int param) const;
    int getPreferredHeight() const noexcept { return 18 + 14 * (int) values.size(); }
    void paint (juce::Graphics& g) override;

private:
    const Descriptor& descriptor;
    std::vector<double> values;
};

// What the overlay asks of the view it floats over, in the view's own coordinates.
struct Host
{
    std::function<int (float)> beatToX;
    std::function<int (int)> noteToY;
    std::function<std::vector<juce::Rectangle<int>>()> noteRects;
    std::function<void (juce::Component&)> addOverlay;
    std::function<void (juce::Component&)> removeOverlay;
    std::function<std::set<int>&()> selectedNoteIds;
    std::function<void()> markDirty;
    std::function<void()> repaint;
    std::function<void()> afterApply;
    std::function<void()> onClosed; // called last by commit and cancel; the controller may be destroyed inside
};

class PerChordTransformController
{
public:
    PerChordTransformController (ProcessorFacets& processor, Host host, Descriptor descriptor);
    // An unapplied preview is undone (notes and selection back); the components leave the host.
    ~PerChordTransformController();

    // Values every panel starts from (missing ones keep the parameter's default).
    void setSeedValues (std::vector<double> values);
    // The session over the host's selection; false (nothing shown) when no
    // group reaches the descriptor's minimum size or a session is open, else
    // the panels and the action bar are shown and the first preview runs.
    bool begin();
    // Places the panels again after the view scrolled, zoomed or resized.
    void relayout();
    std::function<void (const juce::String&)> log;

    const Descriptor& getDescriptor() const noexcept { return descriptor; }
    int getNumGroups() const noexcept;
    float groupStartBeat (int group) const;
    std::vector<double> groupValues (int group) const;
    const ChordMiniPanel* getPanel (int group) const;
    bool isActive() const noexcept;
    // False while the descriptor's transform is still to come: its "Apply All"
    // is shown disabled and commit changes nothing (the overlay stays).
    bool appliesChanges() const noexcept { return (bool) descriptor.apply; }

    void setParam (int group, int param, double value);
    void preview();
    void restoreBase();
    void applyAllFromBase();
    void commit();
    void cancel();

    juce::Component* getActionBar() const noexcept { return actionBar.get(); }

private:
    // After each application of the session's groups: the panels, the shown selection, the host.
    void previewed();
    void ended (bool committed, const std::set<int>& selection);
    void removeComponents();
    void finish();

    ProcessorFacets& processor;
    Host host;
    Descriptor descriptor;
    std::shared_ptr<Session> session;
    std::vector<std::unique_ptr<ChordMiniPanel>> panels;
    std::unique_ptr<juce::Component> actionBar;
    std::vector<double> seedValues;
    bool shown = false;
};
} // namespace PerChord
