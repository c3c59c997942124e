// Note bounce and sample consolidation: the span and window arithmetic on its
// own, then the processor writing real files that are decoded back, with the
// note, the undo history and the imported-samples folder checked after every
// success and every failure.

#include "processor/FileExchange.h"
#include "processor/VocalTracks.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/ProjectSession.h"
#include "processor/TrackSettings.h"
#include "editing/TrackChangeHandshake.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"
#include "BlockRig.h"

#include "editing/ScopedNoteLock.h"
#include "log/DebugLog.h"
#include "processor/NoteBounce.h"
#include "processor/ProcessorFacets.h"
#include "userdata/ZibroPaths.h"
#include "model/Note.h"
#include "model/Track.h"
#include "vocal/pipelines/RenderPipelines.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
using namespace zibro::bounce;

// One row of the span table. Beats and tempo place the note, phraseStart is in seconds, and start
// and length are expected in samples of the phrase's own rate.
struct SpanCase
{
    const char* what;
    double startBeat, lengthBeats, tempo, phraseStart, rate;
    std::int64_t samples;
    bool ok;
    std::int64_t start, length;
};

TEST (NoteBounceSpan, PiecesOfThePhraseUnderTheNote)
{
    // Start is the note's time minus the phrase's start, times the rate: beat 1 at 120 is 0.5 s,
    // less 0.25 s leaves 0.25 s, or 11025 samples. A note that begins before the phrase is moved
    // to sample 0 but keeps its full length of 22050. One that runs over is cut: 4 beats ask for
    // 88200 samples from 22050, and a 44100-sample phrase leaves 22050. A start equal to the
    // phrase length is already refused.
    const SpanCase cases[] = {
        { "one beat at 120 and 44.1 kHz", 0.0, 1.0, 120.0, 0.0, 44100.0, 88200, true, 0, 22050 },
        { "starts before the phrase", 0.0, 1.0, 120.0, 0.25, 44100.0, 88200, true, 0, 22050 },
        { "inside the phrase", 1.0, 1.0, 120.0, 0.25, 44100.0, 88200, true, 11025, 22050 },
        { "reaches past the end: cut", 1.0, 4.0, 120.0, 0.0, 44100.0, 44100, true, 22050, 22050 },
        { "starts at the end", 2.0, 1.0, 120.0, 0.0, 44100.0, 44100, false, 44100, 0 },
        { "starts beyond the end", 3.0, 1.0, 120.0, 0.0, 44100.0, 44100, false, 66150, 0 },
        { "no length: one sample", 0.0, 0.0, 120.0, 0.0, 44100.0, 100, true, 0, 1 },
        { "no tempo: 120", 0.0, 1.0, 0.0, 0.0, 44100.0, 88200, true, 0, 22050 },
        { "tempo 60 at 48 kHz", 0.5, 1.0, 60.0, 0.0, 48000.0, 480000, true, 24000, 48000 },
    };
    for (const auto& c : cases)
    {
        const auto s = phraseSpanForNote (c.startBeat, c.lengthBeats, c.tempo, c.phraseStart, c.rate, c.samples);
        EXPECT_EQ (s.ok, c.ok) << c.what;
        // Start is compared for refused spans too, since the bounce prints it in its "No audio to
        // extract" log line. It therefore has to stay unclamped at the far end, as in 66150 for a
        // phrase of 44100.
        EXPECT_EQ (s.startSample, c.start) << c.what;
        // Length means something only for an accepted span.
        if (c.ok)
        {
            EXPECT_EQ (s.length, c.length) << c.what;
        }
    }
    // The note's own duration is reported in seconds beside the sample count: one beat at 120 is
    // 0.5.
    EXPECT_DOUBLE_EQ (phraseSpanForNote (0.0, 1.0, 120.0, 0.0, 44100.0, 88200).noteSeconds, 0.5);
}

// MIDI note 69 is 440 Hz, and each 12 notes double it.
double equalTempered (int midi) { return 440.0 * std::pow (2.0, (midi - 69) / 12.0); }

