// Writes the seed inputs of the fuzz targets into their corpus folders
// (tests/<area>/fuzz/corpus/<name>/), each made by the program's own writer
// of that input where it has one: the project text, note and MIDI files,
// the state document, recovery files, the processor's host state and its
// parameter tree, the plug-in scan cache and the scan program's result,
// audio files and the command server's request lines. Formats the program only reads (the legacy binary project,
// Scala files, a helper's replies, the block the application writes) are
// written from their documented layouts; the regression inputs of past
// findings are kept beside them by hand.
//   zibro_fuzz_seeds <source root>
// Run it again after a writer changes and commit what differs.

#include "formats/NoteExchange.h"
#include "hosting/VST3PluginScanner.h"
#include "formats/ProjectFile.h"
#include "formats/ProjectMidi.h"
#include "PluginHostWorker/PluginHostIpc.h"
#include "processor/ProcessorFacets.h"
#include "sidecar/SidecarProtocol.h"
#include "state/ProjectStateStore.h"
#include "state/StateSerializer.h"
#include "state/FakeSession.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace Sonvale;

// The source tree that put() resolves its folders against. main sets it before the first seed is
// written.
juce::File root;

// Replaces one seed below root, creating its folders as needed. A failed write ends the whole
// program with status 1, so a run that returns 0 has had no failed write here.
void put (const char* folder, const char* name, const void* data, std::size_t size)
{
    const auto file = root.getChildFile (folder).getChildFile (name);
    file.getParentDirectory().createDirectory();
    if (! file.replaceWithData (data, size))
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        std::exit (1);
    }
    std::printf ("%s (%zu bytes)\n", file.getFullPathName().toRawUTF8(), size);
}

// Passes the string's own size, so zero bytes inside binary seeds held in a std::string are kept.
void put (const char* folder, const char* name, const std::string& text) { put (folder, name, text.data(), text.size()); }
void put (const char* folder, const char* name, const juce::MemoryBlock& b) { put (folder, name, b.getData(), b.getSize()); }

// The model that most of the seed writers share. main builds it once and hands it out by const
// reference, so the same notes turn up in the text, binary, MIDI and state seeds.
struct Project
{
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
    std::vector<Track> tracks;
};

// Three notes on two tracks, a fifth and an octave linked, one with cents.
Project smallProject()
{
    Project p;
    p.tracks = { Track (0), Track (1) };
    // The quotes inside the name make each writer deal with a character that text formats use as a
    // delimiter.
    p.tracks[1].name = "Bass \"low\"";
    const float starts[] = { 0.0f, 1.0f, 2.5f };
    const int keys[] = { 60, 67, 48 };
    for (int i = 0; i < 3; ++i)
    {
        Note n;
        // Ids start at 1, not 0. The links below name notes by these ids and not by their index.
        n.id = i + 1;
        n.midiNote = keys[i];
        n.startBeat = starts[i];
        // The lengths come out as 1.0, 1.5 and 2.0 beats and the velocities as 90, 91 and 92, so
        // swapped notes or fields are easy to spot in a seed.
        n.lengthBeats = 1.0f + 0.5f * (float) i;
        n.velocity = 90 + i;
        n.trackId = i == 2 ? 1 : 0;
        // A pure 3:2 fifth is 701.955 cents and the tempered one 700, so key 67 needs 1.955 cents
        // to be pure against key 60.
        n.centsOffset = i == 1 ? 1.955f : 0.0f;
        p.notes.push_back (n);
    }
    // Twice the frequency of note 2 equals three times that of note 1, which puts key 67 a fifth
    // above key 60.
    HarmonicLink fifth;
    fifth.id = 1;
    fifth.slaveNoteId = 2;
    fifth.masterNoteId = 1;
    fifth.slaveHarmonic = 2;
    fifth.masterHarmonic = 3;
    // Equal harmonics alone would mean a unison. The transpose of -1 moves note 3 an octave down,
    // from key 60 to key 48.
    HarmonicLink octave;
    octave.id = 2;
    octave.slaveNoteId = 3;
    octave.masterNoteId = 1;
    octave.slaveHarmonic = 1;
    octave.masterHarmonic = 1;
    octave.octaveTranspose = -1;
    p.links = { fifth, octave };
    return p;
}

