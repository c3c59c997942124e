/*
 * Saves track lists to XML, restores them from XML and checks both directions, from attribute
 * order and defaults to ids and engine settings. TrackSession answers the serializer's calls from
 * plain vectors and records the requests it gets. tracksOf saves a session and copies out its
 * Tracks element, oneLine turns that into text, and restore wraps such text in a document and
 * loads it into a session; the round-trip tests chain the three. Tracks, VA engines and FM
 * matrices are matched by position in three vectors, and initializeTracks brings these to one
 * length.
 */
#include "FakeSession.h"

#include "state/StateSerializer.h"
#include "synth/fm/Dx7ModMatrix.h"
#include "synth/va/VAVoiceManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using zibrotest::FakeSession;
using zibrotest::xml;

namespace
{
// A session with a track list and the engines a track restore reaches: VA
// engines and FM matrices by position, and a record of every engine request.
struct TrackSession : FakeSession
{
    // One entry per track position, null until createVaEngine fills it. A null entry means the
    // track has no VA settings to save.
    std::vector<std::unique_ptr<VAVoiceManager>> va;
    // Unlike va, filled for each position by initializeTracks, so FM settings can be read in
    // without a create step.
    std::vector<std::unique_ptr<Dx7Mod::Dx7ModMatrix>> fm;
    std::int32_t nextTrack = 0, selected = 0;
    zibro::state::StateSession::TrackListSettings listSettings;
    // Counts as they were asked for, before clamping. The constructor's 2 comes first, so tests
    // look at back().
    std::vector<int> initializedWith;
    // Kept in call order. Node-graph tracks show up in graphRestores instead.
    std::vector<std::pair<std::size_t, int>> prepared; // position, synth type
    // Only whether a graph was passed is kept, so no pointer into the restored document outlives
    // the call.
    struct GraphRestore
    {
        int trackId;
        bool hadGraph;
        juce::String name;
    };
    std::vector<GraphRestore> graphRestores;
    std::map<int, juce::String> patches; // track id -> patch name (a one-node graph)
    // Keyed by track position, while patches is keyed by track id.
    std::map<std::size_t, juce::MemoryBlock> liveStates;
    int restoredCalls = 0;

    // Inside a constructor the virtual call runs this struct's own initializeTracks, so each
    // session starts with tracks of ids 0 and 1.
    TrackSession() { initializeTracks (2); }

    std::vector<Sonvale::Track>* tracksForEdit() override { check(); return &trackList; }
    // Records the raw count, then clamps it to 1..256: a request for 0 leaves one track and 1000
    // leaves 256. Tracks that already exist keep their contents, and added ones take their
    // position as id, so growing from two to three adds id 2.
    void initializeTracks (int count) override
    {
        initializedWith.push_back (count);
        count = juce::jlimit (1, 256, count);
        while ((int) trackList.size() < count)
            trackList.emplace_back ((int) trackList.size());
        // The loop has already brought the list up to count, so this call can only shorten it and
        // the fill track is never inserted.
        trackList.resize ((std::size_t) count, Sonvale::Track (0));
        // Added positions are null and cut ones destroy their engine. Engines at positions that
        // remain survive a restore.
        va.resize ((std::size_t) count);
        // A plain resize would leave null matrices. Existing matrices keep their slots, so
        // clearing old settings is left to the restore.
        while ((int) fm.size() < count)
            fm.push_back (std::make_unique<Dx7Mod::Dx7ModMatrix>());
        fm.resize ((std::size_t) count);
    }
    void tracksRestored() override { ++restoredCalls; }
    std::int32_t nextTrackId() override { return nextTrack; }
    void setNextTrackId (std::int32_t v) override { nextTrack = v; }
    std::int32_t selectedTrackId() override { return selected; }
    void setSelectedTrackId (std::int32_t v) override { selected = v; }
    zibro::state::StateSession::TrackListSettings* trackListSettings() override { return &listSettings; }
    // A live state for the position wins; without one the bytes stored in the record are returned,
    // so a save still has something to write.
    juce::MemoryBlock hostedInstrumentState (std::size_t position, const Sonvale::Track& record) override
    {
        const auto it = liveStates.find (position);
        return it != liveStates.end() ? it->second : juce::MemoryBlock (record.vst3State);
    }
    // Returns null and leaves name alone when the track has no patch. Otherwise each call builds a
    // new element that the caller owns.
    std::unique_ptr<juce::XmlElement> graphInstrumentPatch (int trackId, juce::String& name) override
    {
        const auto it = patches.find (trackId);
        if (it == patches.end())
            return nullptr;
        name = it->second;
        return xml ("<Graph><Nodes><Node id=\"1\"/></Nodes></Graph>");
    }
    void restoreGraphInstrument (int trackId, const juce::XmlElement* graph, const juce::String& name) override
    {
        check();
        graphRestores.push_back ({ trackId, graph != nullptr, name });
    }
    void prepareTrackEngine (std::size_t position, const Sonvale::Track& record) override
    {
        check();
        prepared.emplace_back (position, (int) record.synthType);
    }
    // Gives null both for a position past the end and for an empty entry. The bound matters
    // because a test may lengthen trackList without va.
    VAVoiceManager* vaEngineAt (std::size_t position) override { return position < va.size() ? va[position].get() : nullptr; }
    // Looks the track up by id but stores by position, so va must be as long as trackList. An
    // engine already at that position is destroyed and replaced; createOrFind is the call that
    // keeps it.
    VAVoiceManager* createVaEngine (int trackId) override
    {
        for (std::size_t i = 0; i < trackList.size(); ++i)
            if (trackList[i].id == trackId)
            {
                va[i] = std::make_unique<VAVoiceManager>();
                va[i]->init (44100.0);
                return va[i].get();
            }
        return nullptr;
    }
    // A table named after the file, as the processor's loader names it; a
    // path under "missing" stands for a file that cannot be read.
    int loadVaWavetable (int trackId, const juce::String& path) override
    {
        // The engine is made before the path is looked at, so a path that fails still leaves the
        // track with an engine.
        auto* engine = createOrFind (trackId);
        if (engine == nullptr || path.contains ("missing"))
            return -1;
        // One period of a sine. All tables hold the same samples and differ only in name, path and
        // index.
        std::vector<float> cycle (2048);
        for (std::size_t k = 0; k < cycle.size(); ++k)
            cycle[k] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * (double) k / 2048.0);
        // Takes what lies between the last slash and the last dot: "/tables/first.wav" becomes
        // "first".
        const auto name = path.fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false);
        return engine->wavetableBank.loadWaveform (name.toStdString(), "User", cycle.data(), (int) cycle.size(),
                                                   path.toStdString());
    }
    Dx7Mod::Dx7ModMatrix* fmModMatrixAt (std::size_t position) override
    {
        return position < fm.size() ? fm[position].get() : nullptr;
    }

    // Reuses the engine so that a second table joins the first in the same bank; calling
    // createVaEngine each time would drop the earlier table. Null means that no track has the id.
    VAVoiceManager* createOrFind (int trackId)
    {
        for (std::size_t i = 0; i < trackList.size(); ++i)
            if (trackList[i].id == trackId)
                return va[i] != nullptr ? va[i].get() : createVaEngine (trackId);
        return nullptr;
    }
};

