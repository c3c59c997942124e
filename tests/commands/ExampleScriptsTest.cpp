// The processor's server writes the example scripts on its first start,
// only where the user's scripts folder lacks them.

#include "commands/CommandServer.h"
#include "commands/ExampleScripts.h"
#include "processor/ProcessorFacets.h"
#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

namespace
{
TEST (ProcessorServerScripts, ExampleScriptsAreWrittenOnlyWhereMissing)
{
    zibrotest::ScopedTempHome home;
    CommandServer::installAsCommandServer();
    const auto scripts = ZibroPaths::getDataDirectory().getChildFile ("Scripts");
    const auto humanize = scripts.getChildFile ("Transforms/humanize-velocity.lua");
    const auto retrograde = scripts.getChildFile ("Transforms/retrograde.lua");
    {
        auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
        auto& p = *owned;
        p.prepareToPlay (48000.0, 512);
        int count = 0;
        for (auto* e = zibro::scripts::getExampleScripts (count); count > 0; --count, ++e)
            EXPECT_TRUE (scripts.getChildFile (e->folder).getChildFile (e->file).existsAsFile()) << e->file;
        EXPECT_TRUE (humanize.loadFileAsString().contains ("zibro.get_notes()"));
        EXPECT_TRUE (humanize.loadFileAsString().contains ("\r\n"));

        ASSERT_TRUE (humanize.replaceWithText ("-- mine"));
        ASSERT_TRUE (retrograde.deleteFile());
        p.prepareToPlay (48000.0, 512); // the server starts once per processor
        EXPECT_FALSE (retrograde.exists());
    }
    {
        // A folder with only its subfolders gets the missing examples back; edits stay.
        auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
        auto& p = *owned;
        p.prepareToPlay (48000.0, 512);
        EXPECT_TRUE (retrograde.existsAsFile());
        EXPECT_EQ (humanize.loadFileAsString(), juce::String ("-- mine"));
    }
    {
        // A file of the user's own in the folder itself: nothing is written.
        ASSERT_TRUE (scripts.getChildFile ("mine.lua").replaceWithText ("-- x"));
        ASSERT_TRUE (retrograde.deleteFile());
        auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
        auto& p = *owned;
        p.prepareToPlay (48000.0, 512);
        EXPECT_FALSE (retrograde.exists());
    }
    {
        // Without a command server (plug-in in a named host) no scripts are written.
        ASSERT_TRUE (scripts.deleteRecursively());
        auto owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
        auto& p = *owned;
        p.prepareToPlay (48000.0, 512);
        EXPECT_FALSE (scripts.exists());
    }
}
} // namespace
