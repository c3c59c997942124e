/*
 * Puts the skin and the export dialog's factory, which outlive a test, back to their defaults, and
 * prepares tracks through the processor.
 */
#include "ViewCommandsFixture.h"

#include "model/Track.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "theme/SkinEngine.h"
#include "video/VideoExportDialog.h"

namespace commandstest
{
void ViewCommands::TearDown()
{
    zibroskin::SkinManager::get().useDefault();
    // A test's factory may hold references to that test's locals, so it must not stay installed.
    VideoExportDialog::setFactory ({});
}

// Needs a session with at least one track.
int firstTrackIdOf (const ProcessorFacets& p) { return p.getTrackSettings().getTracks().front().id; }

void makeFmTrack (ProcessorFacets& p, int trackId) { p.getTrackInstruments().setTrackSynthType (trackId, Sonvale::SynthType::FM); }

int addSoundFontTrack (ProcessorFacets& p)
{
    const int id = p.getTrackSettings().addTrack (false);
    p.getTrackInstruments().setTrackSynthType (id, Sonvale::SynthType::SoundFont);
    return id;
}
} // namespace commandstest
