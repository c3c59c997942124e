// Start, stop, seek and shuttle storms from the message thread while an
// audio thread plays the transport, the previews and the transport messages.
// Run under ThreadSanitizer by scripts/tsan.sh (suites named *Stress*).

#include "processor/ProcessorFacets.h"
#include "model/NoteIndex.h"
#include "processor/BlockRenderContext.h"
#include "processor/NotePreviews.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"

#include "playback/preview/PreviewNotePlayer.h"
#include "playback/preview/PreviewTransportEmitter.h"
#include "support/PreviewQueueCopies.h"
#include "support/ScopedTempHome.h"
#include "model/Note.h"
#include "model/RenderNote.h"
#include "playback/preview/PreviewQueues.h"
#include "playback/preview/PreviewServices.h"
#include "playback/preview/PreviewTypes.h"
#include "playback/preview/TransportLogic.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace
{
using namespace Sonvale::preview;

// Stands between the emitter and the processor: track and channel questions go to the processor,
// note events go into the block's MIDI buffer. Internal voices, tuning and hosted routes do
// nothing, so the channel source and the queues carry the load. Both references must outlive the
// sink, which is built anew for each block.
struct BlockSink : PreviewTransportSink
{
    ProcessorFacets& p;
    juce::MidiBuffer& out;
    BlockSink (ProcessorFacets& proc, juce::MidiBuffer& buffer) : p (proc), out (buffer) {}

    bool trackExists (int id) noexcept override { return p.getTrackSettings().trackIndexForId (id) >= 0; }
    int storedNoteTrackId (int, int fallback) noexcept override { return fallback; }
    bool mpeFamilyActive() noexcept override { return true; }
    int pitchBendRange() noexcept override { return p.getNotePreviews().getPitchBendRangeSetting(); }
    int trackMidiChannel (int) noexcept override { return 1; }
    int allocateChannel() noexcept override { return p.getNotePreviews().getMemberChannelSource().allocateChannel(); }
    void releaseChannel (int c) noexcept override { p.getNotePreviews().getMemberChannelSource().releaseChannel (c); }
    void noteOn (int c, int k, int v, int o) noexcept override { out.addEvent (juce::MidiMessage::noteOn (c, k, (juce::uint8) v), o); }
    void noteOff (int c, int k, int o) noexcept override { out.addEvent (juce::MidiMessage::noteOff (c, k), o); }
    void pitchWheel (int c, int v, int o) noexcept override { out.addEvent (juce::MidiMessage::pitchWheel (c, v), o); }
    void queueTuningExpression (int, int, int, double, bool) noexcept override {}
    void startInternalVoice (int, double, int, int) noexcept override {}
    void stopInternalVoice (int) noexcept override {}
    // The track is checked before a channel is taken, so a refused note holds none. The channel is
    // written into the entry because the later note-off needs it, both to address the event and to
    // give the channel back.
    bool startTimelineNote (const Sonvale::RenderNote& n, const BlockPlan&, int offset, PreviewGeneratedNote& e) noexcept override
    {
        if (! trackExists (n.trackId))
            return false;
        e.channel = allocateChannel();
        noteOn (e.channel, n.midiNote, n.velocity, offset);
        return true;
    }
    void endHostedRoutes (const PreviewGeneratedNote&, int) noexcept override {}
};

// The same role for key previews, which have no position inside the block: their events are
// written at offset 0. With no external instrument and no loaded sample player, the engine calls
// can stay empty.
struct PreviewSink : PreviewNoteSink
{
    ProcessorFacets& p;
    juce::MidiBuffer& out;
    PreviewSink (ProcessorFacets& proc, juce::MidiBuffer& buffer) : p (proc), out (buffer) {}
    int selectedTrackId() noexcept override { return p.getTrackSettings().getSelectedTrackId(); }
    int storedNoteTrackId (int) noexcept override { return -1; }
    int trackIndexForId (int id) noexcept override { return p.getTrackSettings().trackIndexForId (id); }
    bool muteMidiOutput() noexcept override { return false; }
    bool useInternalSynth() noexcept override { return true; }
    int pitchBendRange() noexcept override { return p.getNotePreviews().getPitchBendRangeSetting(); }
    Instrument instrumentOf (int) noexcept override { return Instrument::samplePlayer; }
    bool usesExternalInstrument (int) noexcept override { return false; }
    bool samplePlayerLoaded() noexcept override { return false; }
    void ensureMpeConfiguration() noexcept override {}
    void releaseChannel (int c) noexcept override { p.getNotePreviews().getMemberChannelSource().releaseChannel (c); }
    void pitchWheel (int c, int v) noexcept override { out.addEvent (juce::MidiMessage::pitchWheel (c, v), 0); }
    void noteOn (int c, int k, int v) noexcept override { out.addEvent (juce::MidiMessage::noteOn (c, k, (juce::uint8) v), 0); }
    void noteOff (int c, int k) noexcept override { out.addEvent (juce::MidiMessage::noteOff (c, k), 0); }
    void queueTuningExpression (int, int, double, double) noexcept override {}
    void fmNoteOn (int, int, int, double) noexcept override {}
    void fmNoteOff (int, int) noexcept override {}
    void vaNoteOn (int, int, int, double) noexcept override {}
    void vaNoteOff (int, int) noexcept override {}
    void samplePlayerNoteOn (const PendingPreview&, int, double) noexcept override {}
    void samplePlayerNoteOff (int) noexcept override {}
    void hostedNoteOn (const PendingPreview&, int, double, int&, int&, int&) noexcept override {}
    void hostedNoteOff (const PreviewNote&, bool) noexcept override {}
};
} // namespace