void projectText (const Project& p)
{
    std::vector<TimeSignatureMarker> signatures { { 0.0, 4, 4 }, { 8.0, 7, 8 } };
    std::vector<AutomationClip> clips;
    Automation::AutomationStore lanes;
    // The input holds pointers only, so the vectors it names must stay alive until
    // writeProjectText has returned.
    formats::ProjectTextInput in;
    in.notes = &p.notes;
    in.links = &p.links;
    in.tracks = &p.tracks;
    in.timeSignatures = &signatures;
    in.automationClips = &clips;
    in.automationLanes = &lanes;
    put ("tests/formats/fuzz/corpus/project_text", "small.zibro", formats::writeProjectText (in));
    const std::vector<Note> none;
    const std::vector<HarmonicLink> noLinks;
    const std::vector<Track> one { Track (0) };
    // Only the notes, links and tracks are swapped for the second document. The input still points
    // to both time signatures, so "empty" means one default track without notes or links.
    in.notes = &none;
    in.links = &noLinks;
    in.tracks = &one;
    put ("tests/formats/fuzz/corpus/project_text", "empty.zibro", formats::writeProjectText (in));
}

// The legacy binary project: "ZIBR", version, reserved, the three counts,
// then 20-byte notes, 24-byte links and tracks with two length-prefixed names.
void projectBinary (const Project& p)
{
    std::string b = "ZIBR";
    // Keeps the low eight bits. The wider writers are built on it, low byte first, so the layout
    // is little-endian whatever the machine: u16 (1) gives 01 00.
    const auto u8 = [&b] (int v) { b.push_back ((char) (std::uint8_t) v); };
    const auto u16 = [&] (int v) { u8 (v & 0xff); u8 ((v >> 8) & 0xff); };
    const auto u32 = [&] (std::uint32_t v) { for (int k = 0; k < 4; ++k) u8 ((int) ((v >> (8 * k)) & 0xff)); };
    // Writes the bit pattern of the float, not its rounded value: 1.0f is 0x3f800000 and goes out
    // as 00 00 80 3f. The memcpy reads those bits without breaking the aliasing rules.
    const auto f32 = [&] (float f) { std::uint32_t v; std::memcpy (&v, &f, 4); u32 (v); };
    // The length goes first in two bytes and no terminator follows, so a name has to stay below
    // 65536 bytes.
    const auto str = [&] (const std::string& s) { u16 ((int) s.size()); b += s; };
    u16 (1);
    u16 (0);
    u32 ((std::uint32_t) p.notes.size());
    u32 ((std::uint32_t) p.links.size());
    u32 ((std::uint32_t) p.tracks.size());
    for (const auto& n : p.notes)
    {
        // Four single bytes and four values of four bytes make up the 20 bytes of a note. The key,
        // velocity and track must each fit in one byte.
        u8 (n.midiNote); u8 (n.velocity); u8 (n.trackId); u8 (0);
        f32 (n.startBeat); f32 (n.lengthBeats); f32 (n.centsOffset); u32 ((std::uint32_t) n.id);
    }
    for (const auto& l : p.links)
    {
        u32 ((std::uint32_t) l.id); u32 ((std::uint32_t) l.slaveNoteId); u32 ((std::uint32_t) l.masterNoteId);
        u16 (l.slaveHarmonic); u16 (l.masterHarmonic); u32 ((std::uint32_t) l.octaveTranspose);
    }
    for (const auto& t : p.tracks)
    {
        u8 (t.id); u8 (0); u8 (1); u8 (0);
        u32 (0xff3d8bffu); f32 (0.8f);
        for (int k = 0; k < 4; ++k) f32 (0.0f);
        str (t.name.toStdString());
        // The second name is empty, which still takes two zero bytes for its length.
        str ("");
    }
    put ("tests/formats/fuzz/corpus/project_binary", "small.zibr", b);
}

