/*
 * Saves processors through getStateInformation, loads the blocks into others, and compares notes,
 * links, parameters, effect chains and the notice about a state that was refused or mended. The
 * helpers turn XML text into a state block and a block back into XML, so the tests can write
 * states by hand and look into saved ones. A refused state is held and given back byte for byte
 * until an edit, while its notice can be taken once per load. Each test makes its ScopedTempHome
 * before its first processor, so the home outlives them all.
 */
#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "processor/UndoSteps.h"
#include "processor/ProjectSession.h"
#include "processor/BlockRenderContext.h"

#include "state/StatePacking.h"
#include "support/HostParameters.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "effects/EffectChain.h"
#include "model/Note.h"
#include "state/StateSaveContext.h"
#include "state/StateSerializer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

juce::MemoryBlock packed (const juce::String& text)
{
    juce::MemoryBlock block;
    // The text must be well-formed XML, since parseXML returns null for anything else and the
    // result is dereferenced at once.
    zibro::state::packXml (*juce::parseXML (text), block);
    return block;
}

std::unique_ptr<juce::XmlElement> unpacked (const juce::MemoryBlock& block)
{
    juce::String error;
    return zibro::state::unpackXml (block.getData(), block.getSize(), error);
}

// One element of a processor's host state, as text.
juce::String hostStateElement (ProcessorFacets& p, const char* tag)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    const auto doc = unpacked (state);
    const auto* e = doc != nullptr ? doc->getChildByName (tag) : nullptr;
    return e != nullptr ? e->toString() : juce::String();
}

juce::String chainNames (AirwindowsEffectChain& chain)
{
    juce::StringArray out;
    for (const auto& e : chain.effects)
        out.add (e.getDisplayName());
    return out.joinIntoString (", ");
}
} // namespace

// Processor a writes a session of two notes, one link and a volume; b starts fresh and must show
// the same after loading. The second half repeats the trip with an undo snapshot.
TEST (HostState, SessionTravelsFromOneProcessorToAnother)
{
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (plugin());
    auto& a = *ownedA;
    const auto n1 = zibrotest::addStoredNote (a, 60, 0.0f);
    const auto n2 = zibrotest::addStoredNote (a, 67, 1.0f, 2.0f);
    const int link = zibrotest::addLink (a, n2.id, n1.id, 3, 2);
    zibrotest::setNormalisedParameter (a, "masterVolume", 0.25f);

    juce::MemoryBlock state;
    a.getStateInformation (state);
    const auto doc = unpacked (state);
    ASSERT_NE (doc, nullptr);
    EXPECT_EQ (doc->getTagName(), "SonvaleState");
    EXPECT_FALSE (doc->hasAttribute ("saveContext"));

    auto ownedB = createProcessor (plugin());
    auto& b = *ownedB;
    b.setStateInformation (state.getData(), (int) state.getSize());
    const auto notes = b.getNotesAndLinks().getNotes();
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[1].id, n2.id);
    EXPECT_EQ (notes[1].lengthBeats, 2.0f);
    ASSERT_EQ (b.getNotesAndLinks().getLinks().size(), 1u);
    EXPECT_EQ (b.getNotesAndLinks().getLinks()[0].id, link);
    EXPECT_NE (b.getNotesAndLinks().findNoteById (n2.id), nullptr);
    // The next id has to lie beyond the loaded ones, or a new note in b would take an id already
    // in use.
    EXPECT_GT (b.getNotesAndLinks().getNoteStore().peekNextNoteId(), n2.id);
    EXPECT_NEAR (zibrotest::normalisedParameter (b, "masterVolume"), 0.25f, 1e-6);
    EXPECT_NEAR (b.getRenderContext().getMasterVolumeTarget(), a.getRenderContext().getMasterVolumeTarget(), 1e-6);
    EXPECT_TRUE (b.getProjectSession().getHostStateNotice().isEmpty());

    // Undo snapshots use the Duplicate context: the counters come back exactly.
    juce::MemoryBlock snapshot;
    a.getProjectSession().serializeState (snapshot, StateSaveContext::Duplicate, false);
    // The counter is first moved to 500, so agreement with a afterwards can only come from the
    // snapshot; a counter that merely had to stay above the loaded ids could remain at 500.
    b.getNotesAndLinks().getNoteStore().setNextNoteId (500);
    EXPECT_EQ (b.getProjectSession().deserializeState (snapshot.getData(), (int) snapshot.getSize(), StateSaveContext::Duplicate),
               StateSerializer::LoadOutcome::restored);
    EXPECT_EQ (b.getNotesAndLinks().getNoteStore().peekNextNoteId(), a.getNotesAndLinks().getNoteStore().peekNextNoteId());
}

