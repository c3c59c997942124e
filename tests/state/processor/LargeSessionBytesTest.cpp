// A large session built through the processor's own calls: its host state is
// a fixed sequence of bytes (recorded from the processor before it was split
// into areas), and a second processor restoring it saves the same bytes back.

#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/ClipEditing.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "effects/EffectChain.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "processor/ProjectSession.h"
#include "harmony/IntervalSettings.h"

#include "support/ProjectFields.h"
#include "support/ScopedTempHome.h"
#include "graph/GraphDoc.h"
#include "model/AutomationLane.h"
#include "model/Track.h"
#include "support/HostParameters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
// Builds one large session from fixed numbers, saves its host state and holds the bytes to a
// recorded size and hash. The short accessors only shorten the calls into the processor's areas;
// buildLargeSession goes through them in a fixed order and hands back counts of what it made. The
// test then loads the saved bytes into a second processor and saves once more, so a value that is
// dropped or changed on loading shows up as a difference between the two documents.
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

// The areas the session is built through.
NotesAndLinks& notes (ProcessorFacets& p) { return p.getNotesAndLinks(); }
ClipEditing& clips (ProcessorFacets& p) { return p.getClipEditing(); }
TrackSettings& trackList (ProcessorFacets& p) { return p.getTrackSettings(); }
TrackInstruments& instruments (ProcessorFacets& p) { return p.getTrackInstruments(); }
Transport& transport (ProcessorFacets& p) { return p.getTransport(); }
HarmonyTools& harmony (ProcessorFacets& p) { return p.getHarmonyTools(); }
TunedOutput& output (ProcessorFacets& p) { return p.getTunedOutput(); }
SessionGraphs& graphs (ProcessorFacets& p) { return p.getSessionGraphs(); }
Automation::LaneId tempoLane() { return Transport::tempoLaneId(); }
std::shared_ptr<Sonvale::grid::GraphDoc> defaultGraph() { return SessionGraphs::makeDefaultGraphInstrumentDoc(); }

// The counts tell a session that was only partly built from one that was saved differently. Links
// and clips count calls that reported success; notes counts the calls made, whatever ids came
// back.
struct Built
{
    int notes = 0, links = 0, clips = 0;
};

// The remainder by 11, less 5, lies between -5 and 5 for a phase of zero or more, which keeps each
// value between 0.1 and 0.9. With phase 0, point 0 sits at beat 0 with 0.1, and point 1 at beat 4
// with 0.5 + 0.4 * 2 / 5 = 0.66. The phase shifts the pattern, so the lanes do not all look alike.
void addLane (ProcessorFacets& p, int type, int subParam, int trackId, int points, float phase)
{
    Automation::LaneId id;
    id.type = type;
    id.subParam = subParam;
    id.trackId = trackId;
    auto& lane = p.getRecording().getAutomationStore().getLane (id);
    for (int i = 0; i < points; ++i)
        lane.addPoint ({ (float) i * 4.0f, 0.5f + 0.4f * (float) ((i * 7 + (int) phase) % 11 - 5) / 5.0f,
                         i % 3 == 0 ? 0.25f : 0.0f, 0.0f });
}

