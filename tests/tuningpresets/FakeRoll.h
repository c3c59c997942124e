#pragma once

// A stand-in piano roll for the tuning dialogs: it keeps the selection, the
// grid and the preview overlay the dialogs set, and counts their refreshes.

#include "harmony/RootPathTuner.h"
#include "tuningpresets/ui/TuningDialogRoll.h"

struct FakeRoll : TuningDialogRoll
{
    std::set<int> selection;
    int refreshes = 0, layerMarks = 0, repaints = 0;
    int denominator = 4, division = 4, adaptiveDivision = 8;
    std::vector<Sonvale::harmony::rootpath::RootPathTunePreviewZone> zones;

    std::set<int> getDialogSelection() const override { return selection; }
    void setDialogSelection (const std::set<int>& ids) override { selection = ids; }
    void refreshAfterDialogEdit() override { ++refreshes; }
    int getDialogTimeSignatureDenominator() const override { return denominator; }
    int getDialogGridDivision() const override { return division; }
    int getEffectiveSnapDivisionForDenominator (int) const override { return adaptiveDivision; }
    void setRootPathPreviewZones (const std::vector<Sonvale::harmony::rootpath::RootPathTunePreviewZone>& z) override { zones = z; }
    bool hasRootPathPreviewZones() const override { return ! zones.empty(); }
    void clearRootPathPreviewZones() override { zones.clear(); }
    void markDialogLayersStale() override { ++layerMarks; }
    void repaintRoll() override { ++repaints; }
};
