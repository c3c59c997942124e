// Standard MIDI file import and export of the whole project. The file format
// and the import plan are pure functions (formats/ProjectMidi); this file
// applies a plan to the model and gathers the timeline for the export.
// Message thread.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/ProcessorLimits.h"
#include "processor/ProgramServices.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/VocalTracks.h"
#include "processor/FileExchange.h"
#include "processor/TrackSettings.h"
#include "processor/TrackParameterMirrors.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"
#include "processor/TunedOutput.h"
#include "playback/output/InternalVoices.h"
#include "processor/DirtyMarks.h"

#include "editing/ScopedNoteLock.h"
#include "harmony/HarmonicGraphSolver.h"
#include "formats/ProjectMidi.h"
#include "log/DebugLog.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"
#include "model/XmlNumber.h"
#include "safeio/AtomicFile.h"
#include "safeio/UntrustedFile.h"
#include "editing/NoteStore.h"
#include "editing/TrackChangeHandshake.h"
#include "model/AutomationLane.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"
#include "model/Track.h"

#include <algorithm>
#include <set>

namespace
{
// Reading refuses anything larger before the bytes are loaded.
constexpr juce::int64 maxMidiFileBytes = 512ll * 1024 * 1024;

// Tolerance of the projected-frequency lookup, as the audio path uses it.
constexpr float instanceAgreementHz = 0.0001f;

// Returns a pointer into the store's own list, so it holds only while that list is unchanged; null
// means there is no such lane.
const Automation::AutomationLane* findLane (const Automation::AutomationStore& store, const Automation::LaneId& id)
{
    for (const auto& lane : store.lanes)
        if (lane.laneId.sameLaneAs (id))
            return &lane;
    return nullptr;
}

// Fails both when the file cannot be read within the size limit and when its bytes do not parse.
// The read error is dropped here, so the caller logs one message for either case.
bool readPlan (const juce::File& file, Sonvale::formats::MidiImportPlan& plan)
{
    juce::MemoryBlock bytes;
    juce::String error;
    if (! zibro::safeio::readUntrustedFile (file, maxMidiFileBytes, bytes, error))
        return false;
    return Sonvale::formats::readProjectMidi (bytes.getData(), bytes.getSize(), plan);
}
// Track id per MIDI channel 1..16, -1 for a channel without notes.
using TrackOfChannel = std::array<int, 17>;

// Track k of the list initializeTracks made becomes a fresh track with id k
// on the k-th channel with notes.
TrackOfChannel freshTracksForChannels (const std::vector<int>& channelsWithNotes, std::vector<Sonvale::Track>& tracks)
{
    // Channels index the array directly, which is why it has 17 slots and slot 0 goes unused.
    // Channels {1, 10} give slot 1 = track 0 and slot 10 = track 1, with -1 elsewhere. The track
    // list must already hold at least one entry per channel with notes.
    TrackOfChannel trackIdOfChannel;
    trackIdOfChannel.fill (-1);
    for (int k = 0; k < (int) channelsWithNotes.size(); ++k)
    {
        const int channel = channelsWithNotes[(size_t) k];
        // The whole track is replaced, so no setting of the entry it overwrites carries over.
        Sonvale::Track fresh (k);
        fresh.midiChannel = channel;
        tracks[(size_t) k] = std::move (fresh);
        trackIdOfChannel[(size_t) channel] = k;
    }
    return trackIdOfChannel;
}

// Program, bank and name of each channel on its track; returns the presets
// set, for the log.
template <typename Instrument>
juce::String applyChannelSettings (const Sonvale::formats::MidiImportPlan& plan, const TrackOfChannel& trackIdOfChannel,
                                   std::vector<Sonvale::Track>& tracks, bool soundFontRequested, Instrument&& instrument)
{
    juce::String presetLog;
    for (int channel = 1; channel <= 16; ++channel)
    {
        // A channel without notes looks for id -1 and is passed over when no track has that id,
        // even if the file gave it a program or a name.
        const auto track = std::find_if (tracks.begin(), tracks.end(), [&] (const Sonvale::Track& t) {
            return t.id == trackIdOfChannel[(size_t) channel];
        });
        if (track == tracks.end())
            continue;
        const auto& c = plan.channels[(size_t) channel];
        if (c.programSeen)
        {
            // The file's own program wins. Without one, the track is touched only when a SoundFont
            // was asked for, and then keeps its preset number.
            instrument (*track, c.program);
            presetLog << " Ch" << channel << "=" << c.program;
        }
        else if (soundFontRequested)
            instrument (*track, track->soundfontPreset);
        // A negative bank means the file chose none. This comes after the instrument call, so the
        // file's bank has the last word.
        if (const int bank = plan.bankFor (channel); bank >= 0)
            track->soundfontBank = bank;
        if (c.nameSeen)
            track->name = c.name;
    }
    return presetLog;
}

// The planned notes on their channels' tracks, with fresh ids.
std::vector<Sonvale::Note> notesOfPlan (const Sonvale::formats::MidiImportPlan& plan, const TrackOfChannel& trackIdOfChannel,
                                        Sonvale::editing::NoteStore& noteStore)
{
    std::vector<Sonvale::Note> imported;
    imported.reserve (plan.notes.size());
    for (const auto& planned : plan.notes)
    {
        // The clamp keeps the index inside the table whatever channel the plan carries. A note
        // whose channel has no track is dropped before an id is allocated for it.
        const int trackId = trackIdOfChannel[(size_t) juce::jlimit (1, 16, planned.channel)];
        if (trackId < 0)
            continue;
        Sonvale::Note note;
        note.id = noteStore.allocateNoteId();
        note.midiNote = planned.midiNote;
        note.startBeat = (float) planned.startBeat;
        note.lengthBeats = (float) planned.lengthBeats;
        note.velocity = planned.velocity;
        note.trackId = trackId;
        imported.push_back (std::move (note));
    }
    return imported;
}

// A track with notes still set to an external instrument plays its preset on
// the internal synth instead; true when any did.
template <typename Notes, typename Instrument>
bool assignInternalSynthToExternalTracksWithNotes (std::vector<Sonvale::Track>& tracks, const Notes& notes,
                                                   Instrument&& instrument)
{
    // Collecting the ids first needs one pass over the notes instead of one per track, and leaves
    // external tracks without notes as they are.
    std::set<int> tracksWithNotes;
    for (const auto& note : notes)
        tracksWithNotes.insert (note.trackId);
    bool assigned = false;
    for (auto& t : tracks)
        if (tracksWithNotes.count (t.id) > 0 && t.useExternalInstrument)
        {
            instrument (t, t.soundfontPreset);
            assigned = true;
        }
    return assigned;
}

// The file's tempo on the map and, as values, on the tempo lane.
void applyTempoOfPlan (const Sonvale::formats::MidiImportPlan& plan, TempoMap& tempoMap,
                       Automation::AutomationStore& automationStore)
{
    TempoMap::Points points;
    for (const auto& t : plan.tempo)
        points.push_back ({ t.beat, t.bpm });
    // The map takes the plan's beats and BPM as they are, while the lane stores floats in its own
    // value scale, hence the conversion below. Both are replaced entirely, so the caller skips
    // this for a plan without tempo.
    tempoMap.setPoints (points);
    auto& lane = automationStore.getLane (Transport::tempoLaneId());
    lane.points.clear();
    for (const auto& t : plan.tempo)
        lane.addPoint ({ (float) t.beat, (float) Sonvale::formats::MidiImportPlan::laneValueForBpm (t.bpm), 0.0f, 0.0f });
}

// One publication of the file's markers, normalised by the map; returns the
// signature at beat 0.
TimeSignatureMarker publishTimeSignatures (const Sonvale::formats::MidiImportPlan& plan, TimeSignatureMap& timeSignatureMap)
{
    // The markers travel as XML because fromXml takes the whole set in one call, rather than
    // publishing the map once per marker.
    juce::XmlElement map ("TimeSignatureMap");
    for (const auto& m : plan.timeSignatures)
    {
        auto* e = map.createNewChildElement ("TimeSignatureMarker");
        e->setAttribute ("beat", Sonvale::exactDecimal (m.beat));
        e->setAttribute ("numerator", m.numerator);
        e->setAttribute ("denominator", m.denominator);
    }
    timeSignatureMap.fromXml (map);
    // Read back from the map, not from the plan, so the caller gets the signature in force at beat
    // 0 even if the file's first marker comes later.
    return timeSignatureMap.getSignatureAtBeat (0.0);
}

// The number after T is the position in the list, not the track id.
juce::String importedTracksSummary (const std::vector<Sonvale::Track>& tracks)
{
    juce::String summary ("[Import MIDI] tracks after import:");
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        summary << " T" << (int) i << "(ext=" << (t.useExternalInstrument ? 1 : 0) << " sf='" << t.soundfontName
                << "' pr=" << t.soundfontPreset << " bk=" << t.soundfontBank << ")";
    }
    return summary;
}
} // namespace