void noteFiles (const Project& p)
{
    put ("tests/formats/fuzz/corpus/ji_notes", "small.ji", formats::writeJiText (p.notes, p.links, p.tracks));
    put ("tests/formats/fuzz/corpus/midi_file", "notes.mid", formats::writeMidiNotes (p.notes));
    formats::ProjectMidiInput in;
    in.timelineNotes = &p.notes;
    // Only note 2 gets a frequency of its own. 392.4 Hz is close to 3/2 of middle C (261.63 Hz),
    // in line with the cents offset that note carries; the other ids get 0.0.
    in.frequencyOf = [] (int id) { return id == 2 ? 392.4 : 0.0; };
    in.tempoLane = { { 0.0, 0.5 }, { 4.0, 0.6 } };
    in.timeSignatures = { { 0.0, 3, 4 } };
    put ("tests/formats/fuzz/corpus/midi_file", "project.mid", formats::writeProjectMidi (in));
}

// Copies the project into a fake session for the state serialiser. The next ids are one past the
// highest in smallProject(), note 3 and link 2, so they must be raised here when notes or links
// are added there.
std::unique_ptr<zibrotest::FakeSession> session (const Project& p)
{
    auto s = std::make_unique<zibrotest::FakeSession>();
    s->noteList = p.notes;
    s->linkList = p.links;
    s->trackList = p.tracks;
    s->nextNote = 4;
    s->nextLink = 3;
    return s;
}

// The state document fuzzer's first byte: the context in bits 0-1, bit 2
// set for a block given whole (not wrapped by the fuzzer).
void stateDocuments (const Project& p)
{
    const auto s = session (p);
    const std::pair<StateSaveContext, const char*> contexts[] = { { StateSaveContext::Duplicate, "duplicate.bin" },
                                                                  { StateSaveContext::Unspecified, "host.bin" } };
    for (const auto& [context, name] : contexts)
    {
        juce::MemoryBlock block;
        StateSerializer::serialize (*s, block, context, true);
        juce::MemoryBlock seed;
        // The mask keeps the context out of bit 2, so the byte lies between 4 and 7. It goes in
        // front of the block, which the serialiser has already made whole.
        const auto first = (std::uint8_t) (((int) context & 3) | 4);
        seed.append (&first, 1);
        seed.append (block.getData(), block.getSize());
        put ("tests/state/fuzz/corpus/state_document", name, seed);
    }
}

// The recovery writer works on the file named in the snapshot, so both variants go to a temporary
// folder first and are then read back and stored as seeds.
void recoveryFiles (const Project& p)
{
    // createTempFile only picks an unused name; the folder exists once createDirectory has run.
    const auto folder = juce::File::createTempFile ("seeds");
    folder.createDirectory();
    AutosaveSnapshot snapshot;
    snapshot.notes = p.notes;
    snapshot.links = p.links;
    snapshot.tracks = p.tracks;
    // The instance name and the time are constants, so neither makes the seed differ from one run
    // to the next.
    snapshot.instanceUUID = "seed";
    snapshot.timestampMs = 1767225600000;
    // These counters follow smallProject() as well: one past note 3, link 2 and track 1.
    snapshot.nextNoteId = 4;
    snapshot.nextLinkId = 3;
    snapshot.nextTrackId = 2;
    snapshot.file = folder.getChildFile (zibro::recovery::recoveryFileName ("essential"));
    zibro::recovery::writeRecoveryFile (snapshot);
    juce::MemoryBlock essential;
    snapshot.file.loadFileAsData (essential);
    put ("tests/state/fuzz/corpus/recovery_file", "essential.xml", essential);

    const auto s = session (p);
    // The same snapshot is used again with a session document added, so this file carries the
    // session on top of the lists. The order matters: the first file had to be written before this
    // field was set.
    snapshot.session = std::shared_ptr<juce::XmlElement> (StateSerializer::createDocument (*s, StateSaveContext::Duplicate, true));
    snapshot.file = folder.getChildFile (zibro::recovery::recoveryFileName ("whole"));
    zibro::recovery::writeRecoveryFile (snapshot);
    juce::MemoryBlock whole;
    snapshot.file.loadFileAsData (whole);
    put ("tests/state/fuzz/corpus/recovery_file", "whole_session.xml", whole);
    // Both files are in memory and stored by now, so the folder can go.
    folder.deleteRecursively();
}

