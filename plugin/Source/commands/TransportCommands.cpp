// The transport, loop-section, preview and voice-inspection commands. None
// takes an undo snapshot or changes the project. The voice slots and the two
// generated-note lists are shared with the audio thread: each is copied under
// its own lock into room reserved before the lock, and the reply is built
// after the lock is released.

#include "commands/CommandFamilies.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/NoteCommandParts.h"
#include "commands/TransportCommandParts.h"

#include "model/TempoMap.h"
#include "playback/output/DawPlayback.h"
#include "playback/output/InternalVoices.h"
#include "processor/NotePreviews.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "commands/CommandTracksAndTimeline.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "sampler/SoundfontSynth.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace zibro::commands
{
namespace
{
// Replies are JSON text, so the quotes belong to the string: a client parses a JSON string here,
// not a bare word. The literal messages further down carry their own escaped quotes for the same
// reason.
const juce::String ok ("\"ok\"");

// Takes the counted pointer by value, so the object stays alive while it is written out. The true
// argument asks JUCE for the whole object on one line.
juce::String objectText (juce::DynamicObject::Ptr object) { return juce::JSON::toString (juce::var (object.get()), true); }

// Copies what `pick` takes of each entry of a locked list into `out`, whose
// room is grown outside the lock until one pass fits: nothing allocates while
// the lock is held. withLocked (fn) runs fn (list) under the list's lock.
template <typename Row, typename WithLocked, typename Pick>
void copyRowsUnderLock (std::vector<Row>& out, WithLocked&& withLocked, Pick&& pick)
{
    // Worked case: a list of 100 entries fails the first pass with nothing copied, room becomes
    // 150, and the second pass succeeds unless the list has grown past 150 meanwhile. An empty
    // list ends after one pass with an empty result.
    std::size_t room = 64;
    for (;;)
    {
        // Clearing keeps the capacity and drops whatever the caller had in the vector, so the
        // result holds rows from a single pass only.
        out.clear();
        out.reserve (room);
        std::size_t needed = 0;
        withLocked ([&] (const auto& list)
                    {
                        // The size is read in the same lock hold as the copy, so it cannot change
                        // between the check and the loop. The check assumes that pick adds at most
                        // one row for each entry; a pick that added more could allocate under the
                        // lock.
                        needed = list.size();
                        // Compares with the real capacity, which may exceed what was reserved. The
                        // return leaves only the lambda, which ends the locked part and lets the
                        // outer loop grow the room.
                        if (needed > out.capacity())
                            return;
                        for (const auto& entry : list)
                            pick (entry, out);
                    });
        if (needed <= out.capacity())
            return;
        // Half as much again leaves slack for entries added while the lock is free; reserving
        // exactly the needed count would fail again after a single new note. With 65 needed the
        // next room is 97.
        room = needed + needed / 2;
    }
}

// A second play while the transport runs changes nothing and still replies ok, so a client can
// repeat the command without restarting playback.
juce::String startTransport (ProcessorFacets& processor, const juce::var&)
{
    auto& transport = processor.getTransport();
    if (! transport.isPreviewPlaying())
        transport.startPreviewTransport (false);
    return ok;
}

// Mirrors startTransport: a stop on a transport that is not playing skips the call and still
// replies ok.
juce::String stopTransport (ProcessorFacets& processor, const juce::var&)
{
    auto& transport = processor.getTransport();
    if (transport.isPreviewPlaying())
        transport.stopPreviewTransport (true);
    return ok;
}

// The value passes through a float before it is widened to double, so large beat positions keep
// only float precision. A missing "beats" means beat 0.
juce::String setPlayhead (ProcessorFacets& processor, const juce::var& params)
{
    // Any value, negative ones included, as the client gave it.
    const double beat = (double) getFloat (params, "beats", 0.0f);
    auto& transport = processor.getTransport();
    transport.previewStartBeat.store (beat);
    transport.setPreviewPlayheadBeat (beat);
    // Raised last, after the start beat and the playhead hold the new position. Raised earlier, it
    // could be acted on by another thread while the old start beat was still in place.
    transport.previewResyncPending.store (true);
    return ok;
}

juce::String stopPreviews (ProcessorFacets& processor, const juce::var&)
{
    processor.getNotePreviews().stopAllPreviews();
    return ok;
}

// The processor is not used: the switch is a static of SoundfontSynth and so is not tied to this
// session. A call without "enabled" turns the logging on.
juce::String setSynthDebug (ProcessorFacets&, const juce::var& params)
{
    const bool enabled = getBool (params, "enabled", true);
    SoundfontSynth::setNoteOnDebugLogging (enabled);
    return enabled ? "\"note-on ADSR logging enabled\"" : "\"note-on ADSR logging disabled\"";
}

// Reports the section's bounds even when the loop is disabled, so a client can show a section that
// is switched off.
juce::String loopSectionObject (const Transport& transport)
{
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("enabled", transport.isLoopEnabled());
    reply->setProperty ("startBeat", transport.getLoopSectionStart());
    reply->setProperty ("endBeat", transport.getLoopSectionEnd());
    return objectText (reply);
}

juce::String setLoopSection (ProcessorFacets& processor, const juce::var& params)
{
    // Both bounds default to 0, so a request without "endBeat" passes only if its start is
    // negative: 4 alone is compared as 4 < 0 and refused, while -2 alone gives the section -2 to
    // 0.
    const double start = (double) getFloat (params, "startBeat", 0.0f);
    const double end = (double) getFloat (params, "endBeat", 0.0f);
    // Written as a negated less-than so that a NaN bound is refused too, since every comparison
    // with NaN is false. Equal bounds are refused as an empty section. Nothing has been changed
    // when the error is returned.
    if (! (start < end))
        return "\"error: endBeat must be greater than startBeat\"";
    // Setting a section also enables the loop; there is no way through this command to store
    // bounds and leave it off.
    processor.getTransport().setLoopSection (true, start, end);
    return ok;
}

juce::String getLoopSection (ProcessorFacets& processor, const juce::var&)
{
    return loopSectionObject (processor.getTransport());
}

// Passes zero for both bounds as well as switching the loop off, whereas toggleLoopSection keeps
// the bounds.
juce::String clearLoopSection (ProcessorFacets& processor, const juce::var&)
{
    processor.getTransport().setLoopSection (false, 0.0, 0.0);
    return ok;
}

juce::String toggleLoopSection (ProcessorFacets& processor, const juce::var&)
{
    auto& transport = processor.getTransport();
    const bool enabled = ! transport.isLoopEnabled();
    // Hands the current bounds back with the flipped flag, because setLoopSection takes all three
    // together. A section from 4 to 8 therefore keeps its bounds through off and on.
    transport.setLoopSection (enabled, transport.getLoopSectionStart(), transport.getLoopSectionEnd());
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("enabled", enabled);
    return objectText (reply);
}

// The delayed stop holds the processor only with its alive flag: a stop that
// fires after the processor went does nothing.
template <typename Stop>
void stopAfter (ProcessorFacets& processor, int durationMs, Stop stop)
{
    // JUCE runs the callback later on the message thread, after the command has replied, so stop
    // must carry copies of what it needs and no references to the caller's locals. Each call
    // starts its own delay; none is cancelled by a later preview.
    juce::Timer::callAfterDelay (durationMs,
                                 [target = &processor, alive = processor.getAliveFlag(), stop]
                                 {
                                     // The flag is tested before target is touched, because target
                                     // is a plain pointer that does not keep the processor alive.
                                     if (alive != nullptr && alive->load())
                                         stop (*target);
                                 });
}

// "noteId" wins when both it and "midiNote" are given. With neither, or with a negative noteId and
// no midiNote, nothing is triggered and the reply is still ok.
juce::String previewNote (ProcessorFacets& processor, const juce::var& params)
{
    const int noteId = getInt (params, "noteId", -1);
    int velocity = getInt (params, "velocity", -1);
    const int durationMs = getInt (params, "durationMs", 500);
    auto& previews = processor.getNotePreviews();
    if (noteId >= 0)
    {
        // The velocity goes on as given, so a request without one passes -1 here; the default of
        // 80 belongs to the other branch only.
        previews.triggerNotePreview (noteId, velocity, 1.0f);
        // This branch ends all previews when the time is up, while the midiNote branch ends only
        // its own pitch.
        stopAfter (processor, durationMs, [] (ProcessorFacets& p) { p.getNotePreviews().stopAllPreviews(); });
    }
    else if (hasParam (params, "midiNote"))
    {
        const int midiNote = getInt (params, "midiNote", 60);
        // Covers a missing velocity, which arrives as -1, and an explicit 0 alike: both play at
        // 80.
        if (velocity <= 0)
            velocity = 80;
        // Without "trackId" the preview uses the track selected at the moment of the call.
        const int trackId = getInt (params, "trackId", CommandTracks (processor).getSelectedTrackId());
        previews.triggerMidiNotePreview (midiNote, velocity, trackId);
        // midiNote is captured by value because this function has returned by the time the stop
        // runs.
        stopAfter (processor, durationMs, [midiNote] (ProcessorFacets& p) { p.getNotePreviews().stopMidiNotePreview (midiNote); });
    }
    return ok;
}

juce::String getTransport (ProcessorFacets& processor, const juce::var&)
{
    auto& transport = processor.getTransport();
    // Read once, so the reported position and the tempo looked up for it belong to the same beat
    // even if playback moves on in between.
    const double playhead = transport.getPreviewPlayheadBeat();
    const auto& tempoMap = transport.getTempoMap();
    // From the copy the audio thread reads; the count from the master list, under its lock.
    const double mapBpm = tempoMap.getTempoAtBeat (playhead);
    const int points = (int) tempoMap.getPoints().size();

    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("playing", transport.isPreviewPlaying());
    reply->setProperty ("playheadBeats", playhead);
    reply->setProperty ("shuttleRate", transport.getShuttleRate());
    // Three tempos are reported side by side and may differ: the transport's current one, the
    // "previewBpm" parameter with 120 as its fallback, and the tempo map's value at the playhead.
    reply->setProperty ("bpm", (double) transport.getPreviewBpm());
    reply->setProperty ("previewBpm", (double) processor.getRawParameterValue ("previewBpm", 120.0f));
    reply->setProperty ("tempoMapBpm", mapBpm);
    reply->setProperty ("tempoMapPoints", points);
    reply->setProperty ("loopEnabled", transport.isLoopEnabled());
    reply->setProperty ("loopStartBeat", transport.getLoopSectionStart());
    reply->setProperty ("loopEndBeat", transport.getLoopSectionEnd());
    return objectText (reply);
}

// Keeps the slot number beside the copied voice, since idle slots are skipped and the position in
// the vector no longer tells it: with slots 0 and 5 active, the rows sit at 0 and 1.
struct VoiceRow
{
    int slot;
    zibro::output::InternalSynthVoice voice;
};

// The three lists are copied one after the other under separate locks, so the reply is not one
// instant: a note that starts or ends in between may show in one list and be absent from another.
juce::String getPlayingVoices (ProcessorFacets& processor, const juce::var&)
{
    auto& output = processor.getTunedOutput();

    // The slots: a fixed table, so its room is known before the lock.
    constexpr int slotCount = zibro::output::InternalVoiceTable::numSlots;
    std::vector<VoiceRow> voices;
    voices.reserve ((std::size_t) slotCount);
    output.withInternalVoices (
        [&] (zibro::output::InternalVoiceTable& table)
        {
            const auto& slots = table.slots();
            for (int i = 0; i < slotCount; ++i)
                if (slots[(std::size_t) i].active)
                    voices.push_back ({ i, slots[(std::size_t) i] });
        });

    // Room is sized for the whole list although only active notes are kept, because how many are
    // active is known only inside the lock.
    std::vector<zibro::output::GeneratedNote> generated;
    auto& daw = output.getDawPlayback();
    copyRowsUnderLock (
        generated,
        [&] (auto&& fn)
        {
            // Held until fn returns, so it covers both the size check and the copy, and is free
            // again before copyRowsUnderLock reserves more room.
            const juce::SpinLock::ScopedLockType held (daw.notesLock());
            fn (daw.notes());
        },
        [] (const zibro::output::GeneratedNote& g, std::vector<zibro::output::GeneratedNote>& out)
        {
            if (g.active)
                out.push_back (g);
        });

    std::vector<Sonvale::preview::PreviewGeneratedNote> previewNotes;
    auto& queues = processor.getNotePreviews().getQueues();
    // Here every entry of the sounding list is taken, with no active test. withTransportNotes
    // supplies the locking, so the adapter only picks the list out of the structure.
    copyRowsUnderLock (
        previewNotes,
        [&] (auto&& fn) { queues.withTransportNotes ([&] (Sonvale::preview::PreviewQueues::TransportLists& lists) { fn (lists.sounding); }); },
        [] (const Sonvale::preview::PreviewGeneratedNote& n, std::vector<Sonvale::preview::PreviewGeneratedNote>& out)
        { out.push_back (n); });

    juce::Array<juce::var> voiceList, generatedList, previewList;
    for (const auto& row : voices)
    {
        const auto& v = row.voice;
        juce::DynamicObject::Ptr o (new juce::DynamicObject());
        o->setProperty ("slot", row.slot);
        o->setProperty ("noteId", (int) v.noteId);
        o->setProperty ("frequency", (double) v.frequencyHz);
        o->setProperty ("trackId", (int) v.trackId);
        o->setProperty ("originalMidiNote", (int) v.midiNote);
        // The reply's names differ from the fields: targetAmplitude is targetGain and
        // currentAmplitude is the envelope value. Clients read the keys, so renaming a field must
        // leave them as they are.
        o->setProperty ("targetAmplitude", (double) v.targetGain);
        o->setProperty ("currentAmplitude", (double) v.envelope);
        o->setProperty ("releasing", v.released);
        o->setProperty ("sustained", v.sustained);
        o->setProperty ("usedDx7", v.isFm);
        o->setProperty ("usedSoundfont", v.isSoundFont);
        o->setProperty ("usedVA", v.isVa);
        voiceList.add (juce::var (o.get()));
    }
    for (const auto& g : generated)
    {
        juce::DynamicObject::Ptr o (new juce::DynamicObject());
        o->setProperty ("noteId", (int) g.noteId);
        o->setProperty ("midiNoteNumber", (int) g.midiNote);
        o->setProperty ("channel", (int) g.channel);
        o->setProperty ("startBeat", (double) g.startBeat);
        o->setProperty ("endBeat", (double) g.endBeat);
        o->setProperty ("tuningSemitones", g.baseOffsetSemitones);
        o->setProperty ("zodaNoteId", (int) g.expressionId);
        o->setProperty ("usedDx7", g.isFm);
        o->setProperty ("usedSoundfont", g.isSoundFont);
        o->setProperty ("usedVA", g.isVa);
        o->setProperty ("usedVST3", g.isHosted);
        generatedList.add (juce::var (o.get()));
    }
    for (const auto& n : previewNotes)
    {
        juce::DynamicObject::Ptr o (new juce::DynamicObject());
        o->setProperty ("noteId", (int) n.noteId);
        o->setProperty ("midiNoteNumber", (int) n.midiNote);
        o->setProperty ("channel", (int) n.channel);
        o->setProperty ("endBeat", (double) n.endBeat);
        o->setProperty ("trackId", (int) n.trackId);
        o->setProperty ("usedVST3", n.isHosted);
        previewList.add (juce::var (o.get()));
    }

    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("synthVoices", voiceList);
    reply->setProperty ("generatedNotes", generatedList);
    reply->setProperty ("previewGeneratedNotes", previewList);
    // The counts come from the finished arrays, so each matches its list; idle voice slots and
    // inactive generated notes are not counted.
    reply->setProperty ("synthVoiceCount", voiceList.size());
    reply->setProperty ("generatedNoteCount", generatedList.size());
    reply->setProperty ("previewGeneratedNoteCount", previewList.size());
    return objectText (reply);
}

// Works from the records that getEnvelopeDebug returns and leaves their layout to
// envelopeRecordToVar. It also reports the logging switch that setSynthDebug sets.
juce::String getSynthEnvelopes (ProcessorFacets& processor, const juce::var&)
{
    const auto records = processor.getTrackInstruments().getSoundfontSynth().getEnvelopeDebug();
    juce::Array<juce::var> list;
    for (const auto& r : records)
        list.add (envelopeRecordToVar (r));
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("voices", list);
    reply->setProperty ("count", list.size());
    reply->setProperty ("noteOnLogging", SoundfontSynth::isNoteOnDebugLogging());
    return objectText (reply);
}

using TransportHandler = juce::String (*) (ProcessorFacets&, const juce::var&);

// Turns a plain handler into the form the table stores. The null check sits here once, which is
// what lets each handler take the processor by reference without testing it.
CommandHandler withSession (TransportHandler handler)
{
    return [handler] (CommandContext& context, const juce::var& params)
    {
        if (context.processor == nullptr)
            return juce::String ("\"error: no session\"");
        return handler (*context.processor, params);
    };
}
} // namespace

// Defined outside the unnamed namespace because the header declares it for use from other source
// files.
juce::var envelopeRecordToVar (const SoundfontSynth::EnvelopeDebugInfo& r)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("voiceId", (int) r.voiceId);
    o->setProperty ("trackId", (int) r.trackId);
    o->setProperty ("midiNote", (int) r.midiNote);
    o->setProperty ("channel", (int) r.channel);
    o->setProperty ("engine", juce::String (r.engine));
    o->setProperty ("active", r.active);
    o->setProperty ("releasing", r.releasing);
    o->setProperty ("reqAttack", (double) r.reqAttack);
    o->setProperty ("reqDecay", (double) r.reqDecay);
    o->setProperty ("reqSustain", (double) r.reqSustain);
    o->setProperty ("reqRelease", (double) r.reqRelease);
    o->setProperty ("haveApplied", r.haveApplied);
    // The keys in this block are left out, not zeroed, when nothing was applied. haveApplied is
    // written either way, so a client can test it before reading them and won't mistake an absent
    // envelope for one with zero times.
    if (r.haveApplied)
    {
        o->setProperty ("appAttack", (double) r.appAttack);
        o->setProperty ("appDecay", (double) r.appDecay);
        o->setProperty ("appSustain", (double) r.appSustain);
        o->setProperty ("appRelease", (double) r.appRelease);
        o->setProperty ("segment", juce::String (r.segment));
        o->setProperty ("level", (double) r.level);
    }
    o->setProperty ("fadeInSamplesRemaining", (int) r.fadeInSamplesRemaining);
    o->setProperty ("fadeInTotalSamples", (int) r.fadeInTotalSamples);
    return juce::var (o.get());
}

// The strings are the names clients call, so changing one breaks its callers. A new handler must
// be wrapped in withSession as well, or it would not match the table's handler type.
void registerTransportCommands (CommandTable& table)
{
    table.add ("play", withSession (&startTransport));
    table.add ("stop", withSession (&stopTransport));
    table.add ("get_transport", withSession (&getTransport));
    table.add ("get_playing_voices", withSession (&getPlayingVoices));
    table.add ("get_synth_envelopes", withSession (&getSynthEnvelopes));
    table.add ("set_synth_debug", withSession (&setSynthDebug));
    table.add ("set_playhead", withSession (&setPlayhead));
    table.add ("preview_note", withSession (&previewNote));
    table.add ("stop_previews", withSession (&stopPreviews));
    table.add ("set_loop_section", withSession (&setLoopSection));
    table.add ("get_loop_section", withSession (&getLoopSection));
    table.add ("clear_loop_section", withSession (&clearLoopSection));
    table.add ("toggle_loop_section", withSession (&toggleLoopSection));
}
} // namespace zibro::commands
