// The frame of the state document: root attributes, child order, contexts,
// the version rule, the post-load steps and the parts kept unread.

#include "FakeSession.h"

#include "model/TimelineProjection.h"
#include "state/CrossLinkXml.h"
#include "state/StatePacking.h"
#include "state/StateSerializer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zibrotest;

namespace
{
// Collects the tags of the direct children in document order and keeps repeats, so comparing the
// result with a list checks order and count together.
juce::StringArray childTags (const juce::XmlElement& e)
{
    juce::StringArray tags;
    for (const auto* c : e.getChildIterator())
        tags.add (c->getTagName());
    return tags;
}

// Every part of the document this build keeps unread, as a later build writes them.
const char* const keptDocumentParts =
    "<AutomationData><AutomationLane type=\"5\"/></AutomationData><TextOverlays><Overlay text=\"hi\"/></TextOverlays>"
    "<VideoModRoutings/><Editor width=\"800\"/><LoopSection enabled=\"1\" startBeat=\"0.0\" endBeat=\"4.0\"/>"
    "<MidiCC bpmCC=\"-1\"/><InternalSynth useMPE=\"1\"/><CustomIntervals><Interval num=\"3\" den=\"2\"/></CustomIntervals>"
    "<CustomSubIntervals/><ContextMenu/><Tracks><Track id=\"0\"><Clip id=\"1\" kind=\"0\"><ClipNote id=\"300\"/>"
    "</Clip></Track></Tracks><MasterAutomation/><MasterEffectChain/><TrackBusEffectChain/>"
    "<SampleEffectChain path=\"a\"/><SampleEffectChain path=\"b\"/><CCAutomation track=\"0\"/><CCAutomation track=\"1\"/>"
    "<LanePanelUIState panel=\"main\"/><LanePanelUIState panel=\"aux\"/><AuxPianoRoll/><UndoHistory/><Shortcuts/>"
    "<Theme name=\"Dark\"/><ExpressionCurves/><BitwigBridge/><ReferenceAudioTrack/><Graph><Node id=\"1\"/></Graph>";

// Pastes both strings in as raw XML, so callers escape their own values and pass well-formed
// children. The root is fixed at stateVersion 1; tests of a missing or higher version build their
// root with xml() instead.
std::unique_ptr<juce::XmlElement> documentWith (const juce::String& attributes, const juce::String& children)
{
    return xml ("<SonvaleState stateVersion=\"1\" " + attributes + ">" + children + "</SonvaleState>");
}

// Replaces the three lists and the counters but leaves the kept parts alone. Tests that need kept
// parts therefore restore them first and call this afterwards, because a non-preset restore would
// replace the notes set here.
void populate (FakeSession& s)
{
    s.noteList = { makeNote (1, 60, 0.0f), makeNote (2, 64, 1.0f) };
    s.linkList = { makeLink (1, 2, 1) };
    Sonvale::NoteLoop loop;
    loop.id = 1;
    loop.endBeat = 4.0f;
    loop.repetitions = 2;
    loop.sourceNoteIds = { 1, 2 };
    // The fields run prevNoteId, nextNoteId, slaveH, masterH, octave. The golden text of the
    // NoteLoop below shows the same values: 2, 1, 3, 2, 0.
    loop.crossLinks.push_back ({ 2, 1, 3, 2, 0 });
    s.loopList = { loop };
    // Each counter sits one past the highest id in its list: notes 1 and 2 give 3, link 1 gives 2,
    // loop 1 gives 2.
    s.nextNote = 3;
    s.nextLink = 2;
    s.nextLoop = 2;
}
} // namespace