// The children must be well-formed XML, because restore dereferences the parsed document without a
// check.
std::unique_ptr<juce::XmlElement> documentWith (const juce::String& children)
{
    return xml ("<SonvaleState stateVersion=\"1\">" + children + "</SonvaleState>");
}

// ASSERT_EQ returns from the function it stands in, so a failed load ends this helper while the
// calling test runs on. It also needs a void return type.
void restore (TrackSession& s, const juce::String& children, StateSaveContext context = StateSaveContext::Project)
{
    ASSERT_EQ (StateSerializer::restoreDocument (s, *documentWith (children), context), StateSerializer::LoadOutcome::restored);
}

// Returns a copy because the document that owns the element is destroyed on return. The result is
// null when the document has no Tracks element.
std::unique_ptr<juce::XmlElement> tracksOf (TrackSession& s, StateSaveContext context = StateSaveContext::Project)
{
    auto doc = StateSerializer::createDocument (s, context, false);
    auto* tracks = doc->getChildByName ("Tracks");
    return tracks != nullptr ? std::make_unique<juce::XmlElement> (*tracks) : nullptr;
}

// Keeps the order of the element, so comparing two lists checks order as well as presence.
juce::StringArray attributeNames (const juce::XmlElement& e)
{
    juce::StringArray names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.add (e.getAttributeName (i));
    return names;
}

// The header is left out so that the text can be put inside another document by restore.
juce::String oneLine (const juce::XmlElement& e)
{
    return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}
} // namespace