// Runs the same checks for two refused blocks: a document whose version is 2 where this code
// writes 1, and bytes that are no document at all.
TEST (HostState, RefusedStateIsHandedBackUnchangedUntilTheUserEdits)
{
    zibrotest::ScopedTempHome home;
    const juce::MemoryBlock newer = packed ("<SonvaleState stateVersion=\"2\" futureThing=\"x\"><Note id=\"4\"/>"
                                            "<Hologram/></SonvaleState>");
    const char garbageText[] = "\x01\x02 definitely not a state";
    const juce::MemoryBlock garbage (garbageText, sizeof (garbageText));

    for (const auto* block : { &newer, &garbage })
    {
        auto owned = createProcessor (plugin());
        auto& p = *owned;
        // This note is there before the load: clearing would leave none, and adding the document's
        // note 4 beside it would make two.
        zibrotest::addStoredNote (p, 60, 0.0f);
        p.setStateInformation (block->getData(), (int) block->getSize());
        EXPECT_EQ (p.getNotesAndLinks().getNotes().size(), 1u); // nothing restored, nothing cleared
        EXPECT_TRUE (p.getProjectSession().getHostStateNotice().isNotEmpty());

        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        EXPECT_EQ (saved, *block);
        // A second save must give the same bytes, since a host may ask for the state many times
        // and a save does not end the hold.
        p.getStateInformation (saved);
        EXPECT_EQ (saved, *block);

        // An edit ends the hold: the session as it is now is saved.
        zibrotest::addStoredNote (p, 62, 1.0f);
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
        p.getStateInformation (saved);
        const auto doc = unpacked (saved);
        ASSERT_NE (doc, nullptr);
        // Version 1 shows that the document was written from the live session and is not the held
        // block, whose version was 2 or which had none.
        EXPECT_EQ (doc->getIntAttribute ("stateVersion"), 1);
        EXPECT_TRUE (p.getProjectSession().getHostStateNotice().isEmpty());
    }
}

// A block with the parameter tree alone, without the session document around it, counts as a good
// state: the volume arrives and no notice is left.
TEST (HostState, ParameterTreeAloneStillLoads)
{
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (plugin());
    auto& a = *ownedA;
    zibrotest::setNormalisedParameter (a, "masterVolume", 0.5f);
    const auto legacy = zibrotest::parameterTreeAsHostState (a);

    auto ownedB = createProcessor (plugin());
    auto& b = *ownedB;
    b.setStateInformation (legacy.getData(), (int) legacy.getSize());
    EXPECT_NEAR (zibrotest::normalisedParameter (b, "masterVolume"), 0.5f, 1e-6);
    EXPECT_TRUE (b.getProjectSession().getHostStateNotice().isEmpty());
}

// Parameter values reached JUCE's number reader, which overflows on a long
// exponent ("0e10000000716" is signed overflow there, its exponent wrapped):
// they are read guarded, in the legacy tree alone and in the whole document;
// a value that is no number or lies outside its range takes the parameter's
// default, and the notice names each one.
TEST (HostState, ParameterValuesAreReadGuardedAndBadOnesTakeTheirDefaults)
{
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (plugin());
    auto& a = *ownedA;
    // getDefaultValue is normalised to 0..1, while the loaded values are compared in the
    // parameter's own units, so the default is converted through the range first.
    const auto defaultOf = [&a] (const char* id) {
        auto* parameter = a.getParameters().getParameter (id);
        return parameter->getNormalisableRange().convertFrom0to1 (parameter->getDefaultValue());
    };
    const std::pair<const char*, const char*> values[] = {
        { "t7_atk", "0e10000000716" }, // reads as 0, below the range
        { "t6_atk", "1e10000000716" }, // no finite number
        { "t5_atk", "banana" },
        { "masterVolume", "2" },       // above the range
        { "t4_atk", "0.25" },          // read as it is
    };
    // The edits go into an XML copy of the tree; a's own parameters stay as they were, which the
    // good restore at the end relies on.
    auto tree = a.getParameters().copyState().createXml();
    for (const auto& [id, value] : values)
        for (auto* child : tree->getChildIterator())
            if (child->getStringAttribute ("id") == id)
                child->setAttribute ("value", value);
    juce::MemoryBlock legacy;
    juce::AudioProcessor::copyXmlToBinary (*tree, legacy);

    // The first pass loads the bare tree, the second the same tree inside a full document, so both
    // ways in are held to the same defaults and the same notice.
    for (const bool whole : { false, true })
    {
        SCOPED_TRACE (whole ? "in the whole document" : "the tree alone");
        juce::MemoryBlock state = legacy;
        if (whole)
        {
            a.getStateInformation (state);
            auto document = unpacked (state);
            ASSERT_NE (document, nullptr);
            auto* apvts = document->getChildByName ("APVTS");
            ASSERT_NE (apvts, nullptr);
            // The good values go first, so that the edited tree's are the only ones under APVTS.
            // addChildElement takes ownership, hence the copy.
            apvts->deleteAllChildElements();
            apvts->addChildElement (new juce::XmlElement (*tree));
            state = packed (document->toString());
        }
        auto ownedB = createProcessor (plugin());
        auto& b = *ownedB;
        b.setStateInformation (state.getData(), (int) state.getSize());
        for (const auto* id : { "t7_atk", "t6_atk", "t5_atk", "masterVolume" })
            EXPECT_FLOAT_EQ (zibrotest::rawParameter (b, id), defaultOf (id)) << id;
        EXPECT_FLOAT_EQ (zibrotest::rawParameter (b, "t4_atk"), 0.25f);
        const auto notice = b.getProjectSession().takeHostStateNotice();
        // Four of the five edited values are bad; t4_atk with 0.25 is read as it is, so it is
        // neither counted nor named.
        EXPECT_TRUE (notice.contains ("4 parameters")) << notice;
        for (const auto* id : { "t7_atk", "t6_atk", "t5_atk", "masterVolume" })
            EXPECT_TRUE (notice.contains (id)) << notice;
        EXPECT_FALSE (notice.contains ("t4_atk")) << notice;
        EXPECT_TRUE (b.getProjectSession().takeHostStateNotice().isEmpty()) << "told once";

        // A good restore after it has nothing to tell.
        juce::MemoryBlock clean;
        a.getStateInformation (clean);
        b.setStateInformation (clean.getData(), (int) clean.getSize());
        EXPECT_TRUE (b.getProjectSession().getHostStateNotice().isEmpty());
    }
}

