// The processor's DAWproject exchange: plug-in devices matched against the
// known plug-ins (effects, placeholders, instruments, report lines), and the
// whole project through an archive: export, import with one undo step and
// its report, and a failed import that changes nothing.

#include "processor/ProcessorFacets.h"
#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"

#include "processor/DawProjectPluginRefs.h"
#include "support/ScopedTempHome.h"
#include "support/UndoDepth.h"
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/Note.h"
#include "model/TempoMap.h"
#include "model/Track.h"

#include <gtest/gtest.h>

namespace
{
using PluginRef = DawProjectExporter::ImportResult::PluginRef;
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

juce::PluginDescription description (const char* format, const char* name, const char* vendor = "Acme", int uid = 0)
{
    juce::PluginDescription d;
    d.pluginFormatName = format;
    d.name = name;
    d.manufacturerName = vendor;
    d.fileOrIdentifier = juce::String ("/plugins/") + name + "." + format;
    d.uniqueId = uid;
    d.deprecatedUid = uid;
    return d;
}

PluginRef ref (const char* format, const char* name, int track, bool instrument = false, const char* id = "",
               const char* vendor = "")
{
    PluginRef r;
    r.format = format;
    r.deviceName = name;
    r.trackIndex = track;
    r.isInstrument = instrument;
    r.deviceId = id;
    r.deviceVendor = vendor;
    r.state.append ("st", 2);
    return r;
}
} // namespace

TEST (DawProjectPluginRefs, MatchingOrder)
{
    juce::Array<juce::PluginDescription> known { description ("VST", "Dup", "Acme", -12345), description ("VST3", "Dup"),
                                                 description ("VST3", "Dup", "Other"), description ("VST", "Solo"),
                                                 description ("VST3", "Big Synth Pro", "Maker") };
    struct Case
    {
        const char* what;
        PluginRef r;
        int expected; // index into known, -1 none
    };
    const std::vector<Case> cases {
        { "VST2 id", ref ("Vst2Plugin", "Whatever", 0, false, "-12345"), 0 },
        { "VST2 id with a letter falls back to the name", ref ("Vst2Plugin", "Dup", 0, false, "12a45"), 2 },
        { "VST2 by name prefers the last VST3", ref ("Vst2Plugin", "dup", 0), 2 },
        { "VST3 by name takes the first VST3", ref ("Vst3Plugin", "DUP", 0), 1 },
        { "non-VST3 only", ref ("AuPlugin", "solo", 0), 3 },
        { "vendor and part of the name", ref ("ClapPlugin", "Big Synth", 0, false, "", "maker"), 4 },
        { "no name", ref ("Vst3Plugin", "", 0), -1 },
        { "unknown", ref ("Vst3Plugin", "Nope", 0, false, "", "Acme"), -1 },
    };
    for (const auto& c : cases)
    {
        const auto* found = Sonvale::dawproject::findPluginForReference (c.r, known);
        if (c.expected < 0)
        {
            EXPECT_EQ (nullptr, found) << c.what;
        }
        else
        {
            EXPECT_EQ (&known.getReference (c.expected), found) << c.what;
        }
    }
}