// Compares whole attribute lists, so a new, dropped or moved attribute fails here. Fields written
// only under a condition are given values first: dx7UnisonVoices is set and listed, while
// dx7UnisonDetune is left alone and missing from the list.
TEST (TrackElementGolden, AttributeOrderAndWriteConditions)
{
    TrackSession s;
    // A reference into trackList, valid only while the list is not resized. The change of plug-in
    // id further down goes through it too.
    auto& t = s.trackList[0];
    t.muted = true;
    t.pan = -0.25f;
    t.dx7UnisonVoices = 3;
    t.diffSingerVoice = "alto";
    t.vst3PluginId = "VST3-Synth-1";
    t.vst3PluginName = "Synth";
    t.vst3LegacyTuning = true;
    t.vst3LegacyInstanceCount = 6;
    t.vst3SidechainSourceTrackId = 1;
    t.vst3State = juce::MemoryBlock ("abc", 3);
    s.trackList[1].speakers = { { "A", 0.25f } };
    s.selected = 1;
    s.nextTrack = 2;

    const auto tracks = tracksOf (s);
    ASSERT_NE (tracks, nullptr);
    EXPECT_EQ (attributeNames (*tracks),
               juce::StringArray ({ "selectedTrackId", "multiTrackEditMode", "viewShowLinks", "viewShowWaveformOverlay",
                                    "viewShowGhostNotes", "viewShowNoteLabels", "viewClipLaneVisible", "viewNoteColorMode",
                                    "viewPianoRollPreferUndocked", "viewArrangerPreferUndocked", "viewArrangerVisible",
                                    "videoEditorPreferDocked", "trackCount", "nextTrackId" }));
    EXPECT_EQ (tracks->getIntAttribute ("trackCount"), 2);
    const auto* first = tracks->getChildByName ("Track");
    EXPECT_EQ (attributeNames (*first),
               juce::StringArray ({ "id", "name", "soundfontName", "soundfontPreset", "soundfontBank", "color",
                                    "midiChannel", "hostedVST3TuningMode", "tuningOutputMode", "useExternalInstrument",
                                    "adsrAttack", "adsrDecay", "adsrSustain", "adsrRelease", "volume", "muted", "pan",
                                    "reverbSize", "reverbMix", "synthType", "dx7PatchIndex", "dx7UnisonVoices",
                                    "diffSingerVoice", "vst3PluginId", "vst3PluginName", "vst3LegacyTuning",
                                    "vst3LegacyInstanceCount", "vst3SidechainSourceTrackId", "vst3State", "dsExprGender",
                                    "dsExprBreathiness", "dsExprTension", "dsExprEnergy", "dsExprExpressiveness",
                                    "dsExprVelocity", "dsExprToneShift" }));
    EXPECT_EQ (first->getStringAttribute ("vst3State"), juce::MemoryBlock ("abc", 3).toBase64Encoding());
    EXPECT_EQ (first->getStringAttribute ("color").length(), 8);
    // Speakers are the second track's only child (no VA engine, FM at its defaults).
    const auto* second = first->getNextElementWithTagName ("Track");
    EXPECT_EQ (oneLine (*second->getFirstChildElement()), "<SpeakerBlend><Speaker name=\"A\" weight=\"0.25\"/></SpeakerBlend>");
    EXPECT_EQ (second->getNumChildElements(), 1);

    // Plug-in attributes only with an id, whatever the record holds.
    t.vst3PluginId = {};
    // The name, state and other plug-in fields are still set in the record; only the id was
    // emptied, so any of them appearing now would show that its condition is wrong.
    const auto withoutTracks = tracksOf (s);
    const auto* without = withoutTracks->getChildByName ("Track");
    for (const auto* name : { "vst3PluginName", "vst3LegacyTuning", "vst3LegacyInstanceCount", "vst3SidechainSourceTrackId",
                              "vst3State" })
        EXPECT_FALSE (without->hasAttribute (name)) << name;
}

TEST (TrackElementRead, ConditionalValuesReadBack)
{
    // Pans close to the centre come back as 0. 0.0005 and -0.0005 are lost and 0.002 survives, so
    // the limit lies between them and applies to the magnitude, not the sign.
    struct Case
    {
        float pan;
        float expected;
    };
    for (const auto c : { Case { 0.0005f, 0.0f }, Case { 0.002f, 0.002f }, Case { -0.0005f, 0.0f }, Case { -0.5f, -0.5f } })
    {
        TrackSession a;
        a.trackList[0].pan = c.pan;
        TrackSession b;
        restore (b, oneLine (*tracksOf (a)));
        EXPECT_EQ (b.trackList[0].pan, c.expected) << c.pan;
    }

    // A full record travels whole; the live plug-in state replaces the stored one.
    TrackSession a;
    auto& t = a.trackList[1];
    // Quotes, an ampersand and angle brackets must be escaped on writing and restored on reading
    // for the names to compare equal.
    t.name = "Lead \"x\" & <y>";
    t.soundfontName = "GM.sf2";
    t.soundfontPreset = 12;
    t.soundfontBank = 128;
    t.color = Sonvale::ArgbColour (0x80112233u);
    t.midiChannel = 20;
    t.hostedVST3TuningMode = 3;
    t.tuningOutputMode = 6;
    t.useExternalInstrument = false;
    t.adsrAttack = 0.125f;
    t.volume = 0.75f;
    t.soloed = true;
    t.reverbSize = 0.6f;
    t.reverbMix = 0.1f;
    t.synthType = Sonvale::SynthType::HostedVST3;
    t.dx7PatchIndex = 40;
    t.dx7UnisonDetune = 0.3;
    t.dx7StereoSpread = 0.7;
    t.dx7VoiceMode = 2;
    t.dx7GlideMode = 1;
    t.dx7GlideTime = 0.5f;
    t.dsSpeaker = "s";
    t.dsLanguage = "ja";
    t.utauVoicebankPath = "/v";
    t.utauVoicebankName = "V";
    t.utauFlags = "g-5";
    t.utauResamplerPath = "/r";
    t.vst3PluginId = "VST3-Synth-1";
    t.vst3PluginName = "Synth";
    t.vst3State = juce::MemoryBlock ("old", 3);
    t.speakers = { { "A", 0.5f }, { "B", 1.0f } };
    t.dsExprGender = 0.2f;
    t.dsExprToneShift = -3.0f;
    t.laneHeightScale = 2.0f;
    // Position 1 is the track filled in above. The save asks hostedInstrumentState, which prefers
    // these ten bytes to the record's "old".
    a.liveStates[1] = juce::MemoryBlock ("live-state", 10);
    a.nextTrack = 2;
    a.listSettings.multiTrackEditMode = true;
    a.listSettings.viewNoteColorMode = 3;
    a.listSettings.viewArrangerVisible = false;

    TrackSession b;
    restore (b, oneLine (*tracksOf (a)));
    const auto& r = b.trackList[1];
    EXPECT_EQ (r.name, t.name);
    EXPECT_EQ (r.color, t.color);
    EXPECT_EQ (r.midiChannel, 20);
    EXPECT_EQ (r.synthType, Sonvale::SynthType::HostedVST3);
    EXPECT_EQ (r.dx7GlideTime, 0.5f);
    EXPECT_EQ (r.dx7UnisonDetune, 0.3);
    EXPECT_EQ (r.vst3State, juce::MemoryBlock ("live-state", 10));
    ASSERT_EQ (r.speakers.size(), 2u);
    EXPECT_EQ (r.speakers[1].name, "B");
    EXPECT_EQ (r.laneHeightScale, 1.0f); // not carried
    EXPECT_TRUE (b.listSettings.multiTrackEditMode);
    EXPECT_EQ (b.listSettings.viewNoteColorMode, 3);
    EXPECT_FALSE (b.listSettings.viewArrangerVisible);
    // Everything else: the second save matches the first.
    b.liveStates = a.liveStates;
    // Comparing the text covers the written fields that have no check of their own, such as the
    // soundfont and UTAU ones. It cannot reveal a field that is never written; laneHeightScale is
    // one and is checked separately.
    EXPECT_EQ (oneLine (*tracksOf (b)), oneLine (*tracksOf (a)));
    EXPECT_EQ (b.unlockedCalls, 0);
}

