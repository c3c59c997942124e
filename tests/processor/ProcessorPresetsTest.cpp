// Presets on a real processor in a temporary home: saving and loading the
// state document, documents that are refused, and the settings document's
// elements as they reach the processor's settings.

#include "processor/DirtyMarks.h"
#include "processor/HarmonyTools.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProcessorPresetSession.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"

#include "harmony/IntervalSettings.h"
#include "presets/PresetManager.h"
#include "settings/ShortcutManager.h"
#include "state/SettingsTypes.h"
#include "support/ScopedTempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Members are built in this order and destroyed in reverse, so the temporary home is in place
// before the processor is created and outlives it. The references p and presets are valid as long
// as owned is.
struct PresetRig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (ProcessorFlavour::standaloneProgram());
    ProcessorFacets& p = *owned;
    PresetManager& presets = p.getProgramServices().getPresetManager();

    // The document a preset save writes, without its name and time.
    juce::String presetText()
    {
        // The time stamp has to go because the texts are compared for equality, and two saves of
        // the same state would otherwise differ.
        auto doc = ProcessorPresetSession (p).presetDocument();
        doc->removeAttribute ("saveTimestamp");
        return doc->toString();
    }
    // The id must name an existing parameter: JUCE returns a null pointer for an unknown one, and
    // it is dereferenced here.
    float parameter (const char* id) { return p.getParameters().getRawParameterValue (id)->load(); }
    juce::String trackName (int position) { return p.getTrackSettings().getTracks()[(size_t) position].name; }
    juce::File presetFile (const juce::String& fileName) { return presets.getPresetDirectory().getChildFile (fileName); }
    // Applies a document without a file or a preset name. It also returns false when the children
    // are not well-formed XML, so a mistake in a test's own text fails its assertion instead of
    // passing as an ignored element.
    bool applySettings (const juce::String& children)
    {
        const auto xml = juce::parseXML ("<ZibroPreset stateVersion=\"1\">" + children + "</ZibroPreset>");
        return xml != nullptr && presets.applySettingsXml (*xml);
    }
    // An attribute of an element of the state document as a preset save writes it.
    juce::String savedAttribute (const char* element, const char* attribute)
    {
        // The element found below belongs to this document, so the document is held until the
        // attribute has been read.
        const auto doc = ProcessorPresetSession (p).presetDocument();
        const auto* e = doc->getChildByName (element);
        // A missing element and a missing attribute both give "(none)", which sets them apart from
        // an attribute that is written but empty.
        return e == nullptr ? juce::String ("(none)") : e->getStringAttribute (attribute, "(none)");
    }
};
} // namespace