// Pins the written form exactly, so renaming, moving or adding a child or root attribute fails
// here even when reading still works.
TEST (StateDocumentGolden, ChildOrderAndRootAttributes)
{
    FakeSession s;
    // A later build's document fills every kept part.
    ASSERT_EQ (StateSerializer::restoreDocument (s, *documentWith ("saveContext=\"duplicate\"", keptDocumentParts),
                                                 StateSaveContext::Duplicate),
               StateSerializer::LoadOutcome::restored);
    populate (s);
    s.project = "project-9";
    s.frame.tuningPresetName = "Low-integer ratio set";
    s.frame.videoCanvasWidth = 1280;

    // With true as the last argument a duplicate save carries UndoHistory along with the counters,
    // which makes this the fullest document to compare.
    const auto doc = StateSerializer::createDocument (s, StateSaveContext::Duplicate, true);
    // Notes, links and loops lead. InternalCounters, APVTS, TempoMap and TimeSignatureMap were not
    // in the restored document; the save itself puts them between the kept Editor and LoopSection.
    // ExpressionCurves is expected twice, on either side of BitwigBridge, although it was restored
    // from a single element.
    const juce::StringArray expected {
        "Note", "Note", "Link", "NoteLoop", "AutomationData", "TextOverlays", "VideoModRoutings", "Editor",
        "InternalCounters", "APVTS", "TempoMap", "TimeSignatureMap", "LoopSection", "MidiCC", "InternalSynth",
        "CustomIntervals", "CustomSubIntervals", "ContextMenu", "Tracks", "MasterAutomation", "CCAutomation", "CCAutomation",
        "LanePanelUIState", "LanePanelUIState", "AuxPianoRoll", "UndoHistory", "Shortcuts", "Theme", "ExpressionCurves",
        "BitwigBridge", "ExpressionCurves", "ReferenceAudioTrack", "Graph"
    };
    EXPECT_EQ (childTags (*doc), expected);

    juce::StringArray attributes;
    // Names are compared without values because saveTimestamp changes from save to save. The frame
    // rate was not touched and has no attribute here, while the round-trip test sets it to 24.0
    // and gets it back, so a changed rate is written.
    for (int i = 0; i < doc->getNumAttributes(); ++i)
        attributes.add (doc->getAttributeName (i));
    EXPECT_EQ (attributes, juce::StringArray ({ "stateVersion", "instanceUUID", "projectUUID", "saveTimestamp",
                                                "videoCanvasWidth", "videoCanvasHeight", "saveContext",
                                                "tuningPresetName" }));
    EXPECT_EQ (doc->getStringAttribute ("saveContext"), "duplicate");

    // The whole element is compared as text, which fixes attribute order as well as values.
    // makeLink (1, 2, 1) is read as id, slave, master, hence slaveNoteId 2 and masterNoteId 1.
    EXPECT_EQ (doc->getChildByName ("Link")->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<Link id=\"1\" slaveNoteId=\"2\" masterNoteId=\"1\" slaveHarmonic=\"3\" masterHarmonic=\"2\" octaveTranspose=\"0\"/>");
    // The id set is joined with single spaces, and the nested CrossLink uses the short names
    // slaveH, masterH and octave, unlike the long ones on Link. Reader and writer have to agree on
    // both spellings.
    EXPECT_EQ (doc->getChildByName ("NoteLoop")->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<NoteLoop id=\"1\" trackId=\"0\" startBeat=\"0.0\" endBeat=\"4.0\" yTop=\"0.0\" yBottom=\"0.0\" "
               "repetitions=\"2\" sourceNoteIds=\"1 2\"><CrossLink prevNoteId=\"2\" nextNoteId=\"1\" slaveH=\"3\" "
               "masterH=\"2\" octave=\"0\"/></NoteLoop>");
    EXPECT_EQ (doc->getChildByName ("InternalCounters")->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<InternalCounters nextNoteId=\"3\" nextLinkId=\"2\" nextLoopId=\"2\"/>");
    // The counter belongs to the session, so zero here covers the restore at the top as well as
    // the save.
    EXPECT_EQ (s.unlockedCalls, 0);
}

// One session is saved under several contexts, so differences between the documents come from the
// context and the last argument, not from the data.
TEST (StateDocumentGolden, ContextsDecideWhatIsWritten)
{
    FakeSession s;
    ASSERT_EQ (StateSerializer::restoreDocument (s, *documentWith ("", keptDocumentParts), StateSaveContext::Project),
               StateSerializer::LoadOutcome::restored);
    populate (s);

    // The last argument is true here too, as in the duplicate save that does write UndoHistory.
    // Its absence below is therefore the preset's doing and not the flag's.
    const auto preset = StateSerializer::createDocument (s, StateSaveContext::Preset, true);
    for (const char* absent : { "Note", "Link", "NoteLoop", "Editor", "InternalCounters", "MasterAutomation",
                                "CCAutomation", "LanePanelUIState", "AuxPianoRoll", "UndoHistory",
                                "ReferenceAudioTrack", "Graph" })
        EXPECT_EQ (preset->getChildByName (absent), nullptr) << absent;
    const auto presetTags = childTags (*preset);
    // A preset holds one ExpressionCurves where the duplicate document holds two, so only one of
    // the two places is written in this context.
    EXPECT_EQ (std::count (presetTags.begin(), presetTags.end(), juce::String ("ExpressionCurves")), 1);
    EXPECT_EQ (preset->getStringAttribute ("saveContext"), "preset");

    // An unspecified context leaves no saveContext attribute behind. It still writes the notes but
    // no InternalCounters, so a later restore has to work out the counters from the ids it finds.
    const auto host = StateSerializer::createDocument (s, StateSaveContext::Unspecified, false);
    EXPECT_FALSE (host->hasAttribute ("saveContext"));
    EXPECT_EQ (host->getChildByName ("InternalCounters"), nullptr);
    EXPECT_EQ (host->getChildByName ("UndoHistory"), nullptr);
    EXPECT_NE (host->getChildByName ("Note"), nullptr);
    EXPECT_EQ (StateSerializer::createDocument (s, StateSaveContext::Project, true)->getStringAttribute ("saveContext"),
               "project");
}