// One row of the consolidation table. Start and length count frames of the source sample, output
// counts frames of the new file, and ratio is output divided by length.
struct PlanCase
{
    const char* what;
    ConsolidationInput in;
    std::int64_t start, length;
    double rate, semitones, ratio;
    bool stretch;
    std::int64_t output;
};

TEST (NoteBounceConsolidation, WindowRateTuningAndRatio)
{
    // Tempo, sample rate and MIDI note are fixed, so one beat is 22050 frames in every row. The
    // duration is derived from the frame count, which keeps the two in agreement.
    const auto input = [] (double beats, std::int64_t frames, double offset, double rate, double sync, double hz) {
        ConsolidationInput in;
        in.lengthBeats = beats;
        in.tempo = 120.0;
        in.sampleRate = 44100;
        in.sampleFrames = frames;
        in.sampleDurationSeconds = (double) frames / 44100.0;
        in.sampleOffsetSeconds = offset;
        in.playbackRate = rate;
        in.syncBeats = sync;
        in.frequencyHz = hz;
        in.midiNote = 69;
        return in;
    };
    // The frequency that counts as in tune for the fixed MIDI note 69. The sharp rows multiply it
    // by a power of two in cents.
    const double a = equalTempered (69);
    // The window is the note's duration times the rate, cut to what the sample holds. Four sync
    // beats last 2 s, so a 3 s sample gives rate 1.5 and a window of 2 s x 1.5 = 132300 frames,
    // squeezed into 88200. A sample too short is stretched to fill the note: 22050 frames into
    // 44100 is ratio 2. An offset past the end falls back to the last frame, so the window is
    // never empty and the ratio stays finite.
    const PlanCase cases[] = {
        { "tuned, rate 1, window = sample: a copy", input (1.0, 22050, 0.0, 1.0, 0.0, a), 0, 22050, 1.0, 0.0, 1.0, false, 22050 },
        { "14 cents sharp", input (1.0, 88200, 0.0, 1.0, 0.0, a * std::pow (2.0, 14.0 / 1200.0)), 0, 22050, 1.0, 0.14, 1.0, true, 22050 },
        { "half a cent: left alone", input (1.0, 88200, 0.0, 1.0, 0.0, a * std::pow (2.0, 0.5 / 1200.0)), 0, 22050, 1.0, 0.005, 1.0, false, 22050 },
        { "sync 4 beats over 3 s: rate 1.5", input (4.0, 132300, 0.0, 1.0, 4.0, a), 0, 132300, 1.5, 0.0, 88200.0 / 132300.0, true, 88200 },
        { "rate 2 consumes twice the note", input (1.0, 88200, 0.5, 2.0, 0.0, a), 22050, 44100, 2.0, 0.0, 0.5, true, 22050 },
        { "sample shorter than the note", input (2.0, 22050, 0.0, 1.0, 0.0, a), 0, 22050, 1.0, 0.0, 2.0, true, 44100 },
        { "offset past the end: last sample", input (1.0, 100, 10.0, 1.0, 0.0, a), 99, 1, 1.0, 0.0, 22050.0, true, 22050 },
        { "negative offset: from the start", input (1.0, 88200, -1.0, 1.0, 0.0, a), 0, 22050, 1.0, 0.0, 1.0, false, 22050 },
        { "no frequency: no transposition", input (1.0, 22050, 0.0, 1.0, 0.0, 0.0), 0, 22050, 1.0, 0.0, 1.0, false, 22050 },
    };
    for (const auto& c : cases)
    {
        const auto plan = planConsolidation (c.in);
        EXPECT_EQ (plan.windowStart, c.start) << c.what;
        EXPECT_EQ (plan.windowLength, c.length) << c.what;
        EXPECT_NEAR (plan.rate, c.rate, 1e-9) << c.what;
        // The tolerance is a hundredth of a cent, fine enough to tell the half-cent row's 0.005
        // from 0. That row still reports its deviation although it asks for no processing.
        EXPECT_NEAR (plan.semitones, c.semitones, 1e-4) << c.what;
        EXPECT_NEAR (plan.timeRatio, c.ratio, 1e-9) << c.what;
        // This flag separates a plain copy from processing. Either reason is enough: 14 cents sets
        // it at ratio 1, and a ratio other than 1 sets it at 0 semitones. Half a cent does not.
        EXPECT_EQ (plan.stretch, c.stretch) << c.what;
        EXPECT_EQ (plan.outputLength, c.output) << c.what;
    }
}