TEST (ProcessorPresets, SaveWritesTheStateUnderTheSanitisedNameAndLoadRestoresIt)
{
    PresetRig r;
    // Every restore leaves a tempo lane that mirrors the tempo map, which a
    // new session lacks: one load first, so the documents compare as the session's.
    ASSERT_TRUE (r.presets.savePreset ("First"));
    ASSERT_TRUE (r.presets.loadPreset (r.presetFile ("First.zibro-preset")));
    // A name, a volume and an interval setting are altered, so the round trip covers more than one
    // part of the state.
    r.p.getTrackSettings().setTrackName (0, "Lead");
    r.p.getTrackSettings().setTrackVolume (0, 0.25f);
    r.p.getHarmonyTools().getIntervalSettings().setRatioSourceMode (2);
    const auto saved = r.presetText();

    // The colon, the space and the question mark each become an underscore in the file name, so
    // "My: take?" is stored as "My__take_". The current preset name and the attribute in the file
    // keep the original text.
    ASSERT_TRUE (r.presets.savePreset ("My: take?"));
    EXPECT_EQ (r.presets.getCurrentPresetName(), "My: take?");
    const auto file = r.presetFile ("My__take_.zibro-preset");
    ASSERT_TRUE (file.existsAsFile());
    const auto written = juce::parseXML (file);
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getTagName(), "SonvaleState");
    EXPECT_EQ (written->getStringAttribute ("presetName"), "My: take?") << "the name as given";
    EXPECT_EQ (written->getStringAttribute ("saveContext"), "preset");
    // A preset carries no undo history, so loading one cannot bring in another session's steps.
    EXPECT_EQ (written->getChildByName ("UndoHistory"), nullptr);
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    r.p.getTrackSettings().setTrackName (0, "Other");
    r.p.getTrackSettings().setTrackVolume (0, 0.9f);
    r.p.getHarmonyTools().getIntervalSettings().setRatioSourceMode (0);
    // Saving under another name moves the current name away from "My: take?", so the check after
    // the load shows that loading sets it. The file is also the third preset counted below.
    ASSERT_TRUE (r.presets.savePreset ("Scratch"));
    // Guards the later comparison: if the edits did not show in the document, equality after the
    // load would prove nothing.
    ASSERT_NE (r.presetText(), saved);

    // The flag is cleared so that only the load can account for it being set afterwards.
    r.p.getProjectSession().clearProjectModified();
    // The depth is compared with this value and not with a fixed number, because the edits and
    // loads above may have left steps of their own.
    const auto undoBefore = r.p.getUndoSteps().undoDepth();
    ASSERT_TRUE (r.presets.loadPreset (file));
    EXPECT_EQ (r.presets.getCurrentPresetName(), "My: take?");
    EXPECT_EQ (r.presetText(), saved) << "the state as it was saved";
    EXPECT_EQ (r.trackName (0), "Lead");
    EXPECT_EQ (r.p.getHarmonyTools().getIntervalSettings().getRatioSourceMode(), 2);
    EXPECT_TRUE (r.p.getProjectSession().isProjectModified()) << "a loaded preset is an edit of the project";

    // One undo step takes the load back.
    EXPECT_EQ (r.p.getUndoSteps().undoDepth(), undoBefore + 1);
    // Undo returns to the state just before the load, where the track was called "Other", and not
    // to the time of the save.
    r.p.getUndoSteps().undo();
    EXPECT_EQ (r.trackName (0), "Other");

    // Saving under an existing name replaces the file.
    r.p.getTrackSettings().setTrackName (0, "Third");
    ASSERT_TRUE (r.presets.savePreset ("My: take?"));
    // The three are First, "My: take?" and Scratch. A second file for the repeated name would make
    // four.
    EXPECT_EQ (r.presets.getUserPresets().size(), 3);
    EXPECT_EQ (r.presets.getCurrentPresetName(), "My: take?");
    // Scratch is loaded in between, which names the track "Other", so "Third" can only come from
    // the replaced file.
    ASSERT_TRUE (r.presets.loadPreset (r.presetFile ("Scratch.zibro-preset")));
    ASSERT_TRUE (r.presets.loadPreset (file));
    EXPECT_EQ (r.trackName (0), "Third");
}

