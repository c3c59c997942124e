// The processor prepares its per-note sample engine with the rest of its
// engines, so stretch-mode notes have stretchers from the first block on.

#include "BlockRig.h"

#include <gtest/gtest.h>

TEST (ProcessorSampleNotes, PrepareToPlayPreparesTheSampleEngine)
{
    for (int block : { 512, 64 })
    {
        blocktest::Rig rig (blocktest::pluginFlavour, block, 48000.0);
        auto& engine = rig.p->getSampleOverlayEngine();
        EXPECT_EQ (engine.freeStretcherCount(), zibro::samples::SampleOverlayEngine::Limits {}.maxStretchVoices) << block;
    }
}