// Saves session a, loads the result into a fresh session b, saves again and compares the two
// documents. A value that is dropped, rounded or reordered on the way shows up as a difference.
TEST (StateDocument, DuplicateRoundTripIsByteIdenticalOnTheSecondPass)
{
    FakeSession a;
    ASSERT_EQ (StateSerializer::restoreDocument (a, *documentWith ("", keptDocumentParts), StateSaveContext::Project),
               StateSerializer::LoadOutcome::restored);
    populate (a);
    // The markup characters and quotes have to be escaped on writing and come back unchanged.
    a.noteList[0].editDetails().lyrics = "la <&> \"quoted\"";
    a.noteList[0].editDetails().vibrato.length = 10.0f;
    a.noteList[1].editDetails().samplePath = "/x/y.wav";
    // 0.1 has no exact binary form, so the text written for it has to lead back to the same double
    // or the second save would differ.
    a.noteList[1].editDetails().sampleOffsetSec = 0.1;
    a.frame.videoCanvasFps = 24.0;
    a.frame.videoCanvasBg[0] = 0.5f;

    juce::MemoryBlock first;
    StateSerializer::serialize (a, first, StateSaveContext::Duplicate, true);
    FakeSession b;
    // Starts above the stored counter of 3. If the restore took the larger of the two values, b
    // would stay at 77.
    b.nextNote = 77;
    ASSERT_EQ (StateSerializer::deserialize (b, first.getData(), (int) first.getSize(), StateSaveContext::Duplicate),
               StateSerializer::LoadOutcome::restored);
    EXPECT_EQ (b.nextNote, 3); // the stored counter, not a raise past the ids
    juce::MemoryBlock second;
    StateSerializer::serialize (b, second, StateSaveContext::Duplicate, true);

    juce::String error;
    // The blocks are unpacked before comparing because each save stamps its own time;
    // withoutTimestamp removes that one expected difference.
    const auto one = zibro::state::unpackXml (first.getData(), first.getSize(), error);
    const auto two = zibro::state::unpackXml (second.getData(), second.getSize(), error);
    ASSERT_NE (one, nullptr);
    ASSERT_NE (two, nullptr);
    EXPECT_EQ (withoutTimestamp (*one), withoutTimestamp (*two));
    EXPECT_EQ (b.noteList.size(), 2u);
    EXPECT_EQ (b.frame.videoCanvasFps, 24.0);
    // Kept parts come back byte for byte, repeated ones in their order.
    EXPECT_EQ (two->getChildByName ("Graph")->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<Graph><Node id=\"1\"/></Graph>");
    // getChildByName returns the first match, and "main" came before "aux" in the source, so this
    // checks that repeated parts keep their order.
    EXPECT_EQ (two->getChildByName ("LanePanelUIState")->getStringAttribute ("panel"), "main");
}

// The stored counters 5, 6 and 7 lie below the ids 40, 40 and 12 on purpose. That way the result
// tells whether a context trusted the stored values or counted from the ids.
TEST (StateDocument, CountersByContext)
{
    const juce::String children = "<Note id=\"40\"/><Note id=\"40\"/><Link id=\"40\" slaveNoteId=\"40\" masterNoteId=\"40\"/>"
                                  "<NoteLoop id=\"12\"/><InternalCounters nextNoteId=\"5\" nextLinkId=\"6\" nextLoopId=\"7\"/>";
    {
        FakeSession s;
        // A duplicate restore lowers the counter from 100 to the stored 5, so it is a plain
        // overwrite with no regard for the session's value or the ids read.
        s.nextNote = 100;
        StateSerializer::restoreDocument (s, *documentWith ("", children), StateSaveContext::Duplicate);
        EXPECT_EQ (s.nextNote, 5);
        EXPECT_EQ (s.nextLink, 6);
        EXPECT_EQ (s.nextLoop, 7);
        EXPECT_EQ (s.noteList.size(), 2u); // same id twice: both kept, in document order
    }
    {
        FakeSession s;
        StateSerializer::restoreDocument (s, *documentWith ("", children), StateSaveContext::Project);
        // A project restore passes over InternalCounters and goes one past the highest id: 40
        // gives 41 for notes and links, 12 gives 13 for loops.
        EXPECT_EQ (s.nextNote, 41);
        EXPECT_EQ (s.nextLink, 41);
        EXPECT_EQ (s.nextLoop, 13);
    }
    {
        // The host state's own saveContext decides how it restores.
        FakeSession s;
        StateSerializer::restoreDocument (s, *documentWith ("saveContext=\"duplicate\"", children), StateSaveContext::Unspecified);
        EXPECT_EQ (s.nextNote, 5);
    }
}

