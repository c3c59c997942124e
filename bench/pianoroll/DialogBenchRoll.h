/*
 * Holds a set of note ids that a dialog reads and replaces through the interface, while grid
 * queries answer 4 and refresh, repaint and preview-zone calls do nothing.
 */
#pragma once

// The roll behind the transform dialogs' interface, for their benchmarks:
// the selection only.

#include "tuningpresets/ui/TuningDialogRoll.h"

#include <set>
#include <vector>

namespace zibrobench
{
struct DialogBenchRoll : TuningDialogRoll
{
    std::set<int> selection;
    std::set<int> getDialogSelection() const override { return selection; }
    // Replaces the whole set rather than adding to it, so an empty argument clears the selection.
    void setDialogSelection (const std::set<int>& ids) override { selection = ids; }
    void refreshAfterDialogEdit() override {}
    int getDialogTimeSignatureDenominator() const override { return 4; }
    int getDialogGridDivision() const override { return 4; }
    int getEffectiveSnapDivisionForDenominator (int) const override { return 4; }
    void setRootPathPreviewZones (const std::vector<Sonvale::harmony::rootpath::RootPathTunePreviewZone>&) override {}
    // Stays false even after zones were set, as the setter drops them.
    bool hasRootPathPreviewZones() const override { return false; }
    void clearRootPathPreviewZones() override {}
    void markDialogLayersStale() override {}
    void repaintRoll() override {}
};
} // namespace zibrobench