TEST (ProcessorPresets, RefusedDocumentsChangeNeitherTheSessionNorTheName)
{
    PresetRig r;
    r.p.getTrackSettings().setTrackName (0, "Kept");
    ASSERT_TRUE (r.presets.savePreset ("Base"));
    const auto state = r.presetText();
    const auto undoDepth = r.p.getUndoSteps().undoDepth();

    // The refused document starts as a valid save, so the raised stateVersion is the reason left
    // for turning it down.
    auto newer = juce::parseXML (r.presetFile ("Base.zibro-preset"));
    ASSERT_NE (newer, nullptr);
    newer->setAttribute ("stateVersion", 2);
    // If the document were applied even in part before its version was checked, this name would
    // show in the state text.
    newer->getChildByName ("Tracks")->getChildByName ("Track")->setAttribute ("name", "From the future");
    newer->setAttribute ("presetName", "Future");
    ASSERT_TRUE (r.presetFile ("Future.zibro-preset").replaceWithText (newer->toString()));

    // The rows are text that is no XML, XML with a foreign root element, and a state document of a
    // newer version. A null text means that the file was already written above.
    for (const auto& [fileName, text] : { std::pair<const char*, const char*> { "junk.zibro-preset", "not xml <" },
                                          { "project.zibro-preset", "<Project presetName=\"P\"/>" },
                                          { "Future.zibro-preset", nullptr } })
    {
        if (text != nullptr)
        {
            ASSERT_TRUE (r.presetFile (fileName).replaceWithText (text));
        }
        EXPECT_FALSE (r.presets.loadPreset (r.presetFile (fileName))) << fileName;
        EXPECT_EQ (r.presets.getCurrentPresetName(), "Base") << fileName;
        // The whole document is compared, so a change to any saved setting would be noticed, not
        // just one to the track name.
        EXPECT_EQ (r.presetText(), state) << fileName;
        EXPECT_EQ (r.p.getUndoSteps().undoDepth(), undoDepth) << fileName << ": no undo step for a refusal";
    }
    // The same version check holds when the element is handed over directly, with no file
    // involved.
    EXPECT_FALSE (r.presets.applyPresetXml (*newer));
    EXPECT_EQ (r.trackName (0), "Kept");

    // A foreign parameter tree is skipped: the parameter state keeps its type and values.
    const float harmonics = r.parameter ("maxHarmonics");
    // The call still succeeds: a foreign tree inside a valid document is passed over and does not
    // cause a refusal.
    ASSERT_TRUE (r.applySettings ("<APVTS><Foreign><PARAM id=\"maxHarmonics\" value=\"3.0\"/></Foreign></APVTS>"));
    // The type is checked as well as the value, because taking over the foreign tree would also
    // change what later saves write.
    EXPECT_EQ (r.p.getParameters().state.getType().toString(), "Parameters");
    EXPECT_EQ (r.parameter ("maxHarmonics"), harmonics);
    const auto doc = ProcessorPresetSession (r.p).presetDocument();
    ASSERT_NE (doc->getChildByName ("APVTS"), nullptr);
    EXPECT_NE (doc->getChildByName ("APVTS")->getChildByName ("Parameters"), nullptr) << "later saves write the own tree";

    // The processor's own tree type is taken.
    ASSERT_TRUE (r.applySettings ("<APVTS><Parameters><PARAM id=\"maxHarmonics\" value=\"11.0\"/></Parameters></APVTS>"));
    // The counterpart to the skipped tree: the same parameter in the same place is taken once the
    // tree type is right, so it was the type that decided.
    EXPECT_EQ (r.parameter ("maxHarmonics"), 11.0f);
}

TEST (ProcessorPresets, FactoryDefaultLoadsAndOtherNamesChangeNothing)
{
    PresetRig r;
    // The state is moved off its defaults, so an unknown name that reset anything would be
    // noticed.
    r.p.getTrackSettings().setTrackName (0, "Mine");
    r.p.getTrackSettings().setTrackVolume (0, 0.9f);
    const auto state = r.presetText();
    EXPECT_FALSE (r.presets.loadFactoryPreset ("Piano"));
    EXPECT_EQ (r.presetText(), state);

    // A session that has saved nothing already reads "Default", so a save under another name is
    // needed for the name check to mean anything.
    ASSERT_TRUE (r.presets.savePreset ("Mine"));
    ASSERT_TRUE (r.presets.loadFactoryPreset ("Default"));
    EXPECT_EQ (r.presets.getCurrentPresetName(), "Default");
    EXPECT_EQ (r.trackName (0), "Track 1");
    // The same volume that a Track element without one gets in the settings rows below.
    EXPECT_FLOAT_EQ (r.p.getTrackSettings().getTrackVolume (0), 0.5011872f);
    EXPECT_EQ (r.parameter ("useInternalSynth"), 1.0f);
    EXPECT_EQ (r.parameter ("maxHarmonics"), 27.0f);
    EXPECT_EQ (r.parameter ("previewBpm"), 120.0f);
}