// A preset can be announced by the caller's context or, when that is Unspecified, by the
// document's own attribute. Both routes have to leave the session's notes and links as they were.
TEST (StateDocument, PresetRestoreKeepsTheSessionsNotes)
{
    for (auto [attribute, context] : { std::pair<const char*, StateSaveContext> { "", StateSaveContext::Preset },
                                       { "saveContext=\"preset\"", StateSaveContext::Unspecified } })
    {
        FakeSession t;
        populate (t);
        // Link 5 joins notes 1 and 2, which exist in the session, so it could not be dropped as
        // dangling. That the list still holds one link shows that a preset does not read links at
        // all.
        StateSerializer::restoreDocument (t, *documentWith (attribute, "<Note id=\"9\"/><Link id=\"5\" slaveNoteId=\"1\" masterNoteId=\"2\"/>"
                                                                       "<Editor width=\"1\"/><Theme name=\"Preset\"/>"),
                                          context);
        EXPECT_EQ (t.noteList.size(), 2u);
        EXPECT_EQ (t.linkList.size(), 1u);
        // No full clear and no index rebuild may run: the note list did not change, so its index
        // is still valid.
        EXPECT_EQ (t.fullClears, 0);
        EXPECT_EQ (t.noteIndexRebuilds, 0);
        // Editor is skipped and Theme is taken, so the preset rule filters the kept parts on
        // reading as well as on writing.
        EXPECT_FALSE (t.kept.has ("Editor"));
        EXPECT_TRUE (t.kept.has ("Theme"));
    }
}

// Each refused block must be turned down before anything in the session is touched. The test
// compares a snapshot taken before the refusals with one taken after them.
TEST (StateDocument, VersionAndUnreadableBlocksChangeNothing)
{
    FakeSession s;
    populate (s);
    const auto before = withoutTimestamp (*StateSerializer::createDocument (s, StateSaveContext::Duplicate, false));

    juce::MemoryBlock newer;
    // The block is well formed and carries a note. Had any reading begun before the version check,
    // note 50 would appear in the final snapshot.
    zibro::state::packXml (*xml ("<SonvaleState stateVersion=\"2\"><Note id=\"50\"/></SonvaleState>"), newer);
    EXPECT_EQ (StateSerializer::deserialize (s, newer.getData(), (int) newer.getSize(), StateSaveContext::Project),
               StateSerializer::LoadOutcome::newerVersion);

    juce::MemoryBlock other;
    // Readable XML under another root tag is notAState, which keeps it apart from bytes that
    // cannot be unpacked at all.
    zibro::state::packXml (*xml ("<Other/>"), other);
    EXPECT_EQ (StateSerializer::deserialize (s, other.getData(), (int) other.getSize(), StateSaveContext::Project),
               StateSerializer::LoadOutcome::notAState);

    const char garbage[] = "not a state block at all";
    EXPECT_EQ (StateSerializer::deserialize (s, garbage, (int) sizeof (garbage), StateSaveContext::Project),
               StateSerializer::LoadOutcome::unreadable);

    // Hostile text is refused by the guarded reader before JUCE's parser sees it.
    for (const juce::String& hostile : { juce::String ("<!DOCTYPE a [<!ENTITY x \"y\">]><SonvaleState/>"),
                                        juce::String::repeatedString ("<a>", 5000) })
    {
        // The block is put together by hand because packXml takes a parsed element, and neither of
        // these texts could be turned into one. The layout is a four-byte mark, a four-byte
        // length, then the text.
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        const auto length = (juce::uint32) hostile.getNumBytesAsUTF8();
        block.append (&length, 4);
        // The length stored above counts the text alone; the extra byte appended here is its
        // terminating zero.
        block.append (hostile.toRawUTF8(), hostile.getNumBytesAsUTF8() + 1);
        EXPECT_EQ (StateSerializer::deserialize (s, block.getData(), (int) block.getSize(), StateSaveContext::Project),
                   StateSerializer::LoadOutcome::unreadable);
    }
    // A null pointer with size zero is reported like any other unreadable block.
    EXPECT_EQ (StateSerializer::deserialize (s, nullptr, 0, StateSaveContext::Project),
               StateSerializer::LoadOutcome::unreadable);

    EXPECT_EQ (withoutTimestamp (*StateSerializer::createDocument (s, StateSaveContext::Duplicate, false)), before);
    // One for each deserialize call above: the newer version, the other root, the garbage, the two
    // texts in the loop and the null block.
    EXPECT_EQ (s.themeApplications, 6); // applied whatever the block held

    // No stateVersion reads like version 1.
    EXPECT_EQ (StateSerializer::restoreDocument (s, *xml ("<SonvaleState><Note id=\"3\"/></SonvaleState>"), StateSaveContext::Project),
               StateSerializer::LoadOutcome::restored);
    // The single restored note replaces the two from populate, so a successful project restore
    // does not merge with what was there.
    EXPECT_EQ (s.noteList.size(), 1u);
}

