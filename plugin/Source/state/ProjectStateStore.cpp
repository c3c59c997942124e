/*
 * Writes autosave snapshots as XML recovery files, thins out old ones, and lists and reads them
 * back. A write goes from the snapshot through writeRecoveryText into an atomic file writer while
 * a FolderLock is held, and pruning follows under the same lock. Listing and reading both go
 * through parseRecoveryFile, so they accept and refuse the same files. The builder and the reader
 * share one format: values left out on writing must match the reader's fallbacks, and the full
 * session must stay the root's last child. Separately, InstanceIdClaim marks an instance id as in
 * use through a bound socket name.
 */
#include "state/ProjectStateStore.h"

#include "log/DebugLog.h"
#include "safeio/AtomicFile.h"
#include "safeio/UntrustedFile.h"
#include "safeio/UntrustedText.h"
#include "state/StateSerializer.h"
#include "state/XmlValues.h"

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace zibro::recovery
{
namespace
{
constexpr const char* lockFileName = ".zibro_recovery.lock";
// A recovery file of 100k notes is a few tens of MiB; anything far larger is not ours.
constexpr juce::int64 maxRecoveryFileBytes = juce::int64 (256) << 20;

// flock locks belong to the open file description, so every holder opens the
// file itself: instances in one process exclude each other as processes do,
// and the kernel lets go when a holder dies. The file lives only while it is
// held: the holder removes it before letting go, so a clean quit leaves no
// lock file in the user's folder, and a waiter that then wins the lock of a
// removed file (its name now gone or another file's) opens the name again.
class FolderLock
{
public:
    // Blocks until the lock is won on the file that the path still names. If opening or locking
    // fails, fd is left at -1 and the destructor then does nothing.
    explicit FolderLock (const juce::File& folder) : path (folder.getChildFile (lockFileName).getFullPathName())
    {
        for (;;)
        {
            // O_CLOEXEC matters because a child process inheriting the descriptor would share the
            // open file description and keep the lock alive after this holder closes it.
            // O_NOFOLLOW makes the open fail when the name is a symbolic link.
            fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0)
                return;
            while (::flock (fd, LOCK_EX) != 0)
            {
                // EINTR only means that a signal interrupted the wait, so the lock is tried again;
                // other errors end the attempt.
                if (errno != EINTR)
                {
                    ::close (fd);
                    fd = -1;
                    return;
                }
            }
            struct stat held {}, named {};
            // Device and inode together identify a file. Say A holds the lock and B waits: A
            // removes the name and unlocks, so B wins a file without a name, while C may already
            // have created and locked a new one. B sees no name or a different inode, closes its
            // descriptor and starts over, so B and C never both count as holders.
            if (::fstat (fd, &held) == 0 && ::lstat (path.toRawUTF8(), &named) == 0
                && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
                return;
            ::close (fd);
        }
    }
    ~FolderLock()
    {
        // The name must go before the lock does. Unlocking first would let a waiter pass its inode
        // check and then lose its file's name, after which a third instance could create and lock
        // a new file beside it.
        if (fd >= 0)
        {
            ::unlink (path.toRawUTF8());
            ::flock (fd, LOCK_UN);
            ::close (fd);
        }
    }
    // A copy would unlink the path and close the same descriptor a second time.
    FolderLock (const FolderLock&) = delete;
    FolderLock& operator= (const FolderLock&) = delete;

private:
    juce::String path;
    int fd = -1;
};

// Nanosecond modification time: files written within one second still order.
juce::int64 modificationTimeNs (const juce::File& f)
{
    // For example, 2 s and 5 ns give 2000000005. A file that cannot be examined gives 0 and so
    // sorts as the oldest when pruning.
    struct stat st {};
    if (::stat (f.getFullPathName().toRawUTF8(), &st) != 0)
        return 0;
    return (juce::int64) st.st_mtim.tv_sec * 1000000000LL + (juce::int64) st.st_mtim.tv_nsec;
}

std::vector<juce::File> recoveryFilesIn (const juce::File& folder)
{
    std::vector<juce::File> out;
    // The wildcard alone can also match temporaries of the atomic writer, so each name is checked
    // again with isRecoveryFileName. The order is whatever the directory yields; callers sort for
    // themselves.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, recoveryFilePattern, juce::File::findFiles))
        if (isRecoveryFileName (entry.getFile().getFileName()))
            out.push_back (entry.getFile());
    return out;
}

// The file's text, written into `out` as it is made. The session document is
// lent to the file's root for the write rather than copied (it can hold
// hundreds of thousands of elements), with the notes and links it was made
// without put in front of its children for the write, and both taken back
// even when writing the text throws.
bool writeRecoveryText (const AutosaveSnapshot& s, juce::OutputStream& out)
{
    auto root = buildRecoveryDocument (s);
    if (s.session != nullptr)
    {
        // Undoes the loan when the scope ends. It is declared after the root, so it is destroyed
        // first: the session is detached before the root deletes its children, and the snapshot
        // stays its sole owner.
        struct Lent
        {
            juce::XmlElement& root;
            juce::XmlElement& session;
            int added = 0;
            ~Lent()
            {
                // Passing false detaches without deleting. The added notes and links stand at the
                // front of the session's children, so removing the first child once for each of
                // them, this time with deletion, restores the list.
                root.removeChildElement (&session, false);
                for (int k = 0; k < added; ++k)
                    session.removeChildElement (session.getFirstChildElement(), true);
            }
        };
        // Appended after the notes, links and tracks, because readRecoveryFile looks for the
        // session only in the last place. The snapshot's own element is altered during the write,
        // so no other thread may use it meanwhile.
        root->addChildElement (s.session.get());
        Lent lent { *root, *s.session };
        if (s.sessionLeftNotesAndLinks)
        {
            StateSerializer::addNotesAndLinks (*s.session, s.notes, s.links);
            // Counts one element for each note and each link, which is how many the destructor
            // takes off the front.
            lent.added = (int) (s.notes.size() + s.links.size());
        }
        root->writeTo (out);
        return true;
    }
    root->writeTo (out);
    return true;
}
} // namespace

juce::String recoveryText (const AutosaveSnapshot& s)
{
    // Unlike the file path, this holds the whole text in memory. It uses the same writer, so both
    // give the same document.
    juce::MemoryOutputStream text;
    (void) writeRecoveryText (s, text);
    return text.toUTF8();
}

namespace
{
// The caller must already hold the folder's lock. Taking a second FolderLock here would open the
// file anew and wait forever for the caller's own lock. Returns how many files were really
// deleted, which can be fewer than the excess.
int pruneLocked (const juce::File& folder, int keep)
{
    // Under the lock no other instance is in the middle of writeRecoveryFile in this folder, so a
    // temporary belonging to such a write is not at risk.
    safeio::removeStaleTemporaries (folder);
    auto files = recoveryFilesIn (folder);
    if ((int) files.size() <= keep)
        return 0;
    std::vector<std::pair<juce::int64, juce::File>> dated;
    dated.reserve (files.size());
    // Times are read once, before sorting. Asking the file system inside the comparison could give
    // changing answers, and std::sort needs a consistent order.
    for (auto& f : files)
        dated.emplace_back (modificationTimeNs (f), f);
    std::sort (dated.begin(), dated.end(), [] (const auto& a, const auto& b) {
        // Oldest first, with the name deciding between equal times so that the choice does not
        // depend on directory order.
        if (a.first != b.first)
            return a.first < b.first;
        return a.second.getFileName() < b.second.getFileName();
    });
    // With 12 files and keep at 10 the excess is 2, so entries 0 and 1, the two oldest, are
    // deleted.
    const int excess = (int) dated.size() - keep;
    int deleted = 0;
    for (int i = 0; i < excess; ++i)
        if (dated[(size_t) i].second.deleteFile())
            ++deleted;
    return deleted;
}

void setRealAttribute (juce::XmlElement& e, const char* name, double value) { e.setAttribute (name, value); }

// Accepts surrounding blanks, one leading minus and 1 to 19 digits, 19 being the digit count of
// the largest 64-bit integer. So " -42 " passes, while "-", "--5", "1.5" and an empty string fail.
bool isDecimalInteger (const juce::String& s)
{
    auto t = s.trim();
    if (t.startsWithChar ('-'))
        t = t.substring (1);
    return t.isNotEmpty() && t.length() <= 19 && t.containsOnly ("0123456789");
}

// Gives the parsed root or null with the cause in `error`. The checks run from cheap to costly:
// existence, size limit, XML limits, then root tag, version and save time.
std::unique_ptr<juce::XmlElement> parseRecoveryFile (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "no such file";
        return nullptr;
    }
    juce::MemoryBlock bytes;
    if (! safeio::readUntrustedFile (file, maxRecoveryFileBytes, bytes, error))
        return nullptr;
    auto xml = safeio::parseUntrustedXml (bytes.getData(), bytes.getSize(), safeio::XmlLimits {}, error);
    if (xml == nullptr)
        return nullptr;
    if (! xml->hasTagName ("SonvaleState"))
    {
        error = "root element is not SonvaleState";
        return nullptr;
    }
    // An absent version falls back to the current one and is accepted, as are older versions. Only
    // a higher number is refused.
    if (safeio::untrustedIntAttribute (*xml, "stateVersion", recoveryFormatVersion) > recoveryFormatVersion)
    {
        error = "written by a newer version (stateVersion " + xml->getStringAttribute ("stateVersion") + ")";
        return nullptr;
    }
    // Required because listRecoveryFiles orders its entries by this value; a file without it would
    // have no place in the list.
    if (! isDecimalInteger (xml->getStringAttribute ("saveTimestamp")))
    {
        error = "no save time";
        return nullptr;
    }
    return xml;
}
} // namespace

