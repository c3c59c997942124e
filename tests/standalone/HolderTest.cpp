/*
 * Runs StandalonePluginHolder against a settings file in a temporary home and checks what reaches
 * the "filterState" entry, the processor, stderr and the log. State goes from a processor edit
 * through a deferred save into the settings, and comes back when a later holder is built on the
 * same file. Deferred work needs the message loop, so tests pump it before they look at results.
 * Declaration order matters: home, then settings, then holder, so that the holder is destroyed
 * while the settings it points to still exist.
 */
#include "StandalonePluginHolder.h"
#include "SilentAudioDevice.h"

#include "support/MessagePump.h"

#include "log/DebugLog.h"
#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

// Gives the tests a processor that no holder owns, into which saved state can be loaded
// independently.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// Equal options resolve to the same file, so a second PropertiesFile built from them reads from
// disk what the first one wrote.
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Zibro";
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    return options;
}

void pump (int ms)
{
    // Timers and posted messages are not delivered while a test body is simply running;
    // dispatching here is what gives a pending save its chance.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// The state carries ids that differ per processor, so tests follow one
// parameter through it.
juce::RangedAudioParameter* masterVolume (juce::AudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->paramID == "masterVolume")
                return ranged;
    // Null when no ranged parameter has that ID; the first test asserts on this before it goes on.
    return nullptr;
}

void edit (juce::AudioProcessor& p)
{
    // Only announces a non-parameter change to the listeners, which is enough to make the holder
    // schedule a save; the processor's state itself is left as it was.
    p.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}
} // namespace

TEST (StandaloneHolder, EditsCoalesceIntoOneSaveOfTheLatestState)
{
    zibrotest::ScopedTempHome home;
    juce::PropertiesFile settings (settingsOptions());
    ZibroShell::StandalonePluginHolder holder (&settings);
    auto* processor = holder.getProcessor();
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (ZibroShell::StandalonePluginHolder::getInstance(), &holder);
    EXPECT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    auto* volume = masterVolume (*processor);
    ASSERT_NE (volume, nullptr);
    // Values run from 0/40 to 19/40, so a save that kept any earlier edit would not hold 0.475 at
    // the end. The pending flag has to be up as soon as edit() returns, with no pumping in
    // between.
    for (int i = 0; i < 20; ++i)
    {
        volume->setValueNotifyingHost ((float) i / 40.0f);
        edit (*processor);
        EXPECT_TRUE (holder.isSaveStatePending());
    }
    // A parameter change alone stores nothing.
    processor->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
    pump (200);
    EXPECT_FALSE (holder.isSaveStatePending());
    // Saved to disk at once, not only at shutdown, with the state after the last edit.
    juce::PropertiesFile reread (settingsOptions());
    // The reread object was loaded from disk after the pump, so a match with the in-memory entry
    // shows that the file itself was written.
    EXPECT_TRUE (reread.getValue ("filterState") == settings.getValue ("filterState"));
    juce::MemoryBlock saved;
    // This is JUCE's own text form of a memory block, a byte count, a dot and then the data, so a
    // standard Base64 decoder cannot replace it.
    ASSERT_TRUE (saved.fromBase64Encoding (reread.getValue ("filterState")));
    auto fresh = std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_NEAR (masterVolume (*fresh)->getValue(), 19.0f / 40.0f, 1.0e-4f);
}

TEST (StandaloneHolder, StateAndMuteSettingRoundTrip)
{
    zibrotest::ScopedTempHome home;
    juce::String saved;
    {
        juce::PropertiesFile settings (settingsOptions());
        // Stored as muted on purpose, so that the unmuted value seen below must come from the
        // holder and not from the file.
        settings.setValue ("shouldMuteInput", true);
        ZibroShell::StandalonePluginHolder holder (&settings);
        pump (50);
        // Every run starts with input not muted, whatever the file says.
        EXPECT_FALSE ((bool) holder.getMuteInputValue().getValue());
        masterVolume (*holder.getProcessor())->setValueNotifyingHost (0.3f);
        // Stores directly: the entry is read on the next line without pumping.
        holder.savePluginState();
        saved = settings.getValue ("filterState");
        EXPECT_TRUE (saved.isNotEmpty());
    }
    {
        juce::PropertiesFile settings (settingsOptions());
        EXPECT_TRUE (settings.containsKey ("shouldMuteInput"));
        // The fallback is true, so a false result can only come from a stored value.
        EXPECT_FALSE (settings.getBoolValue ("shouldMuteInput", true));
        ZibroShell::StandalonePluginHolder holder (&settings);
        EXPECT_NEAR (masterVolume (*holder.getProcessor())->getValue(), 0.3f, 1.0e-4f);
    }
    EXPECT_EQ (ZibroShell::StandalonePluginHolder::getInstance(), nullptr);
}

