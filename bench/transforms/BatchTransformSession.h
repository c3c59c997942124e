#pragma once

// A processor and a command server on it for the batch transform
// benchmarks, with the user folders in a temporary folder. The benchmark's
// thread is the message thread.

#include "support/TempHome.h"

#include "commands/CommandServer.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace batchbench
{
struct Session
{
    int add (int pitch, float start, float length)
    {
        const int track = processor->getTrackSettings().getTracks().front().id;
        return processor->getNotesAndLinks().addNoteWithParams (pitch, start, length, 100, track);
    }

    // The benchmark's thread becomes the message thread before the processor is made.
    struct MessageThread
    {
        MessageThread() { juce::MessageManager::getInstance(); }
    } messageThread;
    zibrobench::TempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
    std::unique_ptr<CommandServer> server = std::make_unique<CommandServer> ("ZibroCommandServer", 0, processor.get());
};
} // namespace batchbench