// The order matters: read the file, park the audio thread, save the undo state, replace tracks and
// notes, then set tempo and signatures. Each return of false comes before the first change to the
// model.
bool FileExchange::importFromMidiFile (const juce::File& file, const juce::String& requestedSoundFont)
{
    // Nothing changes, and no undo step is taken, until the file has been read.
    Sonvale::formats::MidiImportPlan plan;
    if (! readPlan (file, plan))
    {
        appendDebugLog ("[Import MIDI] not a readable MIDI file: " + file.getFullPathName());
        return false;
    }
    // A blank name means no request, and the current SoundFont is used where one is needed.
    const auto soundFontName = requestedSoundFont.trim();

    // The audio thread stays parked for the whole model change: the track
    // list and the per-track arrays are replaced.
    const Sonvale::editing::ScopedTrackChange pause (owner.getTrackSettings().trackHandshake);
    // Checked before the undo step is saved, so a refusal leaves no step that undoes nothing. The
    // pause lasts until the function returns and so covers the tempo and signature changes too.
    if (! pause.acquired())
    {
        appendDebugLog ("[Import MIDI] refused: audio thread did not pause");
        return false;
    }
    owner.getUndoSteps().saveUndoState ("Import MIDI");

    const int n = (int) plan.channelsWithNotes.size();
    juce::String presetLog;
    bool assignedInternalSynth = false;
    {
        const Sonvale::editing::ScopedNoteLock held (model.noteStore.lock());
        // The links go together with the notes they connect; kept, they would refer to notes that
        // no longer exist.
        model.noteStore.replaceAllNotes ({});
        model.linkStore.mutableLinks().clear();

        TrackOfChannel trackIdOfChannel;
        trackIdOfChannel.fill (-1);
        // A file without notes keeps the existing tracks but still clears the notes, and its tempo
        // and signatures are applied below.
        if (n > 0)
        {
            // The old ids have to be collected before initializeTracks replaces the list; they are
            // needed afterwards to free voices.
            std::set<int> oldIds;
            for (const auto& t : model.tracks)
                oldIds.insert (t.id);
            owner.getTrackSettings().initializeTracks (n);
            trackIdOfChannel = freshTracksForChannels (plan.channelsWithNotes, model.tracks);
            // With old ids {0, 1, 7} and two new tracks, only the voices of 7 are freed.
            for (const int id : oldIds)
                if (id < 0 || id >= n) // ids 0..n-1 are the fresh tracks'
                    owner.getTunedOutput().getInternalVoices().freeTrack (id);
            // The counter only ever goes up here: 9 stays 9 after importing 3 tracks, while 2
            // becomes 3. Lowering it could hand out an id already used.
            owner.getTrackSettings().nextTrackId = std::max (owner.getTrackSettings().nextTrackId, n);
            // The earlier selection may name a track that is gone; the list has at least one entry
            // here because n is above 0.
            owner.getTrackSettings().selectedTrackId = model.tracks.front().id;
            // Only the first numParameterTracks tracks have a mirror to seed, so a larger import
            // stops there.
            for (int i = 0; i < std::min (n, (int) ProcessorLimits::numParameterTracks); ++i)
                owner.getTrackParameterMirrors().seedTrackMirror (i);
            appendDebugLog ("[Import] Created " + juce::String (n) + " tracks for " + juce::String (n)
                            + " MIDI channels with notes");
        }

        auto instrument = [&] (Sonvale::Track& t, int preset) {
            TrackSettings::assignSoundFontInstrument (t, soundFontName.isNotEmpty() ? soundFontName : owner.getTrackSettings().currentSoundFontName(), preset);
        };
        presetLog = applyChannelSettings (plan, trackIdOfChannel, model.tracks, soundFontName.isNotEmpty(), instrument);
        model.noteStore.replaceAllNotes (notesOfPlan (plan, trackIdOfChannel, model.noteStore));
        // Has to follow the placing of the notes, since it decides by them. It catches tracks
        // whose channel sent no program and which applyChannelSettings therefore left external.
        assignedInternalSynth = assignInternalSynthToExternalTracksWithNotes (model.tracks, model.noteStore.notes(), instrument);

        // Both indexes still describe the old lists until they are rebuilt. The generation is
        // raised last, while the note lock is still held, so the change is announced with the
        // indexes ready.
        model.noteStore.rebuildNoteIdIndex();
        model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
        model.noteLinkGeneration.fetch_add (1);
    }

    if (presetLog.isNotEmpty())
        appendDebugLog ("[Import] GM presets:" + presetLog + " (internal synth enabled)");
    if (assignedInternalSynth)
        appendDebugLog ("[Import] Assigned internal synth to tracks with notes lacking program change");

    // A file without tempo leaves the project's tempo map and lane as they were.
    if (! plan.tempo.empty())
        applyTempoOfPlan (plan, owner.getTransport().getTempoMapForEdit(), owner.getRecording().getAutomationStore());

    // Unlike tempo, a file without signatures still resets the map, using the project's current
    // beats per bar and denominator.
    if (! plan.timeSignatures.empty())
    {
        const auto atZero = publishTimeSignatures (plan, owner.getTransport().getTimeSignatureMapForEdit());
        // The signature is also held as plain numbers and by the metronome; both get the values
        // the map returned, so that all three agree.
        owner.getTransport().storeSignatureNumbers (atZero.numerator, atZero.denominator);
        owner.getTransport().updateMetronomeSignature (atZero.numerator, atZero.denominator, atZero.beat);
    }
    else
        owner.getTransport().resetTimeSignatureMap (owner.getTransport().getBeatsPerBar(), owner.getTransport().getBeatDenominator());

    appendDebugLog (importedTracksSummary (model.tracks));
    lastMidiImportReport = Sonvale::formats::midiImportReport (plan, file.getFileName());
    appendDebugLog ("[Import MIDI] " + lastMidiImportReport);

    // Marked only after the last change, so that a save prompted by it finds the complete import.
    owner.getDirtyMarks().markStateDirty();
    owner.tellHostStateChanged();
    return true;
}