// Each row: a settings document's children, what to set before, what must hold after.
TEST (ProcessorPresets, SettingsDocumentElementsReachTheProcessor)
{
    // Both functions get a new rig with three tracks. before runs ahead of the document and sets
    // values unlike the expected ones; check runs after it.
    struct Row
    {
        const char* what;
        const char* children;
        std::function<void (PresetRig&)> before;
        std::function<void (PresetRig&)> check;
    };
    // The rows capture this lambda by reference, so it has to be declared before them and live as
    // long as they do.
    const auto intervals = [] (PresetRig& r) -> Sonvale::harmony::IntervalSettings& {
        return r.p.getHarmonyTools().getIntervalSettings();
    };
    const std::vector<Row> rows {
        { "ratioSourceMode wins over useIntervalSnapping", "<InternalSynth ratioSourceMode=\"0\" useIntervalSnapping=\"1\"/>",
          [&] (PresetRig& r) { intervals (r).setRatioSourceMode (2); },
          [&] (PresetRig& r) {
              EXPECT_EQ (intervals (r).getRatioSourceMode(), 0);
              // Snapping follows the mode: mode 0 turns it off although the document says 1.
              EXPECT_EQ (r.parameter ("useIntervalSnapping"), 0.0f);
          } },
        { "useIntervalSnapping alone", "<InternalSynth useIntervalSnapping=\"0\"/>",
          [&] (PresetRig& r) { intervals (r).setRatioSourceMode (2); },
          [&] (PresetRig& r) {
              // Mode and snapping are separate parameters, so switching snapping off does not lose
              // the chosen mode 2.
              EXPECT_EQ (r.parameter ("ratioSourceMode"), 2.0f) << "the mode is kept, snapping is off";
              EXPECT_EQ (r.parameter ("useIntervalSnapping"), 0.0f);
          } },
        { "harmonicWindowDirection over harmonicWindowUtonal",
          "<InternalSynth harmonicWindowDirection=\"2\" harmonicWindowUtonal=\"1\" harmonicWindowStart=\"9000\"/>",
          [&] (PresetRig& r) { intervals (r).setHarmonicWindowDirection (0); },
          [&] (PresetRig& r) {
              // The older-style switch alone would give direction 1, as the next row shows, so 2
              // proves that harmonicWindowDirection was the one used.
              EXPECT_EQ (intervals (r).getHarmonicWindowDirection(), 2);
              // The start of 9000 is limited to 4096.
              EXPECT_EQ (intervals (r).getHarmonicWindowStart(), 4096);
          } },
        { "harmonicWindowUtonal alone", "<InternalSynth harmonicWindowUtonal=\"1\"/>",
          [&] (PresetRig& r) {
              // Direction 2 is set first so that the 1 expected afterwards has to come from the
              // document.
              intervals (r).setHarmonicWindowDirection (2);
              intervals (r).setHarmonicWindowStart (5);
          },
          [&] (PresetRig& r) {
              EXPECT_EQ (intervals (r).getHarmonicWindowDirection(), 1);
              EXPECT_EQ (intervals (r).getHarmonicWindowStart(), 5) << "kept where the document has none";
          } },
        { "InternalSynth defaults", "<InternalSynth/>",
          [&] (PresetRig& r) {
              // Moves three values off the defaults through the document itself. The attribute
              // enabled is the one that lands in the parameter useInternalSynth.
              ASSERT_TRUE (r.applySettings ("<InternalSynth useMPE=\"0\" pitchBendRange=\"12\" enabled=\"1\"/>"));
              ASSERT_EQ (r.parameter ("pitchBendRange"), 12.0f);
          },
          [&] (PresetRig& r) {
              // An empty element is not without effect: these absent attributes fall back to the
              // document's defaults of 1, 48 and 0. harmonicWindowStart behaves differently and
              // keeps its value when absent.
              EXPECT_EQ (r.parameter ("useMPE"), 1.0f);
              EXPECT_EQ (r.parameter ("pitchBendRange"), 48.0f);
              EXPECT_EQ (r.parameter ("useInternalSynth"), 0.0f);
          } },
        { "Track defaults", "<Tracks><Track id=\"1\"/></Tracks>",
          [&] (PresetRig& r) {
              // The Track element gives nothing but its id, so these three values have to return
              // to defaults. For id 1 the name and the MIDI channel are numbered 2.
              r.p.getTrackSettings().setTrackVolume (1, 0.1f);
              r.p.getTrackSettings().setTrackName (1, "Bass");
              r.p.getTrackSettings().setTrackMidiChannel (1, 9);
          },
          [&] (PresetRig& r) {
              EXPECT_FLOAT_EQ (r.p.getTrackSettings().getTrackVolume (1), 0.5011872f);
              EXPECT_EQ (r.trackName (1), "Track 2");
              EXPECT_EQ (r.p.getTrackSettings().getTracks()[1].midiChannel, 2);
          } },
        { "a Track of no track", "<Tracks><Track id=\"5\" name=\"Five\"/><Track id=\"-1\" name=\"Minus\"/></Tracks>",
          [&] (PresetRig& r) { r.p.getTrackSettings().setTrackName (2, "Drums"); },
          [&] (PresetRig& r) {
              EXPECT_EQ (r.trackName (0), "Track 1");
              // Elements are matched to tracks by id. The ids 5 and -1 match none of 0, 1 and 2,
              // and a track the document does not mention keeps its name.
              EXPECT_EQ (r.trackName (2), "Drums");
              EXPECT_EQ (r.p.getTrackSettings().getTracks().size(), 3u) << "no track is made";
          } },
        { "selectedTrackId past the tracks", "<Tracks selectedTrackId=\"9\"/>",
          [&] (PresetRig& r) { r.p.getTrackSettings().setSelectedTrackId (0); },
          [&] (PresetRig& r) { EXPECT_EQ (r.p.getTrackSettings().getSelectedTrackId(), 2); } },
        { "an element twice is applied twice", "<MidiCC bpmCC=\"3\" harmonicsCC=\"5\"/><MidiCC harmonicsCC=\"4\"/>",
          [&] (PresetRig&) {},
          [&] (PresetRig& r) {
              // The elements are not merged: the second has no bpmCC, so its default of -1
              // replaces the 3 from the first.
              EXPECT_EQ (r.savedAttribute ("MidiCC", "bpmCC"), "-1") << "the second one's default";
              EXPECT_EQ (r.savedAttribute ("MidiCC", "harmonicsCC"), "4");
          } },
        { "ContextMenu", "<ContextMenu intervals=\"0\" consecutive=\"0\"/>", [&] (PresetRig&) {},
          [&] (PresetRig& r) {
              const auto& menu = r.p.getProjectSession().getContextMenuSettings();
              EXPECT_FALSE (menu.intervals);
              // chordsFromRoot is absent from the document and reads true.
              EXPECT_TRUE (menu.chordsFromRoot);
              EXPECT_FALSE (menu.consecutive);
          } },
        { "view switches kept where absent", "<Tracks viewShowGhostNotes=\"0\" viewNoteColorMode=\"2\"/>",
          [&] (PresetRig& r) { r.p.getProjectSession().getViewSettings().viewShowLinks = false; },
          [&] (PresetRig& r) {
              const auto& view = r.p.getProjectSession().getViewSettings();
              EXPECT_FALSE (view.viewShowGhostNotes);
              // Turned off beforehand and absent from the document, so it stays off. Resetting to
              // a default of true would fail here.
              EXPECT_FALSE (view.viewShowLinks);
              EXPECT_EQ (view.viewNoteColorMode, 2);
          } },
        { "unknown elements", "<Nonsense a=\"1\"><Track id=\"0\" name=\"No\"/></Nonsense>", [&] (PresetRig&) {},
          [&] (PresetRig& r) { EXPECT_EQ (r.trackName (0), "Track 1"); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Each row gets its own processor and home, so no row depends on the settings another has
        // left.
        PresetRig r;
        r.p.getTrackSettings().addTrack (false);
        r.p.getTrackSettings().addTrack (false);
        ASSERT_EQ (r.p.getTrackSettings().getTracks().size(), 3u);
        row.before (r);
        // Taken after before has run, so that the row's own edits do not count as the change
        // expected from the document.
        const auto mark = r.p.getDirtyMarks().getSessionEditMark();
        ASSERT_TRUE (r.applySettings (row.children));
        row.check (r);
        // This holds for every row, even the one whose document has only unknown elements.
        EXPECT_NE (r.p.getDirtyMarks().getSessionEditMark(), mark) << "an applied preset marks the state";
        EXPECT_EQ (r.presets.getCurrentPresetName(), "Default") << "applying names nothing";
    }
}

TEST (ProcessorPresets, SelectedTrackAndMultiTrackModeSignalOnlyAChange)
{
    PresetRig r;
    r.p.getTrackSettings().addTrack (false);
    r.p.getTrackSettings().addTrack (false);
    r.p.getTrackSettings().setSelectedTrackId (0);
    ProcessorPresetSession session (r.p);
    auto& marks = r.p.getDirtyMarks();

    auto mark = marks.getSessionEditMark();
    // The fields not named keep their defaults, so the edit mode stays off here and nothing
    // differs from the session.
    session.applyTrackList ({ .selectedTrackId = 0 });
    EXPECT_EQ (marks.getSessionEditMark(), mark) << "the same track, the same mode";

    session.applyTrackList ({ .selectedTrackId = 9 });
    // Ids past the end are limited to the last track: with tracks 0, 1 and 2, a 9 selects 2.
    EXPECT_EQ (r.p.getTrackSettings().getSelectedTrackId(), 2);
    EXPECT_NE (marks.getSessionEditMark(), mark);

    mark = marks.getSessionEditMark();
    // Track 2 is already selected, so the edit mode alone must account for the new mark.
    session.applyTrackList ({ .selectedTrackId = 2, .multiTrackEditMode = true });
    EXPECT_TRUE (r.p.getProjectSession().getViewSettings().multiTrackEditMode);
    EXPECT_NE (marks.getSessionEditMark(), mark);
}

TEST (ProcessorPresets, ShortcutsClearEveryCustomKeyThenSetKnownActions)
{
    PresetRig r;
    auto& keys = r.p.getProgramServices().getShortcutManager();
    // Two different actions are needed, one to lose its key and one to gain one.
    ASSERT_GE (keys.displayOrder.size(), 2u);
    const auto a = keys.displayOrder[0], b = keys.displayOrder[1];
    // This action does not appear in the document, so its key can only vanish through the clearing
    // that comes first.
    keys.shortcuts[a].customKey = { 'Q', 0, 0 };

    // The unknown action comes first in the document, which shows that skipping it does not end
    // the reading of the list.
    ASSERT_TRUE (r.applySettings ("<Shortcuts><Binding action=\"no.such.action\" keyCode=\"70\" mods=\"0\"/>"
                                  "<Binding action=\"" + b + "\" keyCode=\"75\" mods=\"2\"/></Shortcuts>"));
    EXPECT_FALSE (keys.findBinding (a)->customKey.isSet()) << "cleared first";
    EXPECT_EQ (keys.findBinding (b)->customKey.keyCode, 75);
    EXPECT_EQ (keys.findBinding (b)->customKey.modifiers, 2);
    // The unknown action is not added to the bindings either.
    EXPECT_EQ (keys.findBinding ("no.such.action"), nullptr);
}