TEST (TrackElementRead, TrackCountsIdsAndDefaults)
{
    // initializedWith is the count the restore asks for, and count is the list's length once
    // initializeTracks has clamped it.
    struct Case
    {
        const char* tracks;
        int initializedWith;
        std::size_t count;
    };
    // Track children outweigh trackCount: a stated 9 with one child asks for 1. Without children
    // trackCount is used, and without either the restore asks for 16.
    for (const auto& c : { Case { "<Tracks/>", 16, 16 }, Case { "<Tracks trackCount=\"0\"/>", 0, 1 },
                           Case { "<Tracks trackCount=\"1000\"/>", 1000, 256 },
                           Case { "<Tracks trackCount=\"9\"><Track/></Tracks>", 1, 1 } })
    {
        TrackSession s;
        restore (s, c.tracks);
        EXPECT_EQ (s.initializedWith.back(), c.initializedWith) << c.tracks;
        EXPECT_EQ (s.trackList.size(), c.count) << c.tracks;
    }

    TrackSession s;
    // Only trackList grows here; va and fm stay at two entries until the restore calls
    // initializeTracks for its three Track elements.
    s.trackList.resize (3, Sonvale::Track (0));
    // Id 41 differs from its position, which lets the checks below tell a kept track from a
    // rebuilt one.
    s.trackList[1] = Sonvale::Track (41);
    s.trackList[1].name = "kept";
    restore (s, "<Tracks selectedTrackId=\"77\" nextTrackId=\"1\"><Track/><Track id=\"-1\" name=\"x\"/><Track/></Tracks>");
    ASSERT_EQ (s.trackList.size(), 3u);
    EXPECT_EQ (s.trackList[0].id, 0);
    // The default name and MIDI channel count from 1, so position 0 gives "Track 1" on channel 1
    // and position 2 gives "Track 3" on channel 3.
    EXPECT_EQ (s.trackList[0].name, "Track 1");
    EXPECT_EQ (s.trackList[0].midiChannel, 1);
    EXPECT_EQ (s.trackList[0].color, Sonvale::Track (0).color);
    EXPECT_EQ (s.trackList[1].name, "kept"); // id -1: the position keeps its track
    // Before the restore this position held a fill track of id 0; a missing id attribute takes the
    // position instead.
    EXPECT_EQ (s.trackList[2].id, 2);
    EXPECT_EQ (s.trackList[2].name, "Track 3");
    EXPECT_EQ (s.trackList[2].midiChannel, 3);
    EXPECT_EQ (s.trackList[0].volume, Sonvale::Track::defaultVolume);
    EXPECT_TRUE (s.trackList[0].useExternalInstrument);
    EXPECT_EQ (s.selected, 0);    // no track 77: the first track
    EXPECT_EQ (s.nextTrack, 42);  // raised past the largest id
    EXPECT_EQ (s.restoredCalls, 1);

    restore (s, "<Tracks selectedTrackId=\"2\" nextTrackId=\"90\"><Track/><Track/><Track color=\"\"/></Tracks>");
    // Track 2 exists this time, so the selection stands. The stored next id of 90 is already
    // beyond the largest id and is not raised.
    EXPECT_EQ (s.selected, 2);
    EXPECT_EQ (s.nextTrack, 90);
    EXPECT_EQ (s.trackList[2].color, Sonvale::Track (2).color); // an empty colour keeps the table's

    // Speakers: an empty name is dropped, a missing weight is 1; the first blend only.
    restore (s, "<Tracks><Track><SpeakerBlend><Speaker name=\"\" weight=\"0.5\"/><Speaker name=\"b\"/></SpeakerBlend>"
                "<SpeakerBlend><Speaker name=\"c\"/></SpeakerBlend></Track></Tracks>");
    ASSERT_EQ (s.trackList[0].speakers.size(), 1u);
    EXPECT_EQ (s.trackList[0].speakers[0].name, "b");
    EXPECT_EQ (s.trackList[0].speakers[0].weight, 1.0f);
}