// Covers how root attributes are translated, clamped or given defaults. Each case uses a fresh
// session, so a value left from an earlier case cannot satisfy it.
TEST (StateDocument, RootAttributeTables)
{
    struct Case { const char* stored; const char* restored; };
    // Some stored names map to a different current name, and two of them map to the same one;
    // "Pythagorean Dorian" passes through unchanged. The cases run as preset restores, so the
    // tuning name is read there although the video attributes are not.
    const Case presets[] = { { "Farey Sequence", "Low-integer ratio set" }, { "Pythagorean Dorian", "Pythagorean Dorian" },
                             { "5-limit", "5-limit JI (chromatic)" }, { "Quarter Comma Meantone", "5-limit JI (chromatic)" },
                             { "13-limit", "13-limit selected JI" } };
    for (const auto& c : presets)
    {
        FakeSession s;
        StateSerializer::restoreDocument (s, *documentWith ("tuningPresetName=\"" + juce::String (c.stored) + "\"", ""),
                                          StateSaveContext::Preset);
        EXPECT_EQ (s.frame.tuningPresetName, c.restored);
    }

    struct Clamp { const char* attributes; int width, height, scale; double fps; };
    // Values outside the range move to the nearest limit and are not rejected: width 10 becomes 16
    // and 9000 becomes 8192, the rate stays within 1 to 480 and the scale within 10 to 100. An
    // absent attribute gives the default, such as height 1080 in the second case.
    const Clamp clamps[] = { { "videoCanvasWidth=\"10\" videoCanvasHeight=\"9000\" videoCanvasFps=\"0.5\" videoProxyScalePercent=\"5\"", 16, 8192, 10, 1.0 },
                             { "videoCanvasWidth=\"9000\" videoCanvasFps=\"1000\" videoProxyScalePercent=\"500\"", 8192, 1080, 100, 480.0 },
                             { "", 1920, 1080, 50, 30.0 } };
    for (const auto& c : clamps)
    {
        FakeSession s;
        StateSerializer::restoreDocument (s, *documentWith (c.attributes, ""), StateSaveContext::Project);
        EXPECT_EQ (s.frame.videoCanvasWidth, c.width) << c.attributes;
        EXPECT_EQ (s.frame.videoCanvasHeight, c.height) << c.attributes;
        EXPECT_EQ (s.frame.videoProxyScalePercent, c.scale) << c.attributes;
        EXPECT_EQ (s.frame.videoCanvasFps, c.fps) << c.attributes;
    }
    {
        // Video attributes are not read in a preset; the script language is "js" unless "lua".
        FakeSession s;
        // Width 100 lies within the accepted range, so the 1920 expected next comes from the
        // preset skipping the attribute and not from clamping.
        StateSerializer::restoreDocument (s, *documentWith ("videoCanvasWidth=\"100\" videoScriptLang=\"py\"", ""), StateSaveContext::Preset);
        EXPECT_EQ (s.frame.videoCanvasWidth, 1920);
        // The same session is restored again, now as a project. The unknown language falls back to
        // "js" and the colour component 7 is limited to 1.0.
        StateSerializer::restoreDocument (s, *documentWith ("videoScriptLang=\"py\" videoCanvasBgR=\"7\"", ""), StateSaveContext::Project);
        EXPECT_EQ (s.frame.videoScriptLang, "js");
        EXPECT_EQ (s.frame.videoCanvasBg[0], 1.0f);
    }
    {
        FakeSession s;
        // The session starts without an instance id and the document has none either, so the
        // restore has to create one.
        s.instance = {};
        StateSerializer::restoreDocument (s, *documentWith ("projectUUID=\"p-1\"", ""), StateSaveContext::Project);
        EXPECT_TRUE (s.instance.isNotEmpty());
        EXPECT_EQ (s.project, "p-1");
    }
}