TEST (NoteBounceNames, FileNamesAndNoteFields)
{
    // The helper gives the plain name. Files written by the processor carry a further
    // six-character suffix, which the fixture tests below check.
    EXPECT_EQ (bounceFileName (7), "bounce_note7.wav");
    // Only a real extension of the last path component is dropped: the dot in the folder "b.c" and
    // the leading dot of ".hidden" both survive. A name that was consolidated before simply gains
    // the ending again.
    const std::pair<const char*, const char*> names[] = {
        { "/home/u/Samples/voice take.flac", "voice take_consolidated.wav" },
        { "/a/b.c/loop", "loop_consolidated.wav" },
        { "/a/.hidden", ".hidden_consolidated.wav" },
        { "relative.wav", "relative_consolidated.wav" },
        { "/a/x_consolidated_12ab34.wav", "x_consolidated_12ab34_consolidated.wav" },
    };
    for (const auto& [path, expected] : names)
        EXPECT_EQ (consolidatedFileName (path), expected) << path;

    // Each sample field starts away from its reset value, so a field that one of the functions
    // forgets to reset shows up below.
    Sonvale::Note n;
    n.midiNote = 64;
    n.editDetails().samplePath = "/old.wav";
    n.editDetails().sampleOffsetSec = 1.5;
    n.editDetails().samplePlaybackRate = 2.0f;
    n.editDetails().sampleSyncBeats = 4.0f;
    n.editDetails().lyrics = "la";
    // Both functions work on their own copy of n, so the second result does not depend on the
    // first.
    auto consolidated = n;
    pointNoteAtConsolidatedSample (consolidated, "/new.wav");
    EXPECT_EQ (consolidated.details().samplePath, "/new.wav");
    EXPECT_EQ (consolidated.details().sampleOffsetSec, 0.0);
    EXPECT_EQ (consolidated.details().samplePlaybackRate, 1.0f);
    // The new file sounds at the note's pitch, so the reference becomes the note's own MIDI
    // number, 64.
    EXPECT_EQ (consolidated.details().sampleReferencePitch, 64);
    // Sync beats survive the move to a new file, unlike offset and rate, which the new file
    // already contains.
    EXPECT_EQ (consolidated.details().sampleSyncBeats, 4.0f);
    // Consolidating leaves the bounced flag alone; bouncing sets it.
    EXPECT_FALSE (consolidated.bounced);
    auto bounced = n;
    pointNoteAtBouncedSample (bounced, "/b.wav");
    EXPECT_TRUE (bounced.bounced);
    EXPECT_EQ (bounced.details().samplePath, "/b.wav");
    EXPECT_EQ (bounced.details().sampleReferencePitch, 64);
    EXPECT_EQ (bounced.details().lyrics, "la");
    EXPECT_EQ (bounced.details().sampleSyncBeats, 4.0f);
}

// ---------------------------------------------------------------- processor

struct Decoded
{
    // The defaults stand for a file that did not decode: no channels, rate 0 and 0 bits, so the
    // checks on the result fail instead of passing on stale data.
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    int bits = 0;
};