// Names made here have to match recoveryFilePattern, or listing and pruning would pass over the
// files.
juce::String recoveryFileName (const juce::String& instanceUUID) { return "zibro_autosave_" + instanceUUID + ".xml"; }

bool isRecoveryFileName (const juce::String& fileName)
{
    // The comparison is case-sensitive. Temporaries are excluded so that a half-written file is
    // neither listed as a snapshot nor counted against the number to keep.
    return fileName.matchesWildcard (recoveryFilePattern, false) && ! safeio::isAtomicTemporaryName (fileName);
}

// Builds the summary part only: counters, notes, links and tracks. The full session is not
// included here; writeRecoveryText attaches it for the duration of the write.
std::unique_ptr<juce::XmlElement> buildRecoveryDocument (const AutosaveSnapshot& s)
{
    auto root = std::make_unique<juce::XmlElement> ("SonvaleState");
    root->setAttribute ("stateVersion", recoveryFormatVersion);
    root->setAttribute ("instanceUUID", s.instanceUUID);
    // Stored as text because setAttribute takes int or double but no 64-bit integer; a millisecond
    // time does not fit an int.
    root->setAttribute ("saveTimestamp", juce::String (s.timestampMs));
    root->setAttribute ("nextNoteId", s.nextNoteId);
    root->setAttribute ("nextLinkId", s.nextLinkId);
    root->setAttribute ("nextTrackId", s.nextTrackId);
    setRealAttribute (*root, "lastNoteLength", s.lastNoteLength);
    root->setAttribute ("selectedTrackId", s.selectedTrackId);

    // A large project has hundreds of thousands of children: collect them and
    // link them in at once (JUCE's append walks the whole list each time).
    zibro::state::ChildSink children;
    // Built once, since constructing an Identifier looks its text up in JUCE's shared string pool,
    // which would otherwise happen for each child.
    static const juce::Identifier noteTag ("Note"), linkTag ("Link"), trackTag ("Track");
    for (const auto& n : s.notes)
    {
        auto* e = children.add (noteTag);
        e->setAttribute ("id", n.id);
        e->setAttribute ("midiNote", n.midiNote);
        setRealAttribute (*e, "startBeat", n.startBeat);
        setRealAttribute (*e, "lengthBeats", n.lengthBeats);
        e->setAttribute ("velocity", n.velocity);
        e->setAttribute ("trackId", n.trackId);
        // From here on, values equal to the reader's fallbacks are left out: no cents offset reads
        // back as 0, an absent flag as false and an absent split group as -1. Changing a fallback
        // on one side alone would change the notes of existing files.
        if (n.centsOffset != 0.0f)
            setRealAttribute (*e, "centsOffset", n.centsOffset);
        if (n.muted)
            e->setAttribute ("muted", 1);
        if (n.isRoot)
            e->setAttribute ("isRoot", 1);
        if (n.rootPathGeneratedAnchor)
            e->setAttribute ("rootPathGeneratedAnchor", 1);
        if (n.rootPathSplitGroupId >= 0)
            e->setAttribute ("rootPathSplitGroupId", n.rootPathSplitGroupId);
        if (n.details().samplePath.isNotEmpty())
        {
            e->setAttribute ("samplePath", n.details().samplePath);
            if (n.details().sampleOffsetSec > 0.0)
                setRealAttribute (*e, "sampleOffsetSec", n.details().sampleOffsetSec);
            if (std::abs (n.details().samplePlaybackRate - 1.0f) > 0.001f)
                setRealAttribute (*e, "samplePlaybackRate", n.details().samplePlaybackRate);
            if (n.details().sampleMode != 0)
                e->setAttribute ("sampleMode", n.details().sampleMode);
        }
        for (const auto& b : n.pitchBendPoints)
        {
            auto* be = e->createNewChildElement ("BendPoint");
            setRealAttribute (*be, "pos", b.pos);
            setRealAttribute (*be, "semi", b.semi);
            // Curve values within 0.001 of zero are dropped: a tension of 0.0004 is not written
            // and reads back as 0, while 0.002 is kept.
            if (std::abs (b.tension) > 0.001f)
                setRealAttribute (*be, "tension", b.tension);
            if (std::abs (b.sCurve) > 0.001f)
                setRealAttribute (*be, "sCurve", b.sCurve);
        }
    }

    for (const auto& l : s.links)
    {
        auto* e = children.add (linkTag);
        e->setAttribute ("id", l.id);
        e->setAttribute ("slaveNoteId", l.slaveNoteId);
        e->setAttribute ("masterNoteId", l.masterNoteId);
        e->setAttribute ("slaveHarmonic", l.slaveHarmonic);
        e->setAttribute ("masterHarmonic", l.masterHarmonic);
        e->setAttribute ("octaveTranspose", l.octaveTranspose);
    }

    for (const auto& t : s.tracks)
    {
        auto* e = children.add (trackTag);
        e->setAttribute ("id", t.id);
        e->setAttribute ("name", t.name);
        e->setAttribute ("soundfontName", t.soundfontName);
        e->setAttribute ("soundfontPreset", t.soundfontPreset);
        e->setAttribute ("soundfontBank", t.soundfontBank);
        e->setAttribute ("midiChannel", t.midiChannel);
        e->setAttribute ("hostedVST3TuningMode", t.hostedVST3TuningMode);
        e->setAttribute ("tuningOutputMode", t.tuningOutputMode);
        e->setAttribute ("useExternalInstrument", t.useExternalInstrument ? 1 : 0);
        setRealAttribute (*e, "adsrAttack", t.adsrAttack);
        setRealAttribute (*e, "adsrDecay", t.adsrDecay);
        setRealAttribute (*e, "adsrSustain", t.adsrSustain);
        setRealAttribute (*e, "adsrRelease", t.adsrRelease);
        setRealAttribute (*e, "volume", t.volume);
        if (t.muted)
            e->setAttribute ("muted", 1);
        if (t.soloed)
            e->setAttribute ("soloed", 1);
        setRealAttribute (*e, "reverbSize", t.reverbSize);
        setRealAttribute (*e, "reverbMix", t.reverbMix);
        if (std::abs (t.laneHeightScale - 1.0f) > 0.0001f)
            setRealAttribute (*e, "laneHeightScale", t.laneHeightScale);
    }
    // Until this call the sink alone holds the children and the root has just its attributes. The
    // order becomes notes, links, tracks.
    children.moveInto (*root);
    return root;
}

