#pragma once

// The per-chord transform overlay's controller: the selected notes cut into
// chord groups, one parameter set per group over one transform's
// descriptor, a preview rebuilt from the transform snapshot taken at
// opening, and commit (one undo step) or cancel (snapshot and selection
// back). Each group gets a small panel over its notes and the overlay one
// "Apply All"/"Cancel" bar, all children of the host's component. A
// descriptor without an apply function leaves the notes as they are and
// cannot be committed.
// Message thread.

#include "processor/TransformStateSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class ProcessorFacets;

namespace PerChord
{
struct ParamSpec
{
    enum Kind { Slider = 0, Choice = 1, Toggle = 2 };
    int type = Slider;
    juce::String label;
    double min = 0.0, max = 1.0, defaultValue = 0.0, step = 1.0;
    juce::String suffix;
    juce::StringArray choices;
};

struct Descriptor
{
    juce::String title;
    int grouping = 0; // 0 notes that start together, 1 overlapping notes
    int minGroupSize = 2;
    float startTolerance = 0.125f;
    std::vector<ParamSpec> params;
    // One group's transform: (processor, the group's note ids, its values, the selection to update).
    std::function<void (ProcessorFacets&, const std::vector<int>&, const std::vector<double>&, std::set<int>&)> apply;
};

Descriptor makeStrumDescriptor();
Descriptor makeArpeggioDescriptor();
Descriptor makeVoicingDescriptor();
// "strum", "arpeggio", "voicing" or "voicing_spread"; none for any other kind.
std::optional<Descriptor> makeDescriptor (const juce::String& kind);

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
    // An unapplied preview is undone (snapshot and selection back); the components leave the host.
    ~PerChordTransformController();

    // Values every panel starts from (missing ones keep the parameter's default).
    void setSeedValues (std::vector<double> values);
    // Snapshot, selection copy and grouping; false (nothing shown) when no
    // group reaches the descriptor's minimum size, else the panels and the
    // action bar are shown and the first preview runs.
    bool begin();
    // Places the panels again after the view scrolled, zoomed or resized.
    void relayout();
    std::function<void (const juce::String&)> log;

    const Descriptor& getDescriptor() const noexcept { return descriptor; }
    int getNumGroups() const noexcept { return (int) groups.size(); }
    float groupStartBeat (int group) const;
    std::vector<double> groupValues (int group) const;
    const ChordMiniPanel* getPanel (int group) const;
    bool isActive() const noexcept { return active; }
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
    struct Group
    {
        std::vector<int> noteIds;
        float startBeat = 0.0f;
    };
    std::set<int> applyGroup (const Group& group, const std::vector<double>& values);
    void removeComponents();
    void finish();

    ProcessorFacets& processor;
    Host host;
    Descriptor descriptor;
    std::vector<Group> groups;
    std::vector<std::unique_ptr<ChordMiniPanel>> panels;
    std::unique_ptr<juce::Component> actionBar;
    std::vector<double> seedValues;
    bool shown = false;
    TransformStateSnapshot base;
    std::set<int> selectionAtOpen;
    bool active = false;
};
} // namespace PerChord