Decoded decodeWav (const juce::File& f)
{
    juce::WavAudioFormat wav;
    // The stream is handed over with release(): the reader owns it from here, and the true
    // argument has it deleted if the format cannot be opened.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (f.createInputStream().release(), true));
    Decoded d;
    if (reader == nullptr)
        return d;
    d.rate = reader->sampleRate;
    d.bits = (int) reader->bitsPerSample;
    // The buffer must have its full size before the read, which fills existing channels and does
    // not grow them.
    d.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&d.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return d;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    // JUCE opens an existing file for appending, so an old file has to go first or the new data
    // would land behind it.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    // At 32 bits JUCE writes floating-point WAV, so the source adds no rounding of its own to the
    // comparison with the 24-bit result.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    // Ownership passes to the writer only once it exists. On the early return above, the
    // unique_ptr still holds the stream and deletes it.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// A slow ramp, different per channel: every sample tells where it came from.
juce::AudioBuffer<float> ramp (int channels, int frames)
{
    // Neighbouring samples differ by 0.00002, twenty times the tolerance used in the comparisons,
    // so a shift by a single sample is caught. The ramp restarts after 40000 frames, so positions
    // are unique only within such a stretch. The second channel is negated to expose swapped or
    // mixed channels.
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, (float) (i % 40000) / 50000.0f * (c == 0 ? 1.0f : -1.0f));
    return b;
}

juce::AudioBuffer<float> sine (double hz, int frames, double rate)
{
    juce::AudioBuffer<float> b (2, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate)));
    return b;
}

// Rising zero crossings, interpolated: exact for a clean tone.
double zeroCrossingHz (const float* x, int n, double rate)
{
    // A negative first means that no crossing has been seen yet.
    double first = -1.0, last = -1.0;
    int count = 0;
    for (int i = 1; i < n; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // The crossing lies between two samples, in proportion to their distance from zero:
            // -0.1 followed by 0.3 puts it a quarter of a sample after i - 1.
            const double t = (i - 1) + (double) -x[i - 1] / (double) (x[i] - x[i - 1]);
            if (first < 0.0)
                first = t;
            last = t;
            ++count;
        }
    // N crossings enclose N - 1 periods. Crossings at 10, 110 and 210 at 44100 Hz give 2 x 44100 /
    // 200 = 441 Hz. With fewer than two there is no period to measure, and the result is 0.
    return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}

class NoteBounce : public ::testing::Test
{
protected:
    // Must stay declared before p, which is bound to the processor inside the rig during
    // construction.
    blocktest::Rig rig { blocktest::pluginFlavour };
    ProcessorFacets& p = *rig.p;

    void SetUp() override
    {
        debuglog::resetProcessStateForTesting(); // the log of this test's home
        (void) ZibroPaths::getDebugLogFile().deleteFile();
        // No audio thread runs here: undo and redo need not wait for a block.
        p.getTrackSettings().getTrackChangeHandshake().setAudioRunning (false);
    }

    juce::File folder() { return ZibroPaths::getProjectImportedSamplesDir (p.getProjectSession().ensureProjectUUID()); }
    // The search does not descend into subfolders, but the "*" pattern also finds names that begin
    // with a dot. The check for leftover temporary files relies on that.
    juce::Array<juce::File> filesInFolder() { return folder().findChildFiles (juce::File::findFiles, false, "*"); }
    juce::String log() const { return debuglog::writtenTextForTesting(); }
    // Returns a copy, so a result taken before an operation stays a true snapshot. An unknown id
    // yields a default Note, which lets the failure table compare before and after even for a note
    // that does not exist.
    Sonvale::Note stored (int id) const
    {
        const auto* n = p.getNotesAndLinks().getNoteStore().findNoteById (id);
        return n != nullptr ? *n : Sonvale::Note {};
    }
    std::size_t undoDepth() const { return p.getUndoSteps().undoDepth(); }

