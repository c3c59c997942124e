// A rendering thread plays the session while a client edits notes and links
// through the commands: the handlers hold the note lock only around field
// access, so under ThreadSanitizer this shows no race and nothing deadlocks.

#include "commands/CommandServer.h"
#include "processor/ProcessorFacets.h"
#include "processor/Transport.h"
#include "support/BlockRenderThread.h"
#include "support/ScopedTempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// The commands go straight through dispatch() on the test's own thread, with no socket between,
// while the renderer plays blocks beside them. Each round creates a master note and a harmonic
// linked to it, edits both the note and the link, then reads the session back.
TEST (CommandRenderConcurrency, EditsWhileABlockThreadRenders)
{
    // Declared before the processor and the server, so it is destroyed after them.
    zibrotest::ScopedTempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server ("ZibroCommandServer", 0, processor.get());
    auto& audio = processor->getAudioProcessor();
    audio.prepareToPlay (48000.0, 256);
    processor->getTransport().startPreviewTransport (false);

    // The thread starts only once the processor is prepared and the transport runs.
    zibrotest::BlockRenderThread renderer (audio);

    auto run = [&] (const char* method, const juce::String& json) { return server.dispatch (method, juce::JSON::parse (json)); };
    for (int round = 0; round < 40; ++round)
    {
        // A reply without a noteId would convert to 0, and the later commands would then name note
        // 0.
        const int master = (int) juce::JSON::parse (run ("create_note", "{\"midiNote\":60,\"startBeat\":" + juce::String (round) + "}"))["noteId"];
        const auto id = juce::String (master);
        const auto harmonic = juce::JSON::parse (
            run ("create_harmonic_note", "{\"masterNoteId\":" + id + ",\"slaveHarmonic\":3,\"masterHarmonic\":2,\"startBeat\":" + juce::String (round) + "}"));
        run ("set_note_velocity", "{\"noteId\":" + id + ",\"velocity\":80}");
        run ("move_note", "{\"noteId\":" + id + ",\"midiNote\":62}");
        run ("set_link_ratio", "{\"linkId\":" + harmonic["linkId"].toString() + ",\"slaveHarmonic\":5,\"masterHarmonic\":4}");
        run ("get_notes", "{}");
        run ("get_resolved_note_geometry", "{}");
        // Rounds 0, 3, up to 39 delete their master while its harmonic link exists, 14 of the 40,
        // so the session keeps growing under the renderer.
        if (round % 3 == 0)
            run ("delete_note", "{\"noteId\":" + id + "}");
    }
    // The thread has to end before releaseResources() takes away what the blocks use.
    renderer.stop();
    processor->getTransport().stopPreviewTransport (false);
    audio.releaseResources();
    EXPECT_GT (renderer.blocks(), 0);
}
} // namespace
