#pragma once

// Harmony tools over the selection: perfect harmony, root-path tuning and
// the interval-set settings their ratio searches read. Message thread.

#include "chords/ChordTemplates.h"

#include <set>
#include <vector>

namespace Sonvale
{
struct IntervalRatio;
namespace harmony
{
class IntervalSettings;
namespace perfect
{
struct PerfectHarmonyOptions;
struct PerfectHarmonyResult;
}
namespace rootpath
{
struct RootPathTuneOptions;
struct RootPathTuneResult;
struct RootPathTunePreviewZone;
}
}
}
namespace JIChord
{
struct ProjectNoteRatio;
}

class ProcessorFacets;
namespace Sonvale::editing
{
struct ProjectNotes;
}

class HarmonyTools
{
    ProcessorFacets& owner;
    Sonvale::editing::ProjectNotes& model;

public:
    explicit HarmonyTools (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes) noexcept
        : owner (processor), model (notes)
    {
    }
    HarmonyTools (const HarmonyTools&) = delete;
    HarmonyTools& operator= (const HarmonyTools&) = delete;

    // --- perfect harmony and project note ratios (ProcessorPerfectHarmony.cpp); message thread ---
    // Field names double as the command server's JSON keys.
    using PerfectHarmonyOptions = Sonvale::harmony::perfect::PerfectHarmonyOptions;
    using PerfectHarmonyResult = Sonvale::harmony::perfect::PerfectHarmonyResult;
    // Replaces the links among the selected stored notes by pure intervals.
    // Refusals are counters of the result; an early return changes nothing.
    PerfectHarmonyResult applyPerfectHarmony (const std::set<int>& noteIds, const PerfectHarmonyOptions& options);
    PerfectHarmonyResult applyPerfectHarmony (const std::set<int>& noteIds);
    // Each timeline note's just ratio to the root by its links; empty off 12-EDO.
    // Takes noteLock only to copy the links.
    std::vector<JIChord::ProjectNoteRatio> getProjectNoteRatios() const;

    // --- root-path tuning (ProcessorRootPathTune.cpp); message thread ---
    // Field names double as the command server's JSON keys.
    using RootPathTuneOptions = Sonvale::harmony::rootpath::RootPathTuneOptions;
    using RootPathTuneResult = Sonvale::harmony::rootpath::RootPathTuneResult;
    using RootPathTunePreviewZone = Sonvale::harmony::rootpath::RootPathTunePreviewZone;
    // Chooses a root per harmonic frame of the selection (empty: every note
    // off the aux tracks) and, with `apply`, links the notes to those roots.
    RootPathTuneResult optimizeRootPathTune (const std::set<int>& selectedNoteIds, const RootPathTuneOptions& options);
    RootPathTuneResult optimizeRootPathTune (const std::set<int>& selectedNoteIds);
    // The chord vocabulary root-path tuning fits frames against.
    void setRootPathChordTemplates (std::vector<Sonvale::chords::ChordTemplate> templates) { rootPathChordTemplates = std::move (templates); }

    // --- interval-set settings (ProcessorIntervals.cpp); message thread ---
    Sonvale::harmony::IntervalSettings& getIntervalSettings() noexcept;
    const Sonvale::harmony::IntervalSettings& getIntervalSettings() const noexcept;
    const std::vector<Sonvale::IntervalRatio>& getActiveIntervals() const;
    const std::vector<Sonvale::IntervalRatio>& getCustomIntervals() const noexcept;
    const std::vector<Sonvale::IntervalRatio>& getCustomSubIntervals() const noexcept;

    // --- link-command counters; message thread ---
    // Counted by the piano roll's link commands (auto link counts the first,
    // link to a chosen master both); the guided tours compare them with a
    // value they remember to notice that links were made.
    int autoLinkCount = 0;
    int linkToMasterCount = 0;

private:
    friend class SonvaleProcessor;
    std::vector<Sonvale::chords::ChordTemplate> rootPathChordTemplates = Sonvale::chords::getChordTemplates();
};
