/*
 * Fills a processor with a random but valid-looking project, drawn from a seeded generator and a
 * set of options, and picks the seeds a test run uses. The build is a chain of named steps, each
 * passed through one wrapper that records it and calls the caller's hooks around it. Order
 * matters: tracks come first, then their instruments and chains, notes and clips, links, loops,
 * tempo, the session graph and automation, because later steps draw from the track, note, clip and
 * node ids that earlier steps collected. The steps share these lists as locals captured by
 * reference. Track removal and selection come last, once nothing else needs the collected ids.
 */
#include "support/RandomProject.h"

#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/SessionGraphs.h"
#include "graph/engine/SessionGraph.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "effects/EffectChain.h"
#include "processor/Transport.h"
#include "processor/TransformStateSnapshot.h"
#include "processor/UndoSteps.h"
#include "processor/ProcessorFacets.h"

#include "graph/NodeRegistry.h"
#include "support/NoteBuilders.h"
#include "graph/engine/EvalState.h"
#include "model/AutomationLane.h"
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/Track.h"

#include <algorithm>
#include <cstdlib>

namespace zibrotest
{
namespace
{
// Passed as they are to addEffect, and "Reverb" is also compared by its text when a track's chain
// is built, so its spelling here and there must stay the same.
const std::vector<const char*> effectNames { "Reverb",      "Gain",       "Utility",    "ParametricEQ", "Filter",
                                             "Compressor",  "Dynamics",   "Saturation", "StereoWidth" };
const std::vector<const char*> vaParams { "osc1_waveform", "osc2_waveform", "osc1_coarse", "osc2_fine", "osc1_pwm",
                                          "osc_mix",       "noise_level",   "osc1_sub",    "unison_detune",
                                          "stereo_spread", "glide_time",    "master_volume" };

// The sound sources a track may play, the SoundFont kind twice (SF2, SFZ)
// and once more for sample notes.
enum class Source { sf2, sfz, samples, fm, va, diffSinger, utau, hosted, graph, count };
} // namespace

// Only seeds the generator. It is not seeded again by build(), so a second build on the same
// object goes on from where the first left the random sequence and draws another project; make a
// new object to repeat a seed.
RandomProject::RandomProject (std::uint32_t seed, RandomProjectOptions o) : rng (seed), options (o) {}

// Runs one edit between the two hooks. Both hooks may be empty, in which case the edit is only
// recorded and run.
void RandomProject::step (const RandomProjectStep& what, const std::function<void()>& run)
{
    // Recorded before the hook and the edit run, so when either of them throws or fails a check,
    // the last entry names the step that was under way.
    taken.push_back (what);
    if (before)
        before (what);
    run();
    if (after)
        after (what);
}

// Draws and edits are interleaved: most random values are drawn inside the steps, at the moment
// they run. Adding, removing or reordering a draw therefore changes what follows it for a given
// seed, and a seed noted from an earlier failure then stands for another project.
void RandomProject::build (ProcessorFacets& p, const StepHook& beforeStep, const StepHook& afterStep)
{
    // Kept in members for the length of the build so that step() can reach them; they are emptied
    // again at the end, so whatever the callers' hooks capture is not held on to afterwards.
    before = beforeStep;
    after = afterStep;
    taken.clear();
    auto& trackList = p.getTrackSettings();
    auto& instruments = p.getTrackInstruments();
    auto& notes = p.getNotesAndLinks();
    auto& clips = p.getClipEditing();

    // Tracks: the first ones a fresh processor holds, then added ones.
    const int wanted = uniform (options.minTracks, options.maxTracks);
    // Holds only the tracks this build works on, in working order, not the processor's whole list.
    // Existing tracks that are not taken stay as they are.
    std::vector<int> ids;
    // At least one track is added whenever any is wanted. With wanted = 4 and added = 2, the first
    // two existing tracks are taken and two new ones follow; if the processor holds only one, the
    // loop below adds three.
    const int added = std::min (wanted, uniform (1, 2));
    for (int i = 0; i < wanted - added && i < trackList.getNumTracks(); ++i)
        ids.push_back (trackList.getTracks()[(std::size_t) i].id);
    while ((int) ids.size() < wanted)
    {
        // Stays -1 unless the step sets it, so a refused add ends the loop below instead of
        // repeating forever.
        int id = -1;
        // The option is tested first, so chance() draws nothing when it is off. Switching the
        // option thus also shifts the later draws of the same seed.
        if (options.addTrackTakingItsOwnStep && chance (50))
            step ({ "add a track (its own undo step)", true }, [&] { id = trackList.addTrack (true); });
        else
            step ({ "add a track" }, [&] { id = trackList.addTrack (false); });
        if (id < 0)
            break;
        ids.push_back (id);
    }

    // Every source once (in a random order) while there are tracks for them.
    std::vector<Source> sources;
    // Relies on the enumerators running from 0 without gaps, with count last. A new source placed
    // before count joins the draw by itself, but needs its own case in the switch below or its
    // track keeps the instrument it had.
    for (int s = 0; s < (int) Source::count; ++s)
        if ((Source) s != Source::va || options.vaTracks)
            sources.push_back ((Source) s);
    // Shuffled with the project's own generator, so the order follows from the seed. The standard
    // does not fix how std::shuffle uses its generator, so another standard library may give
    // another order for the same seed.
    std::shuffle (sources.begin(), sources.end(), rng);
    std::vector<Source> sourceOf;
    std::vector<int> singingTracks;
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        const int id = ids[i];
        // Wraps round when tracks outnumber sources: with all nine sources and eleven tracks, the
        // last two tracks repeat the first two sources. With fewer tracks than sources, some
        // sources are absent from this project.
        const auto source = sources[i % sources.size()];
        // Runs parallel to ids: entry i is the source of ids[i]. The note step reads it by the
        // same index.
        sourceOf.push_back (source);
        step ({ "instrument of track " + std::to_string (id), false, false, true }, [&] {
            // Looks the track up anew on each call, so no reference is kept across the setters,
            // which may change the track list. The id must belong to a track in the list, as the
            // index is used unchecked.
            const auto record = [&]() -> Sonvale::Track& { return trackList.getTracksForEdit()[(std::size_t) trackList.trackIndexForId (id)]; };
            switch (source)
            {
                case Source::sf2:
                // Sample tracks get the same SoundFont set-up as SF2 tracks; what sets them apart
                // is written on their notes later.
                case Source::samples:
                    instruments.setTrackInstrument (id, "Grand.sf2", uniform (0, 40));
                    instruments.setTrackSoundfontBank (id, uniform (0, 2));
                    break;
                case Source::sfz:
                    instruments.setTrackInstrument (id, "Strings.sfz", 0);
                    break;
                case Source::fm:
                    instruments.setTrackSynthType (id, Sonvale::SynthType::FM);
                    record().dx7PatchIndex = uniform (0, 31);
                    instruments.setTrackDx7Unison (id, uniform (1, 4), grid (0, 1, 100), grid (0, 1, 100));
                    instruments.setTrackDx7VoiceMode (id, uniform (0, 1), uniform (0, 1), grid (0, 1, 100));
                    instruments.setTrackDx7Filter (id, chance (50), uniform (0, 2), uniform (0, 1), grid (200, 8000, 1),
                                                   grid (0, 1, 100), grid (0, 1, 100));
                    break;
                case Source::va:
                    instruments.setTrackSynthType (id, Sonvale::SynthType::VirtualAnalog);
                    // The count is drawn once, then counted down: a draw of 3 runs the body with k
                    // = 2, 1 and 0. The other loops of this shape work the same way.
                    for (int k = uniform (2, 5); k-- > 0;)
                        instruments.handleVAParamChange (id, pick (vaParams), grid (0, 1, 100));
                    break;
                case Source::diffSinger:
                    record().synthType = Sonvale::SynthType::DiffSinger;
                    record().diffSingerVoice = "Voice " + juce::String (uniform (1, 9));
                    record().dsLanguage = "en";
                    record().dsExprBreathiness = grid (0, 1, 100);
                    // Remembered so that the note step gives lyrics to the notes of singing tracks
                    // only.
                    singingTracks.push_back (id);
                    break;
                case Source::utau:
                    record().synthType = Sonvale::SynthType::Utau;
                    record().utauVoicebankName = "Bank " + juce::String (uniform (1, 9));
                    record().utauFlags = "g-5";
                    singingTracks.push_back (id);
                    break;
                case Source::hosted:
                    record().synthType = Sonvale::SynthType::HostedVST3;
                    // A plug-in this machine does not have: the track keeps naming it.
                    record().vst3PluginId = "VST3-0000-absent-synth";
                    record().vst3PluginName = "Absent Synth";
                    break;
                case Source::graph:
                    instruments.setTrackSynthType (id, Sonvale::SynthType::NodeGraph);
                    p.getSessionGraphs().setTrackGraphInstrumentDoc (id, SessionGraphs::makeDefaultGraphInstrumentDoc(), "Bells");
                    break;
                case Source::count: break;
            }
        });
    }

