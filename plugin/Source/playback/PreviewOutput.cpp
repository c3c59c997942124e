/*
 * Turns the decisions of the preview logic into sound on several routes: MIDI events in the
 * block's buffer, the hosted instruments' own streams, the internal voices and the tuning queue.
 * One class serves notes played from the timeline, the other single note previews, whose events go
 * out at sample 0. Both work on pointers stored by bind, which has to run before any other call. A
 * start records in the note's entry, or in its out parameters, which channel, key or instance it
 * took; later retunes and ends rely on that record to reach the same route.
 */
#include "playback/PreviewOutput.h"
#include "model/NoteIndex.h"

#include "model/PitchBend.h"

#include "playback/MidiGenerator.h"
#include "playback/output/DawPlayback.h"
#include "playback/output/OutputModes.h"
#include "playback/output/TuningMessages.h"
#include "playback/preview/PreviewPitch.h"
#include "playback/RenderContext.h"
#include "sampler/SoundfontSynth.h"

#include <algorithm>
#include <cmath>

namespace Playback
{
namespace
{
// Middle of the 14-bit wheel range 0..16383. The bends computed here are signed distances from it,
// so the centre is added before a wheel message is built.
constexpr int wheelCentre = 8192;

// Lifts 0 to channel 1, so a caller for which 0 means "no channel" has to test for that before
// calling.
int channelOf (int c) noexcept { return std::clamp (c, 1, 16); }
int keyOf (int k) noexcept { return std::clamp (k, 0, 127); }
// The floor is 1 because a MIDI note-on with velocity 0 is read as a note-off.
juce::uint8 velocityOf (int v) noexcept { return (juce::uint8) std::clamp (v, 1, 127); }

// Distance of a frequency from a key's equal-tempered pitch, in semitones: twice the key's
// frequency gives 12.0, half of it -12.0. A zero, negative or non-finite frequency gives 0, which
// leaves the key at its normal pitch.
double semitonesFromKey (float hz, int key) noexcept
{
    return hz > 0.0f && std::isfinite (hz) ? 12.0 * std::log2 ((double) hz / zibro::output::equalTemperedHz (key)) : 0.0;
}
} // namespace

void PreviewTransportOutput::bind (Playback::RenderContext& p, MidiGenerator& g, juce::MidiBuffer& buffer,
                                   zibro::output::HostedRouteState& routes, const Sonvale::RenderNoteRecords* n,
                                   const Sonvale::NoteStartOrder* byStart) noexcept
{
    // Only addresses are kept, so everything passed in has to outlive the calls made until the
    // next bind. The note records may be null; findContinuation then finds nothing.
    processor = &p;
    generator = &g;
    out = &buffer;
    hosted = &routes;
    notes = n;
    notesByStart = byStart;
}

bool PreviewTransportOutput::trackExists (int trackId) noexcept { return processor->trackIndexForId (trackId) >= 0; }

int PreviewTransportOutput::storedNoteTrackId (int noteId, int fallback) noexcept
{
    // The fallback covers an id that is no longer found among the stored notes.
    const auto n = processor->findInternalSynthNoteById (noteId);
    return n ? n->trackId : fallback;
}

bool PreviewTransportOutput::mpeFamilyActive() noexcept { return processor->getUseMPE(); }
bool PreviewTransportOutput::isZodaInstance() noexcept { return processor->isZodaInstance(); }
int PreviewTransportOutput::pitchBendRange() noexcept { return processor->getPitchBendRange(); }

int PreviewTransportOutput::trackMidiChannel (int trackId) noexcept
{
    const int index = processor->trackIndexForId (trackId);
    const auto& tracks = processor->getRenderTracks();
    // The index is checked against the render tracks as well, since it comes from a separate
    // lookup. An unknown track plays on channel 1.
    if (index < 0 || index >= (int) tracks.size())
        return 1;
    return channelOf (tracks[(size_t) index].midiChannel);
}

// 0 when every member channel is taken: the note then sounds on its internal
// voice and hosted route only, never on a channel another note bends.
int PreviewTransportOutput::allocateChannel() noexcept { return processor->getMpeChannelPool().allocateFree(); }
void PreviewTransportOutput::releaseChannel (int channel) noexcept { processor->releaseChannel (channel); }

void PreviewTransportOutput::ensureMpeConfiguration() noexcept
{
    // Only while MPE output is active; once per processor life.
    if (processor->mpeConfigurationSent || ! processor->getUseMPE())
        return;
    // The method is noexcept, so an exception leaving it would terminate the process; it has to be
    // caught here.
    try
    {
        processor->sendMPEConfiguration (*out);
    }
    catch (...)
    {
        // Out of memory in the reserved output: tried again next block.
    }
}

void PreviewTransportOutput::resetControllerMemory() noexcept { generator->resetLastSentCCValues(); }

// Channel 0 is a note that holds no output channel: nothing is written for it.
void PreviewTransportOutput::noteOn (int channel, int key, int velocity, int offset) noexcept
{
    // Tested before channelOf, which would turn channel 0 into 1 and sound the note there.
    if (channel < 1)
        return;
    out->addEvent (juce::MidiMessage::noteOn (channelOf (channel), keyOf (key), velocityOf (velocity)), offset);
}

void PreviewTransportOutput::noteOff (int channel, int key, int offset) noexcept
{
    // Mirrors the test in noteOn: a note that wrote no note-on writes no note-off either.
    if (channel < 1)
        return;
    out->addEvent (juce::MidiMessage::noteOff (channelOf (channel), keyOf (key)), offset);
}

void PreviewTransportOutput::pitchWheel (int channel, int value, int offset) noexcept
{
    if (channel < 1)
        return;
    // A full upward bend can reach 8192 + 8192 = 16384, one more than 14 bits hold; the clamp
    // makes it 16383.
    out->addEvent (juce::MidiMessage::pitchWheel (channelOf (channel), std::clamp (value, 0, 16383)), offset);
}

void PreviewTransportOutput::queueTuningExpression (int offset, int key, int channelIndex, double semitones,
                                                    bool atNoteOn) noexcept
{
    // The index is zero-based and callers pass channel - 1, so a note without an output channel
    // arrives as -1 and queues nothing.
    if (channelIndex < 0)
        return;
    auto& queue = processor->getTuningQueue();
    zibro::output::NoteExpressionEvent e;
    e.sampleOffset = offset;
    e.key = (int16_t) keyOf (key);
    e.channel = (int16_t) std::clamp (channelIndex, 0, 15);
    e.expressionId = queue.nextExpressionId();
    e.semitones = semitones;
    e.atNoteOn = atNoteOn;
    queue.push (e);
}

void PreviewTransportOutput::startInternalVoice (int noteId, double hz, int trackId, int offset) noexcept
{
    processor->startInternalSynthVoice (noteId, (float) hz, trackId, offset);
}

void PreviewTransportOutput::stopInternalVoice (int noteId) noexcept { processor->stopInternalSynthVoice (noteId); }
void PreviewTransportOutput::renameInternalVoice (int fromId, int toId) noexcept
{
    processor->getInternalVoices().renameNote (fromId, toId);
}

float PreviewTransportOutput::frequencyOf (const Sonvale::RenderNote& note) noexcept
{
    // The processor's tuned frequency wins; when it has no usable one, the written key sounds at
    // its equal-tempered pitch.
    const float hz = processor->getActualNoteFrequencySafe (note.id, 0);
    return hz > 0.0f && std::isfinite (hz) ? hz : zibro::output::equalTemperedHz (note.midiNote);
}

// Starts a note on every route it needs and fills the entry that retune, handOver and
// endHostedRoutes later work from. It returns false only for an unknown track, before a channel is
// taken. A true result does not mean MIDI was written: sample notes and notes without a free
// channel return true as well.
bool PreviewTransportOutput::startTimelineNote (const Sonvale::RenderNote& note, const Sonvale::preview::BlockPlan&, int offset,
                                                Sonvale::preview::PreviewGeneratedNote& entry) noexcept
{
    const int index = processor->trackIndexForId (note.trackId);
    const auto& tracks = processor->getRenderTracks();
    if (index < 0 || index >= (int) tracks.size())
        return false;
    const auto& track = tracks[(size_t) index];

    const int range = pitchBendRange();
    const float hz = frequencyOf (note);
    const auto tuning = zibro::output::tuneFrequency (hz, note.midiNote, range);
    const bool mpe = processor->getUseMPE();
    // With MPE each note asks for a channel of its own and may get 0. Without it the notes share
    // the track's channel, which is why no pitch wheel is sent for them further down: it would
    // bend the others too.
    const int channel = mpe ? allocateChannel() : channelOf (track.midiChannel);

    entry.channel = channel;
    // From here on the key chosen by the tuning counts, not the written one; the note-off and
    // later retunes have to name this same key.
    entry.midiNote = tuning.key;
    // Every route but the pitch wheel carries the exact offset.
    const double s = tuning.exactSemitones;
    // Baseline for later updates: retune compares with it to decide whether the pitch has moved at
    // all.
    entry.sentSemitones = s;
    entry.hasInternalVoice = ! note.hasSample();
    if (! entry.hasInternalVoice)
        return true; // a sample note sounds through the sample overlays, not as MIDI

    // The MTS-ESP mirror hears every note start, as under DAW playback; one
    // that found no member channel (0) is not published, as the key's shared
    // tuning may belong to a sounding note.
    if (channel > 0)
        processor->publishMTSESPNoteTuning (tuning.key, channel - 1, hz);
    startInternalVoice (note.id, hz, note.trackId, offset);

    // Stays -1 unless the legacy route hands the note to an instance. That route takes its tuning
    // in whole cents: an offset of 0.314 semitones is passed as 31. When legacyNoteStart returns
    // false, the note goes on to the ordinary stream below.
    int copy = -1;
    if (track.synthType == Sonvale::SynthType::HostedVST3 && track.vst3LegacyTuning
        && processor->legacyNoteStart (index, (int) std::lround (s * 100.0), tuning.key, note.velocity, offset, false, copy))
    {
        entry.isHosted = true;
        entry.hostedTrackIndex = index;
        entry.hostedInstance = copy;
        // The hosted channel has three meanings: above 0 a channel on the stream, 0 a note that
        // never reached the instrument, and -1 a note held by a legacy instance, which is ended
        // through its instance number.
        entry.hostedChannel = copy >= 0 ? -1 : 0; // dropped: nothing to end on the hosted routes
    }
    else if (track.synthType == Sonvale::SynthType::HostedVST3)
        if (auto* stream = hosted->stream (index))
        {
            // The flags say how this instrument takes its tuning: member-channel bend, a note-on
            // tuning, note expression or an MTS retune. Each is tested on its own below, and every
            // tuning message is added before the note-on.
            const auto flags = hosted->tuningFlags (index, &track);
            // A full member-channel pool, or no free MTS key, keeps the note
            // off this stream (0).
            int hc = flags.memberChannelBend ? hosted->allocateFreeChannel (index) : 1;
            // MTS tunes a key on every channel: a key sounding with another
            // tuning is left alone and the note moves to a free key.
            const int hk = flags.mtsRetune && hc > 0 ? hosted->holdMtsKey (index, tuning.key, hz) : tuning.key;
            if (hk < 0)
                hc = 0;
            if (hc > 0)
                processor->publishMTSESPNoteTuning (tuning.key, hc - 1, hz);
            if (flags.memberChannelBend && hc > 0)
            {
                // The configuration goes ahead of the first wheel message, because the bend range
                // it is given decides how far that wheel value bends.
                if (! hosted->isMpeConfigured (index))
                    hosted->sendMpeConfiguration (index, range);
                // Events at the same offset keep the order in which they were added, so with the
                // wheel first the note starts in tune instead of sliding to its pitch.
                stream->addEvent (juce::MidiMessage::pitchWheel (hc, tuning.bend + wheelCentre), offset);
            }
            if ((flags.noteOnTuning || flags.noteExpression) && hc > 0)
                zibro::output::addRawMessage (*stream,
                                              zibro::output::hostedTuningMarkerBytes (hc, tuning.key, s, flags.noteOnTuning,
                                                                                      flags.noteExpression, true),
                                              offset);
            if (flags.mtsRetune && hc > 0)
            {
                // The offset is measured again from the key actually held, because holdMtsKey may
                // have moved the note. A pitch half a semitone above key 60 that moved to key 62
                // needs -1.5 there.
                hosted->addMtsRetuneIfNeeded (index, hk, semitonesFromKey (hz, hk), offset);
                entry.hostedKey = hk;
            }
            if (hc > 0)
                stream->addEvent (juce::MidiMessage::noteOn (hc, hk, velocityOf (note.velocity)), offset);
            // Set even when the channel is 0. Updates and note-offs test the channel themselves,
            // so such a note stays silent on this route while its other routes go on.
            entry.isHosted = true;
            entry.hostedTrackIndex = index;
            entry.hostedChannel = hc;
        }

    // Same order as on the hosted stream: wheel before note-on, so the attack already has the
    // right pitch.
    if (mpe)
        pitchWheel (channel, tuning.bend + wheelCentre, offset);
    noteOn (channel, tuning.key, note.velocity, offset);
    // Untuned notes queue their record too, so no note-on takes another's.
    queueTuningExpression (offset, tuning.key, channel - 1, s, true);
    return true;
}

// Ends whatever startTimelineNote began on the hosted side. A legacy instance is ended through the
// processor and needs nothing more; otherwise the stream gets a note-off and the channel and MTS
// key go back to the route state.
void PreviewTransportOutput::endHostedRoutes (const Sonvale::preview::PreviewGeneratedNote& entry, int offset) noexcept
{
    if (entry.hostedInstance >= 0)
    {
        processor->legacyNoteEnd (entry.hostedTrackIndex, entry.hostedInstance, entry.midiNote, offset);
        return;
    }
    // The hosted key is set only when MTS tuning chose it; otherwise the note sounds on the
    // entry's own key.
    const int key = entry.hostedKey >= 0 ? entry.hostedKey : entry.midiNote;
    if (auto* stream = hosted->stream (entry.hostedTrackIndex))
        if (entry.hostedChannel != 0)
            stream->addEvent (juce::MidiMessage::noteOff (channelOf (entry.hostedChannel), keyOf (key)), offset);
    // Outside the stream test on purpose: the channel and the key are given back even when the
    // track no longer has a stream.
    hosted->releaseChannel (entry.hostedTrackIndex, entry.hostedChannel);
    if (entry.hostedKey >= 0)
        hosted->releaseMtsKey (entry.hostedTrackIndex, entry.hostedKey);
}

Sonvale::RenderNoteFound PreviewTransportOutput::findContinuation (const Sonvale::RenderNote& note, float endBeat) noexcept
{
    return notes != nullptr ? zibro::output::findRootPathContinuation (*notes, notesByStart, note, endBeat) : nullptr;
}

// A tuning change of a sounding note (ratio edit, continuation): every route
// follows, the hosted one by its track's mode.
void PreviewTransportOutput::retune (Sonvale::preview::PreviewGeneratedNote& entry, float hz, int offset) noexcept
{
    // Written as a negated comparison so that NaN, which fails every comparison, is rejected along
    // with zero and negative values.
    if (! (hz > 0.0f) || ! std::isfinite (hz))
        return;
    const int range = pitchBendRange();
    // Unlike at the start, the key is fixed here: only the offset from the sounding key is
    // computed, so no new note-on is needed.
    const auto tuning = zibro::output::tuneFrequencyOnKey (hz, entry.midiNote, range);
    const double s = tuning.exactSemitones;
    // Stops an unmoved pitch from sending messages in every block. As sentSemitones changes only
    // past this test, slow drift is not lost: with steps of 0.000004 semitones the third one,
    // 0.000012 from the last sent value, goes out.
    if (std::abs (s - entry.sentSemitones) < 1.0e-5)
        return;
    entry.sentSemitones = s;
    // Channel 1 is left out because in an MPE lower zone it is the master channel, where a wheel
    // message bends every note of the zone.
    if (processor->getUseMPE() && entry.channel >= 2)
        pitchWheel (entry.channel, tuning.bend + wheelCentre, offset);
    if (entry.hasInternalVoice && entry.channel > 0)
        processor->publishMTSESPNoteTuning (entry.midiNote, entry.channel - 1, hz);
    // A positive channel means the note is on the stream. A legacy note has channel -1 and is
    // reached through its instance, and a dropped one has neither, so both branches pass it by.
    if (entry.isHosted && entry.hostedTrackIndex >= 0 && entry.hostedChannel > 0)
        updateHostedRoute (entry, hz, s, tuning.bend, offset);
    else if (entry.isHosted && entry.hostedTrackIndex >= 0 && entry.hostedInstance >= 0)
        processor->legacyRetune (entry.hostedTrackIndex, entry.hostedInstance, (int) std::lround (s * 100.0), offset);
    queueTuningExpression (offset, entry.midiNote, entry.channel - 1, s, false);
    if (entry.hasInternalVoice)
        startInternalVoice (entry.noteId, hz, entry.trackId, offset); // same id sounding: a retune
}

// Sends a new pitch for a note already sounding on a hosted stream, in the forms its track's flags
// ask for. The note-on tuning flag is not consulted: that form applies at the start only, so the
// marker here carries just the expression.
void PreviewTransportOutput::updateHostedRoute (const Sonvale::preview::PreviewGeneratedNote& entry, float hz, double s,
                                                int bend, int offset) noexcept
{
    auto* stream = hosted->stream (entry.hostedTrackIndex);
    const auto& tracks = processor->getRenderTracks();
    if (stream == nullptr || entry.hostedTrackIndex >= (int) tracks.size())
        return;
    const auto flags = hosted->tuningFlags (entry.hostedTrackIndex, &tracks[(size_t) entry.hostedTrackIndex]);
    const int hc = entry.hostedChannel;
    processor->publishMTSESPNoteTuning (entry.midiNote, hc - 1, hz);
    if (flags.memberChannelBend && hc >= 2)
        stream->addEvent (juce::MidiMessage::pitchWheel (hc, bend + wheelCentre), offset);
    if (flags.noteExpression)
        zibro::output::addRawMessage (*stream,
                                      zibro::output::hostedTuningMarkerBytes (hc, entry.midiNote, s, false, true, false),
                                      offset);
    if (flags.mtsRetune)
    {
        // The retune has to name the key that really sounds, with the offset measured from that
        // key.
        const int key = entry.hostedKey >= 0 ? entry.hostedKey : entry.midiNote;
        hosted->addMtsRetuneIfNeeded (entry.hostedTrackIndex, key, semitonesFromKey (hz, key), offset);
    }
}

void PreviewTransportOutput::handOver (Sonvale::preview::PreviewGeneratedNote& entry, const Sonvale::RenderNote& next,
                                       int offset) noexcept
{
    // No new note-on: the sounding key glides to the continuation's pitch.
    if (entry.hasInternalVoice)
        processor->getInternalVoices().renameNote (entry.noteId, next.id);
    // The order matters: the voice is renamed while the entry still holds the old id, and the new
    // id is stored before retune runs. Retune starts the voice under entry.noteId, which counts as
    // a pitch change only if a voice with that id is already sounding.
    entry.noteId = next.id;
    entry.trackId = next.trackId;
    entry.endBeat = next.startBeat + next.lengthBeats;
    // If the continuation has the same pitch, retune returns early and the hand-over changes only
    // the entry and the voice's id.
    retune (entry, frequencyOf (next), offset);
}

void PreviewTransportOutput::updateSoundingNote (Sonvale::preview::PreviewGeneratedNote& entry, const Sonvale::RenderNote& note,
                                                 const Sonvale::preview::BlockPlan& plan, bool) noexcept
{
    // Without a curve the frequency can change only through an edit, so retune and its threshold
    // are enough.
    if (! note.hasPitchBend())
    {
        retune (entry, frequencyOf (note), 0);
        return;
    }

    // A bent note follows its curve on every route: the internal voice, the
    // member channel's wheel (once per block, when it moves by a step of the
    // bend grid), the hosted route and the tuning expression.
    const double length = note.lengthBeats > 0.0f ? note.lengthBeats : 1.0;
    // Position in the note at the start of the block, from 0 to 1: a note of 2 beats starting at
    // beat 8 is at 0.25 when the transport is at 8.5. The clamp holds the curve's ends outside the
    // note.
    const auto position = (float) std::clamp ((plan.pos - note.startBeat) / length, 0.0, 1.0);
    const double bpm = plan.bpm > 0.0 ? plan.bpm : 120.0;
    // The last argument is the note's length in seconds: 2 beats at 120 bpm give 2 / 120 * 60 =
    // 1.0.
    const float bend = Sonvale::interpolatePitchBend (note.whole->pitchBendPoints, position, (float) (length / bpm * 60.0));
    // The curve is in semitones, so 12 doubles the frequency and -12 halves it.
    const float hz = frequencyOf (note) * std::pow (2.0f, bend / 12.0f);
    if (! (hz > 0.0f) || ! std::isfinite (hz))
        return;
    if (entry.hasInternalVoice)
        startInternalVoice (entry.noteId, hz, entry.trackId, 0); // same id sounding: a retune

    // The offset is taken from the key the note started on, so even a wide bend never changes key.
    const auto tuning = zibro::output::tuneFrequencyOnKey (hz, entry.midiNote, pitchBendRange());
    // Compares wheel steps, not semitones: a change too small to move the wheel by one step sends
    // nothing. sentSemitones must still hold the previous update's value here.
    if (processor->getUseMPE() && entry.channel >= 2
        && tuning.bend != zibro::output::semitonesToBend (entry.sentSemitones, pitchBendRange()))
        pitchWheel (entry.channel, tuning.bend + wheelCentre, 0);
    if (entry.isHosted && entry.hostedTrackIndex >= 0 && entry.hostedChannel > 0)
    {
        const auto& tracks = processor->getRenderTracks();
        const auto* track = entry.hostedTrackIndex < (int) tracks.size() ? &tracks[(size_t) entry.hostedTrackIndex] : nullptr;
        const auto flags = hosted->tuningFlags (entry.hostedTrackIndex, track);
        // The hosted wheel is written on every update, without the step comparison made for the
        // MIDI output above.
        if (flags.memberChannelBend)
            if (auto* stream = hosted->stream (entry.hostedTrackIndex))
                stream->addEvent (juce::MidiMessage::pitchWheel (entry.hostedChannel, tuning.bend + wheelCentre), 0);
        if (flags.mtsRetune)
        {
            const int key = entry.hostedKey >= 0 ? entry.hostedKey : entry.midiNote;
            hosted->addMtsRetuneIfNeeded (entry.hostedTrackIndex, key, semitonesFromKey (hz, key), 0);
        }
    }
    queueTuningExpression (0, entry.midiNote, entry.channel - 1, tuning.exactSemitones, false);
    // Stored last because the wheel comparison above needs the old value. It also lets retune
    // compare correctly if the note later loses its curve.
    entry.sentSemitones = tuning.exactSemitones;
}

// ---- note previews ----

void PreviewNoteOutput::bind (Playback::RenderContext& p, juce::MidiBuffer& buffer, zibro::output::HostedRouteState& routes) noexcept
{
    // Only the addresses are kept, so the context, the buffer and the routes have to stay alive
    // while previews are played or ended.
    processor = &p;
    out = &buffer;
    hosted = &routes;
}

const Sonvale::Track* PreviewNoteOutput::trackAt (int trackIndex) const noexcept
{
    // Null for an index outside the render tracks, including the -1 of an unknown track; callers
    // test the result before using it.
    const auto& tracks = processor->getRenderTracks();
    return trackIndex >= 0 && trackIndex < (int) tracks.size() ? &tracks[(size_t) trackIndex] : nullptr;
}

int PreviewNoteOutput::selectedTrackId() noexcept { return processor->getSelectedTrackId(); }

int PreviewNoteOutput::storedNoteTrackId (int noteId) noexcept
{
    const auto n = processor->findInternalSynthNoteById (noteId);
    return n ? n->trackId : -1;
}

int PreviewNoteOutput::trackIndexForId (int trackId) noexcept { return processor->trackIndexForId (trackId); }
bool PreviewNoteOutput::muteMidiOutput() noexcept { return processor->rawParameter ("muteMidiOutput", 0.0f) > 0.5f; }
bool PreviewNoteOutput::useInternalSynth() noexcept { return processor->rawParameter ("useInternalSynth", 1.0f) > 0.5f; }
int PreviewNoteOutput::pitchBendRange() noexcept { return processor->getPitchBendRange(); }

PreviewNoteOutput::Instrument PreviewNoteOutput::instrumentOf (int trackIndex) noexcept
{
    const auto* track = trackAt (trackIndex);
    // An unknown track is treated as a sample player, and so is any synth type without a case of
    // its own below, such as a node graph.
    if (track == nullptr)
        return Instrument::samplePlayer;
    switch (track->synthType)
    {
        case Sonvale::SynthType::FM: return Instrument::fm;
        case Sonvale::SynthType::VirtualAnalog: return Instrument::virtualAnalog;
        case Sonvale::SynthType::HostedVST3: return Instrument::hosted;
        default: return Instrument::samplePlayer;
    }
}

bool PreviewNoteOutput::usesExternalInstrument (int trackIndex) noexcept
{
    const auto* track = trackAt (trackIndex);
    return track != nullptr && track->useExternalInstrument;
}

bool PreviewNoteOutput::samplePlayerLoaded() noexcept { return processor->getSoundfontSynth().isLoaded(); }

void PreviewNoteOutput::ensureMpeConfiguration() noexcept
{
    if (processor->mpeConfigurationSent || ! processor->getUseMPE())
        return;
    // The catch keeps an exception from leaving this noexcept method, which would terminate the
    // process.
    try
    {
        processor->sendMPEConfiguration (*out);
    }
    catch (...)
    {
    }
}

void PreviewNoteOutput::releaseChannel (int channel) noexcept { processor->getMemberChannelSource().releaseChannel (channel); }

// Channel 0: the pool was full, the preview stays off the MIDI output.
void PreviewNoteOutput::pitchWheel (int channel, int value) noexcept
{
    if (channel < 1)
        return;
    out->addEvent (juce::MidiMessage::pitchWheel (channelOf (channel), std::clamp (value, 0, 16383)), 0);
}

void PreviewNoteOutput::noteOn (int channel, int key, int velocity) noexcept
{
    if (channel < 1)
        return;
    out->addEvent (juce::MidiMessage::noteOn (channelOf (channel), keyOf (key), velocityOf (velocity)), 0);
}

void PreviewNoteOutput::noteOff (int channel, int key) noexcept
{
    // Matches the test in noteOn, so a preview that was kept off the output also ends without a
    // message.
    if (channel < 1)
        return;
    out->addEvent (juce::MidiMessage::noteOff (channelOf (channel), keyOf (key)), 0);
}

void PreviewNoteOutput::queueTuningExpression (int key, int channelIndex, double velocity01, double semitones) noexcept
{
    // Zero-based like the transport's version: -1 stands for a preview without an output channel.
    if (channelIndex < 0)
        return;
    auto& queue = processor->getTuningQueue();
    zibro::output::NoteExpressionEvent e;
    e.key = (int16_t) keyOf (key);
    e.channel = (int16_t) std::clamp (channelIndex, 0, 15);
    e.expressionId = queue.nextExpressionId();
    e.velocity = velocity01;
    e.semitones = semitones;
    // Fixed to true: this output queues tuning only for the start of a preview.
    e.atNoteOn = true;
    queue.push (e);
}

// The engines are driven under the voice table, as the render reads them; a
// block that finds the table busy makes the call as soon as it holds it.
namespace
{
using VoiceCallArgs = zibro::output::InternalVoiceTable::CallArgs;
zibro::output::VoiceEngines& enginesOf (void* context) noexcept
{
    // The callbacks below capture nothing and get their context as a void pointer, so it has to be
    // the very RenderContext handed to callOrKeep.
    return static_cast<Playback::RenderContext*> (context)->getVoiceEngines();
}
} // namespace

void PreviewNoteOutput::fmNoteOn (int trackIndex, int key, int velocity, double cents) noexcept
{
    // The call may run later, when this function has returned, so all it needs travels by value in
    // the argument list and nothing local is captured. The order of the values there has to match
    // the way the callback reads them.
    processor->getInternalVoices().callOrKeep (
        [] (void* context, const VoiceCallArgs& a) noexcept {
            auto& engines = enginesOf (context);
            // Checked when the call runs, not when it is made, since the engine's state may have
            // changed in between.
            if (! engines.fmReady (a.a))
                return;
            engines.fmNoteOn (a.a, a.b, a.c);
            // Follows the note-on because it addresses the voice by its key. The bend is in cents,
            // so 50 raises the key by a quarter tone.
            engines.fmSetPitchBend (a.a, a.b, (float) a.d);
        },
        processor, { trackIndex, keyOf (key), std::clamp (velocity, 1, 127), cents });
}

void PreviewNoteOutput::fmNoteOff (int trackIndex, int key) noexcept
{
    processor->getInternalVoices().callOrKeep (
        [] (void* context, const VoiceCallArgs& a) noexcept { enginesOf (context).fmNoteOff (a.a, a.b); },
        processor, { trackIndex, keyOf (key) });
}

void PreviewNoteOutput::vaNoteOn (int trackIndex, int key, int velocity, double frequencyHz) noexcept
{
    processor->getInternalVoices().callOrKeep (
        [] (void* context, const VoiceCallArgs& a) noexcept {
            auto& engines = enginesOf (context);
            if (! engines.vaReady (a.a))
                return;
            // This engine takes the target frequency with the note-on itself, so no separate bend
            // follows as it does for FM.
            engines.vaNoteOn (a.a, a.b, a.c, a.d, 0);
        },
        processor, { trackIndex, keyOf (key), std::clamp (velocity, 1, 127), frequencyHz });
}

void PreviewNoteOutput::vaNoteOff (int trackIndex, int key) noexcept
{
    processor->getInternalVoices().callOrKeep (
        [] (void* context, const VoiceCallArgs& a) noexcept { enginesOf (context).vaNoteOff (a.a, a.b); },
        processor, { trackIndex, keyOf (key) });
}

void PreviewNoteOutput::samplePlayerNoteOn (const Sonvale::preview::PendingPreview& request, int trackIndex,
                                            double cents) noexcept
{
    const auto* track = trackAt (trackIndex);
    if (track == nullptr)
        return;
    // Everything the voice needs is gathered before the voice table is asked for, so the locked
    // part holds only the two engine calls.
    zibro::output::VoiceStartRequest r;
    r.noteId = request.noteId;
    r.trackId = track->id;
    r.trackIndex = trackIndex;
    r.velocity = std::clamp ((int) request.velocity, 1, 127);
    // The bank and preset the track's own notes play.
    if (! processor->sampleNoteBank (trackIndex, track->id, r.bankName, r.preset))
        return;
    const auto envelope = processor->getMidiGenerator().envelopeFor (
        trackIndex, { track->adsrAttack, track->adsrDecay, track->adsrSustain, track->adsrRelease });
    r.attack = envelope[0];
    r.decay = envelope[1];
    r.sustain = envelope[2];
    r.release = envelope[3];
    // A track that is not audible still starts its voice, only with gain 0.
    r.audibleGain = processor->isRenderTrackAudible (track->id) ? request.gain : 0.0f;
    // The request counts channels from 0, so the track's channel 10 becomes 9.
    r.midiChannel0 = channelOf (track->midiChannel) - 1;
    // The voice number is the request's channel plus 200, so channel 3 uses voice 203. The
    // note-off has to be given this sum, not the bare channel.
    const int voice = request.channel + 200;
    auto& engines = processor->getVoiceEngines();
    // The lambda captures locals by reference, which works because it runs during the call and is
    // not kept for later as with callOrKeep.
    processor->withInternalVoices ([&] (zibro::output::InternalVoiceTable&)
                                   {
                                       // Tagged with its track, the voice sounds through the track's own output.
                                       if (engines.sampleNoteOn (voice, r, keyOf (request.midiNote), (float) r.velocity / 127.0f,
                                                                 (float) cents))
                                           engines.sampleSetTrackId (voice, track->id);
                                   });
}

void PreviewNoteOutput::samplePlayerNoteOff (int voice) noexcept
{
    // The number is used as passed, with no offset added here.
    processor->withInternalVoices ([&] (zibro::output::InternalVoiceTable&)
                                   { processor->getVoiceEngines().sampleNoteOff (voice); });
}

void PreviewNoteOutput::hostedNoteOn (const Sonvale::preview::PendingPreview& request, int trackIndex, double semitones,
                                      int& hostedChannel, int& hostedInstance, int& hostedKey) noexcept
{
    // All three results are reset first, so a return without a stream or a track reports no
    // channel, no instance and no key.
    hostedInstance = -1;
    hostedChannel = -1;
    hostedKey = -1;
    auto* stream = hosted->stream (trackIndex);
    const auto* track = trackAt (trackIndex);
    if (stream == nullptr || track == nullptr)
        return;
    // A note taken by the legacy route needs no channel, marker or MTS key; its instance number
    // alone is enough to end it.
    if (track->vst3LegacyTuning
        && processor->legacyNoteStart (trackIndex, (int) std::lround (semitones * 100.0), keyOf (request.midiNote),
                                       velocityOf (request.velocity), 0, false, hostedInstance))
    {
        hostedChannel = hostedInstance >= 0 ? -1 : 0; // dropped: never reached a stream
        return;
    }
    const int range = pitchBendRange();
    const int key = keyOf (request.midiNote);
    const auto flags = hosted->tuningFlags (trackIndex, track);
    // A full member-channel pool keeps the preview off this stream.
    const int hc = flags.memberChannelBend ? hosted->allocateFreeChannel (trackIndex) : 1;
    // Checked before a key is held or anything is written, so a refused preview leaves nothing to
    // undo.
    if (hc < 1)
    {
        hostedChannel = 0; // never reached the stream: no note-off either
        return;
    }
    // MTS tunes a key on every channel: a key sounding with another tuning
    // is left alone and the preview moves to a free key, as timeline notes do.
    const int onKey = flags.mtsRetune ? hosted->holdMtsKey (trackIndex, key, Sonvale::preview::keyFrequency (key)
                                                                                 * std::pow (2.0, semitones / 12.0))
                                      : key;
    if (onKey < 0)
    {
        hostedChannel = 0;
        return;
    }
    if (flags.memberChannelBend)
    {
        if (! hosted->isMpeConfigured (trackIndex))
            hosted->sendMpeConfiguration (trackIndex, range);
        // Added ahead of the note-on at the same offset, so the preview starts at its pitch.
        stream->addEvent (juce::MidiMessage::pitchWheel (hc, zibro::output::semitonesToBend (semitones, range) + wheelCentre), 0);
    }
    if (flags.noteOnTuning || flags.noteExpression)
        zibro::output::addRawMessage (*stream,
                                      zibro::output::hostedTuningMarkerBytes (hc, key, semitones, flags.noteOnTuning,
                                                                              flags.noteExpression, true),
                                      0);
    if (flags.mtsRetune)
    {
        // Moves the offset over to the key that was held: 0.5 semitones above key 60, played on
        // key 64, is 0.5 + 60 - 64 = -3.5.
        hosted->addMtsRetuneIfNeeded (trackIndex, onKey, semitones + key - onKey, 0);
        // Set only for MTS tuning. Left at -1, it tells hostedNoteOff to use the preview's own key
        // and release none.
        hostedKey = onKey;
    }
    stream->addEvent (juce::MidiMessage::noteOn (hc, onKey, velocityOf (request.velocity)), 0);
    hostedChannel = hc;
}

void PreviewNoteOutput::hostedNoteOff (const Sonvale::preview::PreviewNote& preview, bool) noexcept
{
    // Comes before the instance test, because a preview dropped by the legacy route also reports
    // channel 0 and has nothing to end.
    if (preview.hostedChannel == 0)
        return; // never reached the stream
    if (preview.hostedInstance >= 0)
    {
        processor->legacyNoteEnd (preview.hostedTrackIndex, preview.hostedInstance, preview.midiNote, 0);
        return;
    }
    const int key = preview.hostedKey >= 0 ? preview.hostedKey : preview.midiNote;
    if (auto* stream = hosted->stream (preview.hostedTrackIndex))
    {
        // A negative channel is raised to 1, so the message below has a valid channel.
        const int hc = std::max (1, (int) preview.hostedChannel);
        stream->addEvent (juce::MidiMessage::noteOff (channelOf (hc), keyOf (key)), 0);
        // Recentres the member channel after the note-off, so the next note there does not begin
        // with this preview's bend. Channel 1 got no preview bend and is left alone.
        if (hc >= 2)
            stream->addEvent (juce::MidiMessage::pitchWheel (hc, wheelCentre), 0);
    }
    // Done with or without a stream, so the channel and the key do not stay taken after the
    // instrument has gone.
    hosted->releaseChannel (preview.hostedTrackIndex, preview.hostedChannel);
    if (preview.hostedKey >= 0)
        hosted->releaseMtsKey (preview.hostedTrackIndex, preview.hostedKey);
}
} // namespace Playback