TEST (StandaloneHolder, UnreadableStateLeavesAFreshProcessor)
{
    zibrotest::ScopedTempHome home;
    float fresh = 0.0f;
    {
        // With null settings there is no stored state to restore, which gives the baseline value
        // for the cases below.
        ZibroShell::StandalonePluginHolder holder (nullptr);
        fresh = masterVolume (*holder.getProcessor())->getValue();
    }
    // The texts fail at different points: "not base64 at all" has no dot and does not decode,
    // while "0." decodes successfully to a block of zero bytes.
    for (const char* text : { "", "not base64 at all", "0." })
    {
        juce::PropertiesFile settings (settingsOptions());
        settings.setValue ("filterState", text);
        ZibroShell::StandalonePluginHolder holder (&settings);
        EXPECT_FLOAT_EQ (masterVolume (*holder.getProcessor())->getValue(), fresh) << text;
    }
}

TEST (StandaloneHolder, PendingSaveAfterTheHolderIsGoneDoesNothing)
{
    zibrotest::ScopedTempHome home;
    juce::PropertiesFile settings (settingsOptions());
    {
        ZibroShell::StandalonePluginHolder holder (&settings);
        edit (*holder.getProcessor());
    }
    // Clears anything stored up to this point, so if the key is back after the pump, a save ran
    // after the holder's destruction.
    settings.removeValue ("filterState");
    pump (100);
    EXPECT_FALSE (settings.containsKey ("filterState"));
}

// A machine without a sound card runs on the silent stand-in; the user is told so.
TEST (StandaloneHolder, SaysWhenNoAudioDeviceOpened)
{
    zibrotest::ScopedTempHome home;
    debuglog::resetProcessStateForTesting();
    juce::PropertiesFile settings (settingsOptions());
    // Capture starts before the holder is built, because the notice may be printed as early as its
    // constructor.
    testing::internal::CaptureStderr();
    bool hasDevice = false;
    {
        ZibroShell::StandalonePluginHolder holder (&settings);
        hasDevice = holder.getDeviceManager().getCurrentAudioDevice() != nullptr;
    }
    const auto err = testing::internal::GetCapturedStderr();
    const std::string notice = ZibroShell::StandalonePluginHolder::noAudioDeviceNotice;
    const auto log = debuglog::writtenTextForTesting().toStdString();
    // Compares two booleans, so the test holds on any machine: the notice must appear without a
    // device and must be absent with one.
    EXPECT_EQ (err.find (notice + "\n") != std::string::npos, ! hasDevice) << err;
    EXPECT_EQ (log.find (notice) != std::string::npos, ! hasDevice) << log;
}

// Without a sound card the processor is still prepared (its first
// prepareToPlay starts the command server), on the stand-in, whose blocks
// run at its own pace; a real device that opens later takes over.
TEST (StandaloneHolder, WithoutADeviceRunsOnTheStandInUntilADeviceTakesOver)
{
    zibrotest::ScopedTempHome home;
    juce::PropertiesFile settings (settingsOptions());
    testing::internal::CaptureStderr();
    ZibroShell::StandalonePluginHolder holder (&settings);
    testing::internal::GetCapturedStderr();
    if (holder.getDeviceManager().getCurrentAudioDevice() != nullptr)
        GTEST_SKIP() << "this machine has an audio device";

    auto* standIn = holder.getStandInDevice();
    ASSERT_NE (standIn, nullptr);
    EXPECT_EQ (holder.getProcessor()->getSampleRate(), 48000.0);
    EXPECT_EQ (holder.getProcessor()->getBlockSize(), 512);
    // More than 4 means at least five blocks; at 512 samples and 48000 Hz that is about 53 ms of
    // audio, so the ten seconds are only an upper limit for slow machines.
    EXPECT_TRUE (zibrotest::pumpUntil ([&] { return standIn->getBlockCount() > 4; }, 10000)) << "blocks run";

    // Another device starting hands the processor over.
    ZibroShell::SilentAudioDevice real (0);
    real.start (&holder);
    EXPECT_EQ (holder.getStandInDevice(), nullptr);
    EXPECT_TRUE (zibrotest::pumpUntil ([&] { return real.getBlockCount() > 4; }, 10000));
    real.stop();
}
