/*
 * Builds processors with createProcessor inside a temporary home folder and checks what
 * construction sets up and what teardown leaves on disk and in process-wide state. The plugin
 * flavour is used for translations, start-up values and the scan cache, the standalone flavour for
 * the DAW bridge and the sample catalogue. The processors live in inner scopes where a check needs
 * them destroyed first. The bridge holder and the installed translation table belong to the
 * process, not to one processor, so the order of creation and destruction matters throughout.
 */
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"
#include "processor/VocalTracks.h"
#include "vocal/pipelines/RenderPipelines.h"
#include "processor/PluginHosting.h"
#include "processor/TrackInstruments.h"
#include "samplelib/SampleCatalog.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "processor/TrackEffectChains.h"
#include "effects/EffectChain.h"
#include "effects/EffectRegistry.h"
#include "processor/ProgramServices.h"
#include "processor/UserSettings.h"

#include "bridge/SharedDawBridge.h"
#include "support/ScopedTempHome.h"
#include "translations/Translations.h"
#include "userdata/ZibroPaths.h"
#include "preferences/UserPreferences.h"
#include "presets/PresetManager.h"

#include "PluginScanQueries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

TEST (ProcessorServices, ConstructionCreatesTranslationFolderAndKeepsAutoPreference)
{
    // Declared before the processor so that it is destroyed after it: teardown still writes files,
    // and they have to land in the temporary home.
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    EXPECT_TRUE (ZibroPaths::getConfigDirectory().getChildFile ("translations").isDirectory());
    EXPECT_TRUE (Translations::getApplicationTranslationsDir().isDirectory());
    EXPECT_EQ (p.getUserSettings().getUserPreferences().getLanguageCode(), juce::String ("auto"));
}

// The stored language is loaded at construction: a table in the user's folder
// is installed, "en" removes it.
TEST (ProcessorServices, ConstructionLoadsTheStoredLanguage)
{
    zibrotest::ScopedTempHome home;
    {
        // The scope ends these preferences before a processor exists, so the processor can learn
        // the language from storage alone.
        UserPreferences prefs;
        prefs.setLanguage ("fr");
    }
    Translations::getTranslationsDir().getChildFile ("fr.txt").replaceWithText ("\"Tracks\" = \"Pistes\"\n");
    {
        const auto owned = createProcessor (pluginFlavour);
        EXPECT_EQ (juce::translate ("Tracks"), juce::String ("Pistes"));
    }
    {
        UserPreferences prefs;
        // Loading first applies the change on top of what is stored instead of on fresh defaults.
        prefs.load();
        prefs.setLanguage ("en");
    }
    const auto owned = createProcessor (pluginFlavour);
    // JUCE keeps one mapping table for the whole process; null means translate() returns its text
    // unchanged.
    EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings(), nullptr);
}

TEST (ProcessorServices, StartUpAndTeardownCallTheServices)
{
    zibrotest::ScopedTempHome home;
    {
        auto owned = createProcessor (pluginFlavour);
        auto& p = *owned;
        EXPECT_TRUE (p.getTrackEffectChains().getEffectRegistry().isInitialised());
        EXPECT_EQ (p.getTrackInstruments().getSoundfontRegistry().getCacheLoads(), 1);
        EXPECT_FALSE (processortest::pluginScanRunning (p)); // no scan cache yet: no start-up scan
        // Absent here and present after the scope: the pair shows that the file comes from
        // teardown, not from construction.
        EXPECT_FALSE (PluginHosting::getVST3ScanCacheFile().existsAsFile());
        EXPECT_EQ (p.getVocalTracks().getDiffSingerPipeline().getNumTrackStates(), 16);
        EXPECT_EQ (p.getVocalTracks().getUtauPipeline().getNumTrackStates(), 16);
        // With 16 track states the valid indices are 0 to 15, so -1 and 16 are the nearest ones
        // outside and must be answered with false.
        EXPECT_FALSE (p.getVocalTracks().getUtauPipeline().hasRenderedAudio (-1));
        EXPECT_FALSE (p.getVocalTracks().getUtauPipeline().hasRenderedAudio (16));
        // Compares addresses: the pipeline has to read the very store that recording writes to,
        // not a copy.
        EXPECT_EQ (p.getVocalTracks().getUtauPipeline().getAutomationStore(), &p.getRecording().getAutomationStore());
        EXPECT_TRUE (p.getUndoSteps().getUndoHistories().empty());
        EXPECT_FALSE (p.getProgramServices().holdsDawBridge());
        EXPECT_FALSE (p.getTrackInstruments().getSampleCatalog().isReady()); // the loader runs in the standalone program only
        // Nothing has prepared the processor for playback, so these are the chains' starting
        // values.
        EXPECT_EQ (p.getTrackEffectChains().getBusChain (false).sampleRate, 44100.0f);
        EXPECT_EQ (p.getTrackEffectChains().getBusChain (true).blockSize, 512);
        EXPECT_FALSE (p.getTrackEffectChains().getTrackEffectChain (0).hasEffects());

        auto& presets = p.getProgramServices().getPresetManager();
        EXPECT_EQ (&p.getProgramServices().getPresetManager(), &presets);
        EXPECT_EQ (presets.getCurrentPresetName(), juce::String ("Default"));
    }
    EXPECT_EQ (bridge::holder(), nullptr);
    EXPECT_TRUE (PluginHosting::getVST3ScanCacheFile().existsAsFile()) << "written at teardown";
}

TEST (ProcessorServices, StandaloneHoldsTheBridgeAndLoadsTheCatalogue)
{
    zibrotest::ScopedTempHome home;
    {
        auto ownedFirst = createProcessor (ProcessorFlavour::standaloneProgram());
        auto& first = *ownedFirst;
        EXPECT_TRUE (first.getProgramServices().holdsDawBridge());
        EXPECT_EQ (bridge::holder(), &first);
        EXPECT_EQ (bridge::heldPorts().portA, 8000);
        EXPECT_EQ (bridge::heldPorts().portB, 8001);

        // A second program instance cannot take the bridge from the first.
        auto ownedSecond = createProcessor (ProcessorFlavour::standaloneProgram());
        // Declared after the first, so it is destroyed before it; the holder goes last.
        auto& second = *ownedSecond;
        EXPECT_FALSE (second.getProgramServices().holdsDawBridge());
        EXPECT_EQ (bridge::holder(), &first);

        // Reconnecting with new ports keeps the bridge and takes the ports.
        EXPECT_TRUE (first.getProgramServices().connectBitwigBridge (9000, 9001));
        EXPECT_EQ (bridge::heldPorts().portA, 9000);

        // The catalogue loads in the background. The wait gives up after 200 rounds of 5 ms, about
        // a second, and the check below then fails instead of the test hanging.
        for (int i = 0; i < 200 && ! first.getTrackInstruments().getSampleCatalog().isReady(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        EXPECT_TRUE (first.getTrackInstruments().getSampleCatalog().isReady());
    }
    EXPECT_EQ (bridge::holder(), nullptr);
}
} // namespace
