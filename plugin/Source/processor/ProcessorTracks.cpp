// Track list sizing: the track records and every parallel per-track vector.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/ProcessorLimits.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/TrackListReads.h"
#include "processor/TrackParameterMirrors.h"
#include "editing/TrackChangeHandshake.h"
#include "model/MidiCCAutomation.h"
#include "model/Track.h"
#include "processor/UserSettings.h"

#include <algorithm>

// Grows or shrinks the track list and brings everything indexed by track position to the same
// length. The count is held to at least 1, so a request for 0 tracks leaves one.
void TrackSettings::initializeTracks (int count)
{
    count = juce::jlimit (1, ProcessorLimits::maxTracks, count);

    // Host-thread parameter values not yet copied into the records go in first.
    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();

    // With room for the maximum reserved, later resizes within maxTracks do not move the storage
    // of these two vectors.
    visibleCCLanes.reserve ((size_t) ProcessorLimits::maxTracks);
    trackTables.reserve ((size_t) ProcessorLimits::maxTracks);

    if ((int) model.tracks.size() < count)
    {
        model.tracks.reserve ((size_t) count);
        // A new track takes its position as its id: growing from 3 to 5 appends ids 3 and 4.
        for (int i = (int) model.tracks.size(); i < count; ++i)
            model.tracks.emplace_back (i);
    }
    else
    {
        // Removes tracks from the end and keeps the first count records. With an equal count the
        // range is empty and nothing is erased.
        model.tracks.erase (model.tracks.begin() + count, model.tracks.end());
    }

    // These lists run parallel to model.tracks and are read by the same index, so each must be
    // resized whenever the record count changes.
    trackChainTail.resize ((size_t) count, false);
    visibleCCLanes.resize ((size_t) count);
    owner.getRecording().resizeTrackCCLanes ((size_t) count);
    trackTables.resize ((size_t) count);
    owner.getTrackInstruments().resizeTrackSlotOwners ((size_t) count);

    int largestId = -1;
    for (const auto& t : model.tracks)
        largestId = std::max (largestId, (int) t.id);
    // One above the largest id in use, whatever the order: ids 0, 7 and 2 give 8.
    nextTrackId = model.tracks.empty() ? 0 : largestId + 1;

    // Clears the tables of tracks that were already there too, not just those of new ones.
    for (auto& table : trackTables)
        table.fill (-1);

    const bool selectedExists = std::any_of (model.tracks.begin(), model.tracks.end(),
                                             [this] (const Sonvale::Track& t) { return t.id == selectedTrackId; });
    // If the selected track was removed, the selection moves to the first track so that it names
    // an existing one.
    if (! selectedExists)
        selectedTrackId = model.tracks.empty() ? 0 : model.tracks.front().id;

    // Seeding has to follow the resize, since it goes by the final positions. Only tracks with
    // host parameters have mirrors.
    for (int i = 0; i < std::min (count, (int) ProcessorLimits::numParameterTracks); ++i)
        owner.getTrackParameterMirrors().seedTrackMirror (i);

    // Published last with release order, so a thread that reads this count through getNumTracks
    // also sees the work done above.
    publishedTrackCount.store (count, std::memory_order_release);
}

// The user's default instrument goes onto the first count tracks (at
// construction, and for every track when the user applies it to all).
void TrackSettings::applyStartupDefaultInstrument (int count)
{
    const auto& d = owner.getUserSettings().getUserPreferences().getDefaultInstrument();
    if (! d.isSet)
        return;
    count = juce::jmin (count, (int) model.tracks.size());
    for (int i = 0; i < count; ++i)
    {
        auto& t = model.tracks[(size_t) i];
        // An external default sets only the flag; the track's SoundFont, synth type and patch
        // fields keep their values.
        if (d.useExternal)
        {
            t.useExternalInstrument = true;
            continue;
        }
        t.useExternalInstrument = false;
        t.soundfontName = d.soundfontName;
        t.soundfontPreset = d.presetIndex;
        // The stored preference is a plain number, so it is limited before the cast to keep it
        // within the values 0 to 6.
        t.synthType = static_cast<Sonvale::SynthType> (juce::jlimit (0, 6, d.synthType));
        t.dx7PatchIndex = d.dx7PatchIndex;
    }
}

const std::vector<Sonvale::Track>& TrackList::getTracks() const noexcept
{
    return model.tracks;
}

// The index is dropped when the reference is handed out, not when an edit happens. Fetch the
// reference again for each round of edits instead of keeping it.
std::vector<Sonvale::Track>& TrackSettings::getTracksForEdit() noexcept
{
    model.clipNoteIdIndex.invalidate(); // the caller may change clip note ids in place
    return model.tracks;
}

int TrackList::getNumTracks() const noexcept { return publishedTrackCount.load (std::memory_order_acquire); }

int TrackList::getSelectedTrackId() const noexcept { return selectedTrackId; }

// Searches no further than the smaller of the published count and the actual size, and returns the
// position or -1.
int TrackList::trackIndexForId (int trackId) const noexcept
{
    const int count = std::min (getNumTracks(), (int) model.tracks.size());
    for (int i = 0; i < count; ++i)
        if (model.tracks[(size_t) i].id == trackId)
            return i;
    return -1;
}

int TrackList::getNextTrackId() const noexcept
{
    return nextTrackId;
}

// The index is a position, not an id, and is not checked: it must be below the current track
// count.
const std::array<int, ProcessorLimits::perTrackTableSize>& TrackSettings::getTrackTable (int trackIndex) const
{
    return trackTables[(size_t) trackIndex];
}

const std::set<int>& TrackList::getAuxTrackIds() const noexcept
{
    return auxTrackIds;
}

bool TrackList::isAuxPianoRollCollapsed() const noexcept
{
    return auxPianoRollCollapsed;
}

void TrackSettings::setAuxPianoRollCollapsed (bool collapsed) noexcept
{
    auxPianoRollCollapsed = collapsed;
}

Sonvale::editing::TrackChangeHandshake& TrackSettings::getTrackChangeHandshake() noexcept
{
    return trackHandshake;
}

// trackHandshake refers to the object that ownedHandshake holds, so the owner must stay in place
// for as long as this object lives.
TrackSettings::TrackSettings (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes)
    : TrackList (notes), owner (processor), ownedHandshake (std::make_unique<Sonvale::editing::TrackChangeHandshake>()),
      trackHandshake (*ownedHandshake)
{
}

TrackSettings::~TrackSettings() = default;

const TrackList& ProcessorFacets::getTrackList() const noexcept { return *trackSettings; }

int TrackListReads::trackIndexForId (const ProcessorFacets& processor, int trackId) noexcept { return processor.getTrackList().trackIndexForId (trackId); }
int TrackListReads::numTracks (const ProcessorFacets& processor) noexcept { return processor.getTrackList().getNumTracks(); }
int TrackListReads::selectedTrackId (const ProcessorFacets& processor) noexcept { return processor.getTrackList().getSelectedTrackId(); }
int TrackListReads::recordCount (const ProcessorFacets& processor) noexcept { return (int) processor.getTrackList().getTracks().size(); }

AreaPtr<TrackSettings> ProcessorFacets::makeTrackSettings (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes)
{
    return AreaPtr<TrackSettings> (new TrackSettings (facets, notes));
}

void dropArea (TrackSettings* area) noexcept { delete area; }