// Takes two states from one processor: as created, and after it has loaded the small project. The
// second therefore holds what the processor writes itself, not the document it was given.
void hostStates (const Project& p)
{
    // Declared outside the inner scope so that they outlive the processor, which is destroyed
    // before the seeds are written.
    juce::MemoryBlock fresh, restored;
    {
        auto processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
        processor->getAudioProcessor().getStateInformation (fresh);
        const auto s = session (p);
        juce::MemoryBlock document;
        StateSerializer::serialize (*s, document, StateSaveContext::Unspecified, true);
        processor->getAudioProcessor().setStateInformation (document.getData(), (int) document.getSize());
        processor->getAudioProcessor().getStateInformation (restored);
    }
    // Two fuzz targets read this kind of input, each from its own corpus folder, so both get the
    // same pair.
    for (const char* folder : { "tests/state/processor/fuzz/corpus/host_state", "tests/state/processor/fuzz/corpus/host_state_audio" })
    {
        put (folder, "new_processor.bin", fresh);
        put (folder, "small_project.bin", restored);
    }
}

void scalaFiles()
{
    // The count of 7 must match the pitch lines that follow. The starting 1/1 is not listed, and
    // the last line, 2/1, is the interval at which the scale repeats.
    put ("tests/tuningpresets/fuzz/corpus/scala_scl", "ji_major.scl",
         std::string ("! ji_major.scl\n!\nJust major scale\n 7\n!\n 9/8\n 5/4\n 4/3\n 3/2\n 5/3\n 15/8\n 2/1\n"));
    // Pitches with a decimal point are cents. The four lines vary the spelling: leading space,
    // trailing words, a bare point as in "450.", and an octave of 1201.5 instead of 1200.
    put ("tests/tuningpresets/fuzz/corpus/scala_scl", "cents.scl",
         std::string ("! cents.scl\nQuarter tones and a stretched octave\n4\n150.0\n 300.5 cents\n450.\n1201.5\n"));
    // The size of 12 matches the twelve mapping lines, where "x" leaves a key unmapped. The seven
    // white keys take degrees 0 to 6, and degree 7 is the octave.
    put ("tests/tuningpresets/fuzz/corpus/scala_kbm", "white_keys.kbm",
         std::string ("! white_keys.kbm\n! size, first and last note, middle, reference, frequency, octave degree\n12\n0\n127\n60\n69\n440.0\n7\n"
                      "! mapping\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n"));
    // A size of 0 means no mapping table, so nothing follows the seven header values and keys run
    // straight through the scale.
    put ("tests/tuningpresets/fuzz/corpus/scala_kbm", "linear.kbm", std::string ("0\n0\n127\n60\n60\n261.625565\n0\n"));
}

// The JSON must stay on one line, because the newline is what ends a message.
juce::String line (const juce::var& value) { return juce::JSON::toString (value, true) + "\n"; }

// Builds a JSON object from name and value pairs; a value may itself come from object(), which is
// how the nested messages are made. The DynamicObject is reference counted, and the returned var
// keeps it alive, so nothing has to delete it.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return juce::var (o);
}

// A helper's side of the line protocol: replies, an error and a
// notification, with the control byte of the sidecar fuzzer first.
void sidecarLines()
{
    juce::String text;
    // The replies differ in their id: a number here, a string in the next one. The notification
    // after them has no id, which is what sets it apart from a reply in JSON-RPC.
    text << line (object ({ { "jsonrpc", "2.0" }, { "id", 1 }, { "result", object ({ { "ready", true } }) } }));
    text << line (object ({ { "jsonrpc", "2.0" }, { "id", "2" }, { "error", object ({ { "message", "no model" } }) } }));
    text << line (object ({ { "jsonrpc", "2.0" }, { "method", "progress" }, { "params", object ({ { "done", 0.5 } }) } }));
    text << zibro::sidecar::buildJsonRpcRequest (3, "analyse", object ({ { "path", "/tmp/a.wav" } }));
    // The control byte is not part of the protocol text, so it is put in front once, before the
    // first line.
    const std::string bytes = std::string (1, '\x07') + text.toStdString();
    put ("tests/sidecar/fuzz/corpus/sidecar_line", "replies.jsonl", bytes);
}