// Checks the steps that run after the document is read, with and without stored tempo and
// signature maps.
TEST (StateDocumentPostLoad, TimeSignatureAndTempoSteps)
{
    struct Case { int denominator, expected; };
    // Without a TimeSignatureMap a single marker is built from the session's own signature. The
    // denominators 3 and 12 go up to the powers of two 4 and 16, 1 stays, and 64 is cut to 32. The
    // numerator 40 is also limited to 32.
    for (const auto& c : { Case { 3, 4 }, Case { 12, 16 }, Case { 1, 1 }, Case { 64, 32 } })
    {
        FakeSession s;
        s.numerator = 40;
        s.denominator = c.denominator;
        StateSerializer::restoreDocument (s, *documentWith ("", "<Note id=\"1\"/>"), StateSaveContext::Project);
        const auto markers = s.signature.getMarkers();
        ASSERT_EQ (markers.size(), 1u);
        EXPECT_EQ (markers[0].numerator, 32);
        EXPECT_EQ (markers[0].denominator, c.expected);
        EXPECT_EQ (s.restoredDenominator, c.expected);
        // The document holds no TempoMap, and the session has to be told so; the last block of
        // this test checks the opposite case.
        EXPECT_FALSE (s.lastTempoMapApplied);
    }
    {
        // An empty preset root still rebuilds the signature and reconciles the tempo.
        FakeSession s;
        s.denominator = 8;
        StateSerializer::restoreDocument (s, *documentWith ("", ""), StateSaveContext::Preset);
        // at() throws on an empty marker list, so a missing rebuild fails the test instead of
        // reading out of bounds.
        EXPECT_EQ (s.signature.getMarkers().at (0).denominator, 8);
        EXPECT_EQ (s.tempoReconciles, 1);
    }
    {
        FakeSession s;
        // The first marker sits slightly after beat 0 and still has to count as the one in force
        // at the start. The expected signature is therefore 3/8, not the session's own and not the
        // 5/4 from beat 4.
        StateSerializer::restoreDocument (s, *documentWith ("", "<TempoMap><TempoPoint beat=\"0.0\" bpm=\"90.0\"/></TempoMap>"
                                                                "<TimeSignatureMap><TimeSignatureMarker beat=\"0.0005\" numerator=\"3\" denominator=\"8\"/>"
                                                                "<TimeSignatureMarker beat=\"4.0\" numerator=\"5\" denominator=\"4\"/>"
                                                                "</TimeSignatureMap>"),
                                          StateSaveContext::Project);
        EXPECT_TRUE (s.lastTempoMapApplied);
        EXPECT_EQ (s.tempo.getPoints().at (0).bpm, 90.0);
        EXPECT_EQ (s.restoredNumerator, 3); // the marker in force at the start
        EXPECT_EQ (s.restoredDenominator, 8);
    }
}

