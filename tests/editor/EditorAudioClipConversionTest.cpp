// The arranger's audio-to-notes conversion needs a readable audio clip.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "model/Clip.h"
#include "processor/Transport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using namespace editortest;

// A short stereo WAV of noise in a temporary file.
struct WavFile
{
    // The file is deleted with this object, so it must outlive each conversion that reads it.
    juce::TemporaryFile file { ".wav" };
    WavFile()
    {
        // 4800 samples at 48000 Hz make a tenth of a second. The fixed seed gives the same noise,
        // between -0.1 and 0.1, on each run.
        juce::AudioBuffer<float> audio (2, 4800);
        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, random.nextFloat() * 0.2f - 0.1f);
        juce::WavAudioFormat wav;
        // The writer owns the stream and is destroyed as the constructor ends, which completes the
        // file before a test opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file.getFile()), 48000.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
};

TEST (EditorTimelineWiring, AudioClipConversionNeedsAReadableAudioClip)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto ids = r.trackIds (2);
    const int track = ids[1];
    WavFile wav;
    ASSERT_TRUE (wav.file.getFile().existsAsFile());
    auto& clips = clipsOf (r.p(), track);
    // The start of 8 beats and the offset of one second matter to the last check of the test,
    // which works out where the import should begin.
    const auto addClip = [&] (int id, int kind, const juce::String& path) {
        Sonvale::Clip c;
        c.id = id;
        c.kind = kind;
        c.startBeat = 8.0f;
        c.lengthBeats = 4.0f;
        c.audioOffsetSeconds = 1.0f;
        c.audioFilePath = path;
        clips.push_back (c);
    };
    addClip (1, Sonvale::Clip::kindMidi, {});
    // A name beside the real file that the test never creates, so the clip is an audio clip and
    // only its file is missing.
    addClip (2, Sonvale::Clip::kindAudio, wav.file.getFile().getSiblingFile ("missing.wav").getFullPathName());
    addClip (3, Sonvale::Clip::kindAudio, wav.file.getFile().getFullPathName());

    // As the program builds it, the resynthesis behind the conversion is
    // still to come: the menu row says so and is greyed out, and a call
    // leaves no empty undo step.
    bool rowFound = false;
    const auto menu = e.arrangerView.buildClipContextMenu (track, 3);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text.startsWith ("Convert to Vocal Notes"))
        {
            rowFound = true;
            EXPECT_EQ (it.getItem().text, "Convert to Vocal Notes (not available yet)");
            EXPECT_FALSE (it.getItem().isEnabled);
        }
    // Without this, a menu that lacks the row would pass, as the checks inside the loop would
    // never run.
    EXPECT_TRUE (rowFound);
    const auto stepsBefore = undoCount (r.p());
    EXPECT_EQ (e.arrangerView.onConvertAudioClipToNotes (track, 3), 0);
    EXPECT_EQ (undoCount (r.p()), stepsBefore);

    // The fixture holds references to these two, so each case sets its own note count and the
    // start of the latest import stays readable afterwards. It is set only now because the checks
    // above need the conversion without it.
    int notesToAdd = 0;
    float importedAt = -1.0f;
    setVocalImportFixture (e, [&] (const juce::String&, float start, int trackId) {
        importedAt = start;
        for (int i = 0; i < notesToAdd; ++i)
            addNote (r.p(), 60 + i, start + (float) i, 1.0f, 100, trackId);
    });
    const auto undoSteps = [&] { return undoCount (r.p()); };

    // The result is the number of notes made. The first four cases stop before the import and
    // leave no undo step; an import that finds nothing returns 0 too, yet its step stays.
    struct Case
    {
        const char* name;
        int track, clip, notes;
        int result;
        std::size_t undo;
    };
    const Case cases[] = {
        { "a MIDI clip", track, 1, 3, 0, 0 },
        { "a missing file", track, 2, 3, 0, 0 },
        { "an unknown clip", track, 99, 3, 0, 0 },
        { "an unknown track", 424242, 3, 3, 0, 0 },
        { "no notes from the import", track, 3, 0, 0, 1 },
        { "three notes", track, 3, 3, 3, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        notesToAdd = c.notes;
        // Lowered before each case, so that the flags seen below come from this conversion alone.
        // They are expected only when notes were made.
        r.clearFlags();
        const auto before = undoSteps();
        EXPECT_EQ (e.arrangerView.onConvertAudioClipToNotes (c.track, c.clip), c.result);
        EXPECT_EQ (undoSteps(), before + c.undo);
        EXPECT_EQ (r.allFlags(), c.result > 0);
    }
    // The clip's start less its audio offset at the preview tempo (120 when none).
    double bpm = r.p().getTransport().getPreviewBpm();
    // Written as a negation so that NaN falls back to 120 as well.
    if (! (bpm > 0.0))
        bpm = 120.0;
    // One second of offset is bpm / 60 beats: at 120 that is 2, so the import starts at beat 6.
    EXPECT_FLOAT_EQ (importedAt, (float) (8.0 - bpm / 60.0));
}
} // namespace