// Failures are reported through the returned outcome: `written` stays false and `error` holds the
// cause. The folder is created if it is absent.
WriteOutcome writeRecoveryFile (const AutosaveSnapshot& s)
{
    WriteOutcome out;
    const double start = juce::Time::getMillisecondCounterHiRes();
    const double built = start;

    const auto folder = s.file.getParentDirectory();
    // A default-constructed File has no path, so it is refused here together with a folder that
    // cannot be made.
    if (s.file == juce::File() || ! folder.createDirectory())
    {
        out.error = "cannot create the folder " + folder.getFullPathName();
        out.writeMs = juce::Time::getMillisecondCounterHiRes() - built;
        return out;
    }
    {
        // Held across both the write and the pruning, so that instances sharing the folder take
        // turns. The inner block releases it before the outcome is returned.
        const FolderLock held (folder);
        // The text goes to the file as it is made: it is never held whole.
        out.written = safeio::writeStreamAtomically (
            s.file, [&s] (juce::OutputStream& stream) { return writeRecoveryText (s, stream); }, &out.error);
        // Taken before pruning, so it covers waiting for the lock and writing, but not deleting
        // old files.
        out.writeMs = juce::Time::getMillisecondCounterHiRes() - built;
        // Runs after the write so that the new file is counted too, and runs even if the write
        // failed.
        out.pruned = pruneLocked (folder, maxRecoveryFiles);
    }
    return out;
}