// Taking the notice hands it out once for each load, whereas getHostStateNotice goes on answering
// as long as the refused state is held.
TEST (HostState, RefusedStateNoticeIsForShowingOncePerLoad)
{
    zibrotest::ScopedTempHome home;
    const juce::MemoryBlock newer = packed ("<SonvaleState stateVersion=\"2\"/>");
    const char garbageText[] = "\x01\x02 definitely not a state";
    const juce::MemoryBlock garbage (garbageText, sizeof (garbageText));
    juce::MemoryBlock clean;
    createProcessor (plugin())->getStateInformation (clean);

    auto owned = createProcessor (plugin());
    auto& p = *owned;
    p.setStateInformation (clean.getData(), (int) clean.getSize());
    EXPECT_TRUE (p.getProjectSession().takeHostStateNotice().isEmpty());
    // The newer block comes twice: its second load must give a notice again, since the load counts
    // and not whether the same text was told before.
    for (const auto* block : { &newer, &garbage, &newer })
    {
        p.setStateInformation (block->getData(), (int) block->getSize());
        const auto notice = p.getProjectSession().takeHostStateNotice();
        EXPECT_TRUE (notice.isNotEmpty());
        EXPECT_EQ (notice, p.getProjectSession().getHostStateNotice());
        EXPECT_TRUE (p.getProjectSession().takeHostStateNotice().isEmpty()); // shown once
        EXPECT_TRUE (p.getProjectSession().getHostStateNotice().isNotEmpty()); // still held
    }
    // A refused load not yet shown, then a good one: nothing to show.
    p.setStateInformation (newer.getData(), (int) newer.getSize());
    // The good load must also drop the notice still waiting from the load before it, or the user
    // would read of a refusal that no longer holds.
    p.setStateInformation (clean.getData(), (int) clean.getSize());
    EXPECT_TRUE (p.getProjectSession().takeHostStateNotice().isEmpty());
}

TEST (HostState, ATrackReverbBesideAChainWithoutReverbStaysTheTracksOwn)
{
    // The track's built-in reverb plays when its chain holds no "Reverb": a
    // save and reload must neither replace it by a chain "Reverb" nor put one
    // in front of the chain's effects.
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (plugin());
    auto& a = *ownedA;
    const int id = a.getTrackSettings().getTracks()[0].id;
    // One effect that is no reverb makes the chain non-empty while the track's built-in reverb
    // stays in use.
    ASSERT_NE (a.getTrackEffectChains().getTrackEffectChain (0).addEffect ("Saturation"), nullptr);
    a.getTrackSettings().setTrackReverbSize (id, 0.6f);
    a.getTrackSettings().setTrackReverbMix (id, 0.4f);
    const auto saved = hostStateElement (a, "Tracks");

    juce::MemoryBlock state;
    a.getStateInformation (state);
    auto ownedB = createProcessor (plugin());
    auto& b = *ownedB;
    b.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (chainNames (b.getTrackEffectChains().getTrackEffectChain (0)), "Saturation");
    EXPECT_NEAR (b.getTrackSettings().getTracks()[0].reverbMix, 0.4f, 1e-6f);
    EXPECT_NEAR (b.getTrackSettings().getTracks()[0].reverbSize, 0.6f, 1e-6f);
    // Comparing the whole element as text also catches differences in track fields that the checks
    // above do not read.
    EXPECT_EQ (hostStateElement (b, "Tracks"), saved);

    // Undo snapshots go through the same document.
    a.getUndoSteps().saveUndoStateSerialized();
    // The snapshot has to be taken before this change: it holds 0.4, so undo brings the mix back
    // from 0.1 and leaves the chain with its one effect.
    a.getTrackSettings().setTrackReverbMix (id, 0.1f);
    a.getUndoSteps().undo();
    EXPECT_EQ (chainNames (a.getTrackEffectChains().getTrackEffectChain (0)), "Saturation");
    EXPECT_NEAR (a.getTrackSettings().getTracks()[0].reverbMix, 0.4f, 1e-6f);
}
