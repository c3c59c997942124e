// FM tracks: the cartridge scan over generated 32-voice bulk dumps (checksum
// included), the combined preset index, engine creation from the track's
// settings and the setters' clamping.

#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "synth/fm/Dx7PostFilter.h"
#include "synth/fm/Dx7PresetManager.h"
#include "processor/TrackSettings.h"

#include "support/ScopedTempHome.h"
#include "synth/fm/core/VoiceLayout.h"
#include "model/Track.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "support/HostParameters.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// A DX7 32-voice bulk dump: F0 43 0n 09 20 00, 32 packed 128-byte voices,
// the 7-bit checksum of the 4096 data bytes, F7. Voice v is named prefix + v.
Bytes bulkDump (const char* prefix, bool breakChecksum = false)
{
    // The finished dump is 4104 bytes: 6 header bytes, 32 * 128 = 4096 data bytes, the checksum
    // and the end byte.
    Bytes m { 0xF0, 0x43, 0x00, 0x09, 0x20, 0x00 };
    for (int v = 0; v < 32; ++v)
    {
        Bytes packed (128, 0);
        for (int op = 0; op < 6; ++op)
        {
            // Each operator takes 17 bytes, and the DX7 stores them from operator 6 down to
            // operator 1. The last block, op == 5 at offset 85, is therefore operator 1.
            auto* o = packed.data() + 17 * op;
            for (int i = 0; i < 4; ++i)
                o[i] = 99; // rates
            o[4] = 99;     // level 1
            o[14] = static_cast<std::uint8_t> (op == 5 ? 99 : 0); // output level: only operator 1 sounds
            o[15] = 2;     // coarse 1, ratio mode
        }
        packed[110] = static_cast<std::uint8_t> (v % 32); // algorithm
        packed[112] = static_cast<std::uint8_t> (10 + v);  // LFO speed
        packed[113] = 5;                                   // LFO delay
        char name[11];
        // Eleven characters are asked for, but the buffer holds ten and the terminator, so "SFA"
        // and 7 give "SFA07" padded with five spaces. The copy below leaves the terminator out.
        std::snprintf (name, sizeof (name), "%s%02d      ", prefix, v);
        std::memcpy (packed.data() + 118, name, 10);
        m.insert (m.end(), packed.begin(), packed.end());
    }
    unsigned sum = 0;
    for (size_t i = 6; i < m.size(); ++i)
        sum += m[i];
    // Sum and checksum must add up to 0 in the low seven bits: a sum ending in 0x20 gives 0x60.
    // The outer mask turns 128 into 0 when the sum already ends in 0. Breaking it flips the lowest
    // bit, so the byte stays a valid 7-bit value and only the sum is wrong.
    m.push_back (static_cast<std::uint8_t> (((128 - (sum & 0x7F)) & 0x7F) ^ (breakChecksum ? 1 : 0)));
    m.push_back (0xF7);
    return m;
}

// Creates missing parent folders, and the stream closes on return, so the file is complete before
// a scan reads it.
void writeFile (const juce::File& file, const Bytes& bytes)
{
    file.getParentDirectory().createDirectory();
    std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary);
    out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
}

// The home folder is declared before the processor, so it exists first and is removed last. The
// processor is made by make() and not by the fixture, and id() and track() may be used only after
// that call.
struct FmFixture : ::testing::Test
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> p;
    juce::File data() const { return juce::File (juce::String (home.dataHome().string())).getChildFile ("Zibro"); }
    void make() { p = createProcessor (ProcessorFlavour::standaloneProgram()); }
    int id() const { return p->getTrackSettings().getTracks().front().id; }
    Sonvale::Track& track() { return p->getTrackSettings().getTracksForEdit().front(); }
};

