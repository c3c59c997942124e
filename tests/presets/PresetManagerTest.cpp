// The preset manager over a session of plain values, in a temporary home:
// the factory preset's text, the preset folder's listing and deletion, file
// names, the selected-track rule and what reaches the session from files
// that are not presets. The processor's side is tested in
// tests/processor/ProcessorPresetsTest.cpp.

#include "presets/PresetManager.h"

#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace zibro::presets;

// Keeps what it was asked to apply, in order.
struct PlainSession final : PresetSession
{
    std::vector<juce::String> applied;
    int tracks = 3;
    bool refuseStates = false;

    std::unique_ptr<juce::XmlElement> presetDocument() override
    {
        auto root = std::make_unique<juce::XmlElement> ("SonvaleState");
        root->setAttribute ("stateVersion", 1);
        return root;
    }
    bool restorePresetDocument (const juce::XmlElement&) override
    {
        if (refuseStates)
            return false;
        applied.push_back ("state");
        return true;
    }
    void replaceParameterState (const juce::XmlElement& tree) override { applied.push_back ("APVTS " + tree.getTagName()); }
    void applyMidiCC (const MidiCCValues& v) override { applied.push_back ("MidiCC " + juce::String (v.bpmCC)); }
    void applyInternalSynth (const InternalSynthValues& v) override
    {
        applied.push_back ("InternalSynth " + juce::String (v.pitchBendRange));
    }
    void applyContextMenu (const ContextMenuValues&) override { applied.push_back ("ContextMenu"); }
    void applyTrackList (const TrackListValues& v) override { applied.push_back ("Tracks " + juce::String (v.selectedTrackId)); }
    int numTracks() override { return tracks; }
    void applyTrack (const TrackValues& v) override { applied.push_back ("Track " + juce::String (v.id) + " " + v.name); }
    void applyShortcuts (const juce::XmlElement&) override { applied.push_back ("Shortcuts"); }
};

struct ManagerRig
{
    zibrotest::ScopedTempHome home;
    PlainSession session;
    PresetManager manager { session };

    juce::File folder() const { return manager.getPresetDirectory(); }
    juce::File write (const juce::String& fileName, const juce::String& text) const
    {
        const auto f = folder().getChildFile (fileName);
        EXPECT_TRUE (f.replaceWithText (text));
        return f;
    }
};

// The factory "Default" as the program writes it (JUCE's default XML text
// format: CR LF, two-space indent, start tags wrapped past 60 columns).
// Checked against the factory preset's table by hand; regenerate by printing
// getFactoryPresetXml ("Default") and checking it again.
const char* const defaultPresetGolden =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "\r\n"
    "<ZibroPreset stateVersion=\"1\" presetName=\"Default\">\r\n"
    "  <APVTS>\r\n"
    "    <Parameters>\r\n"
    "      <PARAM id=\"maxHarmonics\" value=\"27.0\"/>\r\n"
    "      <PARAM id=\"ratioSourceMode\" value=\"1.0\"/>\r\n"
    "      <PARAM id=\"previewBpm\" value=\"120.0\"/>\r\n"
    "      <PARAM id=\"syncToHost\" value=\"1.0\"/>\r\n"
    "    </Parameters>\r\n"
    "  </APVTS>\r\n"
    "  <MidiCC bpmCC=\"-1\" harmonicsCC=\"-1\"/>\r\n"
    "  <InternalSynth enabled=\"1\" muteMidi=\"0\" useMPE=\"1\" pitchBendRange=\"48\" showOnlyActiveChannels=\"0\"\r\n"
    "                 useIntervalSnapping=\"1\" ratioSourceMode=\"1\" useAutoSubIntervals=\"1\"/>\r\n"
    "  <ContextMenu intervals=\"1\" chordsFromRoot=\"1\" chordsStacked=\"1\" harmonicSeries=\"1\"\r\n"
    "               consecutive=\"1\"/>\r\n"
    "  <Tracks selectedTrackId=\"0\" multiTrackEditMode=\"0\">\r\n"
    "    <Track id=\"0\" name=\"Track 1\" soundfontName=\"\" soundfontPreset=\"0\" midiChannel=\"1\"\r\n"
    "           useExternalInstrument=\"0\" adsrAttack=\"-1.0\" adsrDecay=\"-1.0\"\r\n"
    "           adsrSustain=\"-1.0\" adsrRelease=\"-1.0\" volume=\"0.5011872\" reverbSize=\"0.3\"\r\n"
    "           reverbMix=\"0.0\"/>\r\n"
    "  </Tracks>\r\n"
    "</ZibroPreset>\r\n";
} // namespace