// Works in three stages: copy notes and links under the lock, solve the tuning from the copies,
// then write the file. The project itself is not changed, and only the final write can make it
// return false.
bool FileExchange::exportToMidiFile (const juce::File& file)
{
    // A copy of what the file shows, taken under the lock; the solve and the
    // write run after it is released, so editors and blocks are not held up.
    std::vector<Sonvale::Note> timeline;
    std::vector<Sonvale::HarmonicLink> links;
    Sonvale::formats::ProjectMidiInput input;
    {
        const Sonvale::editing::ScopedNoteLock held (model.noteStore.lock());
        // Uses the notes as laid out on the timeline, with the tracks' clips taken into account,
        // not just the note store's list.
        timeline = Sonvale::buildTimelineNotesWithClips (model.noteStore.notes(), model.tracks);
        links = model.linkStore.links();
    }
    // The map is what plays (the lane and tempo clips folded in, ramps kept).
    input.tempoMap = owner.getTransport().getTempoMap().getPoints();
    // The tempo lane is only a fallback for a map without points; its values are passed on in the
    // lane's own scale.
    if (input.tempoMap.empty())
        if (const auto* lane = findLane (owner.getRecording().getAutomationStore(), Transport::tempoLaneId()))
            for (const auto& p : lane->points)
                input.tempoLane.emplace_back ((double) p.beat, (double) p.value);
    input.timeSignatures = owner.getTransport().getTimeSignatureMap().getMarkers();

    const auto graph = Sonvale::buildProjectedHarmonicGraph (timeline, links);
    // The graph links projected notes, so the frequencies belong to its entries and have to be
    // looked up through it by timeline note id.
    const auto frequencies = Sonvale::harmony::solveHarmonicGraphFrequencies (graph.notes, graph.links);
    // The input points at the local note list, and its callback refers to the local graph and
    // frequencies, so it must not be used after this function returns.
    input.timelineNotes = &timeline;
    input.frequencyOf = [&] (int id) -> double {
        const auto hz = Sonvale::resolveProjectedFrequencyForRequestedNoteId (graph, frequencies, id, instanceAgreementHz);
        // 0 stands for a note with no resolved frequency.
        return hz.has_value() ? (double) *hz : 0.0;
    };

    bool mpe = false;
    // The writer reports through the flag whether it used MPE; here it only feeds the log line.
    const auto bytes = Sonvale::formats::writeProjectMidi (input, &mpe);
    juce::String error;
    if (! zibro::safeio::writeFileAtomically (file, bytes, &error))
    {
        appendDebugLog ("[Export MIDI] could not write " + file.getFullPathName() + ": " + error);
        return false;
    }
    appendDebugLog ("[Export MIDI] " + juce::String ((int) timeline.size()) + " notes, " + (mpe ? "MPE" : "plain")
                    + " -> " + file.getFullPathName());
    return true;
}

void FileExchange::setVocalUpdatesSuspended (bool suspended) noexcept
{
    owner.getVocalTracks().setVocalUpdatesSuspended (suspended);
}

void FileExchange::setBridgeEchoSuppressed (bool suppressed) noexcept
{
    owner.getProgramServices().setBridgeEchoSuppressed (suppressed);
}