TEST_F (FmFixture, CartridgesFromTheSearchFoldersEachFolderOnce)
{
    writeFile (data().getChildFile ("Soundfonts/DX7/first.syx"), bulkDump ("SFA"));
    // The data folder's DX7 folder is also named by the home folder's path.
    writeFile (data().getChildFile ("DX7/nested/second.syx"), bulkDump ("DXB"));
    writeFile (data().getChildFile ("DX7/bad.syx"), bulkDump ("BAD", true));
    writeFile (data().getChildFile ("DX7/upper.SYX"), bulkDump ("UPP"));
    make();
    // Before the scan the list holds just the built-in voice, so index 0 is valid from the start.
    EXPECT_EQ (p->getTrackInstruments().getDx7PresetManager().totalPresets(), 1);

    p->getTrackInstruments().initDx7IfNeeded();
    ASSERT_TRUE (p->getTrackInstruments().isDx7Initialized());
    const auto presets = p->getTrackInstruments().getDx7PresetManager().getAllPresets();
    // One built-in voice and two cartridges of 32. The dump with the broken checksum and the one
    // with the upper-case extension add nothing, and the nested one counts once.
    ASSERT_EQ (presets.size(), 1u + 32u + 32u);
    EXPECT_EQ (presets[0].bank, "Built-in");
    EXPECT_EQ (presets[0].name, "INIT VOICE");
    EXPECT_EQ (presets[1].bank, "first.syx");
    EXPECT_EQ (presets[1].name, "SFA00");
    // The first cartridge fills indices 1 to 32 and the second 33 to 64, so index 64 is voice 31
    // of the second.
    EXPECT_EQ (presets[33].bank, "second.syx");
    EXPECT_EQ (presets[64].name, "DXB31");

    // The preview engine plays the first preset.
    EXPECT_EQ (p->getTrackInstruments().getDx7VoiceManager().getPatch()[(size_t) fmcore::voice::name], 'I');

    // Once per processor; a second scan appends again.
    p->getTrackInstruments().initDx7IfNeeded();
    EXPECT_EQ (p->getTrackInstruments().getDx7PresetManager().totalPresets(), 65);
    p->getTrackInstruments().scanDx7SyxFiles();
    // 65 + 64 = 129: a direct scan has no guard and appends both cartridges once more, after the
    // existing entries, so earlier indices keep their meaning.
    EXPECT_EQ (p->getTrackInstruments().getDx7PresetManager().totalPresets(), 129);

    track().synthType = Sonvale::SynthType::FM;
    track().useExternalInstrument = false;
    // Index 34 is the second cartridge's voice 34 - 33 = 1.
    track().dx7PatchIndex = 34;
    EXPECT_EQ (p->getTrackInstruments().getTrackInstrumentDisplayName (id()), "DXB01");
}

TEST_F (FmFixture, EngineMadeFromTheTrackSettings)
{
    writeFile (data().getChildFile ("DX7/bank.syx"), bulkDump ("ABC"));
    make();
    auto& t = track();
    // These go straight into the track, without the setters, so the limits have to be applied when
    // the engine is created: 40 voices become 16, detune 2.0 becomes 1.0, spread -1.0 becomes 0.0
    // and glide time 25 becomes 10.
    t.dx7PatchIndex = 3;
    t.dx7UnisonVoices = 40;
    t.dx7UnisonDetune = 2.0;
    t.dx7StereoSpread = -1.0;
    t.dx7VoiceMode = 2;
    t.dx7GlideMode = 1;
    t.dx7GlideTime = 25.0f;

    // Before the scan the index finds nothing: the engine keeps its own patch.
    const Dx7VoiceManager fresh;
    auto* fm = p->getTrackInstruments().getOrCreateTrackDx7 (id());
    ASSERT_NE (fm, nullptr);
    EXPECT_EQ (fm->getPatch(), fresh.getPatch());
    EXPECT_EQ (fm->unisonVoices, 16);
    EXPECT_EQ (fm->unisonDetune, 1.0);
    EXPECT_EQ (fm->stereoSpread, 0.0);
    EXPECT_EQ (fm->voiceMode, 2);
    EXPECT_EQ (fm->glideMode, 1);
    EXPECT_EQ (fm->glideTime, 10.0f);
    EXPECT_EQ (fm->getSampleRate(), 44100.0);
    EXPECT_NE (p->getTrackInstruments().getTrackFmModMatrix (0), nullptr);
    EXPECT_EQ (p->getTrackInstruments().getTrackFmModMatrix (0)->getSampleRate(), 44100.0);
    // The pointer is compared, not just the settings, because a second engine would drop the
    // sounding voices of the first. An unknown track id gives null.
    EXPECT_EQ (p->getTrackInstruments().getOrCreateTrackDx7 (id()), fm) << "made once";
    EXPECT_EQ (p->getTrackInstruments().getOrCreateTrackDx7 (9999), nullptr);

    p->getTrackInstruments().initDx7IfNeeded();
    // The engine was made before the scan, so the patch is loaded into it by this separate call.
    p->getTrackInstruments().loadDx7PatchForTrack (id());
    const auto expected = p->getTrackInstruments().getDx7PresetManager().getPatch (3);
    ASSERT_TRUE (expected.has_value());
    EXPECT_EQ (fm->getPatch(), expected->data);
    // Index 0 is the built-in voice, so index 3 is cartridge voice 2, whose LFO speed was written
    // as 10 + 2 = 12.
    EXPECT_EQ (fm->getPatch()[(size_t) fmcore::voice::lfoSpeed], 12) << "voice 2 of the cartridge";
}