TEST (DawProjectPluginRefs, ResolutionFillsTracksMasterAndReport)
{
    juce::Array<juce::PluginDescription> known { description ("VST3", "Verb"), description ("VST3", "Keys") };
    std::vector<Sonvale::Track> tracks { Sonvale::Track (0), Sonvale::Track (1), Sonvale::Track (2) };
    const std::vector<PluginRef> onTracks { ref ("ZodaPlugin", "Foo", 2), ref ("Vst3Plugin", "Verb", 0),
                                            ref ("Vst3Plugin", "Lost", 7), ref ("Vst3Plugin", "Keys", 1, true),
                                            ref ("Vst2Plugin", "Gone", 0, true, "99"), ref ("Vst3Plugin", "Keys", 9, true) };
    Sonvale::dawproject::PluginResolution out;
    Sonvale::dawproject::resolveDawProjectPluginRefs (onTracks, false, tracks, known, out);
    Sonvale::dawproject::resolveDawProjectPluginRefs ({ ref ("Vst3Plugin", "Keys", -1, true) }, true, tracks, known, out);

    EXPECT_EQ ("NOT loaded: Foo [Zoda] - ZODA hosting not supported yet; kept as missing-plugin placeholder on track 2\n"
               "effect: Verb [Vst3] -> VST3 \"Verb\" on track 0\n"
               "NOT loaded: Lost [Vst3] - not installed (or not scanned yet); kept as missing-plugin placeholder on track 7\n"
               "instrument: Keys [Vst3] -> VST3 \"Keys\" on track 1\n"
               "NOT loaded: Gone [Vst2] - not installed (or not scanned yet); kept as missing plugin with saved state on track 0\n"
               "effect: Keys [Vst3] -> VST3 \"Keys\" on master\n",
               out.report);
    ASSERT_EQ (1u, tracks[2].effectChain.size());
    EXPECT_EQ ("dawproject:ZodaPlugin:", tracks[2].effectChain[0].pluginId);
    EXPECT_EQ ("st", tracks[2].effectChain[0].state.toString());
    ASSERT_EQ (1u, tracks[0].effectChain.size());
    EXPECT_EQ (known[0].createIdentifierString(), tracks[0].effectChain[0].pluginId);
    EXPECT_EQ (Sonvale::SynthType::HostedVST3, tracks[1].synthType);
    EXPECT_FALSE (tracks[1].useExternalInstrument);
    EXPECT_EQ ("Keys", tracks[1].vst3PluginName);
    EXPECT_EQ ("dawproject:Vst2Plugin:99", tracks[0].vst3PluginId);
    ASSERT_EQ (1u, out.pendingInstrumentLoads.size());
    EXPECT_EQ (1, out.pendingInstrumentLoads[0].first);
    ASSERT_EQ (1u, out.masterEffects.size());
    EXPECT_EQ ("Keys", out.masterEffects[0].name);
}

TEST (ProcessorDawProject, ExportImportRoundTripWithUndoAndReport)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const auto dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto file = dir.getChildFile ("song.dawproject");
    p.getTransport().setPreviewBpm (133.0);
    p.getTransport().setBaseTimeSignature (5, 8);
    p.getTrackSettings().getTracksForEdit()[0].name = "Lead";
    for (int i = 0; i < 3; ++i)
    {
        Sonvale::Note n;
        n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
        n.midiNote = 60 + i;
        n.startBeat = (float) i;
        n.lengthBeats = 0.5f;
        n.centsOffset = i == 2 ? 20.0f : 0.0f;
        n.trackId = p.getTrackSettings().getTracks()[0].id;
        p.getNotesAndLinks().appendStoredNote (n);
    }
    ASSERT_TRUE (p.getFileExchange().exportToDawProjectFile (file));

    const auto trackCount = p.getTrackSettings().getTracks().size();
    const auto undoDepth = zibrotest::undoDepth (p);
    EXPECT_FALSE (p.getFileExchange().importFromDawProjectFile (dir.getChildFile ("missing.dawproject")));
    EXPECT_EQ (undoDepth, zibrotest::undoDepth (p));
    EXPECT_EQ (3u, p.getNotesAndLinks().getNotes().size());
    EXPECT_TRUE (p.getFileExchange().getLastDawProjectImportReport().isEmpty());

    p.getTransport().setPreviewBpm (90.0);
    ASSERT_TRUE (p.getFileExchange().importFromDawProjectFile (file));
    EXPECT_EQ (undoDepth + 1, zibrotest::undoDepth (p));
    EXPECT_NEAR (133.0, p.getTransport().getPreviewBpm(), 1e-3);
    EXPECT_EQ (5, p.getTransport().getBeatsPerBar());
    EXPECT_EQ (8, p.getTransport().getBeatDenominator());
    EXPECT_EQ (trackCount, p.getTrackSettings().getTracks().size());
    EXPECT_EQ ("Lead", p.getTrackSettings().getTracks()[0].name);
    EXPECT_TRUE (p.getNotesAndLinks().getNotes().empty()); // the notes come back as one clip per track
    ASSERT_EQ (1u, p.getTrackSettings().getTracks()[0].clips.size());
    const auto& clipNotes = p.getTrackSettings().getTracks()[0].clips[0].notes;
    ASSERT_EQ (3u, clipNotes.size());
    EXPECT_EQ (62, clipNotes[2].midiNote);
    EXPECT_NEAR (20.0f, clipNotes[2].centsOffset, 0.01f);
    EXPECT_TRUE (p.getFileExchange().getLastDawProjectImportReport().startsWith ("DAWproject import: song.dawproject\n"));
    EXPECT_TRUE (p.getFileExchange().getLastDawProjectImportReport().contains ("notes: 3 in clips\n"));
}

