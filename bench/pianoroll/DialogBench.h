#pragma once

// What the transform dialogs' benchmarks share: the roll behind the
// dialogs' interface (the selection only) and a project of four-note chords.

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "tuningpresets/ui/TuningDialogRoll.h"

#include <set>
#include <vector>

namespace zibrobench
{
struct DialogBenchRoll : TuningDialogRoll
{
    std::set<int> selection;
    std::set<int> getDialogSelection() const override { return selection; }
    void setDialogSelection (const std::set<int>& ids) override { selection = ids; }
    void refreshAfterDialogEdit() override {}
    int getDialogTimeSignatureDenominator() const override { return 4; }
    int getDialogGridDivision() const override { return 4; }
    int getEffectiveSnapDivisionForDenominator (int) const override { return 4; }
    void setRootPathPreviewZones (const std::vector<Sonvale::harmony::rootpath::RootPathTunePreviewZone>&) override {}
    bool hasRootPathPreviewZones() const override { return false; }
    void clearRootPathPreviewZones() override {}
    void markDialogLayersStale() override {}
    void repaintRoll() override {}
};

// `total` notes on one track, chords of four keys a major third apart, each
// chord 4 beats long from the end of the one before; their ids.
inline std::vector<int> addFourNoteChords (ProcessorFacets& processor, int total)
{
    processor.getTrackSettings().initializeTracks (1);
    const int track = processor.getTrackSettings().getTracks().front().id;
    std::vector<NotesAndLinks::NoteToAdd> batch;
    for (int i = 0; i < total; ++i)
        batch.push_back ({ 48 + (i % 4) * 4, (float) (i / 4) * 4.0f, 4.0f, 100, track, false });
    return processor.getNotesAndLinks().addNotesResolvingOverlaps (batch);
}
} // namespace zibrobench
