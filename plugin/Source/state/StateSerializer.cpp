// The frame of the state document: root attributes, the child order, the
// version rule, what a restore clears and the dispatch of the children.
// Element writers and readers live in their own files (DocumentTable.cpp).

#include "state/StateSerializer.h"

#include "editing/ScopedNoteLock.h"
#include "state/DocumentElements.h"
#include "state/DocumentTextCache.h"
#include "state/KeptElements.h"
#include "state/NoteCodec.h"
#include "state/PostLoad.h"
#include "state/StatePacking.h"
#include "state/XmlValues.h"

#include <cmath>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace StateSerializer
{
using namespace zibro::state;

namespace
{
namespace ids
{
const juce::Identifier stateVersion ("stateVersion"), instanceUUID ("instanceUUID"), projectUUID ("projectUUID"),
    saveTimestamp ("saveTimestamp"), videoUseProxies ("videoUseProxies"),
    videoProxyScalePercent ("videoProxyScalePercent"), videoAutoBeatSync ("videoAutoBeatSync"),
    videoUseRenderCache ("videoUseRenderCache"), videoCanvasWidth ("videoCanvasWidth"),
    videoCanvasHeight ("videoCanvasHeight"), videoCanvasFps ("videoCanvasFps"), videoScriptSource ("videoScriptSource"),
    videoScriptLang ("videoScriptLang"), saveContext ("saveContext"), tuningPresetName ("tuningPresetName");
const juce::Identifier canvasBg[4] = { "videoCanvasBgR", "videoCanvasBgG", "videoCanvasBgB", "videoCanvasBgA" };
} // namespace ids

// Shared by writer and reader: a colour equal to these is not written, and a missing one reads
// back as these. Changing a value here changes how documents already saved without the attributes
// look.
constexpr float defaultCanvasBg[4] = { 0.04f, 0.04f, 0.05f, 1.0f };

// Parts a full restore clears before reading, so a document without them
// leaves them empty rather than keeping the previous session's.
const char* const clearedByFullRestore[] = { "AutomationData", "TextOverlays", "MasterAutomation",
                                             "CCAutomation", "LanePanelUIState", "Graph" };

// Frame settings are written only where they differ from their default, and readVideoAttributes
// fills the gaps with the same defaults. The two must be changed together: a proxy scale of 50
// leaves no trace in the document and returns only because the reader also falls back to 50.
void writeRootAttributes (juce::XmlElement& root, StateSession& session, StateSaveContext context)
{
    root.setAttribute (ids::stateVersion, currentStateVersion);
    root.setAttribute (ids::instanceUUID, session.instanceUuid());
    const auto project = session.projectUuid();
    if (project.isNotEmpty())
        root.setAttribute (ids::projectUUID, project);
    // Written as text because the time is a 64-bit count, too wide for the int attribute. It also
    // makes two saves of an unchanged session differ.
    root.setAttribute (ids::saveTimestamp, juce::String (juce::Time::currentTimeMillis()));

    const auto& f = session.frameSettings();
    if (! f.videoUseProxies)
        root.setAttribute (ids::videoUseProxies, 0);
    if (f.videoProxyScalePercent != 50)
        root.setAttribute (ids::videoProxyScalePercent, f.videoProxyScalePercent);
    if (! f.videoAutoBeatSync)
        root.setAttribute (ids::videoAutoBeatSync, 0);
    if (f.videoUseRenderCache)
        root.setAttribute (ids::videoUseRenderCache, 1);
    // Width and height go as a pair: 1920 x 1200 writes both, although only the height differs
    // from its default.
    if (f.videoCanvasWidth != 1920 || f.videoCanvasHeight != 1080)
    {
        root.setAttribute (ids::videoCanvasWidth, f.videoCanvasWidth);
        root.setAttribute (ids::videoCanvasHeight, f.videoCanvasHeight);
    }
    if (f.videoCanvasFps != 30.0)
        root.setAttribute (ids::videoCanvasFps, f.videoCanvasFps);
    bool bgDiffers = false;
    for (int i = 0; i < 4; ++i)
        bgDiffers = bgDiffers || f.videoCanvasBg[i] != defaultCanvasBg[i];
    // One differing channel writes all four, so a stored background is complete and does not lean
    // on the defaults.
    if (bgDiffers)
        for (int i = 0; i < 4; ++i)
            writeFloat (root, ids::canvasBg[i], f.videoCanvasBg[i]);
    if (f.videoScriptSource.isNotEmpty())
    {
        root.setAttribute (ids::videoScriptSource, f.videoScriptSource);
        root.setAttribute (ids::videoScriptLang, f.videoScriptLang);
    }
    // Without the attribute, a later restore that asks for Unspecified keeps Unspecified instead
    // of taking a context from the document.
    if (context != StateSaveContext::Unspecified)
        root.setAttribute (ids::saveContext, saveContextAttributeText (context));
}

double clampFinite (double value, double low, double high, double fallback)
{
    // The finite test comes first because NaN fails both comparisons in jlimit and would pass
    // through it unchanged. For the frame rate, 1000 becomes 480, while infinity or NaN becomes
    // the fallback of 30.
    return std::isfinite (value) ? juce::jlimit (low, high, value) : fallback;
}

// Assigns every frame setting it handles, present in the document or not, so nothing of the
// previous session's video setup survives a full restore. Numbers are limited on the way in: a
// proxy scale of 5 becomes 10, a canvas width of 10000 becomes 8192.
void readVideoAttributes (const juce::XmlElement& root, StateSession& session)
{
    auto& f = session.frameSettings();
    f.videoUseProxies = root.getBoolAttribute (ids::videoUseProxies, true);
    f.videoProxyScalePercent = juce::jlimit (10, 100, readInt (root, ids::videoProxyScalePercent, 50));
    f.videoAutoBeatSync = root.getBoolAttribute (ids::videoAutoBeatSync, true);
    f.videoUseRenderCache = root.getBoolAttribute (ids::videoUseRenderCache, false);
    f.videoCanvasWidth = juce::jlimit (16, 8192, readInt (root, ids::videoCanvasWidth, 1920));
    f.videoCanvasHeight = juce::jlimit (16, 8192, readInt (root, ids::videoCanvasHeight, 1080));
    f.videoCanvasFps = clampFinite (readDouble (root, ids::videoCanvasFps, 30.0), 1.0, 480.0, 30.0);
    for (int i = 0; i < 4; ++i)
        f.videoCanvasBg[i] = (float) clampFinite (readDouble (root, ids::canvasBg[i], defaultCanvasBg[i]), 0.0, 1.0,
                                                  defaultCanvasBg[i]);
    f.videoScriptSource = root.getStringAttribute (ids::videoScriptSource);
    // Only the exact text "lua" selects Lua; a missing or unknown language becomes "js".
    f.videoScriptLang = root.getStringAttribute (ids::videoScriptLang, "js") == "lua" ? "lua" : "js";
    // Called last, so the session sees the complete set of restored values and not a half-filled
    // one.
    session.frameSettingsRestored();
}

// Older tuning preset names and the names they have now.
juce::String currentTuningPresetName (const juce::String& stored)
{
    // Old name on the left, present name on the right. Two old names may share one present name.
    // No present name appears on the left, so converting a name twice gives the same result as
    // once; keep that true when adding a row.
    static const std::pair<const char*, const char*> renames[] = {
        { "Pythagorean (3-limit)", "Pythagorean Dorian" },
        { "5-limit", "5-limit JI (chromatic)" },
        { "Quarter Comma Meantone", "5-limit JI (chromatic)" },
        { "Just Intonation (default)", "5-limit JI + septimal tritone" },
        { "12-TET Lowest Tenney JI", "12-TET Lowest Tenney JI (100c tolerance)" },
        { "Least Dissonant 12-TET JI", "12-TET Lowest Tenney JI (100c tolerance)" },
        { "7-limit", "7-limit selected JI" },
        { "11-limit", "11-limit selected JI" },
        { "13-limit", "13-limit selected JI" },
        { "Indian 22 Shrutis", "Indian 22 Shrutis - common JI mapping" },
        { "Arabic Maqam (Zalzal)", "Maqam-inspired Zalzal ratios" },
        { "Farey Sequence", "Low-integer ratio set" },
    };
    // The whole name must match: "5-limit" is renamed, but "5-limit JI (chromatic)" is left as it
    // is. Names not in the table pass through unchanged.
    for (const auto& [from, to] : renames)
        if (stored == from)
            return to;
    return stored;
}

// Builds the whole document as an XML tree. The caller must hold the session's state lock for the
// full call, since the writers read live session data. serializeReusing produces the same frame as
// text, so a change to the root attributes or the child order here has to be made there too.
std::unique_ptr<juce::XmlElement> buildLocked (StateSession& session, StateSaveContext context, bool includeUndoHistory,
                                               bool leaveNotesAndLinks = false)
{
    // Has to run before the writers, which take the pitches from the notes themselves.
    session.copyPitchOverridesIntoNotes();
    auto root = std::make_unique<juce::XmlElement> ("SonvaleState");
    writeRootAttributes (*root, session, context);
    WriteContext w { session, context, includeUndoHistory };
    ChildSink children;
    for (const auto& writer : documentWriters())
    {
        // Skips just these two writers; the others keep their order, and addNotesAndLinks later
        // puts the notes and links in.
        if (leaveNotesAndLinks && (juce::String (writer.name) == "Note" || juce::String (writer.name) == "Link"))
            continue;
        writer.write (children, w);
        // The tuning preset name goes with the InternalSynth element, so it is
        // appended to the root attributes as that element is written.
        if (juce::String (writer.name) == "InternalSynth")
        {
            const auto& name = session.frameSettings().tuningPresetName;
            if (name.isNotEmpty())
                root->setAttribute (ids::tuningPresetName, name);
        }
    }
    children.moveInto (*root);
    return root;
}

// Applies a parsed document to the session; the caller holds the state lock. The root tag and the
// version are checked before anything in the session is touched, so a refused document changes
// nothing here. After that the order matters: identity and context, then clearing, then the
// children's readers, then the post-load steps.
LoadOutcome restoreLocked (StateSession& session, const juce::XmlElement& root, StateSaveContext requested)
{
    if (root.getTagName() != "SonvaleState")
        return LoadOutcome::notAState;
    const int version = declaredVersion (root);
    // With a current version of 1, a document declaring 2 is refused, while 1 and a document with
    // no version, which reads as 0, go on.
    if (version > currentStateVersion)
    {
        juce::Logger::writeToLog ("StateSerializer: refusing to load state version " + juce::String (version)
                                  + " (current max is " + juce::String (currentStateVersion) + ")");
        return LoadOutcome::newerVersion;
    }

    // The document's own instanceUUID is not taken over. The session keeps the one it has and gets
    // a new one only if it has none, whereas the project's id below does follow the document.
    if (session.instanceUuid().isEmpty())
        session.setInstanceUuid (juce::Uuid().toString());
    const auto project = root.getStringAttribute (ids::projectUUID);
    if (project.isNotEmpty())
        session.setProjectUuid (project);

    auto context = requested;
    // A context named by the caller wins over the document's. Only an Unspecified request looks at
    // the attribute: "preset" and "duplicate" select their own context, other text counts as
    // Project, and with no attribute the request stays Unspecified.
    if (context == StateSaveContext::Unspecified && root.hasAttribute (ids::saveContext))
    {
        const auto text = root.getStringAttribute (ids::saveContext);
        context = text == "preset" ? StateSaveContext::Preset
                                   : text == "duplicate" ? StateSaveContext::Duplicate : StateSaveContext::Project;
    }
    // Outside the full-restore block below, so a preset that carries a tuning name changes it as
    // well. With no attribute the present name stays.
    if (root.hasAttribute (ids::tuningPresetName))
        session.frameSettings().tuningPresetName = currentTuningPresetName (root.getStringAttribute (ids::tuningPresetName));

    ReadContext r { session, context };
    auto& kept = session.keptElements();
    kept.beginRestore();
    const bool hasChildren = root.getFirstChildElement() != nullptr;

    // A preset restore skips this block, so notes, links, loops and video settings stay unless a
    // child's reader changes them. For other contexts the clearing must come before the children
    // are read, or it would wipe what they had just restored.
    if (! r.preset())
    {
        readVideoAttributes (root, session);
        session.notes().clear();
        session.links().clear();
        session.noteLoops().clear();
        session.clearForFullRestore();
        for (const auto* tag : clearedByFullRestore)
            kept.forget (tag);
    }

    if (hasChildren)
    {
        const auto& readers = documentReaders();
        for (const auto* child : root.getChildIterator())
        {
            // Children are read in the order they have in the document. A tag with no reader is
            // passed over without failing the restore.
            const auto it = readers.find (child->getTagName());
            if (it != readers.end())
                it->second.read (*child, r);
        }
    }

    // Runs for presets and for a root without children too, after the last reader, so these steps
    // see the session as the document left it.
    runPostLoadSteps (r);
    return LoadOutcome::restored;
}
void logIfSlow (StateSession& session, double start, StateSaveContext context, bool includeUndoHistory,
                std::size_t bytes)
{
    // The callers take the start time before they ask for the state lock, so the figure includes
    // waiting for it. They also call this while still holding the lock, which the counts of notes
    // and links below need.
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    if (elapsed > 50.0)
        session.debugLog ("[PERF] StateSerializer::serialize slow ms=" + juce::String (elapsed, 1)
                          + " notes=" + juce::String ((int) session.notesToSave().size())
                          + " links=" + juce::String ((int) session.links().size())
                          + " context=" + juce::String ((int) context) + " undo=" + juce::String (includeUndoHistory ? 1 : 0)
                          + " bytes=" + juce::String ((juce::int64) bytes));
}

// The first word of a packed document (StatePacking).
constexpr juce::uint32 packedDocumentMagic = 0x21324356;

// The document's pieces as they are made. Text between shared pieces
// collects in a loose piece of its own, started on first use.
class PieceSink
{
public:
    PieceSink() { pieces.push_back (nullptr); } // the root's start tag, once it is complete

    // Gives the stream for text that belongs to no shared piece, opening a new piece if none is
    // open. The reference is good only until endLoose, which destroys the stream, so callers ask
    // again for each write.
    juce::OutputStream& loose()
    {
        if (loosePiece == nullptr)
        {
            loosePiece = std::make_shared<DocumentPieces::Piece>();
            looseText.emplace (loosePiece->bytes, false);
        }
        return *looseText;
    }

    void endLoose()
    {
        if (loosePiece != nullptr)
        {
            // The stream goes first: JUCE trims the block to the bytes written when the stream is
            // destroyed, and the size counted on the next line depends on that.
            looseText.reset();
            childBytes += loosePiece->bytes.getSize();
            pieces.push_back (std::move (loosePiece));
            loosePiece = nullptr;
        }
    }

    // Does not close the loose piece. A caller with loose text pending must call endLoose first,
    // or that text would land after this piece instead of before it.
    void add (const DocumentPieces::SharedPiece& piece)
    {
        childBytes += piece->bytes.getSize();
        pieces.push_back (piece);
    }

    // childBytes counts only pieces already closed, so pending loose text has to be asked for
    // separately.
    bool looseHoldsText() const { return loosePiece != nullptr && looseText->getDataSize() > 0; }

    DocumentTextCache::Pieces pieces;
    // Bytes of all pieces except the first, whose place is held by a null until the end. Code that
    // appends to pieces directly must add its bytes here, because the packed length is worked out
    // from this sum.
    std::size_t childBytes = 0;

private:
    std::shared_ptr<DocumentPieces::Piece> loosePiece;
    std::optional<juce::MemoryOutputStream> looseText;
};

const auto pieceFormat = juce::XmlElement::TextFormat().singleLine().withoutHeader();

// An element holding clip stand-ins is written around them: each stand-in
// becomes its clips' pieces (shared with the last document where a clip is
// unchanged), a clip's notes a piece of their own. Tracks are made without
// their attributes, each start tag taken from the cache.
class StandInWriter
{
public:
    StandInWriter (PieceSink& sinkIn, DocumentTextCache& cacheIn, WriteContext& wIn,
                   const std::vector<ClipStandIn>& standIns, const std::vector<TrackStandIn>& trackStandIns)
        : sink (sinkIn), cache (cacheIn), w (wIn)
    {
        for (const auto& s : standIns)
            clipsAt.emplace (s.element, s.clips);
        for (const auto& s : trackStandIns)
            trackAt.emplace (s.element, &s);
    }

    void write (std::unique_ptr<juce::XmlElement> top)
    {
        // Marking needs the whole tree, and writeElement takes it apart as it goes, so this has to
        // come first.
        mark (*top);
        writeElement (std::move (top));
    }

private:
    PieceSink& sink;
    DocumentTextCache& cache;
    WriteContext& w;
    std::unordered_map<const juce::XmlElement*, const std::vector<Sonvale::Clip>*> clipsAt;
    std::unordered_map<const juce::XmlElement*, const TrackStandIn*> trackAt;
    std::unordered_set<const juce::XmlElement*> holding; // elements with a stand-in at or below them
    juce::MemoryOutputStream tag;

    bool mark (const juce::XmlElement& e)
    {
        // Not added to holding: writeElement looks in clipsAt before it looks there. The true
        // result still marks the parents.
        if (clipsAt.count (&e) != 0)
            return true;
        bool any = trackAt.count (&e) != 0;
        for (const auto* child : e.getChildIterator())
            any = mark (*child) || any;
        if (any)
            holding.insert (&e);
        return any;
    }

    // The start tag: the element's own text (it has no children) less its "/>".
    void writeOpenStartTag (const juce::XmlElement& e)
    {
        tag.reset();
        e.writeTo (tag, pieceFormat);
        // Drops the closing "/>", so the caller must write either ">" or "/>" next. Valid only for
        // an element without children, whose text is nothing but its tag.
        sink.loose().write (tag.getData(), tag.getDataSize() - 2);
    }

    void writeClips (const juce::XmlElement& e, const std::vector<Sonvale::Clip>& clips)
    {
        writeOpenStartTag (e);
        sink.loose().writeByte ('>');
        // Closes the text so far, start tag included, so that the clips' pieces follow it. The end
        // tag below then opens a new loose piece.
        sink.endLoose();
        for (const auto& clip : clips)
        {
            const auto text = cache.clipText (clip, w);
            // The order makes the clip's text: head, notes, tail. A part the cache leaves null is
            // skipped.
            for (const auto* piece : { &text.head, &text.notes, &text.tail })
                if (*piece != nullptr)
                    sink.add (*piece);
        }
        sink.loose() << "</" << e.getTagName() << ">";
    }

    void writeElement (std::unique_ptr<juce::XmlElement> e)
    {
        if (const auto it = clipsAt.find (e.get()); it != clipsAt.end())
        {
            writeClips (*e, *it->second);
            return;
        }
        if (holding.count (e.get()) == 0)
        {
            e->writeTo (sink.loose(), pieceFormat);
            return;
        }
        // The start tag is the element's own text without its children.
        std::vector<std::unique_ptr<juce::XmlElement>> children;
        while (auto* child = e->getFirstChildElement())
        {
            // False means the child is detached but not deleted; the vector takes it over. With
            // its children gone, the element writes as a bare start tag.
            e->removeChildElement (child, false);
            children.emplace_back (child);
        }
        if (const auto track = trackAt.find (e.get()); track != trackAt.end())
        {
            // The cached head must stop short of its closing bracket, since "/>" or ">" is added
            // below, as after writeOpenStartTag.
            const auto& head = cache.trackHead (*track->second->track, track->second->position, w);
            sink.loose().write (head.getData(), head.getSize());
        }
        else
            writeOpenStartTag (*e);
        if (children.empty())
        {
            sink.loose().write ("/>", 2);
            return;
        }
        sink.loose().writeByte ('>');
        for (auto& child : children)
            writeElement (std::move (child));
        sink.loose() << "</" << e->getTagName() << ">";
    }
};

// A child written through its element writer; the tracks' clips and heads
// through their stand-ins.
void writeElementChild (const ElementWriter& writer, bool isTracks, WriteContext& w, DocumentTextCache& cache,
                        PieceSink& sink)
{
    std::vector<ClipStandIn> standIns;
    std::vector<TrackStandIn> trackStandIns;
    ChildSink children;
    // The lists are offered to the writer for this one call only. They are locals, so the pointers
    // are cleared right after it, before w reaches another writer. A writer that leaves both lists
    // empty has its elements written as plain text.
    w.clipStandIns = isTracks ? &standIns : nullptr;
    w.trackStandIns = isTracks ? &trackStandIns : nullptr;
    writer.write (children, w);
    w.clipStandIns = nullptr;
    w.trackStandIns = nullptr;
    for (auto& child : children.take())
        if (standIns.empty() && trackStandIns.empty())
            child->writeTo (sink.loose(), pieceFormat);
        else
            StandInWriter (sink, cache, w, standIns, trackStandIns).write (std::move (child));
}

// The root's children in document order: notes and links as the cache's
// pieces, the parameter tree as its piece where the cache has one, the rest
// as text.
void writeChildPieces (StateSession& session, juce::XmlElement& root, WriteContext& w, DocumentTextCache& cache,
                       const NotesKnown& known, PieceSink& sink)
{
    std::optional<NotesSinceCopy> told; // asked once, where the notes or links are written
    for (const auto& writer : documentWriters())
    {
        const juce::String name (writer.name);
        // For a preset, notes and links take the ordinary path through their element writers
        // instead of the cache.
        if ((name == "Note" || name == "Link") && ! w.preset())
        {
            // The cache appends straight to sink.pieces, so pending text has to be closed first to
            // keep document order. The byte count it returns is added to childBytes, as add is not
            // used here.
            sink.endLoose();
            // The cache tells the bytes of its pieces: a piece taken from an
            // earlier document is not read here.
            if (! told)
                told = known ? known() : NotesSinceCopy {};
            if (name == "Note")
                sink.childBytes += cache.writeNotes (session.notesToSave(), *told, sink.pieces);
            else
                sink.childBytes += cache.writeLinks (session.links(), told->links, sink.pieces);
        }
        else if (const auto tree = name == "APVTS" ? cache.parameterTreePiece (w) : nullptr)
        {
            sink.endLoose();
            sink.add (tree);
        }
        else
            writeElementChild (writer, name == "Tracks", w, cache, sink);
        if (name == "InternalSynth")
        {
            const auto& tuning = session.frameSettings().tuningPresetName;
            // Changes the root while its children are being written, which is why the root's start
            // tag is made last.
            if (tuning.isNotEmpty())
                root.setAttribute (ids::tuningPresetName, tuning);
        }
    }
}

// The first piece: the packed document's magic and length, then the root's
// start tag. The root alone ends in "/>"; with children its start tag ends in ">".
std::shared_ptr<DocumentPieces::Piece> packedHead (const juce::XmlElement& root, bool hasChildren, std::size_t childBytes)
{
    juce::MemoryOutputStream head;
    root.writeTo (head, juce::XmlElement::TextFormat().singleLine());
    // With children, the "/>" is cut off and ">" written below; without them, the self-closing tag
    // stays whole.
    const auto headBytes = head.getDataSize() - (hasChildren ? 2 : 0);
    auto first = std::make_shared<DocumentPieces::Piece>();
    {
        juce::MemoryOutputStream stream (first->bytes, false);
        stream.writeInt ((int) packedDocumentMagic);
        stream.writeInt (0);
        stream.write (head.getData(), headBytes);
        if (hasChildren)
            stream.writeByte ('>');
    }
    // childBytes must already include the root's end tag and the ending zero. A first piece of 208
    // bytes and 100 bytes of children make 308, and the stated length is 308 - 9 = 299.
    const auto total = first->bytes.getSize() + childBytes;
    const auto length = (juce::uint32) (total - 9);
    auto* bytes = static_cast<unsigned char*> (first->bytes.getData());
    // Low byte first, in bytes 4 to 7: a length of 299 is stored as 43, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (unsigned char) ((length >> (8 * i)) & 0xff);
    return first;
}
} // namespace

int declaredVersion (const juce::XmlElement& root)
{
    // The fallback of 0 passes restoreLocked's check, which refuses only versions above the
    // current one.
    return readInt (root, ids::stateVersion, 0);
}

std::unique_ptr<juce::XmlElement> createDocument (StateSession& session, StateSaveContext context, bool includeUndoHistory)
{
    Sonvale::editing::ScopedNoteLock lock (session.stateLock());
    return buildLocked (session, context, includeUndoHistory);
}

std::unique_ptr<juce::XmlElement> createDocumentLeavingNotesAndLinks (StateSession& session, StateSaveContext context,
                                                                      bool includeUndoHistory)
{
    jassert (context != StateSaveContext::Preset);
    Sonvale::editing::ScopedNoteLock lock (session.stateLock());
    return buildLocked (session, context, includeUndoHistory, true);
}

// Touches no session and takes no lock; it works from the lists it is given. Notes come before
// links to match the order of a document built in one go.
void addNotesAndLinks (juce::XmlElement& document, const std::vector<Sonvale::Note>& notes,
                       const std::vector<Sonvale::HarmonicLink>& links)
{
    // The first writers of the document's order: in front of the rest.
    static const juce::Identifier noteTag ("Note"), linkTag ("Link");
    ChildSink children;
    for (const auto& note : notes)
        Detail::writeNoteXml (*children.add (noteTag), note);
    for (const auto& link : links)
        writeLinkXml (*children.add (linkTag), link);
    children.moveInto (document);
}

void serialize (StateSession& session, juce::MemoryBlock& out, StateSaveContext context, bool includeUndoHistory)
{
    const double start = juce::Time::getMillisecondCounterHiRes();
    Sonvale::editing::ScopedNoteLock lock (session.stateLock());
    const auto root = buildLocked (session, context, includeUndoHistory);
    packXml (*root, out);
    logIfSlow (session, start, context, includeUndoHistory, out.getSize());
}

// Writes the document as a list of pieces, so unchanged parts can be shared with earlier documents
// instead of written again. The children come first and the head last, because both the root's
// attributes and the total length are known only at the end. The state lock is held throughout.
void serializeReusing (StateSession& session, DocumentPieces& out, StateSaveContext context, bool includeUndoHistory,
                       DocumentTextCache& cache, const NotesKnown& known)
{
    const double start = juce::Time::getMillisecondCounterHiRes();
    Sonvale::editing::ScopedNoteLock lock (session.stateLock());
    // As buildLocked, the children written as text as they are made: the
    // root's attributes are only complete once InternalSynth is written.
    session.copyPitchOverridesIntoNotes();
    juce::XmlElement root ("SonvaleState");
    writeRootAttributes (root, session, context);
    WriteContext w { session, context, includeUndoHistory };

    PieceSink sink;
    writeChildPieces (session, root, w, cache, known, sink);
    cache.endClips();
    // Decides how the root's tag ends, so it is worked out before the end tag and the zero are
    // added; those would otherwise count as children.
    const bool hasChildren = sink.childBytes > 0 || sink.looseHoldsText();
    // 15 is the length of this end tag and must follow any change of the root's name.
    if (hasChildren)
        sink.loose().write ("</SonvaleState>", 15);
    sink.loose().writeByte (0);
    // Closing the last loose piece adds the end tag and the zero to childBytes, which packedHead
    // relies on for the length.
    sink.endLoose();

    auto first = packedHead (root, hasChildren, sink.childBytes);
    const auto total = first->bytes.getSize() + sink.childBytes;
    sink.pieces[0] = std::move (first);
    out.assign (std::move (sink.pieces), total);
    logIfSlow (session, start, context, includeUndoHistory, out.getSize());
}

void serializeReusing (StateSession& session, juce::MemoryBlock& out, StateSaveContext context, bool includeUndoHistory,
                       DocumentTextCache& cache, const UndoNoteRuns* shareWith)
{
    DocumentPieces pieces;
    // The state lock is taken and released inside this call, so the joining into one block runs
    // without it.
    serializeReusing (session, pieces, context, includeUndoHistory, cache,
                      [shareWith] { return NotesSinceCopy { shareWith, {}, false, {} }; });
    pieces.joinInto (out);
}

// The theme preference is applied before the state lock is taken: the theme
// manager calls out to whoever listens for theme changes, and a listener that
// reads notes would take the lock again.
LoadOutcome deserialize (StateSession& session, const void* data, int size, StateSaveContext context)
{
    juce::String error;
    // Parsing happens before the lock, so a large block does not hold up other users of the
    // session. A size of zero or less counts as unreadable.
    const auto root = size > 0 ? unpackXml (data, (std::size_t) size, error) : nullptr;
    session.applyUserThemePreference();
    if (root == nullptr)
        return LoadOutcome::unreadable;
    Sonvale::editing::ScopedNoteLock lock (session.stateLock());
    return restoreLocked (session, *root, context);
}

LoadOutcome restoreDocument (StateSession& session, const juce::XmlElement& root, StateSaveContext context)
{
    session.applyUserThemePreference();
    Sonvale::editing::ScopedNoteLock lock (session.stateLock());
    return restoreLocked (session, root, context);
}
} // namespace StateSerializer