    // Changes the synth type of the first track, and with it that of every note already there,
    // then adds a note of pitch 60 to it.
    int singingNote (Sonvale::SynthType type, float startBeat, float lengthBeats)
    {
        p.getTrackSettings().getTracksForEdit()[0].synthType = type;
        return p.getNotesAndLinks().addNoteWithParams (60, startBeat, lengthBeats, 100, p.getTrackSettings().getTracks()[0].id);
    }
    // Any type other than Utau goes to the DiffSinger pipeline.
    void storePhrase (Sonvale::SynthType type, VocalRenderedPhrase phrase)
    {
        if (type == Sonvale::SynthType::Utau)
            p.getVocalTracks().getUtauPipelineForEdit().storeRenderedPhrase (0, std::move (phrase));
        else
            p.getVocalTracks().getDiffSingerPipelineForEdit().storeRenderedPhrase (0, std::move (phrase));
    }
};

TEST_F (NoteBounce, SingingNoteBecomesItsPieceOfThePhrase)
{
    // Both rounds share one processor and one folder, so the counts inside the loop are taken
    // relative to the round, and the note is deleted at its end.
    for (const auto type : { Sonvale::SynthType::DiffSinger, Sonvale::SynthType::Utau })
    {
        const int id = singingNote (type, 1.0f, 1.0f);
        storePhrase (type, { ramp (1, 1000), 44100, 0.0, { id + 1000 } }); // listed first, sings another note
        const auto source = ramp (2, 88200);
        // The note is second in the phrase's list, so a lookup that tests just the first id would
        // miss it.
        storePhrase (type, { source, 44100, 0.25, { id - 1, id } });
        const auto before = stored (id);
        const auto undoBefore = undoDepth();

        const auto path = p.getFileExchange().bounceNoteToSample (id);
        ASSERT_TRUE (path.isNotEmpty()) << log();
        const juce::File file (path);
        EXPECT_EQ (file.getParentDirectory(), folder());
        EXPECT_TRUE (file.getFileName().matchesWildcard ("bounce_note" + juce::String (id) + "_??????.wav", false))
            << file.getFileName();
        // The wildcard accepts any six characters; this narrows them to lowercase hex digits.
        EXPECT_TRUE (file.getFileName().fromFirstOccurrenceOf ("_note" + juce::String (id) + "_", false, false)
                         .upToFirstOccurrenceOf (".", false, false).containsOnly ("0123456789abcdef"));

        // (beat 1 at 120 = 0.5 s) - 0.25 s into the phrase, one beat of 0.5 s.
        const auto d = decodeWav (file);
        EXPECT_EQ (d.bits, 24);
        EXPECT_EQ (d.rate, 44100.0);
        ASSERT_EQ (d.audio.getNumChannels(), 2);
        ASSERT_EQ (d.audio.getNumSamples(), 22050);
        // Every 997th sample is enough to catch a wrong offset. The highest source index read is
        // 11025 + 21934 = 32959, before the ramp repeats.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 22050; i += 997)
                EXPECT_NEAR (d.audio.getSample (c, i), source.getSample (c, 11025 + i), 1e-6) << c << " " << i;

        const auto after = stored (id);
        EXPECT_TRUE (after.bounced);
        EXPECT_EQ (after.details().samplePath, path);
        EXPECT_EQ (after.details().sampleOffsetSec, 0.0);
        EXPECT_EQ (after.details().samplePlaybackRate, 1.0f);
        EXPECT_EQ (after.details().sampleReferencePitch, 60);
        EXPECT_EQ (after.startBeat, before.startBeat);
        // File, flag and sample fields together make exactly one undo step.
        EXPECT_EQ (undoDepth(), undoBefore + 1);
        EXPECT_TRUE (log().contains ("[Bounce] Note " + juce::String (id) + " bounced to: " + path + " (22050 samples, 0.500s)"))
            << log();

        // Again: the same path, nothing new written.
        const auto count = filesInFolder().size();
        EXPECT_EQ (p.getFileExchange().bounceNoteToSample (id), path);
        EXPECT_EQ (filesInFolder().size(), count);
        EXPECT_TRUE (log().contains ("[Bounce] Note " + juce::String (id) + " is already bounced"));

        // Undo gives the singing note back; the file stays for redo.
        p.getUndoSteps().undo();
        EXPECT_FALSE (stored (id).bounced);
        EXPECT_TRUE (stored (id).details().samplePath.isEmpty());
        EXPECT_TRUE (file.existsAsFile());
        p.getUndoSteps().redo();
        EXPECT_EQ (stored (id).details().samplePath, path);
        p.getNotesAndLinks().deleteNoteById (id);
    }
    // A name with a leading dot marks a temporary file, and none may outlive a successful bounce.
    for (const auto& f : filesInFolder())
        EXPECT_FALSE (f.getFileName().startsWith (".")) << "temporary left: " << f.getFileName();
}