TEST (TransportStress, StartStopSeekStormsWhileBlocksPlay)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    ASSERT_FALSE (p.getTrackSettings().getTracks().empty());
    const int track = p.getTrackSettings().getTracks().front().id;

    std::vector<Sonvale::Note> notes;
    // Notes start every half beat and last 0.75, so neighbours overlap and a stop or seek often
    // finds some sounding. The last one starts at 23.5 and ends at 24.25.
    for (int i = 0; i < 48; ++i)
    {
        Sonvale::Note n;
        n.id = i + 1;
        n.startBeat = (float) i * 0.5f;
        n.lengthBeats = 0.75f;
        n.midiNote = 48 + i % 24;
        n.trackId = track;
        notes.push_back (n);
    }
    // The audio thread reads both by reference. They are complete before it starts and stay alive
    // until it has been joined.
    const Sonvale::RenderNoteList render (notes);
    const auto byStart = buildNotesByStart (render.records());
    // Set before the audio thread exists, so a start has a one-bar count-in to deal with and the
    // settings do not change during the storm.
    p.getTransport().getMetronomeSettings().enabled = true;
    p.getTransport().getMetronomeSettings().countInBars = 1;

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        PreviewTransportEmitter emitter;
        SystemPreviewClock clock;
        PreviewNotePlayer player (clock);
        juce::MidiBuffer out;
        std::vector<PreviewGeneratedNote> offs;
        // Room for many note-offs up front. The swap below trades this storage with the queue's
        // and clear() keeps the capacity, so both vectors are used again from block to block.
        offs.reserve (1024);
        BlockContext context;
        context.bpm = 120.0;
        context.sampleRate = 48000.0;
        context.numSamples = 256;
        int n = 0;
        while (! done.load())
        {
            out.clear();
            auto& queues = p.getNotePreviews().getQueues();
            // Swapping takes the whole list in one short step and leaves an empty one behind. The
            // events are then written and the channels released outside the callback.
            queues.withTransportNotes ([&offs] (PreviewQueues::TransportLists& lists) { offs.swap (lists.noteOffs); });
            for (const auto& e : offs)
            {
                out.addEvent (juce::MidiMessage::noteOff (e.channel, e.midiNote), 0);
                // Balances the allocateChannel of startTimelineNote. Without it the member
                // channels would stay taken after their notes had ended.
                p.getNotePreviews().getMemberChannelSource().releaseChannel (e.channel);
            }
            offs.clear();

            BlockSink sink (p, out);
            auto& shared = p.getRenderContext();
            // Holds addresses, not values, so the emitter works on the very state that the message
            // thread is changing.
            TransportControls t { &shared.previewTransportPlaying, &shared.previewPlayheadBeat, &shared.shuttleRate,
                                  &shared.previewResyncPending,    &shared.metronomeResetPending, &shared.loopEnabled,
                                  &shared.loopStartBeat,           &shared.loopEndBeat };
            // The whole block runs inside the callback because the emitter needs the sounding and
            // ghost lists, the same lists a stop empties from the other thread.
            queues.withTransportNotes ([&] (PreviewQueues::TransportLists& lists) {
                return emitter.runBlock (sink, t, TimelineView { render.records(), byStart, nullptr }, lists.sounding,
                                         lists.ghosts, context);
            });
            // Read after the block has run, as this is what the next block gets to compare with.
            // The message thread may move the playhead or stop in between, which is how the
            // emitter meets jumps it did not make.
            context.lastBlockBeat = p.getTransport().getPreviewPlayheadBeat();
            context.lastBlockPlaying = p.getTransport().isPreviewPlaying();

            PreviewSink previews (p, out);
            player.run (previews, queues);
            p.getTransport().drainOutgoingTransportMidi (out);
            // Picks up the engine releases that a stop has queued, on the thread that plays the
            // blocks.
            p.getTransport().applyPendingEngineReleases();
            // Now and then the start comes from the audio thread itself, so it also collides with
            // starts and stops from the message thread.
            if (++n % 97 == 0)
                p.getTransport().requestPreviewTransportStart();
            blocks.fetch_add (1);
        }
    });

    // A fixed seed repeats the same sequence of calls in each run. Only the interleaving with the
    // audio thread differs.
    std::mt19937 random (7);
    for (int i = 0; i < 3000; ++i)
    {
        switch (random() % 12)
        {
            case 0: p.getTransport().startPreviewTransport (i % 2 == 0); break;
            case 1: p.getTransport().stopPreviewTransport (i % 2 == 0); break;
            // Seeks reach 0.0 to 23.9 beats, inside the range the notes cover.
            case 2: p.getTransport().movePreviewPlayhead ((double) (random() % 240) * 0.1); break;
            // Gives -1 or +1: 0 * 2 - 1 and 1 * 2 - 1.
            case 3: p.getTransport().shuttleStep ((int) (random() % 2) * 2 - 1); break;
            case 4: p.getTransport().shuttleStop(); break;
            // Whole beats from 0 to 63, so many of these land beyond the last note.
            case 5: p.getTransport().setPlayheadPosition ((double) (random() % 64)); break;
            case 6: p.getTransport().toggleTransport(); break;
            case 7: p.getNotePreviews().triggerMidiNotePreview (40 + (int) (random() % 40), 90, track); break;
            case 8: p.getNotePreviews().stopAllPreviews(); break;
            case 9: p.getNotePreviews().setGhostNotes ({ { 330.0f, (float) (random() % 16), 2.0f, 90, track } }); break;
            case 10:
                p.getTransport().setLoopSection (random() % 2 == 0, 2.0, 10.0);
                break;
            default: p.getTransport().togglePreviewTransport(); break;
        }
        // Work posted to the message thread, such as the deferred part of a start requested by the
        // audio thread, runs only when the loop is pumped.
        if (i % 50 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    // The thread is joined before the final stop. Otherwise one more block could request a start
    // after it, and the checks below would fail by chance.
    done = true;
    audio.join();
    p.getTransport().stopPreviewTransport (false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    // Guards against a run in which the storm ended before a single block had played, as the other
    // checks would then prove little.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_FALSE (p.getTransport().isPreviewPlaying());
    EXPECT_TRUE (zibrotest::soundingTransportNotes (p.getNotePreviews().getQueues()).empty());
    EXPECT_GE (p.getTransport().getPreviewPlayheadBeat(), 0.0);
}
