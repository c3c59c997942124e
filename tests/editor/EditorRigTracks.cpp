// The rigs' reads and writes of the track list, compiled once: a test that
// only adds, moves or looks up tracks need not parse the track settings.

#include "EditorRig.h"

#include "model/Track.h"
#include "processor/TrackSettings.h"

namespace editortest
{
namespace
{
Sonvale::Track& trackById (ProcessorFacets& p, int trackId)
{
    auto& tracks = p.getTrackSettings();
    return tracks.getTracksForEdit()[(std::size_t) tracks.trackIndexForId (trackId)];
}
} // namespace

void selectTrack (ProcessorFacets& p, int trackId) { p.getTrackSettings().setSelectedTrackId (trackId); }

int selectedTrackId (ProcessorFacets& p) { return p.getTrackSettings().getSelectedTrackId(); }

int addTrack (ProcessorFacets& p) { return p.getTrackSettings().addTrack (false); }

void removeTrack (ProcessorFacets& p, int trackId) { p.getTrackSettings().removeTrack (trackId); }

void moveTrackToAux (ProcessorFacets& p, int trackId) { p.getTrackSettings().moveTrackToAux (trackId); }

bool auxRollCollapsed (ProcessorFacets& p) { return p.getTrackSettings().isAuxPianoRollCollapsed(); }

void setAuxRollCollapsed (ProcessorFacets& p, bool collapsed) { p.getTrackSettings().setAuxPianoRollCollapsed (collapsed); }

std::size_t trackCount (ProcessorFacets& p) { return p.getTrackSettings().getTracks().size(); }

bool hasAuxTracks (ProcessorFacets& p) { return ! p.getTrackSettings().getAuxTrackIds().empty(); }

std::vector<int> trackIdList (ProcessorFacets& p)
{
    std::vector<int> ids;
    for (const auto& t : p.getTrackSettings().getTracks())
        ids.push_back (t.id);
    return ids;
}

int trackIndexForId (ProcessorFacets& p, int trackId) { return p.getTrackSettings().trackIndexForId (trackId); }

std::vector<Sonvale::Track>& tracksForEdit (ProcessorFacets& p) { return p.getTrackSettings().getTracksForEdit(); }

void withoutTracks (ProcessorFacets& p, const std::function<void()>& step)
{
    // Swapped out and back rather than copied: the same tracks return.
    std::vector<Sonvale::Track> kept;
    kept.swap (tracksForEdit (p));
    step();
    kept.swap (tracksForEdit (p));
}


std::vector<Sonvale::Clip>& clipsOf (ProcessorFacets& p, int trackId) { return trackById (p, trackId).clips; }
} // namespace editortest