// Requests as the sandbox client sends them, one session a file.
void workerRequests()
{
    juce::MemoryBlock state;
    // Appends the first byte of the int, which on a little-endian machine is its low byte: 0 to
    // 255, then 0 to 43. With 300 bytes the state holds every byte value at least once.
    for (int i = 0; i < 300; ++i)
        state.append (&i, 1);
    // JUCE's own form, not standard base64: the byte count and a "." come first, here "300.".
    const auto encoded = state.toBase64Encoding();
    const auto request = [] (int id, const char* method, const juce::var& params) {
        return zibro::sidecar::buildJsonRpcRequest (id, method, params);
    };
    // The ids rise from 1 and the requests follow the order of a real session: the state is set
    // before it is read, and the editor is opened before it is closed. The input event comes last,
    // after close_editor.
    juce::String basic;
    basic << request (1, "ping", {}) << request (2, "get_params", {})
          << request (3, "set_param", object ({ { "index", 1 }, { "value", 0.25 } }))
          << request (4, "set_state", object ({ { "data", encoded } })) << request (5, "get_state", {})
          << request (6, "has_editor", {}) << request (7, "open_editor", {}) << request (8, "close_editor", {})
          << request (9, "embed_input", object ({ { "type", "down" }, { "x", 10 }, { "y", 20 }, { "button", 1 } }));
    put ("tests/PluginHostWorker/fuzz/corpus/worker_request", "session.jsonl", basic.toStdString());

    // The 300 bytes are cut at 150, so the second chunk carries offset 150. Each half is encoded
    // by itself and therefore has its own byte count in front.
    const auto half = (int) state.getSize() / 2;
    juce::MemoryBlock first (state.getData(), (size_t) half), second ((const char*) state.getData() + half, state.getSize() - (size_t) half);
    juce::String pieces;
    // The steps must stay in this order: begin announces the full size, the chunks fill it, and
    // end closes it. A stored session cannot pick the token out of a reply, so the requests simply
    // name 1.
    pieces << request (1, "set_state_begin", object ({ { "size", (int) state.getSize() } }))
           << request (2, "set_state_chunk", object ({ { "token", 1 }, { "offset", 0 }, { "data", first.toBase64Encoding() } }))
           << request (3, "set_state_chunk", object ({ { "token", 1 }, { "offset", half }, { "data", second.toBase64Encoding() } }))
           << request (4, "set_state_end", object ({ { "token", 1 } }))
           << request (5, "get_state_chunk", object ({ { "token", 1 }, { "offset", 0 }, { "size", 100 } }))
           << request (6, "get_state_done", {});
    put ("tests/PluginHostWorker/fuzz/corpus/worker_request", "pieces.jsonl", pieces.toStdString());
}

// The block fuzzer's input: channels + 4, samples / 2 (two bytes), the
// offline flag, the MIDI and parameter counts (two bytes each), then the
// MIDI records and parameter events as the client lays them in the region.
void workerBlocks()
{
    using namespace pluginhostipc;
    // Lays out eight header bytes and then the raw records. For 2 channels and 256 samples it
    // starts 06 80 00, as 256 / 2 is 128. The sample count should be even, since half of it is
    // stored.
    const auto block = [] (int channels, int samples, std::vector<MidiEventRecord> midi, std::vector<ParamEvent> params) {
        std::string b;
        b.push_back ((char) (channels + 4));
        b.push_back ((char) ((samples / 2) & 0xff));
        b.push_back ((char) ((samples / 2) >> 8));
        b.push_back (0);
        // Only the low byte of each count is filled in and the high one stays zero, so a block can
        // hold at most 255 records of a kind.
        b.push_back ((char) midi.size());
        b.push_back (0);
        b.push_back ((char) params.size());
        b.push_back (0);
        // The structs are copied as they lie in memory, padding included, so these seeds depend on
        // the record layout and have to be written again when it changes.
        b.append ((const char*) midi.data(), midi.size() * sizeof (MidiEventRecord));
        b.append ((const char*) params.data(), params.size() * sizeof (ParamEvent));
        return b;
    };
    // The first number is the position in the block and the second the count of MIDI bytes.
    // Position 255 is the last sample of the 256-sample block below.
    const MidiEventRecord on { 0, 3, { 0x90, 60, 100 } }, off { 255, 3, { 0x80, 60, 0 } };
    const MidiEventRecord sysex { 10, 3, { 0xf0, 0x7d, 0xf7 } }, clock { 5, 1, { 0xf8 } };
    // The events are passed in rising position, 0, 5, 10 and 255, which is not the order in which
    // they are declared.
    put ("tests/PluginHostWorker/fuzz/corpus/worker_block", "notes.bin", block (2, 256, { on, clock, sysex, off }, { { 0, 0.75f }, { 2, 0.1f } }));
    put ("tests/PluginHostWorker/fuzz/corpus/worker_block", "mono_silent.bin", block (1, 64, {}, {}));
}