TEST (ProcessorDawProject, ClipsAndTheTempoMapTravelAsTheyAre)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("clips.dawproject");
    p.getTransport().setPreviewBpm (100.0);
    const TempoMap::Points tempo { { 0.0, 100.0 }, { 4.0, 100.0 }, { 12.0, 150.0 } };
    const_cast<TempoMap&> (p.getTransport().getTempoMap()).setPoints (tempo);
    ASSERT_TRUE (p.getTransport().syncTempoMapToAutomationTempo (false));

    const int trackId = p.getTrackSettings().getTracks()[0].id;
    Sonvale::Note free;
    free.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
    free.midiNote = 60;
    free.startBeat = 1.0f;
    free.lengthBeats = 0.5f;
    free.trackId = trackId;
    p.getNotesAndLinks().appendStoredNote (free);
    Sonvale::Clip clip;
    clip.id = 7;
    clip.trackId = trackId;
    clip.name = "Riff";
    clip.startBeat = 8.0f;
    clip.lengthBeats = 6.0f;
    clip.loopCount = 3;
    clip.loopLengthBeats = 2.0f;
    Sonvale::ClipNote inClip;
    inClip.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
    inClip.midiNote = 67;
    inClip.startBeat = 0.5f;
    inClip.lengthBeats = 1.0f;
    clip.notes = { inClip };
    p.getTrackSettings().getTracksForEdit()[0].clips.push_back (clip);
    ASSERT_TRUE (p.getFileExchange().exportToDawProjectFile (file));

    p.getTransport().setPreviewBpm (80.0);
    ASSERT_TRUE (p.getFileExchange().importFromDawProjectFile (file));
    const auto back = p.getTransport().getTempoMap().getPoints();
    ASSERT_EQ (tempo.size(), back.size());
    for (std::size_t i = 0; i < tempo.size(); ++i)
    {
        EXPECT_EQ (tempo[i].beat, back[i].beat) << i;
        EXPECT_EQ (tempo[i].bpm, back[i].bpm) << i;
    }
    // The free note's clip, then the clip itself with its loop; its passes are not unfolded.
    const auto& clips = p.getTrackSettings().getTracks()[0].clips;
    ASSERT_EQ (2u, clips.size());
    ASSERT_EQ (1u, clips[0].notes.size());
    EXPECT_EQ (60, clips[0].notes[0].midiNote);
    EXPECT_EQ ("Riff", clips[1].name);
    EXPECT_EQ (8.0f, clips[1].startBeat);
    EXPECT_EQ (6.0f, clips[1].lengthBeats);
    EXPECT_EQ (3, clips[1].loopCount);
    EXPECT_EQ (2.0f, clips[1].loopLengthBeats);
    ASSERT_EQ (1u, clips[1].notes.size());
    EXPECT_EQ (0.5f, clips[1].notes[0].startBeat);
}