// Values and call order are both part of what the test holds fixed: an edit here that alters the
// saved session also needs a new recorded size and hash.
Built buildLargeSession (ProcessorFacets& p)
{
    Built built;
    std::vector<int> t;
    for (const auto& track : trackList (p).getTracks())
        t.push_back (track.id);
    // The sections below index up to t[6]. With fewer tracks the counts go back as zeros, so the
    // test's count checks fail instead of the code reading past the end.
    if (t.size() < 7)
        return built;

    // Instruments and track settings, each track its own.
    instruments (p).setTrackInstrument (t[0], 24);
    instruments (p).setTrackSynthType (t[1], Sonvale::SynthType::FM);
    instruments (p).setTrackDx7Unison (t[1], 3, 0.25, 0.5);
    instruments (p).setTrackDx7VoiceMode (t[1], 1, 1, 0.2f);
    instruments (p).setTrackDx7Filter (t[1], true, 1, 0, 0.6f, 0.3f, 0.1f);
    instruments (p).setTrackSynthType (t[2], Sonvale::SynthType::VirtualAnalog);
    instruments (p).handleVAParamChange (t[2], "osc_mix", 0.3f);
    instruments (p).handleVAParamChange (t[2], "osc1_waveform", 2.0f);
    instruments (p).setTrackInstrument (t[3], 40);
    instruments (p).setTrackSoundfontBank (t[3], 1);
    const char* names[] = { "Chords", "Tree", "Riff", "Cut", "Loops", "Quiet" };
    for (std::size_t i = 0; i < std::size (names); ++i)
    {
        // Steps every setting by the track's position so that a mix-up between tracks changes the
        // bytes. Track 3, for example, gets volume 0.6, pan 0.1, MIDI channel 5 and a reverb mix
        // of 0.
        const float f = (float) i;
        trackList (p).setTrackName (t[i], names[i]);
        trackList (p).setTrackVolume (t[i], 0.9f - 0.1f * f);
        trackList (p).setTrackPan (t[i], -0.5f + 0.2f * f);
        trackList (p).setTrackMidiChannel (t[i], (int) i + 2);
        trackList (p).setTrackADSR (t[i], 0.01f + 0.02f * f, 0.1f + 0.05f * f, 0.6f, 0.2f + 0.1f * f);
        // The reverb settings go to a chain's "Reverb": without one, a load
        // would add it (sessions from before the reverb was a chain effect).
        if (auto* chain = p.getTrackEffectChains().getEffectChain (t[i]); chain != nullptr && i % 2 == 0)
            chain->addEffect ("Reverb");
        trackList (p).setTrackReverbSize (t[i], 0.2f + 0.1f * f);
        trackList (p).setTrackReverbMix (t[i], i % 2 == 0 ? 0.05f * (f + 1.0f) : 0.0f);
    }
    trackList (p).setTrackMuted (t[5], true);
    instruments (p).setTrackSynthType (t[5], Sonvale::SynthType::NodeGraph);
    graphs (p).setTrackGraphInstrumentDoc (t[5], defaultGraph(), "Bells");
    trackList (p).moveTrackToAux (t[6]);
    // Both pointers are tested, so a missing chain or effect does not crash the builder; the saved
    // bytes then lack the effect and the hash check reports it.
    if (auto* chain = p.getTrackEffectChains().getEffectChain (t[3]))
        if (auto* fx = chain->addEffect ("Saturation"))
            fx->setParameter (1, 0.75f);
    p.getTrackEffectChains().getMasterChain().addEffect ("Gain");
    p.getTrackEffectChains().getBusChainForMix().addEffect ("StereoWidth");

    // Chords: four-note chords, the third and the fifth linked to the root.
    for (int c = 0; c < 1500; ++c)
    {
        // Seven and 24 share no factor, so the roots run through all 24 pitches from 48 to 71
        // before repeating. For c = 5 the root is 48 + 35 % 24 = 59, starting at beat 5 with
        // length 0.75.
        const int root = 48 + (c * 7) % 24;
        const float start = (float) c;
        const float length = 0.5f + 0.25f * (float) (c % 4);
        const int rootId = notes (p).addNoteWithParams (root, start, length, 60 + c % 60, t[0]);
        const int third = notes (p).addNoteWithParams (root + 4, start, length, 70, t[0]);
        const int fifth = notes (p).addNoteWithParams (root + 7, start, length, 70, t[0]);
        notes (p).addNoteWithParams (root + 11, start, length, 50, t[0]);
        built.notes += 4;
        // The upper note comes first and the root second, with the ratio of upper to root: 5/4 for
        // the third, 3/2 for the fifth. The note at root + 11 stays unlinked, so each chord adds
        // four notes but two links.
        built.links += notes (p).createLinkWithRatio (third, rootId, 5, 4, false, false) ? 1 : 0;
        built.links += notes (p).createLinkWithRatio (fifth, rootId, 3, 2, false, false) ? 1 : 0;
    }

    // One long tree: each note hangs from the one before it, every seventh
    // from the one three back, so the tree branches along its length.
    static const int ratios[][2] = { { 3, 2 }, { 4, 3 }, { 5, 4 }, { 6, 5 }, { 2, 3 }, { 4, 5 }, { 7, 4 } };
    std::vector<int> tree;
    for (int i = 0; i < 3000; ++i)
    {
        tree.push_back (notes (p).addNoteWithParams (40 + (i * 5) % 40, 0.5f * (float) i, 0.5f, 80, t[1]));
        ++built.notes;
        if (i == 0)
            continue;
        // Note 7 hangs from note 4 and note 8 from note 7. The ratio is picked by the same
        // remainder, so 3/2 is used just for the branches from three back. The first note has no
        // parent, which leaves 2999 links for 3000 notes.
        const int parent = tree[(std::size_t) (i % 7 == 0 && i >= 3 ? i - 3 : i - 1)];
        const auto* r = ratios[i % 7];
        built.links += notes (p).createLinkWithRatio (tree.back(), parent, r[0], r[1], false, false) ? 1 : 0;
    }

    // A clip of the track's notes, looped four times.
    for (int i = 0; i < 200; ++i)
        notes (p).addNoteWithParams (60 + (i * 3) % 12, 0.125f * (float) i, 0.25f, 90, t[2]);
    built.notes += 200;
    int riff = -1;
    // The id is used only when wrapping succeeds; on failure riff may still be -1 and the clip
    // count stays short, which the test notices.
    if (clips (p).wrapTrackMidiInClip (t[2], &riff))
    {
        ++built.clips;
        clips (p).setClipLoopCount (t[2], riff, 4);
        clips (p).renameClip (t[2], riff, "Riff");
    }

    // Two clips cut from one run of notes; the right one loops its length.
    for (int i = 0; i < 400; ++i)
        notes (p).addNoteWithParams (36 + (i * 11) % 30, 0.08f * (float) i, 0.3f, 64 + i % 40, t[3]);
    built.notes += 400;
    int left = -1, right = -1;
    // The notes run from beat 0 to just past 32, so the cut falls in the middle. Those starting at
    // about 15.76, 15.84 and 15.92 last 0.3 beats and reach across beat 16, so the cut also meets
    // notes that lie on both sides.
    if (clips (p).cutTrackMidiToClips (t[3], 16.0f, &left, &right))
    {
        built.clips += 2;
        clips (p).activateClipLoopAtCurrentLength (t[3], right, -1.0f, 0.0f);
        clips (p).setClipLoopCount (t[3], right, 3);
    }

    // Note loops: one taking the notes in its window, one given a note.
    for (int i = 0; i < 40; ++i)
        notes (p).addNoteWithParams (55 + (i * 5) % 20, 0.1f * (float) i, 0.1f, 100, t[4]);
    built.notes += 40;
    // The forty notes start between beats 0 and 3.9 at pitches 55, 60, 65 and 70, which places
    // them all inside this window.
    const int loop = notes (p).createNoteLoop (0.0f, 4.0f, 80.0f, 50.0f, t[4]);
    notes (p).setLoopRepetitions (loop, 3);
    // The note is made before its loop, and both ids are then needed to join them by hand.
    const int late = notes (p).addNoteWithParams (70, 20.5f, 0.5f, 90, t[4]);
    const int second = notes (p).createNoteLoop (20.0f, 22.0f, 90.0f, 60.0f, t[4]);
    notes (p).addNoteToLoop (late, second);
    notes (p).setLoopRepetitions (second, 2);
    ++built.notes;

    // Automation: volume, pan and a controller, then the tempo.
    addLane (p, 0, 0, t[0], 24, 0.0f);
    addLane (p, 1, 0, t[1], 16, 3.0f);
    addLane (p, 2, 1, t[2], 12, 5.0f);
    auto& tempo = p.getRecording().getAutomationStore().getLane (tempoLane());
    // The lane holds tempo as a fraction of the span from 20 to 250 bpm, so 120 bpm is stored as
    // 100 / 230, about 0.435. The four points are in place before the sync to the tempo map that
    // follows.
    for (const auto& [beat, bpm] : { std::pair { 0.0f, 120.0f }, { 32.0f, 90.0f }, { 64.0f, 140.0f }, { 200.0f, 100.0f } })
        tempo.addPoint ({ beat, (bpm - 20.0f) / 230.0f });
    transport (p).syncAutomationTempoToTempoMap (false);
    transport (p).setBaseTimeSignature (3, 4);
    transport (p).addOrUpdateTimeSignatureMarker (24.0, 7, 8);
    transport (p).addOrUpdateTimeSignatureMarker (48.0, 4, 4);
    transport (p).setGridSwingAmount (0.3f);
    transport (p).setGridSwingEnabled (true);

    // Tuning and output settings.
    auto& intervals = harmony (p).getIntervalSettings();
    intervals.setMaxHarmonics (31);
    intervals.setHarmonicWindowStart (2);
    intervals.setLowestTenneyMinSpacingCents (30.0f);
    intervals.addCustomInterval (7, 4);
    intervals.addCustomInterval (11, 8);
    intervals.addCustomSubInterval (13, 8);
    intervals.setUseCustomSubIntervals (true);
    output (p).setTuningOutputMode (2);
    output (p).setPitchBendRange (24);
    zibrotest::setNormalisedParameter (p, "masterVolume", 0.7f);
    trackList (p).setSelectedTrackId (t[2]);
    return built;
}