TEST_F (NoteBounce, FailuresLeaveNoteFolderAndHistoryAlone)
{
    const int id = singingNote (Sonvale::SynthType::DiffSinger, 4.0f, 1.0f);
    const auto n = juce::String (id);
    struct Case
    {
        const char* what;
        // Runs inside the loop just before its case, not when the table is built. Changes stay in
        // the processor, so the order of the rows matters: "no phrase sings it" must come before
        // the row that stores a phrase.
        std::function<int()> arrange; // returns the note id to bounce
        juce::String line;
    };
    const Case cases[] = {
        { "no such note", [] { return 9999; }, "[Bounce] Note 9999 not found" },
        { "no phrase sings it", [&] { return id; }, "[Bounce] Note " + n + " not found in any rendered phrase" },
        { "its phrase is empty",
          [&] {
              p.getVocalTracks().getDiffSingerPipelineForEdit().storeRenderedPhrase (0, { juce::AudioBuffer<float> (2, 0), 44100, 0.0, { id } });
              return id;
          },
          "[Bounce] Phrase buffer is empty for note " + n },
        { "not a singing track",
          [&] {
              // The empty phrase from the row before is still stored, yet the log has to name the
              // track type as the reason.
              p.getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::FM;
              return id;
          },
          "[Bounce] Note " + n + " is not on a DiffSinger/UTAU track" },
        { "a track that is gone",
          [&] {
              p.getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::DiffSinger;
              // The lock covers the direct edit and is released when the lambda returns, before
              // the bounce starts.
              auto held = p.getNotesAndLinks().lockNotes();
              p.getNotesAndLinks().getNoteStore().findNoteForEdit (id)->trackId = 77;
              return id;
          },
          "[Bounce] Note " + n + " has invalid track id 77" },
    };
    for (const auto& c : cases)
    {
        const int target = c.arrange();
        // Taken after arrange, so that the changes made to set up the case are not mistaken for
        // effects of the bounce.
        const auto before = stored (target);
        const auto undoBefore = undoDepth();
        EXPECT_TRUE (p.getFileExchange().bounceNoteToSample (target).isEmpty()) << c.what;
        // The log grows over the whole test, so each row needs a line that no earlier row has
        // produced.
        EXPECT_TRUE (log().contains (c.line)) << c.what << "\n" << log();
        EXPECT_EQ (stored (target).bounced, before.bounced) << c.what;
        EXPECT_EQ (stored (target).details().samplePath, before.details().samplePath) << c.what;
        EXPECT_EQ (undoDepth(), undoBefore) << c.what;
        EXPECT_EQ (filesInFolder().size(), 0) << c.what;
    }
}

