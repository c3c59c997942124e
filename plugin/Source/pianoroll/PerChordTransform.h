#pragma once

// The per-chord transform overlay's controller: the selected notes cut into
// chord groups, one parameter set per group over one transform's
// descriptor, a preview rebuilt from the transform snapshot taken at
// opening, and commit (one undo step) or cancel (snapshot and selection
// back). The overlay's drawing and the per-group transforms themselves are
// still empty: applying a group leaves its notes as they are and reports
// them. Message thread.

#include "processor/UndoSteps.h"

#include <juce_core/juce_core.h>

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
};

Descriptor makeStrumDescriptor();
Descriptor makeArpeggioDescriptor();
Descriptor makeVoicingDescriptor();
// "strum", "arpeggio", "voicing" or "voicing_spread"; none for any other kind.
std::optional<Descriptor> makeDescriptor (const juce::String& kind);

// One chord's parameter panel: the values and what its controls show.
class ChordMiniPanel
{
public:
    explicit ChordMiniPanel (const Descriptor& descriptor);
    // Stores the value as given and shows it without notifying anyone.
    void setValueSilently (int param, double value);
    const std::vector<double>& getValues() const noexcept { return values; }
    int getChoiceItemId (int param) const;     // round(value) + 1
    bool getToggleState (int param) const;     // value > 0.5
    juce::String getValueLabel (int param) const;

private:
    const Descriptor& descriptor;
    std::vector<double> values;
};

struct Host
{
    std::function<std::set<int>()> getSelection;
    std::function<void (const std::set<int>&)> setSelection;
    std::function<void()> repaint;
    std::function<void (const juce::String&)> log;
    std::function<void()> onClosed; // removes the overlay; the controller may be deleted inside
};

class PerChordTransformController
{
public:
    // Groups the current selection; empty (and nothing taken) when no group qualifies.
    static std::unique_ptr<PerChordTransformController> open (ProcessorFacets& processor, Host host, Descriptor descriptor);

    const Descriptor& getDescriptor() const noexcept { return descriptor; }
    int getNumGroups() const noexcept { return (int) groups.size(); }
    float groupStartBeat (int group) const;
    std::vector<double> groupValues (int group) const;
    const ChordMiniPanel* getPanel (int group) const;
    bool isActive() const noexcept { return active; }

    void setParam (int group, int param, double value);
    void preview();
    void restoreBase();
    void applyAllFromBase();
    void commit();
    void cancel();

private:
    PerChordTransformController (ProcessorFacets&, Host, Descriptor);
    struct Group
    {
        std::vector<int> noteIds;
        float startBeat = 0.0f;
    };
    std::set<int> applyGroup (const Group& group, const std::vector<double>& values);

    ProcessorFacets& processor;
    Host host;
    Descriptor descriptor;
    std::vector<Group> groups;
    std::vector<std::unique_ptr<ChordMiniPanel>> panels;
    UndoSteps::TransformStateSnapshot base;
    std::set<int> selectionAtOpen;
    bool active = false;
};
} // namespace PerChord