TEST (TrackElementRead, EnginesPreparedByTypeAndPresetDropsClips)
{
    TrackSession s;
    // Gives the preset restore a clip to drop, since a new track's list would prove nothing.
    s.trackList[0].clips.emplace_back();
    restore (s, "<Tracks><Track synthType=\"1\"/><Track synthType=\"4\"/><Track synthType=\"5\" vst3PluginId=\"X\"/>"
                "<Track synthType=\"5\"/><Track synthType=\"6\"/>"
                "<Track synthType=\"6\"><GraphInstrument name=\"Pad\"><Graph/></GraphInstrument></Track>"
                "<Track synthType=\"9\"/><Track synthType=\"0\"/></Tracks>",
             StateSaveContext::Preset);
    // Position 3 is missing because it has type 5 without a plug-in id, and positions 4 and 5
    // because type 6 goes through restoreGraphInstrument. The other five are prepared in track
    // order.
    EXPECT_EQ (s.prepared, (std::vector<std::pair<std::size_t, int>> { { 0, 1 }, { 1, 4 }, { 2, 5 }, { 6, 9 }, { 7, 0 } }));
    ASSERT_EQ (s.graphRestores.size(), 2u);
    // The Track elements carry no ids, so the id equals the position. A node-graph track without a
    // patch still gets its call, with a null graph and the name "Patch".
    EXPECT_EQ (s.graphRestores[0].trackId, 4);
    EXPECT_FALSE (s.graphRestores[0].hadGraph);
    EXPECT_EQ (s.graphRestores[0].name, "Patch");
    EXPECT_TRUE (s.graphRestores[1].hadGraph);
    EXPECT_EQ (s.graphRestores[1].name, "Pad");
    EXPECT_TRUE (s.trackList[0].clips.empty());
    EXPECT_EQ (s.unlockedCalls, 0);

    // The patch is written only for a node-graph track that has one.
    TrackSession w;
    w.trackList[0].synthType = Sonvale::SynthType::NodeGraph;
    w.trackList[1].synthType = Sonvale::SynthType::SoundFont;
    // Track 1 has a patch but is a SoundFont track, so its missing element shows that the synth
    // type decides, not the presence of a patch.
    w.patches = { { 0, "Bells" }, { 1, "Unused" } };
    const auto tracks = tracksOf (w, StateSaveContext::Preset);
    const auto* first = tracks->getChildByName ("Track");
    EXPECT_EQ (oneLine (*first->getChildByName ("GraphInstrument")),
               "<GraphInstrument name=\"Bells\"><Graph><Nodes><Node id=\"1\"/></Nodes></Graph></GraphInstrument>");
    EXPECT_EQ (first->getNextElementWithTagName ("Track")->getChildByName ("GraphInstrument"), nullptr);
}