TEST_F (NoteBounce, NothingToExtractOrNowhereToWrite)
{
    // A note at beat 4 (2 s) of a 1 s phrase, and a note inside it.
    const int late = singingNote (Sonvale::SynthType::DiffSinger, 4.0f, 1.0f);
    const int early = p.getNotesAndLinks().addNoteWithParams (62, 0.0f, 1.0f, 100, p.getTrackSettings().getTracks()[0].id);
    // Both notes are listed in the phrase, so the late one gets past the lookup and fails on its
    // span: 2 s is sample 88200 of 44100.
    p.getVocalTracks().getDiffSingerPipelineForEdit().storeRenderedPhrase (0, { ramp (1, 44100), 44100, 0.0, { late, early } });
    EXPECT_TRUE (p.getFileExchange().bounceNoteToSample (late).isEmpty());
    EXPECT_TRUE (log().contains ("[Bounce] No audio to extract for note " + juce::String (late)
                                 + " (startSample=88200, bufferSize=44100)"))
        << log();

    // The imported-samples folder cannot be made (a file holds its name).
    const auto samples = folder();
    ASSERT_TRUE (samples.deleteRecursively());
    // A plain file under the folder's name keeps the directory from being created. The early note
    // has a valid span, so its bounce gets as far as opening the writer.
    ASSERT_TRUE (samples.replaceWithText ("in the way"));
    const auto undoBefore = undoDepth();
    EXPECT_TRUE (p.getFileExchange().bounceNoteToSample (early).isEmpty());
    EXPECT_TRUE (log().contains ("[Bounce] Failed to create WAV writer for: ")) << log();
    EXPECT_FALSE (stored (early).bounced);
    EXPECT_EQ (undoDepth(), undoBefore);
    // The failed bounce must not replace or remove whatever stands in its way.
    EXPECT_EQ (samples.loadFileAsString(), "in the way");
}

TEST_F (NoteBounce, ConsolidationCopiesATunedWindowAndBakesInTuning)
{
    p.getTransport().setPreviewBpm (120.0);
    const auto sourceFile = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("take one.wav");
    const auto source = sine (440.0, 88200, 44100.0);
    ASSERT_TRUE (writeWav (sourceFile, source, 44100.0));

    // Tuned to its MIDI note, 1 beat = 0.5 s from 0.25 s in, rate 1: a copy.
    const int id = p.getNotesAndLinks().addNoteWithParams (69, 0.0f, 1.0f, 100, p.getTrackSettings().getTracks()[0].id);
    {
        // The braces end the lock before the consolidation is called.
        auto held = p.getNotesAndLinks().lockNotes();
        auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (id);
        n->editDetails().samplePath = sourceFile.getFullPathName();
        n->editDetails().sampleOffsetSec = 0.25;
        // Deliberately unlike the note's 69. The result must still be an untransposed copy, and
        // the reference must come out as 69.
        n->editDetails().sampleReferencePitch = 57;
        n->editDetails().samplePlaybackRate = 1.0f;
    }
    const auto undoBefore = undoDepth();
    const auto path = p.getFileExchange().consolidateNoteSample (id);
    ASSERT_TRUE (path.isNotEmpty()) << log();
    EXPECT_TRUE (juce::File (path).getFileName().matchesWildcard ("take one_consolidated_??????.wav", false)) << path;
    EXPECT_EQ (juce::File (path).getParentDirectory(), folder());
    EXPECT_TRUE (log().contains ("[Consolidate] Note " + juce::String (id) + " consolidated to: " + path
                                 + " (pitch=0.00st timeRatio=1.000)"))
        << log();
    const auto copy = decodeWav (juce::File (path));
    EXPECT_EQ (copy.bits, 24);
    ASSERT_EQ (copy.audio.getNumSamples(), 22050);
    // The offset of 0.25 s is 11025 frames, so the copy has to begin there in the source.
    for (int i = 0; i < 22050; i += 331)
        EXPECT_NEAR (copy.audio.getSample (0, i), source.getSample (0, 11025 + i), 1e-6) << i;
    auto n = stored (id);
    EXPECT_EQ (n.details().samplePath, path);
    EXPECT_EQ (n.details().sampleOffsetSec, 0.0);
    EXPECT_EQ (n.details().sampleReferencePitch, 69);
    EXPECT_FALSE (n.bounced);
    EXPECT_EQ (undoDepth(), undoBefore + 1);
    p.getUndoSteps().undo();
    EXPECT_EQ (stored (id).details().samplePath, sourceFile.getFullPathName());
    EXPECT_EQ (stored (id).details().sampleOffsetSec, 0.25);
    EXPECT_TRUE (sourceFile.existsAsFile());

    // 14 cents sharp and two beats long over the same window: transposed and stretched.
    {
        // The undo above has put the note back on the original take with its 0.25 s offset, so
        // this second pass starts from the source and not from the first result.
        auto held = p.getNotesAndLinks().lockNotes();
        auto* edit = p.getNotesAndLinks().getNoteStore().findNoteForEdit (id);
        edit->centsOffset = 14.0f;
        edit->lengthBeats = 2.0f;
        edit->editDetails().sampleSyncBeats = 2.0f; // the remaining 1.75 s over 1 s: rate 1.75
    }
    p.getNotesAndLinks().markNoteLinkDataChanged (true);
    const auto tuned = p.getFileExchange().consolidateNoteSample (id);
    ASSERT_TRUE (tuned.isNotEmpty()) << log();
    // Same source and same note, but the suffix gives a new name, so the file that redo history
    // may refer to is not overwritten.
    EXPECT_NE (tuned, path);
    EXPECT_TRUE (juce::File (path).existsAsFile()); // earlier files stay
    const auto stretched = decodeWav (juce::File (tuned));
    // 1.75 s of source into 1 s: a time ratio of 44100 / 77175.
    ASSERT_EQ (stretched.audio.getNumSamples(), 44100);
    EXPECT_TRUE (log().contains ("(pitch=0.14st timeRatio=0.571)")) << log();
    // Skips the first 0.2 s and stops 0.2 s before the end, measuring the 0.6 s between, to keep
    // the edges of the stretched audio out of the reading.
    const double hz = zeroCrossingHz (stretched.audio.getReadPointer (0) + 8820, 26460, 44100.0);
    // The error is in cents against 443.57 Hz. A tone left at 440 would read -14, and one sped up
    // by 1.75 without pitch correction would be more than 900 cents off, so 3 cents tells them
    // apart.
    EXPECT_NEAR (1200.0 * std::log2 (hz / (440.0 * std::pow (2.0, 14.0 / 1200.0))), 0.0, 3.0) << hz;
    EXPECT_EQ (stored (id).details().sampleSyncBeats, 2.0f);
}

