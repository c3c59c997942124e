/*
 * Checks whether plug-ins are sent to the worker process, and which worker binary is chosen. Each
 * test makes a processor in a temporary home, changes the hosting preference or points
 * ScopedWorker at a file, then asks the hosting object for its decision. No plug-in is loaded, so
 * only the choice is tested.
 */
#include "processor/PluginHosting.h"
#include "processor/UserSettings.h"
#include "HostingTestRig.h"

#include "support/ScopedTempHome.h"
#include "preferences/UserPreferences.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace hostingtest;

namespace
{
juce::File homeFile (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
}

// chmod sets the bits exactly, unaffected by the umask, so the group and world write bits the
// cases depend on do reach the file.
juce::File executableCopy (const char* name, int mode)
{
    auto f = homeFile (name);
    f.replaceWithText ("#!/bin/sh\n");
    ::chmod (f.getFullPathName().toRawUTF8(), (mode_t) mode);
    return f;
}
} // namespace

TEST (ProcessorHostingMode, ThePreferenceChoosesWhereNewLoadsRun)
{
    zibrotest::ScopedTempHome home;
    ASSERT_EQ (std::getenv ("ZIBRO_SANDBOX_PLUGINS"), nullptr);
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    EXPECT_TRUE (p.getPluginHosting().sandboxHostingEnabled()); // the default runs plug-ins in the worker
    p.getUserSettings().getUserPreferences().setPluginHostingMode (UserPreferences::pluginHostingInProcess);
    EXPECT_FALSE (p.getPluginHosting().sandboxHostingEnabled());
    // -1 stands for no sidechain source, the case that goes to the worker when sandboxing is on;
    // the preference has to win over it.
    EXPECT_FALSE (p.getPluginHosting().shouldSandboxChainEffect (-1));

    // Kept in the preferences file under "PluginHosting".
    ASSERT_TRUE (p.getUserSettings().getUserPreferences().save());
    // A second object has to get the value from disk, so this cannot pass on what p holds in
    // memory.
    UserPreferences reread;
    reread.load();
    EXPECT_EQ (reread.getPluginHostingMode(), UserPreferences::pluginHostingInProcess);
    EXPECT_FALSE (reread.getHostedPluginWindowsAlwaysOnTop());
    EXPECT_FALSE (reread.getUseGenericHostedPluginEditors());
}

TEST (ProcessorHostingMode, TheWorkerVariableCountsOnlyForATrustedExistingFile)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto fallback = PluginHosting::getPluginHostBinary();
    EXPECT_EQ (fallback.getFileName(), "ZibroPluginHost");

    struct Case
    {
        const char* what;
        juce::File file;
        bool used;
    };
    // Against 0700, 0770 adds access for the group and 0707 for everyone else; either is enough to
    // turn the expected answer to false.
    const Case cases[] = {
        { "missing", homeFile ("NoWorker"), false },
        { "owned, private", executableCopy ("OwnWorker", 0700), true },
        { "group-writable", executableCopy ("GroupWorker", 0770), false },
        { "world-writable", executableCopy ("WorldWorker", 0707), false },
        { "a folder", homeFile (""), false },
    };
    for (const auto& c : cases)
    {
        const ScopedWorker worker (c.file.getFullPathName());
        EXPECT_EQ (PluginHosting::getPluginHostBinary() == c.file, c.used) << c.what;
        if (! c.used)
        {
            // A refused file must lead back to the default binary, not to some third path.
            EXPECT_EQ (PluginHosting::getPluginHostBinary(), fallback) << c.what;
        }
    }

    // A restored chain effect goes to the worker only without a sidechain source.
    const ScopedWorker worker (ZIBRO_PLUGIN_HOST);
    EXPECT_TRUE (p.getPluginHosting().shouldSandboxChainEffect (-1));
    EXPECT_FALSE (p.getPluginHosting().shouldSandboxChainEffect (3));
    // Index 0 is a source like 3, so the decision must not treat 0 as none.
    EXPECT_FALSE (p.getPluginHosting().shouldSandboxChainEffect (0));
}
