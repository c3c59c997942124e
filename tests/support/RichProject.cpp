/*
 * Fills a processor with one fixed session and returns the ids of what it made, so a test can find
 * the parts again. The order follows what depends on what: tracks come first because notes, clip
 * and lanes need their ids, and notes come before the links that join them. Names, instruments and
 * lanes are addressed by track id, but the effect chains by track position.
 */
#include "support/RichProject.h"

#include "processor/NotesAndLinks.h"
#include "processor/TrackEffectChains.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"

#include "editing/NoteStore.h"
#include "effects/library/AirwinRegistry.h"
#include "support/NoteBuilders.h"
#include "synth/va/VAVoiceManager.h"
#include "effects/EffectChain.h"
#include "model/AutomationLane.h"
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/Track.h"
#include "synth/va/Modulation.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zibrotest
{
// Parameters are set by index while the entry is still owned here; the entry is then moved into
// the chain. An unknown name returns -1 before the chain is touched.
int addBuiltInEffect (ProcessorFacets& p, int trackIndex, const char* name, std::vector<float> params)
{
    AirwindowsEffectChain::Entry e;
    e.builtIn = AirwinRegistry::create (name);
    if (e.builtIn == nullptr)
        return -1;
    for (int k = 0; k < (int) params.size(); ++k)
        e.builtIn->setParameter (k, params[(std::size_t) k]);
    return p.getTrackEffectChains().getTrackEffectChain (trackIndex).addEffect (std::move (e));
}

RichProject buildRichProject (ProcessorFacets& p)
{
    RichProject r;
    auto& tracks = p.getTrackSettings();
    // Tracks the processor already holds are kept and count towards the four.
    while (tracks.getTracks().size() < 4)
        tracks.addTrack (false);
    for (const auto& t : tracks.getTracks())
        r.trackIds.push_back (t.id);
    const int t0 = r.trackIds[0], t1 = r.trackIds[1], t2 = r.trackIds[2];

    tracks.setTrackName (t0, "Lead");
    tracks.setTrackVolume (t1, 0.6f);
    tracks.setTrackPan (t2, -0.25f);

    p.getTrackInstruments().setTrackSynthType (t1, Sonvale::SynthType::VirtualAnalog);
    auto* va = p.getTrackInstruments().getOrCreateTrackVA (t1);
    va->modMatrix.slots[1] = { VA::ModSource::LFO1, VA::ModDest::OscMix, 0.5f };
    p.getTrackInstruments().setTrackSynthType (t2, Sonvale::SynthType::FM);
    p.getTrackInstruments().setTrackDx7Unison (t2, 3, 0.25, 0.5);

    addBuiltInEffect (p, 0, "StereoWidth", { 0.8f, 0.3f });
    addBuiltInEffect (p, 1, "ParametricEQ", { 0.1f, 0.9f, 0.2f, 0.7f, 0.6f, 0.4f, 0.05f });
    const juce::MemoryBlock waitingState ("\x01\x02\x03\x04", 4);
    p.getTrackEffectChains().getTrackEffectChain (1).addVST3Effect (nullptr, "VST3-Elsewhere-1-2", "Elsewhere", "Someone", waitingState);
    addBuiltInEffect (p, 2, "StereoWidth", { 0.2f, 0.9f });

    // Keys 60, 62 up to 70 start on beats 0 to 5. The first four notes go to the first track and
    // the last two to the second, so the third link below, between notes 3 and 4, crosses tracks.
    for (int k = 0; k < 6; ++k)
        r.noteIds.push_back (addStoredNote (p, 60 + 2 * k, 1.0f * (float) k, 1.0f, k < 4 ? t0 : t1).id);
    r.linkIds.push_back (addLink (p, r.noteIds[1], r.noteIds[0], 9, 8));
    r.linkIds.push_back (addLink (p, r.noteIds[2], r.noteIds[0], 5, 4));
    r.linkIds.push_back (addLink (p, r.noteIds[4], r.noteIds[3], 3, 2));
    r.loopId = p.getNotesAndLinks().createNoteLoop (0.0f, 2.0f, 80.0f, 40.0f, t0);

    {
        // Held while note ids are allocated and the clip joins its track; the scope ends before
        // the change is announced below.
        const auto held = p.getNotesAndLinks().lockNotes();
        Sonvale::Clip c;
        c.id = r.clipId;
        c.trackId = t0;
        c.kind = Sonvale::Clip::kindMidi;
        c.startBeat = 16.0f;
        c.lengthBeats = 12.0f;
        // Three passes of 4 beats fill the 12 beats exactly, starting at beats 16, 20 and 24.
        c.loopCount = 3;
        c.loopLengthBeats = 4.0f;
        for (int k = 0; k < 3; ++k)
        {
            Sonvale::ClipNote cn;
            cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
            cn.midiNote = 55 + 4 * k;
            cn.startBeat = 1.0f * (float) k;
            cn.lengthBeats = 0.5f;
            c.notes.edit().push_back (cn);
            r.clipNoteIds.push_back (cn.id);
        }
        // Position 0 is the track whose id the clip carries.
        tracks.getTracksForEdit()[0].clips.push_back (c);
    }
    p.getNotesAndLinks().markNoteLinkDataChanged (true);

    {
        auto& automation = p.getRecording().getCCAutomation (t1);
        const juce::SpinLock::ScopedLockType held (automation.lock);
        auto& lane = automation.getOrCreateLane (74);
        lane.setPoint (0.0f, 0.25f);
        lane.setPoint (4.0f, 0.75f);
    }
    Automation::LaneId volume;
    volume.type = 1;
    volume.trackId = t0;
    auto& lane = p.getRecording().getAutomationStore().getLane (volume);
    lane.addPoint ({ 0.0f, 0.5f });
    lane.addPoint ({ 8.0f, 0.9f });
    return r;
}
} // namespace zibrotest