TEST_F (NoteBounce, ConsolidationFailures)
{
    const int plain = p.getNotesAndLinks().addNoteWithParams (60, 0.0f, 1.0f, 100, p.getTrackSettings().getTracks()[0].id);
    const int missing = p.getNotesAndLinks().addNoteWithParams (62, 0.0f, 1.0f, 100, p.getTrackSettings().getTracks()[0].id);
    {
        auto held = p.getNotesAndLinks().lockNotes();
        p.getNotesAndLinks().getNoteStore().findNoteForEdit (missing)->editDetails().samplePath = "/nowhere/gone.wav";
    }
    // Taken after the notes are added and edited, so the setup does not count.
    const auto undoBefore = undoDepth();
    EXPECT_TRUE (p.getFileExchange().consolidateNoteSample (plain).isEmpty());
    // An id that does not exist is reported in the same words as a note without a sample.
    EXPECT_TRUE (p.getFileExchange().consolidateNoteSample (4242).isEmpty());
    EXPECT_TRUE (p.getFileExchange().consolidateNoteSample (missing).isEmpty());
    const auto text = log();
    EXPECT_TRUE (text.contains ("[Consolidate] Note " + juce::String (plain) + " has no sample overlay")) << text;
    EXPECT_TRUE (text.contains ("[Consolidate] Note 4242 has no sample overlay")) << text;
    EXPECT_TRUE (text.contains ("[Consolidate] Failed to load source sample: /nowhere/gone.wav")) << text;
    // The unreadable path stays on the note, and the history and folder checks after it cover all
    // three failures at once.
    EXPECT_EQ (stored (missing).details().samplePath, "/nowhere/gone.wav");
    EXPECT_EQ (undoDepth(), undoBefore);
    EXPECT_EQ (filesInFolder().size(), 0);
}
} // namespace
