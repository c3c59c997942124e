// What a host-state restore does around the state document: the restored
// tracks' values go out to the host parameters of the first sixteen tracks,
// the tuning output is re-applied, the samples the notes use are loaded and
// the recorded vocal phrases are queued for resynthesis. The undo history is
// left as it was. Message thread.

#include "processor/SonvaleProcessor.h"
#include "processor/DirtyMarks.h"
#include "processor/ProgramServices.h"
#include "editing/NoteStore.h"
#include "processor/ProjectSession.h"
#include "state/SessionDocumentState.h"
#include "processor/TunedOutput.h"
#include "processor/VocalTracks.h"
#include "processor/TrackInstruments.h"
#include "sampler/samples/SampleOverlayEngine.h"

#include "editing/ScopedNoteLock.h"
#include "model/Note.h"
#include "model/Track.h"

void ProjectSession::finishHostStateRestore()
{
    struct Push
    {
        const char* name;
        float Sonvale::Track::* field;
        bool onlyWhenSet; // -1 means the instrument's default envelope: not pushed
    };
    static constexpr Push pushes[] = {
        { "vol", &Sonvale::Track::volume, false },
        { "atk", &Sonvale::Track::adsrAttack, true },
        { "dec", &Sonvale::Track::adsrDecay, true },
        { "sus", &Sonvale::Track::adsrSustain, true },
        { "rel", &Sonvale::Track::adsrRelease, true },
        { "rvb_size", &Sonvale::Track::reverbSize, false },
        { "rvb_mix", &Sonvale::Track::reverbMix, false },
        { "dx7_cutoff", &Sonvale::Track::dx7FilterCutoff, false },
        { "dx7_reso", &Sonvale::Track::dx7FilterResonance, false },
        { "dx7_drive", &Sonvale::Track::dx7FilterDrive, false },
    };

    // The values come from the model: the echo guard keeps the parameter
    // listener from writing them back into it.
    auto& p = SonvaleProcessor::of (owner);
    const bool wasGuarded = p.suppressParameterCallbacks.exchange (true);
    const int count = std::min ((int) p.tracks.size(), (int) ProcessorLimits::numParameterTracks);
    for (int i = 0; i < count; ++i)
    {
        const auto& track = p.tracks[(size_t) i];
        for (const auto& push : pushes)
        {
            const float value = track.*(push.field);
            if (push.onlyWhenSet && value < 0.0f)
                continue;
            const auto id = "t" + juce::String (i + 1) + "_" + push.name;
            if (auto* param = p.parameters.getParameter (id))
                param->setValueNotifyingHost (param->convertTo0to1 (value));
        }
    }
    p.suppressParameterCallbacks.store (wasGuarded);

    p.getTunedOutput().setTuningOutputMode (p.getTuningOutputMode());
    std::vector<Sonvale::Note> notes;
    {
        const Sonvale::editing::ScopedNoteLock held (p.noteStore.lock());
        notes = p.noteStore.notes().toVector();
    }
    p.getTrackInstruments().getSampleOverlayEngine().ensureSamplesLoaded (notes);
    // A block that was not restored is held against the session's edit mark;
    // the model did not change, so there is nothing to invalidate either.
    if (! documentState.heldHostState.stillHeld (owner.getDirtyMarks().getSessionEditMark()))
        p.noteLinkGeneration.fetch_add (1);

    // Recorded vocal phrases analysed before the save are resynthesised
    // again, once the host's restore call has returned.
    std::vector<Sonvale::Note> vocal;
    for (auto& n : notes)
        if (n.details().sampleMode == 2 && ! n.details().originalPitchBendPoints.empty())
            vocal.push_back (std::move (n));
    if (! vocal.empty())
        juce::MessageManager::callAsync ([&p, alive = p.aliveFlag, vocal = std::move (vocal)] {
            if (alive->load())
                for (const auto& n : vocal)
                    p.getVocalTracks().triggerVocalResynth (n);
        });
    stateRestoreGeneration.fetch_add (1);

    // A host may restore on a thread of its own: the editor hears of the new
    // session and its graph on the message thread.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync ([&p, alive = p.aliveFlag] {
            if (! alive->load())
                return;
            auto& link = p.getProgramServices().getEditorLink();
            EditorLink::call (link.onSessionGraphChanged);
            EditorLink::call (link.onProjectReplaced);
        });
}
