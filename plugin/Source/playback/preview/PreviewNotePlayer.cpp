/*
 * Starts the queued previews of a block through the sink and ends those that are replaced or have
 * run too long. run takes the request lock and passes both lists to play, which ends any active
 * preview with the same id, finds the track and calls sound. Each start is recorded in a
 * PreviewNote, and end undoes what that record says was started. The timeout pass comes last,
 * after the new requests.
 */
#include "playback/preview/PreviewNotePlayer.h"

#include "playback/preview/PreviewPitch.h"

#include <algorithm>
#include <cmath>

namespace Sonvale::preview
{
double PreviewNotePlayer::semitonesOf (const PendingPreview& request, int bendRange) noexcept
{
    // A non-finite offset marks a request without an exact one. Wheel 12288 with range 48 then
    // yields 4096 / 8192 * 48 = 24 semitones.
    return std::isfinite (request.semitones) ? request.semitones : semitonesForPitchWheel (request.pitchWheel, bendRange);
}

void PreviewNotePlayer::end (PreviewNoteSink& sink, const PreviewNote& p, bool timedOut) noexcept
{
    // Uses the flag recorded at the start, not the current mute setting, so a note sent before
    // muting still gets its note-off.
    if (p.sentToOutput)
    {
        sink.noteOff (p.channel, p.midiNote);
        sink.pitchWheel (p.channel, 8192);
    }
    // A timed-out preview gives its channel back before the instruments are stopped, a replaced
    // one afterwards; either way it is released once.
    if (timedOut)
        sink.releaseChannel (p.channel);
    if (p.isSoundFont)
        sink.samplePlayerNoteOff (p.channel + 200);
    if (p.isFm && p.fmEngineIndex >= 0)
        sink.fmNoteOff (p.fmEngineIndex, p.midiNote);
    if (p.isVa && p.vaEngineIndex >= 0)
        sink.vaNoteOff (p.vaEngineIndex, p.midiNote);
    // The sink gets the whole record because it needs the channel, instance and key that
    // hostedNoteOn filled in.
    if (p.isHosted && p.hostedTrackIndex >= 0)
        sink.hostedNoteOff (p, timedOut);
    if (! timedOut)
        sink.releaseChannel (p.channel);
}

void PreviewNotePlayer::sound (PreviewNoteSink& sink, const PendingPreview& r, int trackIndex,
                               std::vector<PreviewNote>& active, int64_t now) noexcept
{
    const int range = sink.pitchBendRange();
    const bool toOutput = ! sink.muteMidiOutput();
    if (toOutput)
    {
        // The wheel precedes the note-on so that the note starts at its pitch instead of jumping
        // there from the channel's last wheel value.
        sink.pitchWheel (r.channel, r.pitchWheel);
        sink.noteOn (r.channel, r.midiNote, r.velocity & 0xff);
    }

    const double semitones = semitonesOf (r, range);
    const bool internal = sink.useInternalSynth() && ! sink.usesExternalInstrument (trackIndex);
    const auto kind = sink.instrumentOf (trackIndex);

    PreviewNote p;
    p.noteId = r.noteId;
    p.midiNote = r.midiNote;
    p.startTimeMs = now;
    p.channel = r.channel;
    p.pitchWheel = r.pitchWheel;
    p.sentToOutput = toOutput;
    // Both engine indices are set whatever the instrument; the isFm and isVa flags decide whether
    // end uses them.
    p.fmEngineIndex = trackIndex;
    p.vaEngineIndex = trackIndex;

    if (internal)
    {
        switch (kind)
        {
            case PreviewNoteSink::Instrument::hosted:
                p.isHosted = true;
                p.hostedTrackIndex = trackIndex;
                {
                    int key = -1;
                    sink.hostedNoteOn (r, trackIndex, semitones, p.hostedChannel, p.hostedInstance, key);
                    p.hostedKey = key;
                }
                break;
            case PreviewNoteSink::Instrument::fm:
                // The FM voice takes the offset as a per-note bend, so a
                // just-intoned preview sounds at its own pitch.
                p.isFm = true;
                sink.fmNoteOn (trackIndex, r.midiNote, r.velocity, semitones * 100.0);
                break;
            case PreviewNoteSink::Instrument::virtualAnalog:
                p.isVa = true;
                // The plain key is kept for matching the note-off while the frequency carries the
                // offset: key 69 with 0.5 semitones gives about 452.9 Hz.
                sink.vaNoteOn (trackIndex, r.midiNote, r.velocity, keyFrequency (r.midiNote) * std::pow (2.0, semitones / 12.0));
                break;
            case PreviewNoteSink::Instrument::samplePlayer:
                // With nothing loaded the flag stays false, and end sends the sample player no
                // note-off.
                if (sink.samplePlayerLoaded())
                {
                    p.isSoundFont = true;
                    sink.samplePlayerNoteOn (r, trackIndex, semitones * 100.0);
                }
                break;
        }
    }

    // Queued even when the output is muted or the internal synth is off. The channel becomes
    // zero-based here.
    if (needsTuningExpression (semitones))
        sink.queueTuningExpression (r.midiNote, r.channel - 1, r.velocity / 127.0, semitones);
    // Recorded even if nothing sounded, because end is what later releases the channel. Room
    // reserved through PreviewQueues::reserve keeps this from allocating on the audio thread.
    active.push_back (p);
}

bool PreviewNotePlayer::run (PreviewNoteSink& sink, PreviewQueues& queues) noexcept
{
    return queues.tryWithRequests ([&] (std::vector<PendingPreview>& pending, std::vector<PreviewNote>& active) {
        play (sink, pending, active);
    });
}

void PreviewNotePlayer::play (PreviewNoteSink& sink, std::vector<PendingPreview>& pending,
                              std::vector<PreviewNote>& active) noexcept
{
    if (! pending.empty())
        sink.ensureMpeConfiguration();

    const int64_t now = clock.nowMs();
    for (const auto& r : pending)
    {
        // Requests with id -1 replace nothing, so several can sound together; other negative ids
        // do replace their predecessor.
        if (r.noteId != -1)
        {
            // Survivors move forward in their old order, and the resize can only shrink the list.
            size_t kept = 0;
            for (size_t i = 0; i < active.size(); ++i)
            {
                if (active[i].noteId == r.noteId)
                {
                    end (sink, active[i], false);
                    continue;
                }
                active[kept++] = active[i];
            }
            active.resize (kept);
        }

        // The selected track is the fallback. A negative id may name its own track, while other
        // ids follow the stored note, if it still exists.
        int trackId = sink.selectedTrackId();
        if (r.noteId < 0)
        {
            if (r.trackId >= 0)
                trackId = r.trackId;
        }
        else
        {
            const int stored = sink.storedNoteTrackId (r.noteId);
            if (stored >= 0)
                trackId = stored;
        }
        const int index = sink.trackIndexForId (trackId);
        // No record will exist for this request, so its channel must be released here. An earlier
        // preview with the same id has already ended.
        if (index < 0)
        {
            sink.releaseChannel (r.channel);
            continue;
        }
        sound (sink, r, index, active, now);
    }
    pending.clear();

    size_t kept = 0;
    for (size_t i = 0; i < active.size(); ++i)
    {
        const auto& p = active[i];
        // In whole milliseconds this ends a preview at an age of 2000 or more. Negative ids are
        // exempt and do not time out here.
        if (p.noteId >= 0 && now - p.startTimeMs > timeoutMs - 1)
        {
            end (sink, p, true);
            continue;
        }
        active[kept++] = active[i];
    }
    active.resize (kept);
}
} // namespace Sonvale::preview
