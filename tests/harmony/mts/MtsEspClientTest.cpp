/*
 * Checks how the client behaves with no usable library: the load fails without an error reaching
 * the caller, and each query then answers as plain 12-TET with no master.
 */
#include "harmony/mts/MtsEspClient.h"

#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <fstream>

namespace
{
// What a client must answer without a library: key 81 is an octave above 69, so twice 440, and
// channel -1 is accepted too.
void expectNoMaster (const mts::MtsEspClient& c)
{
    EXPECT_FALSE (c.isRegistered());
    EXPECT_FALSE (c.hasMaster());
    EXPECT_DOUBLE_EQ (c.noteToFrequency (69, 0), 440.0);
    EXPECT_NEAR (c.noteToFrequency (81, -1), 880.0, 1e-9);
    EXPECT_DOUBLE_EQ (c.retuningInSemitones (60, 0), 0.0);
    EXPECT_FALSE (c.shouldFilterNote (60, 0));
}

TEST (MtsEspClient, MissingLibraryFailsCleanly)
{
    mts::MtsEspClient c (std::vector<std::string> { "/nonexistent/libMTS.so", "relative/libMTS.so", "" });
    EXPECT_FALSE (c.isLibraryLoaded());
    EXPECT_TRUE (c.loadedPath().empty());
    expectNoMaster (c);
}

TEST (MtsEspClient, FileThatIsNoLibraryFailsCleanly)
{
    zibrotest::ScopedTempDir dir;
    const auto fake = (dir.path() / "libMTS.so").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // client tries to load it.
    std::ofstream (fake) << "not an ELF file";
    mts::MtsEspClient c (std::vector<std::string> { fake });
    EXPECT_FALSE (c.isLibraryLoaded());
    expectNoMaster (c);
}

TEST (MtsEspClient, DefaultSearchOrder)
{
    const auto paths = mts::MtsEspClient::defaultSearchPaths();
    ASSERT_EQ (paths.size(), 2u);
    EXPECT_EQ (paths[0], "/usr/local/lib/libMTS.so");
    EXPECT_EQ (paths[1], "/usr/lib/libMTS.so");
    mts::MtsEspClient c; // none installed on build machines; if one is, it must still answer
    if (! c.isLibraryLoaded())
    {
        expectNoMaster (c);
    }
}
} // namespace