// A link survives if both its ends name a known note. The test sets up the places an id may come
// from: free notes, MIDI clip notes, their projected repeats, and the clip notes inside the kept
// Tracks element.
TEST (StateDocumentPostLoad, DanglingLinksAgainstFreeClipAndProjectedIds)
{
    FakeSession s;
    Sonvale::Track track (0);
    Sonvale::Clip midi;
    midi.id = 10;
    midi.kind = Sonvale::Clip::kindMidi;
    midi.lengthBeats = 4.0f;
    // Two passes of 2 beats fill the 4-beat clip, so the note at beat 0 sounds again at beat 2 and
    // the one at beat 1 again at beat 3. Each repeat carries an id of its own.
    midi.loopCount = 2;
    midi.loopLengthBeats = 2.0f; // the second pass replays beats 0..2
    Sonvale::ClipNote a, b;
    a.id = 500;
    b.id = 501;
    b.startBeat = 1.0f;
    midi.notes = { a, b };
    Sonvale::Clip audio;
    audio.id = 11;
    audio.kind = Sonvale::Clip::kindAudio;
    Sonvale::ClipNote inAudio;
    // Id 600 tests two rules that differ: a note in an audio clip is no valid link end, yet it
    // still counts when nextNote is raised.
    inAudio.id = 600;
    audio.notes = { inAudio };
    track.clips = { midi, audio };
    s.trackList = { track };

    // The arguments are the clip, the source note and the pass, counted from 0, so 1 means the
    // second pass.
    const int projected = Sonvale::projectedClipNoteId (10, 500, 1);
    bool projectedSeen = false;
    for (const auto& n : Sonvale::buildTimelineNotesWithClips ({}, s.trackList))
        projectedSeen = projectedSeen || n.id == projected;
    // Confirms that the timeline really contains this id. Without that, link 3 would not be
    // testing a projected note.
    ASSERT_TRUE (projectedSeen);

    const juce::String links = "<Note id=\"20\"/><Note id=\"21\"/>"
                               "<Link id=\"1\" slaveNoteId=\"21\" masterNoteId=\"20\"/>"     // free notes: stays
                               "<Link id=\"2\" slaveNoteId=\"501\" masterNoteId=\"500\"/>"   // MIDI clip notes: stays
                               "<Link id=\"3\" slaveNoteId=\"" + juce::String (projected) + "\" masterNoteId=\"500\"/>" // projected: stays
                               "<Link id=\"4\" slaveNoteId=\"999\" masterNoteId=\"20\"/>"    // unknown slave: goes
                               "<Link id=\"5\" slaveNoteId=\"20\" masterNoteId=\"600\"/>"    // note of an audio clip: goes
                               "<Link id=\"6\" slaveNoteId=\"300\" masterNoteId=\"20\"/>"    // clip note of the kept tracks: stays
                               "<Link id=\"7\" slaveNoteId=\"21\" masterNoteId=\"20\" slaveHarmonic=\"0\"/>" // kept as read
                               "<Tracks><Track><Clips><Clip><ClipNote id=\"300\"/></Clip></Clips></Track></Tracks>";
    StateSerializer::restoreDocument (s, *documentWith ("", links), StateSaveContext::Project);
    std::vector<int> ids;
    for (const auto& l : s.linkList)
        ids.push_back (l.id);
    // Links 4 and 5 are gone and the others keep their document order. Link 7 stays because the
    // filter looks at the note ids and not at the harmonics.
    EXPECT_EQ (ids, (std::vector<int> { 1, 2, 3, 6, 7 }));
    // The indexes are rebuilt once per restore, not once per removed link.
    EXPECT_EQ (s.noteIndexRebuilds, 1);
    EXPECT_EQ (s.linkIndexRebuilds, 1);
    // The counter passes every clip note, whatever the clip's kind.
    EXPECT_EQ (s.nextNote, 601);
    EXPECT_EQ (s.unlockedCalls, 0);

    FakeSession d;
    d.trackList = s.trackList;
    // A duplicate restore takes the stored 22 even though clip notes go up to 600, but it still
    // removes the two dangling links.
    StateSerializer::restoreDocument (d, *documentWith ("", links + "<InternalCounters nextNoteId=\"22\"/>"), StateSaveContext::Duplicate);
    EXPECT_EQ (d.nextNote, 22);
    EXPECT_EQ (d.linkList.size(), 5u);
}

// Sets out how incomplete or older spellings of links and loops are read, and then what a save
// makes of them.
TEST (StateDocumentLinks, HarmonicNumbersSourceIdsAndCrossLinks)
{
    FakeSession s;
    StateSerializer::restoreDocument (
        s, *documentWith ("", "<Note id=\"1\"/><Note id=\"2\"/>"
                              "<Link id=\"1\" slaveNoteId=\"1\" masterNoteId=\"2\" harmonicNumber=\"3\" masterHarmonic=\"5\"/>"
                              "<Link id=\"2\" slaveNoteId=\"1\" masterNoteId=\"2\" slaveHarmonic=\"7\"/>"
                              "<Link id=\"3\" slaveNoteId=\"1\" masterNoteId=\"2\"/>"
                              "<NoteLoop id=\"1\" sourceNoteIds=\"5 3 5\"><CrossLink nextNoteId=\"4\"/><crosslink prevNoteId=\"1\"/></NoteLoop>"
                              "<NoteLoop id=\"2\" sourceNoteIds=\"\"/><NoteLoop id=\"3\" sourceNoteIds=\"1  2\"/>"),
        StateSaveContext::Project);
    ASSERT_EQ (s.linkList.size(), 3u);
    // harmonicNumber supplies the slave side and fixes the master side at 1, so the masterHarmonic
    // of 5 beside it is ignored.
    EXPECT_EQ (std::make_pair (s.linkList[0].slaveHarmonic, s.linkList[0].masterHarmonic), std::make_pair (3, 1));
    // With slaveHarmonic present, a missing masterHarmonic reads as 1; link 3 shows that both
    // default to 1.
    EXPECT_EQ (std::make_pair (s.linkList[1].slaveHarmonic, s.linkList[1].masterHarmonic), std::make_pair (7, 1));
    EXPECT_EQ (std::make_pair (s.linkList[2].slaveHarmonic, s.linkList[2].masterHarmonic), std::make_pair (1, 1));
    ASSERT_EQ (s.loopList.size(), 3u);
    // The ids land in a sorted set, so "5 3 5" loses its repeat and is later written as "3 5".
    EXPECT_EQ (s.loopList[0].sourceNoteIds, (std::set<int32_t> { 3, 5 }));
    // Both patterns count, so the tag is matched without regard to case and a loop accepts a
    // pattern with only one note id. The missing id reads as 0.
    ASSERT_EQ (s.loopList[0].crossLinks.size(), 2u);
    EXPECT_EQ (s.loopList[0].crossLinks[0].prevNoteId, 0);
    EXPECT_EQ (s.loopList[0].crossLinks[0].slaveH, 1);
    EXPECT_TRUE (s.loopList[1].sourceNoteIds.empty());
    // The double space leaves an empty piece between 1 and 2, which reads as 0 and joins the set.
    // An entirely empty attribute, as in the second loop, gives an empty set instead.
    EXPECT_EQ (s.loopList[2].sourceNoteIds, (std::set<int32_t> { 0, 1, 2 }));

    const auto doc = StateSerializer::createDocument (s, StateSaveContext::Project, false);
    const auto* first = doc->getChildByName ("NoteLoop");
    EXPECT_EQ (first->getStringAttribute ("sourceNoteIds"), "3 5");
    // Loop fields that were not given a value are left out of the saved element.
    EXPECT_FALSE (first->hasAttribute ("verticalRepUp"));
    EXPECT_FALSE (first->hasAttribute ("crossfadeBeats"));
    // sourceNoteIds is the exception: it is written even when the set is empty, as for the second
    // loop.
    EXPECT_TRUE (first->getNextElementWithTagName ("NoteLoop")->hasAttribute ("sourceNoteIds"));

    // The clip form of a cross link skips a pattern without both note ids.
    std::vector<Sonvale::Clip::CrossIterationLinkPattern> clipPatterns;
    // Only the second pattern has both ids and is stored. The loop reader above differs, since it
    // keeps such a pattern and fills in 0.
    StateSerializer::Detail::readCrossLinks (*xml ("<Clip><CrossLink nextNoteId=\"4\"/><CrossLink prevNoteId=\"1\" nextNoteId=\"2\"/></Clip>"),
                                             clipPatterns);
    ASSERT_EQ (clipPatterns.size(), 1u);
    EXPECT_EQ (clipPatterns[0].masterH, 1);
}

