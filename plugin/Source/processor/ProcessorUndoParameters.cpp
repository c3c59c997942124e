// The processor's undo model, the part that sees the processor itself: its
// host parameters and custom interval lists in an undo entry,
// and the host's undo told of each entry taken. Message thread.

#include "processor/ProcessorUndoModel.h"

#include "processor/SonvaleProcessor.h"
#include "processor/DirtyMarks.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "editing/ProjectNotes.h"
#include "model/Track.h"

#include <algorithm>
#include <iterator>

// Moves the processor's own values between the host parameters and an undo entry. Capture stores
// per-track values as one flat list, track by track in the order of the parameter names, and the
// restore walks the same order, so the two loops must stay alike. Restoring has two stages: the
// interval lists go back while the entry is written, the parameters later from the pending values.
// Pointers found once live in UndoSteps::Held, since a model object is made anew for each call of
// the history.
ProcessorUndoModel::ProcessorUndoModel (ProcessorFacets& owner) : p (owner), model (owner.getUndoSteps().model) {}

void ProcessorUndoModel::captureProcessorFields (StateSnapshot& s)
{
    auto& processor = SonvaleProcessor::of (p);
    s.customIntervals = processor.intervalSettings.getCustomIntervals();
    s.customSubIntervals = processor.intervalSettings.getCustomSubIntervals();
    s.useAutoSubIntervals = namedValue (0) > 0.5f;
    s.useCustomSubIntervals = namedValue (1) > 0.5f;
    // Tracks past numParameterTracks have no host parameters and add nothing to the list. With 3
    // tracks and, say, 4 names the list holds 12 values, and the second name of the third track is
    // at 2 * 4 + 1 = 9.
    const int published = std::min ((int) model.tracks.size(), (int) ProcessorLimits::numParameterTracks);
    s.trackParameters.reserve ((std::size_t) published * std::size (ProcessorFacets::perTrackParameterNames));
    const auto& params = trackParameterRefs();
    for (std::size_t k = 0; k < (std::size_t) published * std::size (ProcessorFacets::perTrackParameterNames); ++k)
        s.trackParameters.push_back (params[k] != nullptr ? params[k]->getValue() : 0.0f);
    // The raw value is in the parameter's own range, unlike the normalised track values, so the
    // restore converts it.
    s.previewBpm = namedValue (2);
}

float ProcessorUndoModel::namedValue (std::size_t which)
{
    auto& kept = *p.getUndoSteps().held;
    if (! kept.namedValuesFound)
    {
        // The order is the index that captureProcessorFields passes: 0, 1, 2.
        static constexpr const char* ids[] = { "useAutoSubIntervals", "useCustomSubIntervals", "previewBpm" };
        static_assert (std::size (ids) == sizeof (kept.namedValues) / sizeof (kept.namedValues[0]));
        for (std::size_t k = 0; k < std::size (ids); ++k)
            kept.namedValues[k] = SonvaleProcessor::of (p).parameters.getRawParameterValue (ids[k]);
        // Set even when an id was not found: that pointer stays null and reads as 0.
        kept.namedValuesFound = true;
    }
    const auto* v = kept.namedValues[which];
    return v != nullptr ? v->load() : 0.0f;
}

void ProcessorUndoModel::restoreProcessorFields (const StateSnapshot& s)
{
    auto& processor = SonvaleProcessor::of (p);
    processor.intervalSettings.setCustomIntervals (s.customIntervals);
    processor.intervalSettings.setCustomSubIntervals (s.customSubIntervals);
}

const std::vector<juce::RangedAudioParameter*>& ProcessorUndoModel::trackParameterRefs()
{
    // Filled for the full track limit, not the current track count, so adding tracks never makes
    // the list stale. A null is kept to hold its position.
    auto& refs = p.getUndoSteps().held->trackParameters;
    if (refs.empty())
        for (int i = 0; i < (int) ProcessorLimits::numParameterTracks; ++i)
            for (const auto* name : ProcessorFacets::perTrackParameterNames)
                refs.push_back (SonvaleProcessor::of (p).parameters.getParameter (ProcessorFacets::trackParamId (i, name)));
    return refs;
}

void UndoSteps::entryTaken (std::uint64_t serial)
{
    owner.tellHostStateChanged();
    if (! owner.getProjectSession().projectModified)
        owner.getProjectSession().markProjectModified();
    owner.getProjectSession().markAutosavePending();
    owner.getDirtyMarks().armAutosaveTimer();
    if (auto& processor = SonvaleProcessor::of (owner); processor.canUseHostUndo() && ! processor.hostUndoInProgress)
        processor.notifyHostUndoStepCreated ("Edit");
    // holdWholeSessionForNextEdit compares these two to see whether an edit came after this step.
    // The mark is read last, so a move made by the calls above belongs to the step.
    lastTakenSerial = serial;
    editMarkAtLastTaken = owner.getDirtyMarks().getSessionEditMark();
}

// As the entry holds them, only those that differ; the values come from
// the entry, so the listener does not write them back into the tracks.
void ProcessorUndoModel::restoreTrackParameters (const Parameters& values)
{
    auto& processor = SonvaleProcessor::of (p);
    // The earlier value is put back at the end, so a guard set by a caller outlasts this call.
    const bool wasGuarded = processor.suppressParameterCallbacks.exchange (true);
    const auto set = [] (juce::RangedAudioParameter* param, float normalised) {
        if (param != nullptr && param->getValue() != normalised)
            param->setValueNotifyingHost (normalised);
    };
    const int published = std::min ((int) model.tracks.size(), (int) ProcessorLimits::numParameterTracks);
    const auto& params = trackParameterRefs();
    for (std::size_t k = 0; k < (std::size_t) published * std::size (ProcessorFacets::perTrackParameterNames); ++k)
        if (k < values.tracks.size())
            set (params[k], values.tracks[k]);
    if (auto* bpm = processor.parameters.getParameter ("previewBpm"))
        set (bpm, bpm->convertTo0to1 (values.previewBpm));
    processor.suppressParameterCallbacks.store (wasGuarded);
}