    // Mix and insert chains. A chain's "Reverb" and the track's reverb
    // settings agree, as the mixer keeps them.
    bool anySolo = false;
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        const int id = ids[i];
        step ({ "mix and chain of track " + std::to_string (id), false, false, true }, [&] {
            trackList.setTrackName (id, "Track " + juce::String (uniform (1, 99)));
            trackList.setTrackVolume (id, grid (0, 1, 100));
            trackList.setTrackPan (id, grid (-1, 1, 100));
            trackList.setTrackMuted (id, chance (20));
            // At most one of these tracks is soloed. Once one is, the short circuit skips the draw
            // and the remaining tracks are set to not soloed.
            const bool solo = ! anySolo && chance (25);
            anySolo = anySolo || solo;
            trackList.setTrackSoloed (id, solo);
            trackList.setTrackMidiChannel (id, uniform (1, 16));
            if (chance (60))
                trackList.setTrackADSR (id, grid (0, 1, 100), grid (0, 1, 100), grid (0, 1, 100), grid (0, 1, 100));
            auto* chain = p.getTrackEffectChains().getEffectChain (id);
            if (chain != nullptr && chance (70))
            {
                for (int k = uniform (1, 3); k-- > 0;)
                {
                    // A std::string, so the comparison with "Reverb" below compares the text and
                    // not two pointers.
                    const std::string name = pick (effectNames);
                    if (auto* fx = chain->addEffect (name))
                    {
                        for (int param = 0; param < 2; ++param)
                            fx->setParameter (param, grid (0, 1, 100));
                        if (name == "Reverb")
                        {
                            // Read back from the effect after it was set, so the track gets the
                            // values the effect really holds, not the ones asked for. When a chain
                            // draws two reverbs, the track ends with the settings of the later
                            // one.
                            trackList.setTrackReverbSize (id, fx->getParameter (0));
                            trackList.setTrackReverbMix (id, fx->getParameter (1));
                        }
                    }
                }
            }
        });
    }
    step ({ "master and bus chains", false, false, true }, [&] {
        for (int k = uniform (1, 2); k-- > 0;)
            if (auto* fx = p.getTrackEffectChains().getMasterChain().addEffect (pick (effectNames)))
                fx->setParameter (0, grid (0, 1, 100));
        if (chance (50))
            p.getTrackEffectChains().getBusChainForMix().addEffect (pick (effectNames));
    });

    // Notes, some with tuning, bends, vibrato, lyrics and sample settings;
    // then on some tracks a clip of them (looped), and free notes after.
    std::vector<int> freeNotes, clipNotes;
    std::vector<std::pair<int, int>> loopedClips; // track, clip
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        const int id = ids[i];
        const int count = uniform (2, options.maxNotesPerTrack);
        const bool clipped = chance (60);
        // Off the clip notes' grid when ties are to be avoided.
        const float offGrid = clipped || options.startTiesAcrossFreeAndClipNotes ? 0.0f : 0.125f;
        step ({ "notes of track " + std::to_string (id) }, [&] {
            for (int k = 0; k < count; ++k)
            {
                const int note = notes.addNoteWithParams (uniform (36, 84), grid (0, 8, 4) + offGrid, grid (1, 4, 4), uniform (1, 127), id);
                // Found again by id for each new note and used before the next one is added, so
                // the pointer does not have to outlive a change to the note list.
                if (auto* n = notes.findNoteForEdit (note))
                {
                    if (chance (40))
                        n->centsOffset = grid (-49, 49, 10);
                    if (chance (25))
                        n->pitchBendPoints.push_back ({ grid (0, 1, 100), grid (-2, 2, 100), 0.0f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f });
                    if (chance (20))
                        n->editDetails().vibrato.length = grid (10, 90, 1);
                    n->pan = uniform (0, 127);
                    n->muted = chance (10);
                    if (std::find (singingTracks.begin(), singingTracks.end(), id) != singingTracks.end())
                        n->editDetails().lyrics = chance (50) ? "la" : "do";
                    if (sourceOf[i] == Source::samples)
                    {
                        n->editDetails().samplePath = "/samples/hit" + juce::String (uniform (1, 5)) + ".wav";
                        n->editDetails().sampleMode = uniform (0, 1);
                        n->editDetails().samplePlaybackRate = grid (1, 2, 100);
                        n->editDetails().sampleReferencePitch = uniform (48, 72);
                        n->sampleLoop = chance (50);
                    }
                }
                // Notes of a track that will be wrapped are left out here, because they stop being
                // free notes; the clip step collects them from the clip.
                if (! clipped)
                    freeNotes.push_back (note);
            }
        });
        if (! clipped)
            continue;
        int clipId = -1;
        // Each clip edit takes its own undo step.
        step ({ "clip of track " + std::to_string (id), true }, [&] {
            // When nothing was wrapped, the track's notes end up in neither freeNotes nor
            // clipNotes, so the link steps leave them alone, and no later free notes are added.
            if (! clips.wrapTrackMidiInClip (id, &clipId))
                return;
            clips.renameClip (id, clipId, "Clip " + juce::String (uniform (1, 99)));
            if (chance (70))
            {
                // Some loop a region of their own length first, then repeat it.
                if (chance (30))
                    clips.activateClipLoopAtCurrentLength (id, clipId, -1.0f, 0.0f);
                // At least two passes, so each clip in loopedClips has the second pass that the
                // steps on repeated passes look for.
                clips.setClipLoopCount (id, clipId, uniform (2, 4));
                loopedClips.emplace_back (id, clipId);
                if (chance (40))
                    clips.setClipLoopEventMode (id, clipId, Sonvale::Clip::LoopEventMode::WindowOverlap);
            }
            if (chance (30))
                clips.moveClip (id, clipId, grid (0, 8, 4), false);
            // Ids are read back from the clip after all its edits, rather than reused from when
            // the notes were added, so links name the notes as the clip now holds them.
            for (const auto& t : trackList.getTracks())
                for (const auto& c : t.clips)
                    if (c.id == clipId)
                        for (const auto& n : c.notes)
                            clipNotes.push_back (n.id);
            // Free notes after the clip.
            for (int k = uniform (1, 2); k-- > 0;)
                freeNotes.push_back (notes.addNoteWithParams (uniform (36, 84), grid (16, 24, 4) + (options.startTiesAcrossFreeAndClipNotes ? 0.0f : 0.125f),
                                                              grid (1, 2, 4), 90, id));
        });
    }

    // Links of every ratio kind, each note the slave of one earlier note at
    // most, so no link closes a loop.
    step ({ "links" }, [&] {
        struct Ratio
        {
            int slave, master, octave;
        };
        const std::vector<Ratio> kinds { { 1, 1, 1 },  { 1, 1, -1 }, { 3, 1, 0 },  { 1, 3, 0 },  { 3, 2, 0 },
                                         { 5, 4, 0 },  { 4, 5, 1 },  { 7, 4, 0 },  { 11, 8, 0 }, { 13, 11, -1 },
                                         { 9, 8, 0 },  { 16, 15, 0 } };
        std::vector<int> pool = freeNotes;
        // A shuffled copy: freeNotes keeps its order for later draws, and a link's master may
        // start later in time than its slave.
        std::shuffle (pool.begin(), pool.end(), rng);
        for (std::size_t k = 1; k < pool.size(); ++k)
        {
            if (! chance (70))
                continue;
            const auto& r = pick (kinds);
            // The master comes from the places before k: for k = 3 it is pool[0], pool[1] or
            // pool[2]. Starting at k = 1 guarantees that one exists, and a pool of one note or
            // none makes no links.
            const int master = pool[(std::size_t) uniform (0, (int) k - 1)];
            // createLinkWithRatio is given no octave here, so ratios with one must go through
            // addLink. The others take either way, so that both are exercised.
            if (r.octave != 0 || chance (30))
                addLink (p, pool[k], master, r.slave, r.master, r.octave);
            else
                notes.createLinkWithRatio (pool[k], master, r.slave, r.master, false, false);
        }
        // Clip notes hang from free notes.
        for (const int clipNote : clipNotes)
            if (! freeNotes.empty() && chance (40))
            {
                // The clip note is the slave and the free note the master. No free note is made
                // the slave of a clip note in this step, so these links cannot close a loop
                // either.
                const auto& r = pick (kinds);
                addLink (p, clipNote, pick (freeNotes), r.slave, r.master, r.octave);
            }
    });
    if (! loopedClips.empty())
        step ({ "link across clip passes" }, [&] {
            // Looks for one note of the clip's first pass (repeat index 0) and one of its second
            // (index 1) in the timeline, where each pass has its own notes, and ties the two as 3
            // to 2.
            const auto [trackId, clipId] = pick (loopedClips);
            const auto timeline = notes.getTimelineNotes();
            int first = -1, second = -1;
            for (const auto& n : timeline)
                if (n.fromClipId == clipId && n.trackId == trackId)
                {
                    if (n.fromClipRepeatIndex == 0 && first < 0)
                        first = n.id;
                    else if (n.fromClipRepeatIndex == 1 && second < 0)
                        second = n.id;
                }
            if (first >= 0 && second >= 0)
            {
                // The notes are locked only for storing the pattern. The inner block releases the
                // lock before the boundary links are regenerated, which happens even when no pair
                // was found.
                const auto held = notes.lockNotes();
                notes.storeClipCrossIterationLinkPatternIfNeeded (second, first, 3, 2, 0);
            }
            notes.regenerateClipLoopBoundaryLinks (trackId, clipId);
            notes.markNoteLinkDataChanged (true);
        });

    // Note loops over tracks with free notes.
    for (int k = uniform (1, 2); k-- > 0;)
        step ({ "note loop" }, [&] {
            // Drawn from all tracks of the build, so the span may hold no notes of that track. A
            // negative result means no loop was made, and the settings below are skipped.
            const int trackId = pick (ids);
            const float start = grid (0, 4, 2);
            const int loop = notes.createNoteLoop (start, start + grid (1, 4, 2), 96.0f, 30.0f, trackId);
            if (loop < 0)
                return;
            notes.setLoopRepetitions (loop, uniform (1, 3));
            if (chance (40))
                notes.setLoopVerticalReps (loop, uniform (0, 1), uniform (0, 1));
            if (chance (40))
                notes.setLoopCrossfade (loop, grid (0, 1, 4));
        });

    // Tempo changes and time signatures; some projects keep a new session's
    // tempo, without a tempo lane.
    if (chance (80))
    {
        step ({ "tempo and time signatures", false, false, true }, [&] {
            auto& tempo = p.getRecording().getAutomationStore().getLane (Transport::tempoLaneId());
            float beat = 0.0f;
            // Lane values are scaled so that 20 to 250 BPM becomes 0 to 1: 135 BPM is stored as
            // (135 - 20) / 230 = 0.5. The first point sits on beat 0, and each next one is at
            // least 4 beats later, so no two share a beat.
            for (int k = uniform (1, 4); k-- > 0; beat += grid (4, 32, 1))
                tempo.addPoint ({ beat, (float) (uniform (60, 200) - 20) / 230.0f });
            // Comes after the points are in, since it carries the lane's tempo over to the tempo
            // map.
            p.getTransport().syncAutomationTempoToTempoMap (false);
            p.getTransport().setBaseTimeSignature (uniform (2, 7), chance (50) ? 4 : 8);
            if (chance (60))
                p.getTransport().addOrUpdateTimeSignatureMarker ((double) uniform (2, 8) * 4.0, uniform (2, 7), 4);
            if (chance (50))
            {
                p.getTransport().setGridSwingAmount (grid (0, 1, 100));
                p.getTransport().setGridSwingEnabled (true);
            }
        });
    }

    // Session graph: a node placed, then (its own undo step) a routing to a track's volume.
    int lfo = -1;
    step ({ "session graph node", false, false, true }, [&] {
        auto& graph = p.getSessionGraphs().getSessionGraph();
        lfo = Sonvale::grid::addNodeOfKind (graph.doc, "control.lfo", uniform (0, 400), uniform (0, 300)).value;
        // The node was put straight into the document, so the graph is compiled again before the
        // next step makes a routing from it.
        graph.recompile();
    });
    if (lfo >= 0 && chance (70))
        step ({ "session graph routing", true }, [&] {
            Sonvale::grid::SinkTarget target;
            target.trackId = pick (ids);
            p.getSessionGraphs().createSessionGraphRouting (lfo, 0, target);
        });

    // One lane of every type, each naming what it drives.
    step ({ "automation lanes", false, false, true }, [&] {
        for (int type = 0; type <= 18; ++type)
        {
            // Skipping it also keeps projects that drew no tempo step free of tempo points.
            if (type == 3)
                continue; // the tempo lane, above
            Automation::LaneId id;
            id.type = type;
            id.trackId = pick (ids);
            switch (type)
            {
                case 2: id.subParam = uniform (1, 119); break;
                case 4:
                case 5: id.subParam = uniform (0, 8); break;
                case 6: id.subParam = uniform (0, 20); id.vst3Name = "Cutoff"; break;
                case 7: id.subParam = uniform (1, 4); break;
                case 8:
                    id.effectIndex = 0;
                    id.subParam = uniform (0, 1);
                    id.vst3Name = "Mix";
                    break;
                case 9: id.effectIndex = uniform (0, 3); id.subParam = uniform (0, 5); break;
                case 10:
                    id.nodeId = lfo >= 0 ? lfo : 1;
                    id.portIndex = 0;
                    break;
                default: break;
            }
            // These lanes belong to a single note. Without free notes the type is left out;
            // otherwise the random track drawn above is replaced by the note's own, so that the
            // lane's track and note agree.
            if (type >= 14)
            {
                if (freeNotes.empty())
                    continue;
                id.noteId = pick (freeNotes);
                if (const auto* n = notes.findNoteById (id.noteId))
                    id.trackId = n->trackId;
            }
            auto& lane = p.getRecording().getAutomationStore().getLane (id);
            float beat = 0.0f;
            // Beats only rise: the first point is on beat 0 and the step is added after each
            // point, so points arrive in order and no two fall together.
            for (int k = uniform (1, 4); k-- > 0; beat += grid (1, 8, 4))
                lane.addPoint ({ beat, grid (0, 1, 100), chance (30) ? grid (-1, 1, 10) : 0.0f, chance (20) ? 0.5f : 0.0f });
        }
    });
    step ({ "controller lanes" }, [&] {
        for (int k = uniform (1, 2); k-- > 0;)
        {
            auto& cc = p.getRecording().getCCAutomation (pick (ids));
            // Held while the lane is found or made and its points are set. juce::SpinLock is not
            // re-entrant, so nothing in this scope may take the same lock; it is released at the
            // end of each round, which lets the next round draw the same track again.
            const juce::SpinLock::ScopedLockType held (cc.lock);
            auto& lane = cc.getOrCreateLane (pick (std::vector<int> { 1, 7, 10, 11, 74 }));
            for (int point = uniform (1, 3); point-- > 0;)
                lane.setPoint (grid (0, 16, 4), grid (0, 1, 100));
        }
    });

    // Faults still being fixed: the tests turn these off until then.
    if (options.staleTrackIdWrites)
        step ({ "controller write through a stale track id", false, true }, [&] {
            auto& cc = p.getRecording().getCCAutomation (trackList.getNextTrackId() + 3);
            const juce::SpinLock::ScopedLockType held (cc.lock);
            cc.getOrCreateLane (21).setPoint (1.0f, 0.25f);
        });
    if (options.cancelledClipPassDrag && ! loopedClips.empty())
        step ({ "clip pass drag, cancelled", false, true }, [&] {
            const auto [trackId, clipId] = pick (loopedClips);
            // Taken before the pass is changed, as the restore at the end of the step goes back to
            // it.
            const auto snapshot = p.getUndoSteps().captureTransformState();
            std::vector<Sonvale::ClipNote> moved;
            for (const auto& t : trackList.getTracks())
                for (const auto& c : t.clips)
                    if (c.id == clipId)
                        for (auto n : c.notes)
                        {
                            // Changes a copy of the note: one at beat 1.5 goes into the moved list
                            // at 1.75, while the clip's own note stays put.
                            n.startBeat += 0.25f;
                            moved.push_back (n);
                        }
            int diverged = -1;
            clips.divergeMidiClipLoopInstance (trackId, clipId, 1, moved, &diverged);
            p.getUndoSteps().restoreTransformState (snapshot);
        });
    // The last entry of ids is not drawn, and the size check leaves at least two of the build's
    // tracks. With four ids the index is 0, 1 or 2. The removed id stays in ids, so a new step
    // that picks from ids belongs before this one.
    if (options.removeTracks && ids.size() > 2)
        step ({ "remove a track" }, [&] { trackList.removeTrack (ids[(std::size_t) uniform (0, (int) ids.size() - 2)]); });

    // Chosen after the removal, so the selected id names a track that still exists. The track list
    // must not be empty.
    step ({ "selection" }, [&] { trackList.setSelectedTrackId (trackList.getTracks().front().id); });
    before = {};
    after = {};
}