// Incoming MIDI of SysEx length: the flags byte, then messages each with two
// length bytes; a MIDI tuning standard bulk dump and a short universal one.
void incomingSysex()
{
    std::string b (1, '\x03');
    // Puts the length in front, low byte first. The dump below is 6 + 16 + 384 + 2 = 408 bytes
    // long, so its length is written as 98 01.
    const auto message = [&b] (const std::vector<std::uint8_t>& m) {
        b.push_back ((char) (m.size() & 0xff));
        b.push_back ((char) (m.size() >> 8));
        b.append (m.begin(), m.end());
    };
    std::vector<std::uint8_t> dump { 0xf0, 0x7e, 0x7f, 0x08, 0x01, 0x00 };
    for (int i = 0; i < 16; ++i)
        dump.push_back ((std::uint8_t) ('A' + i));
    // Three bytes for each of the 128 keys: the semitone and a two-part fraction. Each key names
    // itself with a zero fraction, which is plain equal temperament.
    for (int key = 0; key < 128; ++key)
        dump.insert (dump.end(), { (std::uint8_t) key, 0, 0 });
    dump.insert (dump.end(), { 0x00, 0xf7 });
    // The note-on comes before the dump and its note-off is the last message, so the tuning data
    // arrives while key 60 is held.
    message ({ 0x90, 60, 100 });
    message (dump);
    // The short universal message is an identity request, which carries no tuning.
    message ({ 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 });
    message ({ 0x80, 60, 0 });
    put ("tests/playback_output/fuzz/corpus/incoming_sysex", "tuning_dump.bin", b);
}

// Fills in a plug-in description by hand, so no plug-in has to be installed or loaded. The flag
// decides the category and the inputs: an instrument has none, an effect has two.
juce::PluginDescription describedPlugin (const char* name, bool instrument)
{
    juce::PluginDescription d;
    d.name = d.descriptiveName = name;
    d.pluginFormatName = "VST3";
    d.category = instrument ? "Instrument|Synth" : "Fx|Reverb";
    d.manufacturerName = "Maker";
    d.version = "1.2.0";
    d.fileOrIdentifier = juce::String ("/usr/lib/vst3/") + name + ".vst3";
    d.isInstrument = instrument;
    // Constant times, one second apart, keep the documents from changing between runs and the two
    // fields from being mistaken for each other.
    d.lastFileModTime = juce::Time (1767225600000);
    d.lastInfoUpdateTime = juce::Time (1767225601000);
    d.numInputChannels = instrument ? 0 : 2;
    d.numOutputChannels = 2;
    // The value has its top bit set, so as an int it is negative, and the seed covers an id with a
    // sign.
    d.uniqueId = (int) 0x9abcdef0u;
    d.deprecatedUid = 0x12345678;
    return d;
}

// The scan cache as the scanner writes it, and the scan program's result
// as it writes one (a PLUGIN element per description).
void scanDocuments()
{
    // The scanner is filled through its own calls, one for each kind of entry: two known plug-ins,
    // a failed one with its reason, an added search path and a default path switched off.
    VST3PluginScanner scanner;
    scanner.getKnownPluginList().addType (describedPlugin ("Lead", true));
    scanner.getKnownPluginList().addType (describedPlugin ("Verb", false));
    scanner.markPluginScanFailed ("/usr/lib/vst3/Broken.vst3", "scanner helper timed out");
    scanner.addCustomScanPath ("/opt/plugins");
    scanner.setDefaultPathEnabled ("/usr/lib/vst", false);
    put ("tests/hosting/fuzz/corpus/scan_cache", "written.xml", scanner.createCacheXml()->toString().toStdString());

    juce::XmlElement result ("ZibroPluginScanResult");
    // addChildElement takes ownership of the raw pointer, hence the release().
    result.addChildElement (describedPlugin ("Lead", true).createXml().release());
    result.addChildElement (describedPlugin ("Verb", false).createXml().release());
    put ("tests/hosting/fuzz/corpus/scan_result", "two_plugins.xml", result.toString().toStdString());
}

