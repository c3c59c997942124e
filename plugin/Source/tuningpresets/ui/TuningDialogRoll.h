#pragma once

// What the floating tuning dialogs need of the piano roll they float over:
// its note selection, the refresh after they changed the model behind its
// back, its grid, and the root-path preview overlay it draws. The piano roll implements it; tests give the dialogs a small one.
// Threads: message thread.

#include <set>
#include <vector>

namespace Sonvale::harmony::rootpath
{
struct RootPathTunePreviewZone;
}

class TuningDialogRoll
{
public:
    virtual ~TuningDialogRoll() = default;

    virtual std::set<int> getDialogSelection() const = 0;
    virtual void setDialogSelection (const std::set<int>& noteIds) = 0;
    // The cached drawing layers go stale, the roll repaints and tells its notes-changed listener.
    virtual void refreshAfterDialogEdit() = 0;

    virtual int getDialogTimeSignatureDenominator() const = 0;
    virtual int getDialogGridDivision() const = 0; // 0: adaptive
    virtual int getEffectiveSnapDivisionForDenominator (int denominator) const = 0;

    // The zones of the last root-path preview, and the map from note id to zone the roll keeps beside them.
    virtual void setRootPathPreviewZones (const std::vector<Sonvale::harmony::rootpath::RootPathTunePreviewZone>& zones) = 0;
    virtual bool hasRootPathPreviewZones() const = 0;
    virtual void clearRootPathPreviewZones() = 0;
    // Cached drawing layers stale, then a repaint; no listener is told.
    virtual void markDialogLayersStale() = 0;
    virtual void repaintRoll() = 0;
};
