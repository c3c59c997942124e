/*
 * Checks what a new processor's tracks take from the saved default instrument, in plug-in and
 * standalone form. Each case saves its preference in a temporary home, builds a processor there
 * and compares every initial track with the expected values. The home has to come first, then the
 * file, then the processor.
 */
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"

#include "support/ScopedTempHome.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"

#include <gtest/gtest.h>

namespace
{
// The preference file is written before the processor reads it at construction.
void writeDefaultInstrument (const UserPreferences::DefaultInstrument& d)
{
    UserPreferences prefs;
    prefs.setDefaultInstrument (d);
    ASSERT_TRUE (prefs.save());
}

TEST (ProcessorDefaultInstrument, AppliedToEveryInitialTrack)
{
    UserPreferences::DefaultInstrument internal;
    internal.isSet = true;
    internal.useExternal = false;
    internal.soundfontName = "Strings";
    internal.presetIndex = 5;
    internal.synthType = (int) Sonvale::SynthType::FM;
    internal.dx7PatchIndex = 3;

    auto external = internal;
    external.useExternal = true;

    // Still carries Strings, preset 5, FM and patch 3, so a processor that ignored isSet would
    // show them on its tracks and fail.
    auto unset = internal;
    unset.isSet = false;

    // Supplies the expected values where the preference must not apply, so those cases follow the
    // model's own defaults instead of repeating them.
    const Sonvale::Track plain (0);
    struct Case
    {
        const char* name;
        UserPreferences::DefaultInstrument pref;
        ProcessorFlavour flavour;
        bool external;
        juce::String soundfont;
        int preset;
        Sonvale::SynthType synth;
        int patch;
    } cases[] = {
        { "internal", internal, ProcessorFlavour::pluginIn ("/usr/bin/host"), false, "Strings", 5, Sonvale::SynthType::FM, 3 },
        { "internal standalone", internal, ProcessorFlavour::standaloneProgram(), false, "Strings", 5, Sonvale::SynthType::FM, 3 },
        // only the flag: the named instrument does not leak into external tracks
        { "external", external, ProcessorFlavour::pluginIn ("/usr/bin/host"), true, plain.soundfontName,
          plain.soundfontPreset, plain.synthType, plain.dx7PatchIndex },
        { "unset", unset, ProcessorFlavour::pluginIn ("/usr/bin/host"), plain.useExternalInstrument, plain.soundfontName,
          plain.soundfontPreset, plain.synthType, plain.dx7PatchIndex },
    };
    for (const auto& c : cases)
    {
        // A new home for each case keeps one case's preference file from reaching the next.
        zibrotest::ScopedTempHome home;
        writeDefaultInstrument (c.pref);
        auto owned = createProcessor (c.flavour);
        auto& p = *owned;
        // Asserted before the loop, because an empty track list would pass it without checking
        // anything.
        ASSERT_EQ (p.getTrackSettings().getNumTracks(), c.flavour.standalone ? 1 : 16) << c.name;
        for (const auto& t : p.getTrackSettings().getTracks())
        {
            EXPECT_EQ (t.useExternalInstrument, c.external) << c.name << " track " << t.id;
            EXPECT_EQ (t.soundfontName, c.soundfont) << c.name;
            EXPECT_EQ (t.soundfontPreset, c.preset) << c.name;
            EXPECT_EQ (t.synthType, c.synth) << c.name;
            EXPECT_EQ (t.dx7PatchIndex, c.patch) << c.name;
        }
    }
}
} // namespace