TEST (PresetManager, FactoryDefaultIsTheGoldenSettingsDocumentAndTheOnlyFactoryPreset)
{
    ManagerRig r;
    EXPECT_EQ (r.manager.getFactoryPresetNames(), juce::StringArray ({ "Default" }));
    EXPECT_EQ (r.manager.getFactoryPresetXml ("Default"), juce::String (defaultPresetGolden));

    for (const auto* other : { "default", "Default ", "", "Init" })
    {
        EXPECT_TRUE (r.manager.getFactoryPresetXml (other).isEmpty()) << other;
        EXPECT_FALSE (r.manager.loadFactoryPreset (other)) << other;
    }
    EXPECT_TRUE (r.session.applied.empty()) << "unknown names apply nothing";
    EXPECT_EQ (r.manager.getCurrentPresetName(), "Default");

    ASSERT_TRUE (r.manager.loadFactoryPreset ("Default"));
    EXPECT_EQ (r.session.applied, std::vector<juce::String> ({ "APVTS Parameters", "MidiCC -1", "InternalSynth 48",
                                                               "ContextMenu", "Tracks 0", "Track 0 Track 1" }));
}

TEST (PresetManager, FileNamesReplaceTheTenCharactersAndNothingElse)
{
    EXPECT_EQ (PresetManager::presetFileNameFor ("My: take?"), "My__take_.zibro-preset");
    EXPECT_EQ (PresetManager::presetFileNameFor (" /\\:*?\"<>|"), "__________.zibro-preset");
    EXPECT_EQ (PresetManager::presetFileNameFor ("../up"), ".._up.zibro-preset") << "stays in the folder";
    EXPECT_EQ (PresetManager::presetFileNameFor (juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e-1.5")),
               juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e-1.5.zibro-preset"));
}

TEST (PresetManager, UserPresetsAreThePresetFilesOfTheFolderByPath)
{
    ManagerRig r;
    const auto folder = r.home.dataHome() / "Zibro" / "Presets";
    ASSERT_FALSE (juce::File (folder.string()).exists());
    EXPECT_TRUE (r.manager.getUserPresets().isEmpty());
    EXPECT_TRUE (juce::File (folder.string()).isDirectory()) << "the folder is made when missing";

    r.write ("b.zibro-preset", "<ZibroPreset/>");
    r.write ("B.zibro-preset", "<ZibroPreset/>");
    r.write ("a.zibro-preset", "<ZibroPreset/>");
    r.write ("c.zibro-tuning", "<TuningPreset/>");
    r.write ("d.zibro-preset.bak", "<ZibroPreset/>");
    r.write ("e.ZIBRO-PRESET", "<ZibroPreset/>");
    r.folder().getChildFile ("sub.zibro-preset").createDirectory();
    r.folder().getChildFile ("sub.zibro-preset").getChildFile ("x.zibro-preset").replaceWithText ("<ZibroPreset/>");

    juce::StringArray names;
    for (const auto& f : r.manager.getUserPresets())
        names.add (f.getFileName());
    // The extension matches as JUCE matches wildcards, ignoring case.
    EXPECT_EQ (names, juce::StringArray ({ "B.zibro-preset", "a.zibro-preset", "b.zibro-preset", "e.ZIBRO-PRESET" }));

    const auto gone = r.folder().getChildFile ("gone.zibro-preset");
    EXPECT_FALSE (r.manager.deletePreset (gone));
    EXPECT_FALSE (r.manager.deletePreset (r.folder().getChildFile ("sub.zibro-preset"))) << "not a file";
    EXPECT_TRUE (r.folder().getChildFile ("sub.zibro-preset").isDirectory());
    EXPECT_TRUE (r.manager.deletePreset (r.folder().getChildFile ("a.zibro-preset")));
    EXPECT_FALSE (r.folder().getChildFile ("a.zibro-preset").exists());
}

TEST (PresetManager, SelectedTrackIsClampedToThePositionsThenFallsBackToTheFirstTrack)
{
    struct Case
    {
        int wanted;
        std::vector<int> ids;
        int selected;
    };
    for (const auto& c : std::vector<Case> { { 9, { 0, 1, 2 }, 2 },
                                             { 1, { 0, 1, 2 }, 1 },
                                             { -4, { 0, 1, 2 }, 0 },
                                             { 0, {}, -1 },
                                             { 5, {}, -1 },
                                             { 1, { 5, 6, 7 }, 5 },
                                             { 2, { 4, 2, 9 }, 2 } })
        EXPECT_EQ (selectedTrackFor (c.wanted, c.ids), c.selected) << c.wanted << " of " << c.ids.size();
}

TEST (PresetManager, SettingsDocumentsVisitTheirElementsInOrderAndSkipTracksThatDoNotExist)
{
    ManagerRig r;
    const auto doc = juce::parseXML (R"(<ZibroPreset presetName="x">
        <Unknown a="1"/><MidiCC bpmCC="7"/><InternalSynth/><MidiCC bpmCC="8"/>
        <Tracks selectedTrackId="9"><Track id="5" name="five"/><Track id="-1"/><Track id="2"/><Track/></Tracks>
        <APVTS/><APVTS><Foreign/><Parameters/></APVTS><Shortcuts/></ZibroPreset>)");
    ASSERT_NE (doc, nullptr);
    ASSERT_TRUE (r.manager.applySettingsXml (*doc));
    EXPECT_EQ (r.session.applied, std::vector<juce::String> ({ "MidiCC 7", "InternalSynth 48", "MidiCC 8", "Tracks 9",
                                                               "Track 2 Track 3", "Track 0 Track 1", "APVTS Foreign",
                                                               "Shortcuts" }));
    EXPECT_EQ (r.manager.getCurrentPresetName(), "Default") << "applying names nothing";

    r.session.applied.clear();
    for (const auto* root : { "<SonvaleStates/>", "<Preset/>", "<TuningPreset/>" })
        EXPECT_FALSE (r.manager.applySettingsXml (*juce::parseXML (root))) << root;
    EXPECT_TRUE (r.session.applied.empty());
}

TEST (PresetManager, FilesThatAreNoPresetOrAreRefusedChangeNothing)
{
    ManagerRig r;
    const std::vector<juce::File> bad {
        r.write ("text.zibro-preset", "not xml at all"),
        r.write ("root.zibro-preset", "<Project presetName=\"p\"/>"),
        r.write ("doctype.zibro-preset", "<!DOCTYPE x [<!ENTITY a \"b\">]><ZibroPreset/>"),
        r.write ("cut.zibro-preset", "<ZibroPreset><MidiCC"),
        r.folder().getChildFile ("missing.zibro-preset"),
    };
    for (const auto& f : bad)
        EXPECT_FALSE (r.manager.loadPreset (f)) << f.getFileName();
    EXPECT_TRUE (r.session.applied.empty());
    EXPECT_EQ (r.manager.getCurrentPresetName(), "Default");

    r.session.refuseStates = true;
    EXPECT_FALSE (r.manager.loadPreset (r.write ("newer.zibro-preset", "<SonvaleState stateVersion=\"2\" presetName=\"N\"/>")));
    EXPECT_EQ (r.manager.getCurrentPresetName(), "Default") << "a refused state document is not a load";
    r.session.refuseStates = false;

    ASSERT_TRUE (r.manager.loadPreset (r.write ("Old Style.zibro-preset", "<ZibroPreset stateVersion=\"1\"><MidiCC/></ZibroPreset>")));
    EXPECT_EQ (r.manager.getCurrentPresetName(), "Old Style") << "no presetName: the file's name";
    ASSERT_TRUE (r.manager.loadPreset (r.write ("empty.zibro-preset", "<SonvaleState presetName=\"\"/>")));
    EXPECT_EQ (r.manager.getCurrentPresetName(), "empty") << "an empty presetName counts as none";
    EXPECT_EQ (r.session.applied, std::vector<juce::String> ({ "MidiCC -1", "state" }));
}