TEST (VaParamsElement, RoundTripAndReadingRules)
{
    TrackSession a;
    auto* va = a.createVaEngine (0);
    ASSERT_NE (va, nullptr);
    a.loadVaWavetable (0, "/tables/first.wav");
    // Loaded after "first", so its index depends on load order, which the second session changes.
    const int second = a.loadVaWavetable (0, "/tables/second.wav");
    va->voiceMode = VAVoiceMode::Mono;
    va->glideMode = VAGlideMode::Always;
    va->glideTime = 0.75f;
    auto osc = va->getOscParams();
    osc.waveform2 = (VA::Waveform) 3;
    osc.unisonVoices = 4;
    osc.fineTune1 = 0.1;
    osc.wavetableIndex1 = second;
    osc.wavetableIndex2 = 2;
    va->setOscParams (osc);
    auto filter = va->getFilterParams();
    filter.cutoff2 = 345.5;
    filter.filterMode1 = (VA::FilterMode) 2;
    filter.filterRouting = 2;
    va->setFilterParams (filter);
    auto mod = va->getModulationParams();
    mod.envelopes[2].attack = 1.5f;
    // Only point 1 is set below; point 0 keeps its default, which the save writes as
    // 0.0000:0.0000.
    mod.lfos[1].numPoints = 2;
    mod.lfos[1].pointX[1] = 0.5f;
    mod.lfos[1].pointY[1] = -1.0f;
    mod.filterEnvAmount2 = 0.25f;
    va->setModulationParams (mod);
    va->modMatrix.slots[3] = { VA::ModSource::LFO2, VA::ModDest::PW1, 0.5f };
    va->modMatrix.slots[5] = { VA::ModSource::Env2, VA::ModDest::None, 0.5f }; // not active: not written

    const auto tracks = tracksOf (a);
    const auto* params = tracks->getChildByName ("Track")->getChildByName ("VAParams");
    ASSERT_NE (params, nullptr);
    EXPECT_EQ (params->getStringAttribute ("wavetableName1"), "second");
    // Two user tables, four envelopes, four LFOs and the one active slot. The LFOs follow the
    // first six children, so child 6 is LFO 0, without points, and child 7 is LFO 1.
    EXPECT_EQ (params->getNumChildElements(), 2 + 4 + 4 + 1);
    EXPECT_FALSE (params->getChildElement (2 + 4)->hasAttribute ("pts"));
    EXPECT_EQ (params->getChildElement (2 + 4 + 1)->getStringAttribute ("pts"), "0.0000:0.0000,0.5000:-1.0000");
    // No VA engine at a position: no element.
    EXPECT_EQ (tracks->getChildElement (1)->getChildByName ("VAParams"), nullptr);

    // A second session, whose engine had other slots and a different table
    // order: the stale index yields to the name, and old slots are gone.
    TrackSession b;
    // "zero" takes the place that "first" had in the other bank, so "second" must land at another
    // index once the document's tables are loaded.
    auto* other = b.createVaEngine (0);
    b.loadVaWavetable (0, "/tables/zero.wav");
    // An active slot that the document does not mention; it would go on modulating if the restore
    // only wrote the slots it found.
    other->modMatrix.slots[9] = { VA::ModSource::Velocity, VA::ModDest::OscMix, 1.0f };
    restore (b, oneLine (*tracks));
    auto* back = b.va[0].get();
    // The restore fills the existing engine and does not replace it, so pointers to it stay valid.
    ASSERT_EQ (back, other);
    EXPECT_EQ (back->voiceMode, VAVoiceMode::Mono);
    EXPECT_EQ (back->glideTime, 0.75f);
    EXPECT_EQ (back->getOscParams().wavetableIndex1, back->wavetableBank.findTable ("second"));
    // Had the stored index been used as it stood, it would equal second. The inequality shows that
    // the name was looked up.
    EXPECT_NE (back->getOscParams().wavetableIndex1, second);
    EXPECT_EQ (back->getOscParams().wavetableIndex2, 2);
    EXPECT_FALSE (back->modMatrix.slots[9].isActive());
    EXPECT_EQ (back->modMatrix.slots[3].destination, VA::ModDest::PW1);
    EXPECT_EQ (back->getModulationParams().lfos[1].numPoints, 2);
    EXPECT_EQ (back->getModulationParams().lfos[0].numPoints, 0);
    EXPECT_EQ (back->getModulationParams().envelopes[2].attack, 1.5f);
    EXPECT_EQ (back->getFilterParams().cutoff2, 345.5);
    // Table order aside, the engine saves what the first one saved.
    EXPECT_EQ (b.trackList[0].id, 0);
    EXPECT_EQ (tracksOf (b)->getChildByName ("Track")->getChildByName ("VAParams")->getStringAttribute ("wavetableName1"),
               "second");

    // Reading rules: glide clamps, points, a missing file keeps the stored index,
    // and a VAParams element makes an engine for a track of any type.
    struct Case
    {
        const char* attributes;
        float glide;
    };
    // Glide time is held to 0..10: 25 becomes 10 and -3 becomes 0.
    for (const auto c : { Case { "glideTime=\"25\"", 10.0f }, Case { "glideTime=\"-3\"", 0.0f } })
    {
        TrackSession r;
        juce::String points;
        // Builds "0:0,1:1" and so on up to "19:19", more points than an LFO keeps.
        for (int k = 0; k < 20; ++k)
            points << (k > 0 ? "," : "") << k << ":" << k;
        // The path contains "missing", so loadVaWavetable returns -1 and no table named "gone"
        // exists. Envelope -1 and LFO 4 lie outside the four of each that a save writes.
        restore (r, juce::String ("<Tracks><Track synthType=\"0\"><VAParams ") + c.attributes
                        + " wavetableIndex1=\"7\" wavetableName1=\"gone\"><UserWavetable path=\"/missing/gone.wav\"/>"
                          "<LFO i=\"2\" pts=\"" + points + "\"/><LFO i=\"3\" pts=\"0.25,:0.5\"/><LFO i=\"4\" rate=\"9\"/>"
                          "<Env i=\"-1\" a=\"9\"/><ModSlot i=\"16\" src=\"1\" dst=\"1\"/></VAParams></Track></Tracks>");
        auto* engine = r.va[0].get();
        ASSERT_NE (engine, nullptr);
        EXPECT_EQ (engine->glideTime, c.glide);
        const auto& m = engine->getModulationParams();
        // The first 16 of the 20 points are kept, so the last one is 15:15.
        EXPECT_EQ (m.lfos[2].numPoints, 16);
        EXPECT_EQ (m.lfos[2].pointY[15], 15.0f);
        // "0.25" has no colon and reads as x 0.25, y 0; ":0.5" has nothing before it and reads as
        // x 0, y 0.5. Neither point is dropped.
        EXPECT_EQ (m.lfos[3].numPoints, 2);
        EXPECT_EQ (m.lfos[3].pointX[0], 0.25f);
        EXPECT_EQ (m.lfos[3].pointY[0], 0.0f);
        EXPECT_EQ (m.lfos[3].pointX[1], 0.0f);
        EXPECT_EQ (m.lfos[3].pointY[1], 0.5f);
        EXPECT_EQ (m.lfos[0].rate, VA::ModulationParams().lfos[0].rate); // record defaults for absent LFOs
        EXPECT_EQ (m.lfos[2].rate, 1.0f);                                // the element's own default
        // Neither the file nor the name can be resolved, so the number from the document stays,
        // and the table count below shows that nothing was added to the bank.
        EXPECT_EQ (engine->getOscParams().wavetableIndex1, 7);
        EXPECT_EQ (engine->wavetableBank.getTableCount(), VA::WavetableBank::NUM_BUILTIN);
        // The track is prepared once as type 0: having VA settings gives it an engine but does not
        // change its type.
        EXPECT_TRUE (r.prepared.size() == 1u && r.prepared[0].second == 0);
    }
}