// The parameter tree of a new processor, as the earliest versions saved it
// (the fuzzer wraps the text in JUCE's binary form).
void parameterTree()
{
    auto processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    const auto tree = processor->getParameters().copyState().createXml();
    // Written without the XML header and on one line, so the seed is the bare element of the tree.
    put ("tests/state/processor/fuzz/corpus/host_parameters", "new_processor.xml",
         tree->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString());
}

// Request lines as scripts send them.
void requestLines()
{
    // The id is a var, so a caller can send a number or a string; the three requests below use
    // both.
    const auto request = [] (const juce::var& id, const char* method, const juce::var& params) {
        return line (object ({ { "method", method }, { "id", id }, { "params", params } })).toStdString();
    };
    put ("tests/commands/fuzz/corpus/command_request", "ping.jsonl", request (1, "ping", {}));
    put ("tests/commands/fuzz/corpus/command_request", "get_notes.jsonl", request ("a7", "get_notes", object ({ { "trackId", 2 } })));
    // The id is -(2^53 - 1), the edge of the range in which a double holds every integer exactly.
    // The unknown command still has well-formed nested parameters.
    put ("tests/commands/fuzz/corpus/command_request", "unknown.jsonl",
         request ((juce::int64) -9007199254740991, "no_such_command", object ({ { "notes", juce::Array<juce::var> { object ({ { "midiNote", 60 }, { "startBeat", 0.5 } }) } } })));
}

// Audio files as the program writes them (a take, a bounce), with the first
// byte that picks the fuzzer's file extension.
void audioFiles()
{
    const auto write = [] (juce::AudioFormat& format, const char* name, std::uint8_t extension, int channels, int bits) {
        juce::MemoryBlock bytes;
        {
            // The scope matters: destroying the writer completes the file header and closes the
            // stream, and only then does the block hold the finished file that is read further
            // down.
            auto* stream = new juce::MemoryOutputStream (bytes, false);
            // On success the writer owns the stream and deletes it. When the format refuses the
            // settings it returns null and leaves the stream to the caller, so it is deleted by
            // hand and no seed is written.
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 44100.0, (unsigned) channels, bits, {}, 0));
            if (writer == nullptr)
            {
                delete stream;
                return;
            }
            // A ramp from -1.0 to 31/32 (0.96875), which reaches negative full scale but stays
            // below +1.0, so no sample has to be clipped.
            juce::AudioBuffer<float> ramp (channels, 64);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 64; ++i)
                    ramp.setSample (c, i, (float) (i - 32) / 32.0f);
            writer->writeFromAudioSampleBuffer (ramp, 0, 64);
        }
        // The extension byte goes in front of the audio data: 0 with the WAV files and 1 with the
        // AIFF file.
        juce::MemoryBlock seed (&extension, 1);
        seed.append (bytes.getData(), bytes.getSize());
        put ("tests/processor/fuzz/corpus/audio_clip", name, seed);
    };
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    write (wav, "stereo16.wav.bin", 0, 2, 16);
    write (wav, "mono24.wav.bin", 0, 1, 24);
    write (aiff, "stereo16.aiff.bin", 1, 2, 16);
}
} // namespace

int main (int argc, char** argv)
{
    // Wrong usage returns 2, which a script can tell from the 1 of a failed write.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <source root>\n", argv[0]);
        return 2;
    }
    // A relative argument is resolved against the working directory; an absolute one is taken as
    // it stands.
    root = juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    // Must come before the first processor or scanner is made, and lives until main returns.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto p = smallProject();
    projectText (p);
    projectBinary (p);
    noteFiles (p);
    stateDocuments (p);
    recoveryFiles (p);
    hostStates (p);
    scalaFiles();
    sidecarLines();
    workerRequests();
    workerBlocks();
    incomingSysex();
    scanDocuments();
    parameterTree();
    requestLines();
    audioFiles();
    // Destroys the objects registered for deletion at shutdown while JUCE is still initialised;
    // the initialiser itself goes only when main returns.
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