// A single seed in ZIBRO_ROUNDTRIP_SEED wins over a count in ZIBRO_ROUNDTRIP_SEEDS, which wins
// over the caller's fallback. Variables set to an empty text count as unset.
std::vector<std::uint32_t> roundTripSeeds (int fallbackCount)
{
    // For replaying one project. Text that is not a number gives seed 0, as strtoul returns 0 for
    // it.
    if (const char* one = std::getenv ("ZIBRO_ROUNDTRIP_SEED"); one != nullptr && *one != 0)
        return { (std::uint32_t) std::strtoul (one, nullptr, 10) };
    int count = fallbackCount;
    // A count of 0, a negative one or text without a number becomes 1, so the variable cannot turn
    // the test into an empty run. The fallback is not raised this way: 0 there gives an empty
    // list.
    if (const char* many = std::getenv ("ZIBRO_ROUNDTRIP_SEEDS"); many != nullptr && *many != 0)
        count = std::max (1, std::atoi (many));
    std::vector<std::uint32_t> seeds;
    // Seeds run from 1, so a count of 3 gives 1, 2 and 3, and a larger count keeps these and adds
    // to them.
    for (int s = 1; s <= count; ++s)
        seeds.push_back ((std::uint32_t) s);
    return seeds;
}
} // namespace zibrotest