// A 64-bit FNV-1a hash: each byte is mixed in by exclusive or before the multiplication, and the
// unsigned product simply wraps. Order counts, so swapped bytes give another result in practice,
// and an empty string gives the starting value.
std::uint64_t fnv1a (const std::string& bytes)
{
    std::uint64_t h = 14695981039346656037ULL;
    // Reading the bytes as unsigned keeps those above 127 from being sign-extended, which would
    // make the hash depend on whether the platform's char is signed.
    for (const unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ULL;
    return h;
}

// Where a differing document is left for comparing with the recorded one.
juce::File keepForComparison (const std::string& bytes, const char* name)
{
    // The name is fixed, so a later failure replaces the document kept by an earlier one.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    // Eight leading bytes and one closing byte are left out, hence the 9: a document of 1649170
    // bytes leaves 1649161 in the file. The string must hold at least 9 bytes, because the
    // subtraction is unsigned.
    file.replaceWithData (bytes.data() + 8, bytes.size() - 9); // the text without the packing
    return file;
}
} // namespace

TEST (LargeSessionBytes, HostStateIsTheRecordedBytesAndRestoresToThemAgain)
{
    // Recorded from the processor before its areas were split out, with the
    // empty "Shortcuts" element every document has held since (12 bytes).
    constexpr std::size_t recordedSize = 1649170;
    constexpr std::uint64_t recordedHash = 0x3ec43914cb7e27a1ULL;

    // Declared before the processors so that it is destroyed after them and the temporary home
    // outlasts both.
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (plugin());
    auto& a = *ownedA;
    const auto built = buildLargeSession (a);
    // Two links for each of the 1500 chords, and one for each tree note but the first.
    EXPECT_EQ (built.links, 3000 + 2999);
    EXPECT_EQ (built.clips, 3);
    // The builder's own count comes to 6000 + 3000 + 200 + 400 + 40 + 1 = 9641; the check only
    // asks that the session is large.
    EXPECT_GE (built.notes, 9600);
    const auto saved = zibrotest::maskedHostState (a);
    EXPECT_EQ (zibrotest::maskedHostState (a), saved) << "saving twice gives the same bytes";

    auto ownedB = createProcessor (plugin());
    auto& b = *ownedB;
    b.setStateInformation (saved.data(), (int) saved.size());
    EXPECT_TRUE (b.getProjectSession().getHostStateNotice().isEmpty());
    const auto again = zibrotest::maskedHostState (b);
    EXPECT_EQ (again.size(), saved.size());
    // Comparing inside EXPECT_TRUE keeps both long documents out of the failure message. The
    // streamed part runs only on failure, so a passing test writes no comparison files.
    EXPECT_TRUE (again == saved) << "restored and saved again, the bytes differ; kept at "
                                 << keepForComparison (again, "zibro_large_session_restored.xml").getFullPathName()
                                 << " and " << keepForComparison (saved, "zibro_large_session.xml").getFullPathName();

    // Checked apart from the hash, since a changed length hints at added or missing content where
    // a hash can only say that something differs.
    EXPECT_EQ (saved.size(), recordedSize);
    EXPECT_EQ (fnv1a (saved), recordedHash)
        << std::hex << "hash 0x" << fnv1a (saved) << "; document kept at "
        << keepForComparison (saved, "zibro_large_session.xml").getFullPathName();
}
