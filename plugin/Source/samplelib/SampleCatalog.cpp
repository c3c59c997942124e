/*
 * Keeps the sample entries in a vector, with two indexes from id and path to the position in it,
 * and converts the whole to and from JSON. The path is what identifies an entry: adding one with a
 * known path replaces the old one. Code that adds, removes or moves entries must keep both indexes
 * in step with the vector, either through addEntryInternal or by calling rebuildIndexes
 * afterwards. Loading feeds each stored entry through the same add step, so a file's contents meet
 * the same rules as new entries.
 */
#include "samplelib/SampleCatalog.h"

#include "safeio/AtomicFile.h"
#include "userdata/ZibroPaths.h"

namespace
{
// Indexed by the type's number, so the order must match the type constants. The words are also
// what the JSON stores; changing one makes entries saved with it load as unknown.
const char* const typeWords[] = { "loop", "one_shot", "phrase", "stem", "instrument_sfz", "wavetable", "unknown" };

juce::var textList (const juce::StringArray& items)
{
    juce::Array<juce::var> list;
    for (const auto& item : items)
        list.add (item);
    return list;
}

// A value that is no array gives an empty list, so a missing or odd key does not stop the load.
juce::StringArray readTextList (const juce::var& value)
{
    juce::StringArray out;
    if (const auto* list = value.getArray())
        for (const auto& item : *list)
            out.add (item.toString());
    return out;
}

// Missing keys read as empty, 0 or false; other kinds convert the way the
// JSON value does (a text where a number belongs gives the number it starts with).
float readFloat (const juce::DynamicObject& o, const char* key)
{
    const auto v = o.getProperty (key);
    return v.isVoid() ? 0.0f : (float) (double) v;
}

int readInt (const juce::DynamicObject& o, const char* key)
{
    const auto v = o.getProperty (key);
    return v.isVoid() ? 0 : (int) v;
}

bool readBool (const juce::DynamicObject& o, const char* key)
{
    const auto v = o.getProperty (key);
    return v.isVoid() ? false : (bool) v;
}
} // namespace

juce::String SampleCatalog::typeToText (int type)
{
    // A number outside the known range is written as "unknown" and never indexes past the table.
    return typeWords[type >= loop && type <= unknownType ? type : unknownType];
}

int SampleCatalog::typeFromText (const juce::String& text)
{
    // The match is exact, case included. The loop stops before "unknown", which comes out of the
    // final return like any other unmatched word.
    for (int i = loop; i < unknownType; ++i)
        if (text == typeWords[i])
            return i;
    return unknownType;
}

juce::String SampleCatalog::sourceToText (int source)
{
    switch (source)
    {
        case manifest: return "manifest";
        case audioAnalysis: return "audio_analysis";
        case user: return "user";
        // Any other number is written as "heuristic", and sourceFromText likewise reads an
        // unmatched word as heuristic, so the two agree on the fallback.
        default: return "heuristic";
    }
}

int SampleCatalog::sourceFromText (const juce::String& text)
{
    if (text == "manifest") return manifest;
    if (text == "audio_analysis") return audioAnalysis;
    if (text == "user") return user;
    return heuristic;
}

// Adds the entry at the end, or overwrites the one with the same path in its old position, so the
// positions of the others hold. Callers get no sign when a hidden file is dropped.
void SampleCatalog::addEntryInternal (Entry entry)
{
    // Entry paths are relative, and the plain File constructor expects an absolute one. Only the
    // last name counts: a/.kick.wav is dropped, .a/kick.wav is kept.
    if (juce::File::createFileWithoutCheckingPath (entry.path).getFileName().startsWithChar ('.'))
        return;
    if (const int existing = indexOfPath (entry.path); existing >= 0)
    {
        // The new entry may carry another id, so the old key is erased while the old entry can
        // still be read. Otherwise the old id would go on finding this position.
        byId.erase (entries[(size_t) existing].id);
        entries[(size_t) existing] = std::move (entry);
        byId[entries[(size_t) existing].id] = existing;
        return;
    }
    const int position = (int) entries.size();
    // The keys are taken from the entry before it is moved into the vector, as its strings cannot
    // be relied on afterwards.
    byId[entry.id] = position;
    byPath[entry.path] = position;
    entries.push_back (std::move (entry));
}

void SampleCatalog::clearEntries()
{
    entries.clear();
    byId.clear();
    byPath.clear();
}

void SampleCatalog::removeEntriesOfPack (const juce::String& pack)
{
    entries.erase (std::remove_if (entries.begin(), entries.end(), [&pack] (const Entry& e) { return e.pack == pack; }),
                   entries.end());
    // Erasing shifts the later entries down, which makes their stored positions stale. When the
    // second of three entries goes, the third moves from 2 to 1.
    rebuildIndexes();
}

// Reads the positions afresh from the vector. If two entries share an id, the later one is found
// under it.
void SampleCatalog::rebuildIndexes()
{
    byId.clear();
    byPath.clear();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        byId[entries[i].id] = (int) i;
        byPath[entries[i].path] = (int) i;
    }
}