bool isInstanceIdText (const juce::String& text)
{
    // Exactly 32 hex digits in either case; a UUID written with dashes is refused.
    return text.length() == 32 && text.containsOnly ("0123456789abcdefABCDEF");
}

InstanceIdClaim::~InstanceIdClaim()
{
    // Closing the socket gives the abstract name back at once. The kernel does the same when the
    // process dies, so no stale claim remains.
    if (fd >= 0)
        ::close (fd);
}

// Binding succeeds for one socket at a time, so the bound name itself is the claim; nothing
// listens or connects. Returns false if the id is malformed, is held elsewhere, or this object
// already holds a claim, even for the same id.
bool InstanceIdClaim::claim (const juce::String& instanceUUID)
{
    if (fd >= 0 || ! isInstanceIdText (instanceUUID))
        return false;
    const int s = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    // Per user: another user's program can neither hold nor block this one's id.
    const auto name = "zibro-recovery-" + juce::String ((int) ::getuid()) + "-" + instanceUUID.toLowerCase();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // For user id 1000 the name takes 15 + 4 + 1 + 32 = 52 bytes, well within sun_path after its
    // leading zero byte.
    const auto length = std::min ((std::size_t) name.getNumBytesAsUTF8(), sizeof (address.sun_path) - 1);
    std::memcpy (address.sun_path + 1, name.toRawUTF8(), length); // sun_path[0] == 0: abstract
    // An abstract name is every byte within the given length, zeros included. Passing the size of
    // the whole structure would make the zero padding part of the name, so the length stops right
    // after the copied text.
    if (::bind (s, (const sockaddr*) &address, (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + length)) != 0)
    {
        ::close (s);
        return false;
    }
    fd = s;
    return true;
}

