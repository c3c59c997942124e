/*
 * Turns the registry maps and the recent SFZ list into an XML cache file and back. Writing builds
 * the whole text in memory first and then hands it to an atomic file write. Reading goes through
 * narrowing gates: the file exists, its size is within the limit, it parses, and root tag and
 * version match. Only then are the maps filled. A last pass compares SFZ library members with the
 * disk and removes stale ones, and the recent list is trimmed after it because it depends on the
 * surviving libraries. Nothing is kept between calls.
 */
#include "sampler/registry/SoundfontRegistryCache.h"

#include "safeio/AtomicFile.h"
#include "safeio/UntrustedFile.h"
#include "safeio/UntrustedText.h"

#include <algorithm>
#include <set>

namespace soundfontlib
{
namespace
{
// Names come from bank files and file names: checked UTF-8 only.
juce::String text (const std::string& s) { return zibro::safeio::stringFromUntrustedUtf8 (s); }
// 64-bit sizes and times are stored as text, because setAttribute takes numbers only as int or
// double and would narrow or round them.
juce::String number (std::int64_t v) { return juce::String ((juce::int64) v); }

void addPresets (juce::XmlElement& parent, const std::vector<SoundfontSynth::PresetInfo>& presets)
{
    for (const auto& p : presets)
    {
        auto* e = parent.createNewChildElement ("Preset");
        e->setAttribute ("index", p.index);
        e->setAttribute ("bank", p.bank);
        e->setAttribute ("program", p.program);
        e->setAttribute ("name", text (p.name));
    }
}

std::vector<SoundfontSynth::PresetInfo> readPresets (const juce::XmlElement& parent)
{
    std::vector<SoundfontSynth::PresetInfo> presets;
    for (auto* e : parent.getChildWithTagNameIterator ("Preset"))
    {
        SoundfontSynth::PresetInfo p;
        // The fallbacks build on each other: a third Preset without attributes gets index 2 (two
        // were read before it), bank 0 and program 2.
        p.index = zibro::safeio::untrustedIntAttribute (*e, "index", (int) presets.size());
        p.bank = zibro::safeio::untrustedIntAttribute (*e, "bank", 0);
        p.program = zibro::safeio::untrustedIntAttribute (*e, "program", p.index);
        p.name = e->getStringAttribute ("name").toStdString();
        presets.push_back (std::move (p));
    }
    return presets;
}

std::int64_t int64Attribute (const juce::XmlElement& e, const char* name)
{
    return zibro::safeio::untrustedInt64Attribute (e, name, 0);
}
} // namespace

juce::String registryCacheText (const RegistryMaps& maps, const RecentSfzList& recent)
{
    juce::XmlElement root ("SoundfontRegistryCache");
    root.setAttribute ("version", kRegistryCacheVersion);
    for (const auto& [name, path] : maps.entries)
    {
        auto* e = root.createNewChildElement ("Soundfont");
        e->setAttribute ("name", text (name));
        e->setAttribute ("path", text (path));
        // Presence in libraryMembers decides the type, so a library with an empty member list is
        // still written as one. For sound fonts only presetInfos is stored; the reader derives
        // presetNames from it.
        const auto members = maps.libraryMembers.find (name);
        if (members != maps.libraryMembers.end())
        {
            e->setAttribute ("type", "sfzLibrary");
            const auto times = maps.memberMtimes.find (name);
            for (std::size_t i = 0; i < members->second.size(); ++i)
            {
                auto* m = e->createNewChildElement ("SfzPreset");
                m->setAttribute ("path", text (members->second[i]));
                // A member without a known time is written without mtime. It reads back as 0,
                // which matches only a file time of 0, so the library then counts as stale.
                if (times != maps.memberMtimes.end() && i < times->second.size())
                    m->setAttribute ("mtime", number (times->second[i]));
            }
        }
        else
        {
            e->setAttribute ("type", "sf2");
            if (const auto infos = maps.presetInfos.find (name); infos != maps.presetInfos.end())
                addPresets (*e, infos->second);
        }
    }
    for (const auto& [path, record] : maps.sf2Cache)
    {
        auto* e = root.createNewChildElement ("Sf2File");
        e->setAttribute ("path", text (path));
        e->setAttribute ("size", number (record.size));
        e->setAttribute ("mtime", number (record.mtime));
        addPresets (*e, record.presets);
    }
    for (const auto& [path, mtime] : maps.dirMtimes)
    {
        auto* e = root.createNewChildElement ("Directory");
        e->setAttribute ("path", text (path));
        e->setAttribute ("mtime", number (mtime));
    }
    if (! recent.empty())
    {
        auto* list = root.createNewChildElement ("RecentSfz");
        for (const auto& [name, index] : recent)
        {
            auto* e = list->createNewChildElement ("Entry");
            e->setAttribute ("name", text (name));
            e->setAttribute ("index", index);
        }
    }
    return root.toString(); // XML declaration, CR LF line ends
}

bool writeRegistryCache (const juce::File& file, const RegistryMaps& maps, const RecentSfzList& recent, juce::String* error)
{
    // The folder may not exist on a first run. createDirectory also succeeds when it is already
    // there, so this is no special case.
    if (! file.getParentDirectory().createDirectory())
    {
        if (error != nullptr)
            *error = "cannot create " + file.getParentDirectory().getFullPathName();
        return false;
    }
    return zibro::safeio::writeTextAtomically (file, registryCacheText (maps, recent), error);
}

CacheReadResult readRegistryCache (const juce::File& file)
{
    CacheReadResult result;
    juce::MemoryBlock bytes;
    // Tested on its own so that a first start reports missing; the failures below leave the
    // default status, unusable.
    if (! file.existsAsFile())
    {
        result.status = CacheReadResult::Status::missing;
        return result;
    }
    juce::String parseError;
    if (! zibro::safeio::readUntrustedFile (file, (std::int64_t) zibro::safeio::XmlLimits {}.maxBytes, bytes, parseError))
        return result;
    const auto root = zibro::safeio::parseUntrustedXml (bytes.getData(), bytes.getSize(), {}, parseError);
    if (root == nullptr || ! root->hasTagName ("SoundfontRegistryCache"))
        return result;
    // Stored before the comparison so that the caller can see which version was found. A file
    // without the attribute gives 0 and is refused, with the maps still empty.
    result.version = zibro::safeio::untrustedIntAttribute (*root, "version", 0);
    if (result.version != kRegistryCacheVersion)
    {
        result.status = CacheReadResult::Status::wrongVersion;
        return result;
    }

    auto& maps = result.maps;
    for (auto* e : root->getChildIterator())
    {
        if (e->hasTagName ("Soundfont"))
        {
            const auto name = e->getStringAttribute ("name").toStdString();
            const auto path = e->getStringAttribute ("path").toStdString();
            if (name.empty() || path.empty())
                continue;
            // When a name occurs twice, the later path wins.
            maps.entries[name] = path;
            if (e->getStringAttribute ("type") == "sfzLibrary")
            {
                auto& members = maps.libraryMembers[name];
                auto& times = maps.memberMtimes[name];
                // A repeated library name returns the lists of its first occurrence. Without
                // clearing, members of both elements would be mixed.
                members.clear();
                times.clear();
                for (auto* m : e->getChildWithTagNameIterator ("SfzPreset"))
                {
                    const auto memberPath = m->getStringAttribute ("path").toStdString();
                    if (memberPath.empty())
                        continue;
                    members.push_back (memberPath);
                    // Pushed together with the path, and skipped together with it above, so that
                    // position i means the same member in both lists.
                    times.push_back (int64Attribute (*m, "mtime"));
                }
            }
            else
            {
                auto presets = readPresets (*e);
                // An empty list is not stored: the preset queries take a found presetInfos entry
                // as the answer, so an empty one would report 0 presets instead of loading the
                // bank to find out.
                if (! presets.empty())
                {
                    // The names must be taken before the next line moves the presets away.
                    maps.presetNames[name] = presetNamesFromInfo (presets);
                    maps.presetInfos[name] = std::move (presets);
                }
            }
        }
        else if (e->hasTagName ("Sf2File"))
        {
            const auto path = e->getStringAttribute ("path").toStdString();
            if (path.empty())
                continue;
            CachedSf2PresetInfo record;
            record.size = int64Attribute (*e, "size");
            record.mtime = int64Attribute (*e, "mtime");
            record.presets = readPresets (*e);
            if (! record.presets.empty())
                maps.sf2Cache[path] = std::move (record);
        }
        else if (e->hasTagName ("Directory"))
        {
            const auto path = e->getStringAttribute ("path").toStdString();
            if (! path.empty())
                maps.dirMtimes[path] = int64Attribute (*e, "mtime");
        }
        else if (e->hasTagName ("RecentSfz"))
        {
            for (auto* entry : e->getChildWithTagNameIterator ("Entry"))
            {
                const auto name = entry->getStringAttribute ("name").toStdString();
                if (! name.empty())
                    result.recent.emplace_back (name, zibro::safeio::untrustedIntAttribute (*entry, "index", 0));
            }
        }
    }

    // A library whose member files changed or went away is dropped from the member data.
    for (auto it = maps.libraryMembers.begin(); it != maps.libraryMembers.end();)
    {
        const auto times = maps.memberMtimes.find (it->first);
        // The size test also protects the loop below, which indexes the times by member position.
        bool stale = times == maps.memberMtimes.end() || times->second.size() != it->second.size();
        for (std::size_t i = 0; ! stale && i < it->second.size(); ++i)
        {
            const juce::File member (text (it->second[i]));
            // Any difference counts, older or newer: a stored 5000 ms against 5001 ms on disk is
            // stale. One such member is enough to drop the whole library.
            stale = ! member.existsAsFile() || member.getLastModificationTime().toMilliseconds() != times->second[i];
        }
        if (! stale)
        {
            ++it;
            continue;
        }
        // The name is copied out first, since erasing the element destroys the key that it->first
        // refers to. The library stays in maps.entries; only its member data goes.
        result.staleLibraries.push_back (it->first);
        maps.memberMtimes.erase (it->first);
        it = maps.libraryMembers.erase (it);
    }
    // Must follow the stale check, so that recent presets of libraries just dropped go too.
    // Indices are not checked against the member count here; resolveLocked falls back to the first
    // member for one out of range.
    result.recent.erase (std::remove_if (result.recent.begin(), result.recent.end(),
                                         [&] (const auto& entry) { return maps.libraryMembers.count (entry.first) == 0; }),
                         result.recent.end());

    // Judged by the entries alone, so a registry whose libraries are all stale still counts as
    // installed.
    result.status = maps.entries.empty() ? CacheReadResult::Status::noEntries : CacheReadResult::Status::installed;
    return result;
}
} // namespace soundfontlib