TEST (VaSettingsElement, HostileLfoPointNumbersReadAsZeroOrTheirValue)
{
    // x and y are what the first point must read as. The loop adds a second, valid point to show
    // that reading goes on after a bad number.
    struct Case
    {
        const char* point;
        float x, y;
    } cases[] = {
        { "1e99999999999:-1e99999999999", 0.0f, 0.0f }, // exponent beyond int: undefined in JUCE's reader
        { "1e300:-1e300", 0.0f, 0.0f },                   // beyond float
        { "1e-99999999999:abc", 0.0f, 0.0f },
        { "0.25:-0.5", 0.25f, -0.5f },
    };
    for (const auto& c : cases)
    {
        TrackSession r;
        restore (r, juce::String ("<Tracks><Track synthType=\"0\"><VAParams><LFO i=\"1\" pts=\"") + c.point
                        + ",0.5:1\"/></VAParams></Track></Tracks>");
        ASSERT_NE (r.va[0], nullptr);
        const auto& lfo = r.va[0]->getModulationParams().lfos[1];
        // An unreadable number becomes 0 and its point keeps its place; dropping it would shift
        // the later points.
        ASSERT_EQ (lfo.numPoints, 2) << c.point;
        EXPECT_EQ (lfo.pointX[0], c.x) << c.point;
        EXPECT_EQ (lfo.pointY[0], c.y) << c.point;
        EXPECT_EQ (lfo.pointX[1], 0.5f) << c.point;
    }
}

TEST (FmSettingsElement, KeywordTables)
{
    // Each row gives the codes put into the matrix and the words the save must write for them.
    struct Case
    {
        int src, dest, shape;
        const char *srcWord, *destWord, *shapeWord;
    };
    // The last two rows and the shapes 5 and -1 lie outside the tables. Sources and destinations
    // then become "none", while shapes become "sine", the word for code 0.
    const Case cases[] = {
        { 1, 1, 0, "velocity", "filter_cutoff", "sine" },  { 2, 2, 1, "modwheel", "filter_res", "triangle" },
        { 3, 3, 2, "aftertouch", "op1_level", "saw" },     { 4, 4, 3, "lfo1", "op2_level", "square" },
        { 5, 5, 4, "lfo2", "op3_level", "samplehold" },    { 1, 6, 5, "velocity", "op4_level", "sine" },
        { 1, 7, -1, "velocity", "op5_level", "sine" },     { 1, 8, 0, "velocity", "op6_level", "sine" },
        { 1, 9, 0, "velocity", "feedback", "sine" },       { 1, 10, 0, "velocity", "pan", "sine" },
        { 1, 11, 0, "velocity", "volume", "sine" },        { 6, 12, 0, "none", "none", "sine" },
        { -1, -2, 0, "none", "none", "sine" },
    };
    for (const auto& c : cases)
    {
        TrackSession a;
        a.fm[0]->setSlot (1, { c.src, c.dest, 0.5f });
        a.fm[0]->setLFOParams (0, { 2.0f, c.shape, false, 0.5f });
        const auto tracks = tracksOf (a);
        const auto* matrix = tracks->getChildByName ("Track")->getChildByName ("Dx7Enhanced")->getChildByName ("ModMatrix");
        ASSERT_NE (matrix, nullptr);
        const auto* slot = matrix->getChildByName ("Slot");
        // The slot is written even when neither code has a word, as with source 6 and destination
        // 12, so such a slot still appears in the document.
        ASSERT_NE (slot, nullptr);
        EXPECT_EQ (slot->getStringAttribute ("src"), c.srcWord) << c.src;
        EXPECT_EQ (slot->getStringAttribute ("dest"), c.destWord) << c.dest;
        EXPECT_EQ (matrix->getChildByName ("LFO")->getStringAttribute ("shape"), c.shapeWord) << c.shape;

        // Read back: the keyword's code, 0 for codes the tables do not hold.
        TrackSession b;
        restore (b, oneLine (*tracks));
        // The counts include code 0: six sources, twelve destinations and five shapes. Source 5
        // comes back as 5, while source 6 and -1 come back as 0.
        const auto inTable = [] (int code, int count) { return code >= 0 && code < count ? code : 0; };
        EXPECT_EQ (b.fm[0]->getSlot (1).source, inTable (c.src, 6));
        EXPECT_EQ (b.fm[0]->getSlot (1).dest, inTable (c.dest, 12));
        EXPECT_EQ (b.fm[0]->getLFOParams (0).shape, inTable (c.shape, 5));
        EXPECT_EQ (b.fm[0]->getLFOParams (0).rate, 2.0f);
        EXPECT_FALSE (b.fm[0]->getLFOParams (0).bpmSync);
    }

    TrackSession s;
    // Here the slots sit in a Dx7ModMatrix directly under the Track, and the same keywords apply.
    restore (s, "<Tracks><Track><Dx7ModMatrix><Slot i=\"3\" src=\"modwheel\" dest=\"op3_level\" amount=\"0.5\"/>"
                "<Slot i=\"4\" src=\"Velocity\" dest=\"volume\"/><Slot i=\"8\" src=\"lfo1\" dest=\"pan\"/>"
                "<LFO i=\"1\" rate=\"0.001\" shape=\"bogus\"/><LFO i=\"2\" rate=\"7\"/></Dx7ModMatrix></Track></Tracks>");
    const auto slot = s.fm[0]->getSlot (3);
    // By the table above, "modwheel" is code 2 and "op3_level" is code 5.
    EXPECT_EQ (slot.source, 2);
    EXPECT_EQ (slot.dest, 5);
    EXPECT_EQ (slot.amount, 0.5f);
    EXPECT_EQ (s.fm[0]->getSlot (4).source, 0); // keywords are exact
    EXPECT_EQ (s.fm[0]->getLFOParams (1).shape, 0);
    // The element has no bpmSync attribute, which reads as on; the unknown shape word above falls
    // back to code 0.
    EXPECT_TRUE (s.fm[0]->getLFOParams (1).bpmSync);
    // The document gives no LFO 0, so its rate is still the default; the 7 meant for index 2 must
    // not end up here.
    EXPECT_EQ (s.fm[0]->getLFOParams (0).rate, 1.0f);
}