int SampleCatalog::indexOfId (const juce::String& id) const
{
    // find is used rather than the [] operator, which would insert a missing key and cannot be
    // called in a const method. Callers must test for -1 before they use the position.
    const auto found = byId.find (id);
    return found == byId.end() ? -1 : found->second;
}

int SampleCatalog::indexOfPath (const juce::String& path) const
{
    const auto found = byPath.find (path);
    return found == byPath.end() ? -1 : found->second;
}

juce::var SampleCatalog::toJson() const
{
    auto* root = new juce::DynamicObject();
    // The var takes shared ownership of the object at once, so root stays valid while it is filled
    // and is freed with the last var that refers to it.
    juce::var result (root);
    root->setProperty ("schemaVersion", 1);
    // This is the time of the conversion, so two calls on an unchanged catalogue can give
    // different text.
    root->setProperty ("lastScan", juce::Time::getCurrentTime().toISO8601 (true));
    juce::Array<juce::var> list;
    for (const auto& e : entries)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("id", e.id);
        o->setProperty ("path", e.path);
        o->setProperty ("sha256", e.sha256);
        o->setProperty ("type", typeToText (e.type));
        o->setProperty ("category", e.category);
        o->setProperty ("subcategory", e.subcategory);
        o->setProperty ("pack", e.pack);
        o->setProperty ("genre", textList (e.genre));
        o->setProperty ("bpm", e.bpm);
        o->setProperty ("key", e.key);
        o->setProperty ("duration", e.duration);
        o->setProperty ("sampleRate", e.sampleRate);
        o->setProperty ("channels", e.channels);
        o->setProperty ("tags", textList (e.tags));
        o->setProperty ("source", sourceToText (e.source));
        o->setProperty ("curated", e.curated);
        o->setProperty ("confidence", e.confidence);
        o->setProperty ("favorite", e.favorite);
        list.add (juce::var (o));
    }
    root->setProperty ("entries", list);
    juce::Array<juce::var> sticky;
    for (const auto& s : stickyTags)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("folderPath", s.folderPath);
        o->setProperty ("tag", s.tag);
        sticky.add (juce::var (o));
    }
    root->setProperty ("stickyTags", sticky);
    return result;
}

bool SampleCatalog::fromJson (const juce::var& root)
{
    // This test comes before anything is cleared, so a root that is no object leaves the catalogue
    // as it was. An object without "entries" is accepted and empties it.
    if (root.getDynamicObject() == nullptr)
        return false;
    clearEntries();
    if (const auto* list = root.getProperty ("entries", {}).getArray())
    {
        for (const auto& item : *list)
        {
            const auto* o = item.getDynamicObject();
            // List items that are not objects are passed over, and the rest still load.
            if (o == nullptr)
                continue;
            Entry e;
            e.id = o->getProperty ("id").toString();
            e.path = o->getProperty ("path").toString();
            e.sha256 = o->getProperty ("sha256").toString();
            e.type = o->hasProperty ("type") ? typeFromText (o->getProperty ("type").toString()) : unknownType;
            e.category = o->getProperty ("category").toString();
            e.subcategory = o->getProperty ("subcategory").toString();
            e.pack = o->getProperty ("pack").toString();
            e.genre = readTextList (o->getProperty ("genre"));
            e.bpm = readFloat (*o, "bpm");
            e.key = o->getProperty ("key").toString();
            e.duration = readFloat (*o, "duration");
            e.sampleRate = readInt (*o, "sampleRate");
            e.channels = readInt (*o, "channels");
            e.tags = readTextList (o->getProperty ("tags"));
            e.source = o->hasProperty ("source") ? sourceFromText (o->getProperty ("source").toString()) : heuristic;
            e.curated = readBool (*o, "curated");
            e.confidence = readFloat (*o, "confidence");
            e.favorite = readBool (*o, "favorite");
            // Going through the add step builds the indexes as the list is read. Of two stored
            // entries with the same path, the later one wins, in the earlier one's position.
            addEntryInternal (std::move (e));
        }
    }
    // These tags are replaced along with the entries, so none from the previous contents survive a
    // load.
    stickyTags.clear();
    if (const auto* list = root.getProperty ("stickyTags", {}).getArray())
        for (const auto& item : *list)
            if (const auto* o = item.getDynamicObject())
                stickyTags.push_back ({ o->getProperty ("folderPath").toString(), o->getProperty ("tag").toString() });
    return true;
}

bool SampleCatalog::save() const { return saveTo (ZibroPaths::getSampleCatalogFile()); }

bool SampleCatalog::saveTo (const juce::File& file) const
{
    // The folder may not exist yet on a first save. The result of this call is not looked at; what
    // the caller gets back is the outcome of the write.
    file.getParentDirectory().createDirectory();
    return zibro::safeio::writeTextAtomically (file, juce::JSON::toString (toJson()));
}