int pruneRecoveryFolder (const juce::File& folder, int keep)
{
    if (! folder.isDirectory())
        return 0;
    // The folder is known to exist by now; without that check the lock file could not be created
    // in it.
    const FolderLock held (folder);
    return pruneLocked (folder, keep);
}

// Each file is fully parsed, and those that parseRecoveryFile refuses are skipped without a
// report, so one damaged file does not hide the others.
std::vector<ListedSnapshot> listRecoveryFiles (const juce::File& folder)
{
    std::vector<ListedSnapshot> out;
    if (! folder.isDirectory())
        return out;
    for (const auto& f : recoveryFilesIn (folder))
    {
        juce::String error;
        const auto xml = parseRecoveryFile (f, error);
        if (xml == nullptr)
            continue;
        ListedSnapshot l;
        l.file = f;
        l.instanceUUID = xml->getStringAttribute ("instanceUUID");
        l.saveTimeMs = safeio::untrustedInt64Attribute (*xml, "saveTimestamp", 0);
        // Only direct children of the root are counted. Notes and links inside the embedded
        // session are one level deeper and so are not counted twice.
        for (const auto* child : xml->getChildIterator())
        {
            if (child->hasTagName ("Note"))
                ++l.noteCount;
            else if (child->hasTagName ("Link"))
                ++l.linkCount;
        }
        out.push_back (std::move (l));
    }
    // Newest first by the save time stored in the file, whereas pruning goes by the file system's
    // modification time. Files with equal times keep their directory order.
    std::stable_sort (out.begin(), out.end(), [] (const auto& a, const auto& b) { return a.saveTimeMs > b.saveTimeMs; });
    return out;
}