TEST (FmSettingsElement, DefaultsPrecedenceAndReset)
{
    TrackSession a;
    // FM settings at their defaults add no element at all to the saved track.
    EXPECT_EQ (tracksOf (a)->getChildByName ("Track")->getChildByName ("Dx7Enhanced"), nullptr);

    // A restore clears the slots and the filter before applying the document.
    TrackSession s;
    // Leaves one slot and one LFO changed, so the next restore shows which of the two it resets.
    s.fm[0]->setSlot (0, { 1, 1, 1.0f });
    s.fm[0]->setLFOParams (1, { 3.0f, 2, false, 2.0f });
    restore (s, "<Tracks><Track/></Tracks>");
    EXPECT_FALSE (s.trackList[0].dx7FilterEnabled);
    EXPECT_EQ (s.trackList[0].dx7FilterCutoff, 1000.0f);
    for (int k = 0; k < Dx7Mod::kNumSlots; ++k)
        EXPECT_EQ (s.fm[0]->getSlot (k).source, 0);
    EXPECT_EQ (s.fm[0]->getLFOParams (1).rate, 3.0f); // the LFOs are left as they were

    // Dx7Enhanced wins over the older element; its voice mode alone keeps the Track's unison values.
    restore (s, "<Tracks><Track dx7UnisonVoices=\"3\" dx7UnisonDetune=\"0.2\" dx7VoiceMode=\"1\">"
                "<Dx7Enhanced voiceMode=\"2\" glideTime=\"0.4\"><Filter enabled=\"1\" type=\"2\" cutoff=\"500\"/>"
                "<ModMatrix><Slot i=\"1\" src=\"lfo2\" dest=\"pan\" amount=\"0.3\"/></ModMatrix></Dx7Enhanced>"
                "<Dx7ModMatrix><Slot i=\"0\" src=\"velocity\" dest=\"volume\"/></Dx7ModMatrix></Track></Tracks>");
    const auto& t = s.trackList[0];
    EXPECT_EQ (t.dx7UnisonVoices, 3);
    EXPECT_EQ (t.dx7UnisonDetune, 0.2);
    // The Track said 1 and Dx7Enhanced said 2. The Track's value fills in only where the inner
    // element is silent, as with the unison voices above.
    EXPECT_EQ (t.dx7VoiceMode, 2);
    EXPECT_EQ (t.dx7GlideTime, 0.4f);
    EXPECT_TRUE (t.dx7FilterEnabled);
    EXPECT_EQ (t.dx7FilterType, 2);
    EXPECT_EQ (t.dx7FilterCutoff, 500.0f);
    // Slot 0 is set only in the older element, so an empty slot shows that the two matrices are
    // not merged: the older one is skipped whole.
    EXPECT_EQ (s.fm[0]->getSlot (0).source, 0);
    EXPECT_EQ (s.fm[0]->getSlot (1).dest, Dx7Mod::dstPan);

    // Unison attributes come as a set; missing ones take 1, 0, 0.
    restore (s, "<Tracks><Track dx7UnisonVoices=\"3\" dx7UnisonDetune=\"0.2\"><Dx7Enhanced unisonVoices=\"2\"/></Track></Tracks>");
    // The Track's 3 and 0.2 are both given up: a single unison attribute on Dx7Enhanced is enough
    // to replace the set, so the detune becomes 0 and not 0.2.
    EXPECT_EQ (s.trackList[0].dx7UnisonVoices, 2);
    EXPECT_EQ (s.trackList[0].dx7UnisonDetune, 0.0);

    // Written back: the same element as read.
    restore (s, "<Tracks><Track><Dx7Enhanced unisonVoices=\"2\" unisonDetune=\"0.5\" stereoSpread=\"0.0\" glideMode=\"1\">"
                "<Filter enabled=\"1\" type=\"1\" mode=\"2\" cutoff=\"800.0\" resonance=\"0.5\" drive=\"0.25\"/>"
                "</Dx7Enhanced></Track></Tracks>");
    // Number formats differ by attribute: a stereo spread read as "0.0" is written as "0", while
    // the cutoff keeps its decimal in "800.0". No ModMatrix is expected, since each restore
    // empties the slots and this document sets none.
    EXPECT_EQ (oneLine (*tracksOf (s)->getChildByName ("Track")->getChildByName ("Dx7Enhanced")),
               "<Dx7Enhanced unisonVoices=\"2\" unisonDetune=\"0.5\" stereoSpread=\"0\" glideMode=\"1\">"
               "<Filter enabled=\"1\" type=\"1\" mode=\"2\" cutoff=\"800.0\" resonance=\"0.5\" drive=\"0.25\"/></Dx7Enhanced>");
}
