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
#include <set>
#include <utility>
#include <vector>

class ProcessorFacets;

namespace PerChord
{
// One chord's parameter panel: one control per parameter (a slider with its
// value readout, a choice box or a toggle) over this chord's values. A change
// made through a control stores the value and calls onChange; a value set
// from outside changes what the control shows and tells no one.
class ChordMiniPanel : public juce::Component
{
public:
    static constexpr int width = 128;
    // 26 + 21 per toggle + 37 per other parameter: what resized() fills exactly.
    static int heightFor (const Descriptor& descriptor) noexcept;

    // One value per parameter.
    ChordMiniPanel (const Descriptor& descriptor, std::vector<double> values, int chordIndex,
                    std::function<void()> onChange);
    ~ChordMiniPanel() override;

    void setValueSilently (int param, double value);
    const std::vector<double>& getValues() const noexcept { return values; }
    int getChordIndex() const noexcept { return chordIndex; }
    ParamSpec::Kind getKind (int param) const { return kinds.at ((std::size_t) param); }
    // The parameter's control (juce::Slider, juce::ComboBox or juce::ToggleButton).
    juce::Component* getControl (int param) const { return controls.at ((std::size_t) param).get(); }
    juce::Label* getNameLabel (int param) const { return nameLabels.at ((std::size_t) param).get(); }
    // A slider's value readout; null for the other kinds.
    juce::Label* getValueLabel (int param) const { return valueLabels.at ((std::size_t) param).get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void changed (int param, double value);
    void show (int param);

    const Descriptor& descriptor;
    std::vector<double> values;
    int chordIndex = 0;
    std::function<void()> onChange;
    std::vector<std::unique_ptr<juce::Component>> controls;
    std::vector<std::unique_ptr<juce::Label>> nameLabels;
    std::vector<std::unique_ptr<juce::Label>> valueLabels;
    std::vector<ParamSpec::Kind> kinds;
};

// The overlay's "Apply All" / "Cancel" bar, 140 x 30.
class ChordActionBar : public juce::Component
{
public:
    ChordActionBar();
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TextButton applyAllButton, cancelButton;
};

// What the overlay asks of the view it floats over, in the view's own coordinates.
struct Host
{
    std::function<int (float)> beatToX;
    std::function<int (int)> noteToY; // top of the note's row
    // What the panels should not cover (the drawn notes); optional.
    std::function<std::vector<juce::Rectangle<int>>()> noteRects;
    std::function<void (juce::Component&)> addOverlay;
    std::function<void (juce::Component&)> removeOverlay;
    std::function<std::set<int>&()> selectedNoteIds;
    std::function<void()> markDirty;
    std::function<void()> repaint;
    std::function<void()> afterApply; // optional
    std::function<void()> onClosed;   // called last by commit and cancel; the controller may be destroyed inside
};

// Where a panel wants to go: the chord's start in x, the top of its highest
// note's row and the top of its lowest's.
struct PanelRequest
{
    int x = 0;
    int highestTop = 0;
    int lowestTop = 0;
    int height = 0;
};

// Each panel above its chord (or below, when that covers fewer notes), clear
// of the obstacles and of the panels placed before it; the obstacles reached
// only through the panel's column are looked at.
std::vector<juce::Rectangle<int>> placePanels (std::vector<juce::Rectangle<int>> obstacles,
                                               const std::vector<PanelRequest>& requests);

class PerChordTransformController
{
public:
    PerChordTransformController (ProcessorFacets& processor, Host host, Descriptor descriptor);
    // An unapplied preview is undone (notes and selection back); the components leave the host.
    ~PerChordTransformController();

    // Values every panel starts from when there is one per parameter, else the defaults.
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
    ChordMiniPanel* getPanel (int group) const;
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

    ChordActionBar* getActionBar() const noexcept { return actionBar.get(); }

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
    std::unique_ptr<ChordActionBar> actionBar;
    // Each group's highest and lowest MIDI note at opening, where its panel goes.
    std::vector<std::pair<int, int>> chordRows;
    std::vector<double> seedValues;
    bool shown = false;
};
} // namespace PerChord