TEST (StateDocument, KeptPartsWithTextBesideElementsStillSave)
{
    // Found by the fuzzer: JUCE's single-line writer crashes on an element that
    // follows text and has children of its own.
    FakeSession s;
    // "p" is text standing beside child elements, while "text only" is the sole content of its
    // element. The expected output drops the first and keeps the second.
    StateSerializer::restoreDocument (s, *xml ("<SonvaleState><Tracks><Track>p<liC><ClipNote id=\"5\"/></liC>"
                                               "<Clip a=\"1\">text only</Clip></Track></Tracks></SonvaleState>"),
                                      StateSaveContext::Project);
    juce::MemoryBlock block;
    StateSerializer::serialize (s, block, StateSaveContext::Project, false);
    juce::String error;
    const auto back = zibro::state::unpackXml (block.getData(), block.getSize(), error);
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->getChildByName ("Tracks")->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<Tracks><Track><liC><ClipNote id=\"5\"/></liC><Clip a=\"1\">text only</Clip></Track></Tracks>");
}

// One thread edits the lists while the other saves and loads the same session. A save or restore
// that touched them outside the lock could meet a list in the middle of a change.
TEST (StateDocumentStress, SaveAndRestoreExcludeEditorsOnTheStateLock)
{
    FakeSession s;
    populate (s);
    std::atomic<bool> stop { false };
    std::thread editor ([&] {
        int id = 1000;
        while (! stop.load())
        {
            // The lock is taken anew for each round and released at its end, which gives the
            // saving thread its turns.
            Sonvale::editing::ScopedNoteLock held (s.lock);
            s.noteList.push_back (makeNote (id++, 60, 0.0f));
            if (s.noteList.size() > 50)
                s.noteList.erase (s.noteList.begin() + 2, s.noteList.end());
            s.linkList.push_back (makeLink (id, 1, 2));
            if (s.linkList.size() > 20)
                s.linkList.resize (1);
        }
    });
    juce::MemoryBlock block;
    for (int i = 0; i < 40; ++i)
    {
        StateSerializer::serialize (s, block, StateSaveContext::Duplicate, false);
        // Save and load lock separately, so edits made between them are overwritten by the
        // restore. That is expected; the test asks only that each load succeeds.
        ASSERT_EQ (StateSerializer::deserialize (s, block.getData(), (int) block.getSize(), StateSaveContext::Duplicate),
                   StateSerializer::LoadOutcome::restored);
    }
    // The editor refers to s and stop by reference, so it has to be stopped and joined before
    // either goes out of scope.
    stop.store (true);
    editor.join();
    EXPECT_EQ (s.unlockedCalls, 0);
}
