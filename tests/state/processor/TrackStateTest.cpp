// The track list of the state document against real processors: engines
// and patches travel from one processor into a second.

#include "processor/ProcessorFacets.h"
#include "processor/SessionGraphs.h"
#include "processor/GraphInstrument.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "processor/TrackInstruments.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "processor/TrackSettings.h"

#include "state/processor/TrackStateRig.h"
#include "support/ScopedTempHome.h"
#include "synth/va/VAVoiceManager.h"
#include "model/Track.h"
#include "synth/va/Wavetable.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

using zibrotest::moveSession;
using zibrotest::restoreText;
using zibrotest::tracksText;

// Writes a mono file holding exactly one sine cycle of amplitude 0.5, whatever the length. With
// 2048 samples, sample 512 is a quarter of the way round and holds the peak of 0.5. It returns
// void because ASSERT_NE needs that.
void writeWav (const juce::File& file, int length)
{
    juce::WavAudioFormat wav;
    auto* stream = new juce::FileOutputStream (file);
    // On success the writer owns the stream and deletes it with itself, so the file is flushed and
    // closed by the time the function returns.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 44100.0, 1, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    std::vector<float> samples ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        samples[(std::size_t) i] = 0.5f * (float) std::sin (6.283185307179586 * i / length);
    const float* channels[] = { samples.data() };
    writer->writeFromFloatArrays (channels, 1, length);
}
} // namespace

TEST (TrackState, TrackListWithEnginesTravelsToASecondProcessor)
{
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (plugin());
    auto& a = *ownedA;
    ASSERT_GE (a.getTrackSettings().getTracks().size(), 4u);
    // The setters below take these ids, while getTrackFmModMatrix and the peek calls are given
    // positions in the list, 1 and 2, for the same tracks.
    const int fm = a.getTrackSettings().getTracks()[1].id, va = a.getTrackSettings().getTracks()[2].id, graph = a.getTrackSettings().getTracks()[3].id;

    auto& first = a.getTrackSettings().getTracksForEdit()[0];
    first.name = "Strings";
    first.volume = 0.3f;
    first.pan = 0.5f;
    first.speakers = { { "alto", 0.5f } };

    a.getTrackInstruments().setTrackSynthType (fm, Sonvale::SynthType::FM);
    a.getTrackInstruments().setTrackDx7Unison (fm, 3, 0.25, 0.5);
    a.getTrackInstruments().getTrackFmModMatrix (1)->setSlot (2, { Dx7Mod::srcModWheel, Dx7Mod::dstOp3Level, 0.75f });

    a.getTrackInstruments().setTrackSynthType (va, Sonvale::SynthType::VirtualAnalog);
    const auto table = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zibro_track_state_table.wav");
    writeWav (table, 2048);
    const int index = a.getTrackInstruments().loadVAWavetableFile (va, table);
    // Loaded tables are numbered after the built-in ones, so a smaller index, negative ones
    // included, means that the file was not added.
    ASSERT_GE (index, VA::WavetableBank::NUM_BUILTIN);
    auto* engine = a.getTrackInstruments().getOrCreateTrackVA (va);
    // This is a copy: the new table index reaches the engine only when setOscParams hands the
    // whole set back.
    auto osc = engine->getOscParams();
    osc.wavetableIndex1 = index;
    engine->setOscParams (osc);
    engine->modMatrix.slots[1] = { VA::ModSource::LFO1, VA::ModDest::OscMix, 0.5f };

    a.getTrackInstruments().setTrackSynthType (graph, Sonvale::SynthType::NodeGraph);
    a.getSessionGraphs().setTrackGraphInstrumentDoc (graph, SessionGraphs::makeDefaultGraphInstrumentDoc(), "Bells");

    // The reference for the comparison below. The three checks after it make sure that the patch,
    // the wavetable name and the matrix slot really are in the text, since two texts that both
    // lacked them would compare equal as well.
    const auto before = tracksText (a);
    ASSERT_TRUE (before.contains ("<GraphInstrument name=\"Bells\"><Graph"));
    // The document names the table by its file name without the extension, not only by an index.
    ASSERT_TRUE (before.contains ("wavetableName1=\"zibro_track_state_table\""));
    ASSERT_TRUE (before.contains ("<Slot i=\"2\" src=\"modwheel\" dest=\"op3_level\""));

    // The second processor already has a VA engine with another slot on that
    // track: the restore leaves only the saved slots.
    auto ownedB = createProcessor (plugin());
    auto& b = *ownedB;
    b.getTrackInstruments().getOrCreateTrackVA (b.getTrackSettings().getTracks()[2].id)->modMatrix.slots[7] = { VA::ModSource::Velocity, VA::ModDest::PW1, 1.0f };
    moveSession (a, b);
    // Equal text covers everything the Tracks element holds. The checks after it look at the live
    // objects, which could be wrong although the text is right.
    EXPECT_EQ (tracksText (b), before);
    EXPECT_EQ (b.getTrackSettings().getTracks()[0].name, "Strings");
    EXPECT_NE (b.getTrackInstruments().peekTrackFmVoiceManager (1), nullptr);
    EXPECT_EQ (b.getTrackInstruments().peekTrackFmVoiceManager (1)->unisonVoices, 3);
    ASSERT_NE (b.getTrackInstruments().peekTrackVaVoiceManager (2), nullptr);
    // Slot 7 was filled in this processor before the restore and is empty in the saved session, so
    // it shows whether old slots were cleared.
    EXPECT_FALSE (b.getTrackInstruments().peekTrackVaVoiceManager (2)->modMatrix.slots[7].isActive());
    const auto* patch = b.getSessionGraphs().findTrackGraphInstrument (graph);
    ASSERT_NE (patch, nullptr);
    EXPECT_EQ (patch->name, "Bells");
    // Having the patch's name and document is not enough: the restored graph must also have a plan
    // its engine can run.
    EXPECT_TRUE (patch->engine->hasRunnablePlan());
    table.deleteFile();

    // A shorter list from a document: later tracks go, the id counter follows.
    restoreText (b, "<Tracks nextTrackId=\"0\"><Track id=\"5\"/><Track id=\"9\"/></Tracks>");
    ASSERT_EQ (b.getTrackSettings().getTracks().size(), 2u);
    EXPECT_EQ (b.getTrackSettings().getNumTracks(), 2);
    // The document claims 0 as the next id, but 9 is in use, so the counter has to land on 9 + 1 =
    // 10. Taken as written, it could later hand out an id that a track already has.
    EXPECT_EQ (b.getTrackSettings().getNextTrackId(), 10);
    // The document names no selected track, and the first one, with id 5, is expected to be
    // selected.
    EXPECT_EQ (b.getTrackSettings().getSelectedTrackId(), 5);
}