TEST_F (FmFixture, PatchChoiceSilencesAndIgnoresIndicesOutsideTheList)
{
    writeFile (data().getChildFile ("DX7/bank.syx"), bulkDump ("ABC"));
    make();
    p->getTrackInstruments().initDx7IfNeeded();
    // Choosing FM creates the engine, which is why the peek that follows must find one.
    p->getTrackInstruments().setTrackSynthType (id(), Sonvale::SynthType::FM);
    auto* fm = p->getTrackInstruments().peekTrackFmVoiceManager (0);
    ASSERT_NE (fm, nullptr);

    p->getTrackInstruments().setTrackDx7Patch (id(), 5);
    EXPECT_EQ (fm->getPatch(), p->getTrackInstruments().getDx7PresetManager().getPatch (5)->data);
    EXPECT_EQ (p->getTrackInstruments().getTrackInstrumentDisplayName (id()), "ABC04");

    // A sounding voice is needed so that the later check can show the patch change silenced it.
    fm->noteOn (60, 100);
    const auto before = fm->getPatch();
    // The list has 33 entries, so 500 finds nothing. The number is still stored and the notes are
    // still stopped, but the engine keeps its patch and the display falls back to a general name.
    p->getTrackInstruments().setTrackDx7Patch (id(), 500);
    EXPECT_EQ (track().dx7PatchIndex, 500);
    EXPECT_FALSE (fm->getVoice (0).active);
    EXPECT_EQ (fm->getPatch(), before);
    EXPECT_EQ (p->getTrackInstruments().getTrackInstrumentDisplayName (id()), "FM Synth");

    EXPECT_EQ (p->getTrackInstruments().getTrackDx7Patch (id()), 500);
    EXPECT_EQ (p->getTrackInstruments().getTrackDx7Patch (9999), 500) << "the first track's";
}

// The track keeps what the caller passed, even out of range, and only the engine gets the limited
// value. Code that reads the track's settings must therefore not assume they lie within the
// engine's limits.
TEST_F (FmFixture, SettersStoreAsPassedAndApplyClamped)
{
    make();
    auto* fm = p->getTrackInstruments().getOrCreateTrackDx7 (id());
    ASSERT_NE (fm, nullptr);

    p->getTrackInstruments().setTrackDx7Unison (id(), 32, 1.5, -0.2);
    EXPECT_EQ (track().dx7UnisonVoices, 32);
    EXPECT_EQ (track().dx7UnisonDetune, 1.5);
    EXPECT_EQ (track().dx7StereoSpread, -0.2);
    EXPECT_EQ (fm->unisonVoices, 16);
    EXPECT_EQ (fm->unisonDetune, 1.0);
    EXPECT_EQ (fm->stereoSpread, 0.0);

    // Glide time is held to 0 to 10: one value above, one below and one inside that must pass
    // unchanged.
    const struct { float asked, applied; } glides[] = { { 12.0f, 10.0f }, { -1.0f, 0.0f }, { 0.5f, 0.5f } };
    for (const auto& g : glides)
    {
        p->getTrackInstruments().setTrackDx7VoiceMode (id(), 1, 2, g.asked);
        EXPECT_EQ (track().dx7GlideTime, g.asked);
        EXPECT_EQ (fm->glideTime, g.applied) << g.asked;
        EXPECT_EQ (fm->voiceMode, 1);
        EXPECT_EQ (fm->glideMode, 2);
    }
}

TEST_F (FmFixture, FilterClampsAndMirrorsHostParameters)
{
    make();
    auto* left = p->getTrackInstruments().getTrackFmFilter (0, 0);
    ASSERT_NE (left, nullptr);
    // Parameter ids are built from the track's position, 0 here, while the setters take the
    // track's id.
    const auto cutoff = ProcessorFacets::trackParamId (0, "dx7_cutoff");
    const auto reso = ProcessorFacets::trackParamId (0, "dx7_reso");
    ASSERT_TRUE (zibrotest::hasParameter (*p, cutoff));
    ASSERT_TRUE (zibrotest::hasParameter (*p, reso));

    // Each value but the drive is out of range: type 7 becomes 2, mode -2 becomes 0, cutoff 5
    // becomes 20 and resonance 1.5 becomes 1, while the track keeps the raw numbers.
    p->getTrackInstruments().setTrackDx7Filter (id(), true, 7, -2, 5.0f, 1.5f, 0.25f);
    EXPECT_TRUE (track().dx7FilterEnabled);
    EXPECT_EQ (track().dx7FilterCutoff, 5.0f);
    EXPECT_EQ (track().dx7FilterType, 7);
    const auto& applied = left->getSection().getParams();
    EXPECT_EQ (applied.cutoff1, 20.0);
    EXPECT_EQ (applied.filterType1, 2);
    EXPECT_EQ ((int) applied.filterMode1, 0);
    EXPECT_EQ (applied.resonance1, 1.0);
    EXPECT_EQ (applied.drive1, 0.25);
    // The setter only addresses the section's first filter, so the second cutoff stays at 2000.
    EXPECT_EQ (applied.cutoff2, 2000.0);
    EXPECT_EQ (track().dx7FilterCutoff, 5.0f) << "the listener ignored the echo";

    // Off: the section keeps its settings while the host parameters follow.
    p->getTrackInstruments().setTrackDx7Filter (id(), false, 0, 1, 800.0f, 0.5f, 0.0f);
    // Still 20 from the earlier call, although 800 was passed: a disabled filter does not update
    // the section.
    EXPECT_EQ (left->getSection().getParams().cutoff1, 20.0);
    // Compared with a tolerance because a host parameter passes through a normalised float and may
    // not return the exact number.
    EXPECT_NEAR (zibrotest::rawParameter (*p, cutoff), 800.0f, 0.5f);
    EXPECT_NEAR (zibrotest::rawParameter (*p, reso), 0.5f, 1e-4f);
    EXPECT_FALSE (track().dx7FilterEnabled);
}
} // namespace
