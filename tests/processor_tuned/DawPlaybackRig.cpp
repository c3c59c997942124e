/*
 * Runs the processor's DAW playback for one block described by the caller, reading notes from the
 * published render snapshot instead of going through processBlock.
 */
#include "DawPlaybackRig.h"

#include "processor/ProcessorFacets.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "processor/TunedOutput.h"

#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "playback/output/DawPlayback.h"

namespace tunedtest
{
void generateFromRenderSnapshot (ProcessorFacets& p, const zibro::output::DawBlock& block,
                                 zibro::output::HostedRouteState& hosted, juce::MidiBuffer& out)
{
    // The read must stay open until generate() returns: view holds only pointers, to the notes and
    // index inside the snapshot and to the local byStart, which is built from those same notes.
    const Sonvale::harmony::RealtimeFrequencyCache::ScopedRead read (p.getRenderCopies().getRenderFrequencyCache());
    Sonvale::NoteStartOrder byStart;
    zibro::output::buildNotesByStart (read.snapshot().notes, byStart);
    const zibro::output::RenderNotesView view { &read.snapshot().notes, &read.snapshot().noteIndex, &byStart };
    p.getTunedOutput().getDawPlayback().generate (block, view, p.getTrackSettings().getTracks(),
                                                  p.getTunedOutput().getOutputRoutes (hosted),
                                                  p.getTunedOutput().getOutputHost(), out);
}
} // namespace tunedtest
