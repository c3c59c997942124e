/*
 * Checks the map of resolved note frequencies and cent offsets, and the interval settings and
 * custom interval lists. The map is handed out as a shared snapshot: the same one until an edit is
 * marked, then a new one, while earlier holders keep theirs. Settings are tested between two live
 * processors, where a broadcast arrives only once the message thread has been pumped. The custom
 * lists are written to XML text and read back into another processor.
 */
#include "harmony/IntervalListsXml.h"
#include "processor/ProcessorFacets.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "processor/TrackSettings.h"
#include "instances/GlobalInstanceRegistry.h"

#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"
#include "harmony/IntervalSettings.h"
#include "harmony/LinkStore.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "instances/GlobalInstanceRegistry.h"
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/IntervalSets.h"
#include "model/Note.h"
#include "support/HostParameters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

int addNote (ProcessorFacets& p, int midiNote, float cents = 0.0f)
{
    Sonvale::Note n;
    n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
    n.trackId = p.getTrackSettings().getTracks().front().id;
    n.midiNote = midiNote;
    n.centsOffset = cents;
    // Queries made right after this already see the note. Links and clips written directly into
    // their containers need markNoteLinkDataChanged as well.
    p.getNotesAndLinks().appendStoredNote (n);
    return n.id;
}

float raw (ProcessorFacets& p, const char* id) { return zibrotest::rawParameter (p, id); }

TEST (ProcessorGeometry, SnapshotFollowsNotesLinksAndClipsPerGeneration)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    // A project without notes still gives a real, empty map, so callers need no null check for
    // that case. Lookups of an absent id fall back to 440 Hz and an offset of 0.
    const auto empty = p.getNotesAndLinks().getResolvedNoteGeometrySnapshot();
    ASSERT_NE (empty, nullptr);
    EXPECT_TRUE (empty->empty());
    EXPECT_FLOAT_EQ (p.getNotesAndLinks().getResolvedNoteFrequency (1), 440.0f);
    EXPECT_FLOAT_EQ (p.getNotesAndLinks().getResolvedNoteVisualCentsOffset (1), 0.0f);

    const int master = addNote (p, 60, 20.0f);
    const int slave = addNote (p, 67);
    // Key 60 is 261.6256 Hz, and 20 cents more makes about 264.67 Hz.
    EXPECT_NEAR (p.getNotesAndLinks().getResolvedNoteFrequency (master), 261.6256f * std::pow (2.0f, 20.0f / 1200.0f), 0.01f);
    EXPECT_NEAR (p.getNotesAndLinks().getResolvedNoteVisualCentsOffset (master), 20.0f, 0.01f);

    {
        // The link is filled in, appended and marked under a single hold of the note lock.
        const auto held = p.getNotesAndLinks().lockNotes();
        auto l = Sonvale::harmony::blankLink();
        l.id = p.getNotesAndLinks().getLinkStore().allocateLinkId();
        l.slaveNoteId = slave;
        l.masterNoteId = master;
        l.slaveHarmonic = 3;
        l.masterHarmonic = 2;
        p.getNotesAndLinks().getLinkStore().appendLink (l);
        p.getNotesAndLinks().markNoteLinkDataChanged (false);
    }
    const auto linked = p.getNotesAndLinks().getResolvedNoteGeometrySnapshot();
    // These compare pointers: an edit must produce another map rather than change the one already
    // handed out.
    EXPECT_NE (linked, empty);
    EXPECT_EQ (p.getNotesAndLinks().getResolvedNoteGeometrySnapshot(), linked); // no edit: the same map
    const float masterHz = Sonvale::harmony::ResolvedGeometryCache::frequencyOf (*linked, master);
    EXPECT_NEAR (Sonvale::harmony::ResolvedGeometryCache::frequencyOf (*linked, slave), masterHz * 1.5f, 0.01f);
    // A 3/2 ratio is 701.955 cents and the keys 60 and 67 lie 700 apart, so the slave sits 1.955
    // cents above its key on top of the master's 20.
    EXPECT_NEAR (p.getNotesAndLinks().getResolvedNoteVisualCentsOffset (slave), 20.0f + 1.955f, 0.01f);

    // Clip notes are projected from the tracks' clips.
    Sonvale::Clip clip;
    clip.id = 1;
    clip.kind = Sonvale::Clip::kindMidi;
    clip.lengthBeats = 4.0f;
    Sonvale::ClipNote cn;
    // Clip notes draw their ids from the same allocator as free notes, so both kinds can share one
    // map keyed by id.
    cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
    cn.midiNote = 69;
    cn.lengthBeats = 1.0f;
    clip.notes.edit().push_back (cn);
    p.getTrackSettings().getTracksForEdit().front().clips.push_back (clip);
    p.getNotesAndLinks().markNoteLinkDataChanged (false);
    const auto withClip = p.getNotesAndLinks().getResolvedNoteGeometrySnapshot();
    EXPECT_NE (withClip, linked);
    // The count is what proves that the clip note is in the map. Its 440 Hz at key 69 is also the
    // answer for an unknown id, so the frequency check alone would pass without it.
    EXPECT_EQ (withClip->count (cn.id), 1u);
    EXPECT_NEAR (p.getNotesAndLinks().getResolvedNoteFrequency (cn.id), 440.0f, 0.001f);
    // Holders keep the map they were given.
    EXPECT_EQ (linked->count (cn.id), 0u);
}