// Returns nothing if the file is refused, and then fills `error` when the caller passed one.
// Absent values do not cause a refusal; they take the fallbacks given below.
std::optional<RecoveryContent> readRecoveryFile (const juce::File& file, juce::String* error)
{
    juce::String why;
    const auto xml = parseRecoveryFile (file, why);
    if (xml == nullptr)
    {
        if (error != nullptr)
            *error = why;
        return std::nullopt;
    }

    RecoveryContent c;
    // The whole session, when the file carries it, is its last child.
    if (auto* last = xml->getChildElement (xml->getNumChildElements() - 1); last != nullptr && last->hasTagName ("SonvaleState"))
    {
        // Detached without deletion, then handed to the result, which becomes its owner; otherwise
        // the parsed root would delete it on return. A root without such a last child leaves the
        // session null.
        xml->removeChildElement (last, false);
        c.session.reset (last);
    }
    c.saveTimeMs = safeio::untrustedInt64Attribute (*xml, "saveTimestamp", 0);
    c.nextNoteId = safeio::untrustedIntAttribute (*xml, "nextNoteId", 1);
    c.nextLinkId = safeio::untrustedIntAttribute (*xml, "nextLinkId", 1);
    // A negative stored value is raised to 0.
    c.nextTrackId = std::max (0, safeio::untrustedIntAttribute (*xml, "nextTrackId", 0));
    c.lastNoteLength = zibro::state::readFloat (*xml, "lastNoteLength", 4.0f);
    c.selectedTrackId = safeio::untrustedIntAttribute (*xml, "selectedTrackId", 0);

    for (const auto* e : xml->getChildIterator())
    {
        if (e->hasTagName ("Note"))
        {
            Sonvale::Note n;
            n.id = safeio::untrustedIntAttribute (*e, "id", 0);
            n.midiNote = safeio::untrustedIntAttribute (*e, "midiNote", 0);
            n.startBeat = zibro::state::readFloat (*e, "startBeat", 0.0f);
            n.lengthBeats = zibro::state::readFloat (*e, "lengthBeats", 1.0f);
            n.velocity = safeio::untrustedIntAttribute (*e, "velocity", 100);
            n.trackId = safeio::untrustedIntAttribute (*e, "trackId", 0);
            n.centsOffset = zibro::state::readFloat (*e, "centsOffset", 0.0f);
            n.muted = e->getBoolAttribute ("muted", false);
            n.isRoot = e->getBoolAttribute ("isRoot", false);
            n.rootPathGeneratedAnchor = e->getBoolAttribute ("rootPathGeneratedAnchor", false);
            n.rootPathSplitGroupId = safeio::untrustedIntAttribute (*e, "rootPathSplitGroupId", -1);
            for (const auto* b : e->getChildWithTagNameIterator ("BendPoint"))
            {
                Sonvale::PitchBendPoint p {};
                p.pos = zibro::state::readFloat (*b, "pos", 0.0f);
                p.semi = zibro::state::readFloat (*b, "semi", 0.0f);
                p.tension = zibro::state::readFloat (*b, "tension", 0.0f);
                p.sCurve = zibro::state::readFloat (*b, "sCurve", 0.0f);
                n.pitchBendPoints.push_back (p);
            }
            c.notes.push_back (std::move (n));
        }
        else if (e->hasTagName ("Link"))
        {
            Sonvale::HarmonicLink l;
            l.id = safeio::untrustedIntAttribute (*e, "id", 0);
            l.slaveNoteId = safeio::untrustedIntAttribute (*e, "slaveNoteId", 0);
            l.masterNoteId = safeio::untrustedIntAttribute (*e, "masterNoteId", 0);
            l.slaveHarmonic = safeio::untrustedIntAttribute (*e, "slaveHarmonic", 1);
            l.masterHarmonic = safeio::untrustedIntAttribute (*e, "masterHarmonic", 1);
            l.octaveTranspose = safeio::untrustedIntAttribute (*e, "octaveTranspose", 0);
            c.links.push_back (l);
        }
        else if (e->hasTagName ("Track"))
        {
            // A track without an id takes its place among the tracks read so far, so the third one
            // gets 2.
            const int position = (int) c.tracks.size();
            Sonvale::Track t (safeio::untrustedIntAttribute (*e, "id", position));
            // The constructed track supplies the fallbacks here, so an absent attribute leaves the
            // constructor's value in place.
            t.name = e->getStringAttribute ("name", t.name);
            t.soundfontName = e->getStringAttribute ("soundfontName", t.soundfontName);
            t.soundfontPreset = safeio::untrustedIntAttribute (*e, "soundfontPreset", t.soundfontPreset);
            t.soundfontBank = safeio::untrustedIntAttribute (*e, "soundfontBank", t.soundfontBank);
            t.midiChannel = safeio::untrustedIntAttribute (*e, "midiChannel", t.midiChannel);
            t.hostedVST3TuningMode = safeio::untrustedIntAttribute (*e, "hostedVST3TuningMode", t.hostedVST3TuningMode);
            t.tuningOutputMode = safeio::untrustedIntAttribute (*e, "tuningOutputMode", t.tuningOutputMode);
            t.useExternalInstrument = e->getBoolAttribute ("useExternalInstrument", t.useExternalInstrument);
            t.adsrAttack = zibro::state::readFloat (*e, "adsrAttack", t.adsrAttack);
            t.adsrDecay = zibro::state::readFloat (*e, "adsrDecay", t.adsrDecay);
            t.adsrSustain = zibro::state::readFloat (*e, "adsrSustain", t.adsrSustain);
            t.adsrRelease = zibro::state::readFloat (*e, "adsrRelease", t.adsrRelease);
            t.volume = zibro::state::readFloat (*e, "volume", t.volume);
            t.muted = e->getBoolAttribute ("muted", false);
            t.soloed = e->getBoolAttribute ("soloed", false);
            // Limited to 1 to 5: a stored 7 becomes 5, and an absent value, which the builder
            // leaves out when it is about 1, gives 1.
            t.laneHeightScale = juce::jlimit (1.0f, 5.0f, zibro::state::readFloat (*e, "laneHeightScale", 1.0f));
            c.tracks.push_back (std::move (t));
        }
    }
    return c;
}
} // namespace zibro::recovery

// Turns the outcome into log lines and a plain success flag. Pruning gets its own line only when
// something was deleted, and a failed pruning does not affect the result.
bool ProjectStateStore::writeRecoverySnapshot (const AutosaveSnapshot& s)
{
    const auto outcome = zibro::recovery::writeRecoveryFile (s);
    juce::String line ("[AUTOSAVE] ");
    line << (outcome.written ? "Written to " : "FAILED writing to ") << s.file.getFullPathName() << " ts=" << s.timestampMs
         << " notes=" << (int) s.notes.size() << " links=" << (int) s.links.size()
         << " buildMs=" << juce::String (outcome.buildMs, 1) << " writeMs=" << juce::String (outcome.writeMs, 1);
    if (! outcome.written && outcome.error.isNotEmpty())
        line << " reason=" << outcome.error;
    appendDebugLog (line);
    if (outcome.pruned > 0)
        appendDebugLog ("[AUTOSAVE] Pruned " + juce::String (outcome.pruned) + " old autosave files");
    return outcome.written;
}
