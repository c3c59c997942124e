#pragma once

// The notes and links area and the clip editing area on a model of their
// own, with hooks that answer from plain values: editing tests run the
// areas' algorithms without a processor. `tracks` plug-in tracks with ids
// 0.. as a new plug-in has.

#include "harmony/IntervalSettings.h"
#include "processor/ClipEditing.h"
#include "processor/ClipEditingHooks.h"
#include "processor/NotesAndLinks.h"
#include "processor/NotesAndLinksHooks.h"
#include "editing/ProjectNotes.h"
#include "harmony/LinkRatios.h"
#include "model/MidiCCAutomation.h"
#include "model/Note.h"
#include "model/Track.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace zibrotest
{
// One object answers both areas, as the processor's does; undo steps are
// counted for both.
struct TestNotesHooks final : NotesAndLinksHooks, ClipEditingHooks
{
    explicit TestNotesHooks (Sonvale::editing::ProjectNotes& notes) : model (notes) {}

    Sonvale::editing::ProjectNotes& model;
    // A new project's interval settings.
    Sonvale::harmony::RatioSearchSettings settings { true, true, false, 27, Sonvale::harmony::IntervalSettings::defaultJIIntervals(), {} };
    bool twelveTetOnly = false;
    int edoSteps = 12;
    int selectedTrack = 0;
    bool bridgeSync = false;
    int undoSteps = 0;
    int dataChanges = 0; // noteLinkDataChanged calls: each marks the project for saving
    std::vector<int> vocalTracksChanged;
    float tempo = 120.0f; // a new project's preview tempo
    // Each track's controller lanes, by id; an id no track has gets the
    // emptied `unknownTrackLanes`.
    std::map<int, MidiCC::TrackCCAutomation> trackLanes;
    MidiCC::TrackCCAutomation unknownTrackLanes;

    void noteLinkDataChanged() override
    {
        model.noteLinkGeneration.fetch_add (1);
        ++dataChanges;
    }
    void renderStateFollows() override {}
    void vocalTrackChanged (int trackId) override { vocalTracksChanged.push_back (trackId); }
    void vocalSampleChanged (const juce::String&) override {}
    void saveUndoState (const juce::String&) override { ++undoSteps; }
    bool undoHistoryRefersTo (const juce::String&) const override { return false; }
    void nonParameterStateChanged() override {}
    bool bridgeSyncEnabled() const override { return bridgeSync; }
    int selectedTrackId() const override { return selectedTrack; }
    Sonvale::harmony::RatioSearchSettings ratioSearchSettings() const override { return settings; }
    bool is12TETEffective() const override { return twelveTetOnly; }
    int edoStepsPerOctave() const override { return edoSteps; }
    void loadSamplesNamedBy (const std::vector<Sonvale::Note>&) override {}
    void purgeSamplesUnnamedBy (const std::vector<Sonvale::Note>&) override {}

    MidiCC::TrackCCAutomation& trackCCAutomation (int trackId) override
    {
        if (std::none_of (model.tracks.begin(), model.tracks.end(), [trackId] (const Sonvale::Track& t) { return t.id == trackId; }))
        {
            unknownTrackLanes.lanes.clear();
            return unknownTrackLanes;
        }
        return trackLanes[trackId];
    }
    float previewBpm() const override { return tempo; }
};

struct NotesAndLinksRig
{
    explicit NotesAndLinksRig (int tracks = 16)
    {
        for (int i = 0; i < tracks; ++i)
            model.tracks.emplace_back (i);
    }
    NotesAndLinksRig (const NotesAndLinksRig&) = delete;
    NotesAndLinksRig& operator= (const NotesAndLinksRig&) = delete;

    NotesAndLinks& getNotesAndLinks() noexcept { return notes; }
    const NotesAndLinks& getNotesAndLinks() const noexcept { return notes; }
    ClipEditing& getClipEditing() noexcept { return clips; }
    const ClipEditing& getClipEditing() const noexcept { return clips; }
    // The track's controller lanes, as the recording area keeps them.
    MidiCC::TrackCCAutomation& getCCAutomation (int trackId) { return hooks.trackCCAutomation (trackId); }
    // Undo steps the areas took.
    int undoSteps() const noexcept { return hooks.undoSteps; }
    const std::vector<Sonvale::Track>& tracks() const noexcept { return model.tracks; }
    std::uint64_t getNoteLinkGeneration() const noexcept { return model.noteLinkGeneration.load(); }
    int getSelectedTrackId() const noexcept { return hooks.selectedTrack; }
    // The tracks to write: their clip notes' ids may change in place.
    std::vector<Sonvale::Track>& tracksForEdit() noexcept
    {
        model.clipNoteIdIndex.invalidate();
        return model.tracks;
    }
    // A new track after the others, selected as a track the program adds is.
    int addTrack()
    {
        int id = 0;
        for (const auto& t : model.tracks)
            id = std::max (id, t.id + 1);
        {
            const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
            model.tracks.emplace_back (id);
        }
        hooks.selectedTrack = id;
        return id;
    }

    Sonvale::editing::ProjectNotes model;
    TestNotesHooks hooks { model };
    NotesAndLinks notes { model, hooks };
    ClipEditing clips { model, notes, hooks };
};

// The same edits on two rigs; `whole` solves and projects the whole project
// for every edit.
struct PartialAndWholeRigs
{
    std::unique_ptr<NotesAndLinksRig> partial = std::make_unique<NotesAndLinksRig>();
    std::unique_ptr<NotesAndLinksRig> whole = std::make_unique<NotesAndLinksRig>();

    PartialAndWholeRigs() { whole->getNotesAndLinks().setPartialLinkSolves (false); }

    template <typename Edit>
    void both (Edit&& edit)
    {
        edit (*partial);
        edit (*whole);
    }
};
} // namespace zibrotest
