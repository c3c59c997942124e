/*
 * Pins down the Track record: the values a fresh one holds, what is derived from its id, and what
 * copying, moving and assigning do to the data it owns. The default and id tests build a Track
 * from a number alone, while the copy and move tests start from one helper that fills its nested
 * containers and byte blocks. The tests share no state, so they can run in any order. Track.h has
 * to stay the first include: the preprocessor check below it looks for the juce_graphics guard and
 * would stop the build if an earlier header had brought that module in.
 */
#include "model/Track.h"

// The record is plain data: it needs no graphics library.
#ifdef JUCE_GRAPHICS_H_INCLUDED
#error "model/Track.h pulls in juce_graphics"
#endif

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <limits>
#include <utility>

namespace
{
using Sonvale::Track;

TEST (TrackRecord, DefaultsOfTrackZero)
{
    const Track t (0);
    EXPECT_EQ (t.id, 0);
    EXPECT_EQ (t.name, "Track 1");
    EXPECT_EQ (t.midiChannel, 1);
    EXPECT_TRUE (t.useExternalInstrument);
    EXPECT_EQ (t.color.getARGB(), 0xffff8800u);
    // The default is -6 dB as a linear gain: 10^(-6/20) is about 0.5011872. The stored float must
    // match exactly; the way back to decibels gets a tolerance for rounding.
    EXPECT_EQ (t.volume, 0.5011872f);
    EXPECT_NEAR (20.0 * std::log10 (t.volume), -6.0, 1e-4);
    EXPECT_TRUE (t.soundfontName.isEmpty());
    EXPECT_EQ (t.soundfontPreset, 0);
    EXPECT_EQ (t.soundfontBank, -1);
    EXPECT_EQ (t.adsrAttack, -1.0f);
    EXPECT_EQ (t.adsrDecay, -1.0f);
    EXPECT_EQ (t.adsrSustain, -1.0f);
    EXPECT_EQ (t.adsrRelease, -1.0f);
    EXPECT_FALSE (t.muted);
    EXPECT_FALSE (t.soloed);
    EXPECT_EQ (t.pan, 0.0f);
    EXPECT_EQ (t.laneHeightScale, 1.0f);
    EXPECT_EQ (t.reverbSize, 0.3f);
    EXPECT_EQ (t.reverbMix, 0.0f);
    EXPECT_EQ (t.synthType, Sonvale::SynthType::SoundFont);
    EXPECT_EQ (t.dx7UnisonVoices, 1);
    EXPECT_EQ (t.dx7GlideTime, 0.1f);
    EXPECT_FALSE (t.dx7FilterEnabled);
    EXPECT_EQ (t.dx7FilterCutoff, 1000.0f);
    EXPECT_EQ (t.vst3LegacyInstanceCount, 4);
    EXPECT_FALSE (t.vst3LegacyTuning);
    EXPECT_EQ (t.hostedVST3TuningMode, -1);
    EXPECT_EQ (t.tuningOutputMode, -1);
    EXPECT_EQ (t.vst3SidechainSourceTrackId, -1);
    EXPECT_EQ (t.vst3State.getSize(), 0u);
    EXPECT_EQ (t.dsExprGender, 0.0f);
    EXPECT_EQ (t.dsExprBreathiness, 0.5f);
    EXPECT_EQ (t.dsExprTension, 0.5f);
    EXPECT_EQ (t.dsExprEnergy, 0.5f);
    EXPECT_EQ (t.dsExprExpressiveness, 1.0f);
    EXPECT_EQ (t.dsExprVelocity, 1.0f);
    EXPECT_EQ (t.dsExprToneShift, 0.0f);
    EXPECT_TRUE (t.clips.empty());
    EXPECT_TRUE (t.automationClips.empty());
    EXPECT_TRUE (t.effectChain.empty());
    EXPECT_TRUE (t.speakers.empty());

    const Track::SerializedEffect e;
    EXPECT_EQ (e.type, 0);
    EXPECT_FALSE (e.bypassed);
    EXPECT_EQ (e.dryWet, 1.0f);
    EXPECT_EQ (e.sidechainSourceTrackId, -1);
    EXPECT_EQ (e.nParams, 0);
}

struct IdCase
{
    int id;
    const char* name;
    int channel;
    uint32_t argb;
};

// Name and channel come from id + 1, the colour from id modulo 16, so id 16 gives "Track 17" on
// channel 17 with the colour of id 0. The largest int is the overflow edge: the name must still
// count up to 2147483648, which an int cannot hold, while the channel stays at the int maximum.
TEST (TrackRecord, DefaultsDerivedFromId)
{
    const IdCase cases[] = {
        { 0, "Track 1", 1, 0xffff8800u },
        { 7, "Track 8", 8, 0xff4488ffu },
        { 15, "Track 16", 16, 0xff9944ffu },
        { 16, "Track 17", 17, 0xffff8800u },
        { 17, "Track 18", 18, 0xffff3322u }, // channel not wrapped into 1..16
        { 255, "Track 256", 256, 0xff9944ffu },
        { std::numeric_limits<int>::max(), "Track 2147483648", std::numeric_limits<int>::max(), 0xff9944ffu },
    };
    for (const auto& c : cases)
    {
        const Track t (c.id);
        EXPECT_EQ (t.id, c.id);
        EXPECT_EQ (t.name, c.name);
        EXPECT_EQ (t.midiChannel, c.channel) << c.id;
        EXPECT_EQ (t.color.getARGB(), c.argb) << c.id;
    }
}

// Order matters as much as the values, because an id picks its colour by position. Id -1 must give
// entry 15, whereas the C++ remainder -1 % 16 is -1 and would index outside the table.
TEST (TrackRecord, ColourTable)
{
    const uint32_t expected[16] = { 0xffff8800, 0xffff3322, 0xff00cc88, 0xffffcc00, 0xffcc44aa, 0xff00ddbb,
                                    0xffff6600, 0xff4488ff, 0xffff2266, 0xff22dd55, 0xffffaa00, 0xff0099bb,
                                    0xffff5533, 0xff44bb66, 0xffffaa44, 0xff9944ff };
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (Sonvale::trackColors[static_cast<size_t> (i)].getARGB(), expected[i]) << i;

    // A negative id (never made by the processor) still lands inside the table.
    EXPECT_EQ (Track (-1).color.getARGB(), 0xff9944ffu);
}

// Puts something in every container and byte block that the copy and move tests look at, nested
// ones included. Those tests rely on the exact values set here, such as note 64, the gain point at
// 0.5 and id 2, which makes the name "Track 3".
Track trackWithContent()
{
    Track t (2);
    Sonvale::Clip clip;
    clip.id = 1;
    Sonvale::ClipNote note;
    note.midiNote = 64;
    note.pitchBendPoints = { { 0.0f, 0.0f }, { 1.0f, 1.0f } };
    clip.notes.edit().push_back (note);
    t.clips.push_back (clip);

    Sonvale::AutomationClip automation;
    automation.ccAutomation = { { 1, 0.0f, 64 } };
    automation.points.push_back ({ { 0, 0, 2, -1, "Gain" }, 1.0f, 0.5f, 0.0f, 0.0f });
    t.automationClips.push_back (automation);

    t.speakers = { { "alto", 0.75f }, { "tenor", 0.25f } };

    Track::SerializedEffect fx;
    fx.type = Track::SerializedEffect::typeVST3;
    fx.name = "EQ";
    fx.params = { 0.1f, 0.2f };
    const char bytes[] = { 1, 2, 3, 4 };
    fx.state.append (bytes, sizeof (bytes));
    t.effectChain.push_back (fx);

    t.vst3State.append (bytes, 3);
    return t;
}

// All writes go to the copy first and the original is read afterwards, so storage still shared at
// any depth would show up as a changed original.
TEST (TrackRecord, CopyIsDeep)
{
    const Track original = trackWithContent();
    Track copy = original;
    copy.clips[0].notes.edit()[0].midiNote = 70;
    copy.clips[0].notes.edit()[0].pitchBendPoints[1].semi = -2.0f;
    copy.automationClips[0].points[0].value = 0.0f;
    copy.automationClips[0].points[0].laneId.vst3Name = "Drive";
    copy.speakers[0].weight = 0.0f;
    copy.effectChain[0].params[1] = 9.0f;
    // Writes in place through the raw pointer, without resizing, so a buffer shared by both tracks
    // would read 42 in the original instead of 1.
    static_cast<char*> (copy.effectChain[0].state.getData())[0] = 42;
    static_cast<char*> (copy.vst3State.getData())[0] = 42;

    EXPECT_EQ (original.clips[0].notes[0].midiNote, 64);
    EXPECT_EQ (original.clips[0].notes[0].pitchBendPoints[1].semi, 1.0f);
    EXPECT_EQ (original.automationClips[0].points[0].value, 0.5f);
    EXPECT_EQ (original.automationClips[0].points[0].laneId.vst3Name, "Gain");
    EXPECT_EQ (original.speakers[0].weight, 0.75f);
    EXPECT_EQ (original.effectChain[0].params[1], 0.2f);
    EXPECT_EQ (static_cast<const char*> (original.effectChain[0].state.getData())[0], 1);
    EXPECT_EQ (static_cast<const char*> (original.vst3State.getData())[0], 1);
}

TEST (TrackRecord, MoveLeavesSourceEmpty)
{
    Track source = trackWithContent();
    Track moved (std::move (source));
    EXPECT_EQ (moved.clips.size(), 1u);
    EXPECT_EQ (moved.clips[0].notes.size(), 1u);
    EXPECT_EQ (moved.effectChain[0].state.getSize(), 4u);
    EXPECT_TRUE (source.clips.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE (source.automationClips.empty());
    EXPECT_TRUE (source.speakers.empty());
    EXPECT_TRUE (source.effectChain.empty());
    EXPECT_EQ (source.vst3State.getSize(), 0u);

    // Assignment replaces a track that already has an identity: id 5 must give way to id 2 and its
    // name, not just take over the containers.
    Track target (5);
    Track other = trackWithContent();
    target = std::move (other);
    EXPECT_EQ (target.id, 2);
    EXPECT_EQ (target.name, "Track 3");
    EXPECT_EQ (target.clips.size(), 1u);
    EXPECT_TRUE (other.clips.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE (other.effectChain.empty());

    // Indexing the temporary's chain yields an lvalue, so fx is a copy that outlives it; only the
    // next line moves.
    Track::SerializedEffect fx = trackWithContent().effectChain[0];
    Track::SerializedEffect fxMoved = std::move (fx);
    EXPECT_EQ (fxMoved.params.size(), 2u);
    EXPECT_TRUE (fx.params.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ (fx.state.getSize(), 0u);
}

TEST (TrackRecord, StateBlockTakesPlainMemoryBlocks)
{
    Track t (0);
    const juce::MemoryBlock restored ("abcdef", 6);
    t.vst3State = restored;
    EXPECT_EQ (t.vst3State, restored);

    // vst3State already holds six bytes here, so a move that merely swapped the blocks would leave
    // captured at size 6 instead of 0.
    juce::MemoryBlock captured ("xyz", 3);
    t.vst3State = std::move (captured);
    EXPECT_EQ (t.vst3State.getSize(), 3u);
    EXPECT_EQ (captured.getSize(), 0u); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ (t.vst3State.toString(), "xyz");
}

// The four numbers stay equal in both checks, so the second can only fail to match through the
// text.
TEST (TrackRecord, AutomationLaneIdentityComparesTheName)
{
    const Sonvale::AutomationClipLaneId a { 6, 3, 1, 0, "Cutoff" };
    Sonvale::AutomationClipLaneId b = a;
    EXPECT_TRUE (a == b);
    b.vst3Name = "Resonance";
    EXPECT_FALSE (a == b);
}
} // namespace

namespace
{
TEST (TrackRecord, CopyAssignFromEmptyStateBlocks)
{
    // Under UBSan this used to report memcpy from a null pointer.
    Sonvale::Track target = Sonvale::Track (3);
    // Three bytes give the assignment something to clear; the second target below covers empty
    // onto empty.
    static const char bytes[] = { 1, 2, 3 };
    target.vst3State.replaceAll (bytes, sizeof (bytes));
    const Sonvale::Track empty (4);
    target = empty;
    EXPECT_EQ (target.vst3State.getSize(), 0u);
    Sonvale::Track again (5);
    again = empty;
    EXPECT_EQ (again.vst3State.getSize(), 0u);
}
} // namespace

// The stored colour converts to and from the graphics colour without change.
TEST (TrackRecord, ColourConvertsToAndFromTheGraphicsColour)
{
    // The values cover opaque, fully transparent with colour bits still set, half transparent and
    // all zero. 0x00ff8000 would lose its red and green if a conversion premultiplied by alpha,
    // and the four different bytes of 0x80123456 expose swapped channels.
    for (const std::uint32_t argb : { 0xffff8800u, 0x00ff8000u, 0x80123456u, 0u })
    {
        Track t (1);
        t.color = juce::Colour (argb);
        EXPECT_EQ (t.color.getARGB(), argb);
        const juce::Colour back = t.color;
        EXPECT_EQ (back.getARGB(), argb);
        EXPECT_EQ (t.color, juce::Colour (argb));
        EXPECT_EQ (t.color, Sonvale::ArgbColour (argb));
    }
}