TEST (ProcessorIntervals, ListenerReceiverAndNoEcho)
{
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (pluginFlavour);
    auto& a = *ownedA;
    auto ownedB = createProcessor (pluginFlavour);
    auto& b = *ownedB;

    // The host changing "maxHarmonics" reaches the working copy through the listener.
    zibrotest::setRawParameter (a, "maxHarmonics", 64.0f);
    EXPECT_EQ (a.getHarmonicLimit(), 64);

    // A shared setting reaches the other instance, which applies it without
    // broadcasting it back (a loop would never end).
    a.getHarmonyTools().getIntervalSettings().setMaxHarmonics (500);
    zibrotest::pumpPending(); // delivered on the message thread
    // 500 is above the ceiling and is held to 128, in the sender as well as in the receiver, whose
    // host parameter follows too.
    EXPECT_EQ (a.getHarmonicLimit(), 128);
    EXPECT_EQ (b.getHarmonicLimit(), 128);
    EXPECT_FLOAT_EQ (raw (b, "maxHarmonics"), 128.0f);
    EXPECT_FALSE (b.getHarmonyTools().getIntervalSettings().applyingRemoteSetting);

    // The cases run in order on the same receiver and build on each other. A ceiling of 20 is held
    // to 14. The direction goes from 2 to 1 and then 0 through the older-style boolean key, and
    // the last case expects that 0 to stay.
    struct Case
    {
        const char* key;
        juce::var value;
        const char* parameter;
        float expected;
    } cases[] = {
        { "lowestTenneyMinSpacingCents", 12.0, "lowestTenneyMinSpacingCents", 12.0f },
        { "harmonicGraphTenneyCeiling", 20.0, "harmonicGraphTenneyCeiling", 14.0f },
        { "harmonicWindowStart", 9, "harmonicWindowStart", 9.0f },
        { "harmonicWindowDirection", 2, "harmonicWindowDirection", 2.0f },
        { "harmonicWindowUtonal", true, "harmonicWindowDirection", 1.0f },
        { "harmonicWindowUtonal", false, "harmonicWindowDirection", 0.0f },
        { "useMPE", true, "harmonicWindowDirection", 0.0f }, // not an interval key: ignored here
    };
    for (const auto& c : cases)
    {
        // Instance a is named as the sender, and the value is looked for in b. The cast is to a
        // reference, so it would throw if the processor were not a SettingsListener.
        GlobalInstanceRegistry::broadcastSetting (&dynamic_cast<SettingsListener&> (a), c.key, c.value);
        zibrotest::pumpPending();
        EXPECT_NEAR (raw (b, c.parameter), c.expected, 1e-4f) << c.key;
    }
}

TEST (ProcessorIntervals, CustomListsRoundTripThroughTheSavedForm)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    auto& s = p.getHarmonyTools().getIntervalSettings();

    // The lists are read into a new processor, so whatever comes back must have travelled through
    // the text and cannot be left over from s.
    const auto roundTrip = [&]
    {
        juce::XmlElement state ("SonvaleState");
        Sonvale::harmony::writeCustomIntervalLists (state, s);
        // Through text, as a saved project would be.
        const auto reread = juce::parseXML (state.toString());
        // The lambda returns a value, which rules out ASSERT here, so the null case is guarded by
        // hand below.
        EXPECT_NE (reread, nullptr);
        auto ownedOther = createProcessor (pluginFlavour);
        auto& other = *ownedOther;
        if (reread != nullptr)
            Sonvale::harmony::readCustomIntervalLists (*reread, other.getHarmonyTools().getIntervalSettings());
        // make_pair copies both lists, which matters because the processor they come from is
        // destroyed when the lambda returns.
        return std::make_pair (other.getHarmonyTools().getCustomIntervals(), other.getHarmonyTools().getCustomSubIntervals());
    };

    // Empty lists stay empty (the defaults apply); a list holding the 13
    // default ratios, as earlier projects saved it, comes back as it was.
    EXPECT_EQ (roundTrip(), std::make_pair (std::vector<Sonvale::IntervalRatio> {}, std::vector<Sonvale::IntervalRatio> {}));
    const auto defaults = Sonvale::harmony::IntervalSettings::defaultJIIntervals();
    s.setCustomIntervals (defaults);
    s.addCustomSubInterval (4, 2); // stored unreduced
    s.addCustomSubInterval (7, 4);
    // The lists are ordered by value, not by when they were added: 7/4 is 1.75 and comes before
    // 4/2, which keeps its terms instead of becoming 2/1.
    EXPECT_EQ (roundTrip(), std::make_pair (defaults, std::vector<Sonvale::IntervalRatio> { { 7, 4 }, { 4, 2 } }));

    // A hand-edited file: out of order, a duplicate value, a zero and a negative term.
    const auto edited = juce::parseXML ("<SonvaleState><CustomIntervals><Interval num=\"3\" den=\"2\"/>"
                                        "<Interval num=\"5\" den=\"4\"/><Interval num=\"6\" den=\"4\"/>"
                                        "<Interval num=\"1\" den=\"0\"/><Interval num=\"-3\" den=\"2\"/>"
                                        "</CustomIntervals></SonvaleState>");
    ASSERT_NE (edited, nullptr);
    Sonvale::harmony::readCustomIntervalLists (*edited, s);
    // Reading replaces the default ratios set earlier. 6/4 equals the 3/2 before it and is
    // dropped, the entries with a zero or negative term are dropped too, and the rest is sorted,
    // so 5/4 comes first.
    EXPECT_EQ (p.getHarmonyTools().getCustomIntervals(), (std::vector<Sonvale::IntervalRatio> { { 5, 4 }, { 3, 2 } }));
    // The two sub-intervals added earlier must be gone: a missing element clears its list instead
    // of leaving it as it was.
    EXPECT_TRUE (p.getHarmonyTools().getCustomSubIntervals().empty()); // missing element: empty
}
} // namespace
