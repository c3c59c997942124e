#pragma once

// The per-chord transform: the chosen notes cut into chord groups, one
// parameter set per group over one transform's descriptor, a preview rebuilt
// from the notes model's copy taken at opening, and commit (one undo step)
// or cancel (the copy and the selection back). The notes area keeps the open
// session (NotesAndLinks::getPerChordSession), so the commands reach it with
// or without an editor; the piano roll's overlay shows it. A descriptor
// without an apply function leaves the notes as they are. Message thread.

#include "processor/TransformStateSnapshot.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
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

// The three transforms' descriptors: transforms/PerChordDescriptors.h.

class Session
{
public:
    // The notes of `noteIds` grouped, each group's values the seeds when
    // there is one per parameter, else the descriptor's defaults; the model's copy taken
    // and the first preview run. Null, nothing changed, when no group
    // reaches the descriptor's minimum size.
    static std::unique_ptr<Session> open (ProcessorFacets& processor, Descriptor descriptor,
                                          const std::set<int>& noteIds, const std::vector<double>& seeds);
    // open, kept by the notes area as its open session; null (nothing
    // changed) while another is open or when open refuses. The caller runs
    // the first applyFromBase once it listens.
    static std::shared_ptr<Session> start (ProcessorFacets& processor, Descriptor descriptor,
                                           const std::set<int>& noteIds, const std::vector<double>& seeds);
    // Goes with its last holder; a view's holder abandons it first, so an
    // unapplied preview is undone (the notes area's own goes with the processor).
    ~Session();
    Session (const Session&) = delete;
    Session& operator= (const Session&) = delete;

    const Descriptor& getDescriptor() const noexcept { return descriptor; }
    int getNumGroups() const noexcept { return (int) groups.size(); }
    float groupStartBeat (int group) const;
    std::vector<double> groupValues (int group) const;
    const std::vector<int>& groupNoteIds (int group) const;
    const std::set<int>& getSelectionAtOpen() const noexcept { return selectionAtOpen; }
    // The notes chosen at opening and those the last application created.
    const std::set<int>& getAppliedSelection() const noexcept { return appliedSelection; }
    bool isActive() const noexcept { return active; }
    // False while the descriptor's transform is still to come: commit then
    // changes nothing and the session stays open.
    bool appliesChanges() const noexcept { return (bool) descriptor.apply; }

    // Stores the value as given (no range check) and previews again.
    void setParam (int group, int param, double value);
    // All of one group's values at once (one per parameter, else nothing), then a preview.
    void setValues (int group, const std::vector<double>& groupValues);
    // Every group's transform with its values, on the notes as they stand.
    void applyFromBase();
    // The copy back, then applyFromBase.
    void preview();
    // The copy back; the notes as they were at opening.
    void restoreBase();
    // The transform kept as one undo step; the selection the notes end with
    // is the notes chosen at opening and those the transform touched. The
    // notes area lets go of the session.
    void commit();
    // The copy back, nothing kept; the notes area lets go of the session.
    void cancel();
    // As cancel, telling no one and marking nothing (its view went away).
    void abandon();

    // Told after every application of the groups' transforms.
    std::function<void()> onPreviewed;
    // Told once at commit (true, the selection the notes end with) or cancel
    // (false, the selection at opening), after the notes are written.
    std::function<void (bool committed, const std::set<int>& selection)> onEnded;

private:
    Session (ProcessorFacets& processor, Descriptor descriptor);
    struct Group
    {
        std::vector<int> noteIds;
        float startBeat = 0.0f;
    };
    void applyGroup (std::size_t group, std::set<int>& selection);

    ProcessorFacets& processor;
    Descriptor descriptor;
    std::vector<Group> groups;
    std::vector<std::vector<double>> values;
    TransformStateSnapshot base;
    std::set<int> selectionAtOpen;
    std::set<int> appliedSelection;
    bool active = false;
};
} // namespace PerChord
