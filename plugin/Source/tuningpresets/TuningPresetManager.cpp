/*
 * Keeps built-in and user tunings in one XML form and reads both through the same parser. The
 * built-in table is rendered to XML once, on first use, and looked up by position after older
 * names are translated. User presets are files in one folder, written by buildPresetXml and read
 * back by load. The object's state touched here is currentName, which changes only after a load or
 * save has succeeded.
 */
#include "tuningpresets/TuningPresetManager.h"

#include "safeio/AtomicFile.h"
#include "safeio/UntrustedText.h"
#include "userdata/ZibroPaths.h"

#include <algorithm>
#include <array>
#include <memory>

namespace
{
// One built-in tuning as text; parseRatioList turns it into numbers when the documents are built.
struct FactoryRow
{
    const char* name;
    // Ratios are parted by exactly one blank, since a second blank would yield an extra 0/0 entry.
    // A list split over several string literals needs that blank at each join, or 27/20 and 11/8
    // would fuse into one token.
    const char* intervals;
    const char* subIntervals;
};

// Names after an author follow the names these tunings are commonly known by.
const std::array<FactoryRow, TuningPresetManager::numFactoryPresets> factoryRows { {
    { "Pythagorean Dorian", "1/1 9/8 32/27 4/3 3/2 27/16 16/9 2/1", "" },
    { "Pythagorean Chromatic (3-limit)", "1/1 256/243 9/8 32/27 81/64 4/3 729/512 3/2 128/81 27/16 16/9 243/128 2/1", "" },
    { "5-limit JI (chromatic)", "1/1 16/15 9/8 6/5 5/4 4/3 45/32 3/2 8/5 5/3 9/5 15/8 2/1", "" },
    { "5-limit JI + septimal tritone", "1/1 16/15 9/8 6/5 5/4 4/3 7/5 3/2 8/5 5/3 9/5 15/8 2/1", "" },
    { "12-TET Lowest Tenney JI (100c tolerance)", "1/1 13/12 8/7 6/5 5/4 4/3 7/5 3/2 8/5 5/3 7/4 13/7 2/1", "" },
    { "12-TET Lowest Tenney JI (50c tolerance)", "1/1 15/14 9/8 6/5 5/4 4/3 7/5 3/2 8/5 5/3 9/5 15/8 2/1", "" },
    { "7-limit selected JI", "1/1 16/15 9/8 6/5 5/4 4/3 7/5 3/2 8/5 5/3 7/4 9/5 15/8 2/1", "" },
    { "Septimal Chromatic", "1/1 28/27 9/8 7/6 5/4 4/3 7/5 3/2 14/9 5/3 7/4 15/8 2/1", "" },
    { "11-limit selected JI", "1/1 33/32 9/8 7/6 5/4 4/3 11/8 3/2 8/5 5/3 7/4 11/6 2/1", "" },
    { "13-limit selected JI", "1/1 13/12 9/8 7/6 5/4 4/3 11/8 13/9 3/2 13/8 5/3 7/4 13/7 2/1", "" },
    { "Harmonic Series 8-16", "1/1 9/8 5/4 11/8 3/2 13/8 7/4 15/8 2/1", "1/1 16/15 8/7 16/13 4/3 16/11 8/5 16/9 2/1" },
    { "Harmonic Series 16-32",
      "1/1 17/16 9/8 19/16 5/4 21/16 11/8 23/16 3/2 25/16 13/8 27/16 7/4 29/16 15/8 31/16 2/1",
      "1/1 32/31 16/15 32/29 8/7 32/27 16/13 32/25 4/3 32/23 16/11 32/21 8/5 32/19 16/9 32/17 2/1" },
    { "Ptolemy's Intense Diatonic", "1/1 9/8 5/4 4/3 3/2 5/3 15/8 2/1", "1/1 21/20 7/6 4/3 3/2 63/40 7/4 2/1" },
    { "Ptolemy's Soft Diatonic", "1/1 21/20 7/6 4/3 3/2 63/40 7/4 2/1", "1/1 9/8 5/4 4/3 3/2 5/3 15/8 2/1" },
    { "Ptolemy's Even Diatonic", "1/1 12/11 6/5 4/3 3/2 18/11 9/5 2/1", "" },
    { "Indian 22 Shrutis - common JI mapping",
      "1/1 256/243 16/15 10/9 9/8 32/27 6/5 5/4 81/64 4/3 27/20 45/32 729/512 3/2 128/81 8/5 5/3 27/16 16/9 9/5 15/8 243/128 2/1",
      "" },
    { "Maqam-inspired Zalzal ratios", "1/1 12/11 9/8 7/6 27/22 4/3 7/5 3/2 18/11 5/3 7/4 16/9 2/1", "" },
    { "Wendy Carlos Harmonic", "1/1 17/16 9/8 19/16 5/4 21/16 11/8 3/2 13/8 27/16 7/4 15/8 2/1", "" },
    { "Wendy Carlos Super Just", "1/1 17/16 9/8 6/5 5/4 4/3 11/8 3/2 13/8 5/3 7/4 15/8 2/1", "" },
    { "Low-integer ratio set", "1/1 8/7 7/6 6/5 5/4 9/7 4/3 7/5 10/7 3/2 8/5 5/3 7/4 9/5 2/1", "" },
    { "Partch 43-Tone Genesis",
      "1/1 81/80 33/32 21/20 16/15 12/11 11/10 10/9 9/8 8/7 7/6 32/27 6/5 11/9 5/4 14/11 9/7 21/16 4/3 27/20 "
      "11/8 7/5 10/7 16/11 40/27 3/2 32/21 14/9 11/7 8/5 18/11 5/3 27/16 12/7 7/4 16/9 9/5 20/11 11/6 15/8 "
      "40/21 64/33 160/81 2/1",
      "" },
    { "Partch Otonality", "1/1 9/8 5/4 11/8 3/2 7/4 2/1", "1/1 8/7 4/3 16/11 8/5 16/9 2/1" },
    { "Partch Utonality", "1/1 8/7 4/3 16/11 8/5 16/9 2/1", "1/1 9/8 5/4 11/8 3/2 7/4 2/1" },
    { "Bohlen-Pierce JI", "1/1 27/25 25/21 9/7 7/5 75/49 5/3 9/5 49/25 15/7 7/3 63/25 25/9 3/1", "" },
    { "La Monte Young WTP", "1/1 567/512 9/8 147/128 1323/1024 21/16 189/128 3/2 441/256 7/4 243/128 63/32 2/1", "" },
} };

// Older names point at rows of the table above, so a renamed row can never
// leave an older name pointing at a name that no longer exists.
struct OlderName
{
    const char* olderName;
    int row; // 1-based, as in the list
};
// The numbers depend on the order of the table above: a row inserted or moved there shifts what
// these names mean, so both must change together. Several names may share a row.
const std::array<OlderName, 12> olderNames { {
    { "Pythagorean (3-limit)", 1 },
    { "5-limit", 3 },
    { "Quarter Comma Meantone", 3 },
    { "Just Intonation (default)", 4 },
    { "12-TET Lowest Tenney JI", 5 },
    { "Least Dissonant 12-TET JI", 5 },
    { "7-limit", 7 },
    { "11-limit", 9 },
    { "13-limit", 10 },
    { "Indian 22 Shrutis", 16 },
    { "Arabic Maqam (Zalzal)", 17 },
    { "Farey Sequence", 20 },
} };

// Preset files are small; anything larger is not one of ours.
constexpr std::int64_t maxPresetFileBytes = 1 << 20;

// For the table's own text only: nothing is checked here. Text that is no number becomes 0, and
// such a ratio is dropped later, when the finished document is parsed.
std::vector<Sonvale::IntervalRatio> parseRatioList (const char* text)
{
    std::vector<Sonvale::IntervalRatio> out;
    for (const auto& token : juce::StringArray::fromTokens (text, " ", ""))
        out.push_back ({ token.upToFirstOccurrenceOf ("/", false, false).getIntValue(),
                         token.fromFirstOccurrenceOf ("/", false, false).getIntValue() });
    return out;
}

// Built in table order, the same order as getFactoryNames, so an index found among the names fits
// this list. The static is filled once, by the first caller, and later calls return the same list.
const juce::StringArray& factoryDocuments()
{
    static const juce::StringArray documents = [] {
        juce::StringArray out;
        for (const auto& row : factoryRows)
            out.add (TuningPresetManager::buildPresetXml (row.name, parseRatioList (row.intervals),
                                                          parseRatioList (row.subIntervals)));
        return out;
    }();
    return documents;
}

int factoryIndexOf (const juce::String& name)
{
    // Gives -1 for an unknown name, which getFactoryTuningXml tests before indexing.
    return TuningPresetManager::getFactoryNames().indexOf (name); // exact, case-sensitive
}

void appendRatio (const juce::XmlElement& e, std::vector<Sonvale::IntervalRatio>& into)
{
    // A missing or out-of-range number reads as 0 and is skipped like any ratio not above 0.
    const int num = zibro::safeio::untrustedIntAttribute (e, "num", 0);
    // The two numbers are judged together, so one bad half drops the whole ratio while its
    // neighbours are kept.
    const int den = zibro::safeio::untrustedIntAttribute (e, "den", 0);
    if (num > 0 && den > 0)
        into.push_back ({ num, den });
}

// Null when the text is no preset document.
std::unique_ptr<juce::XmlElement> parsePresetDocument (const juce::String& text,
                                                       TuningPresetManager::TuningData& data)
{
    juce::String error;
    auto xml = zibro::safeio::parseUntrustedXml (text, zibro::safeio::XmlLimits { (std::size_t) maxPresetFileBytes, 64 },
                                                 error);
    // The root is tested before anything is read, so a refused document leaves data untouched.
    if (xml == nullptr || ! xml->hasTagName ("TuningPreset"))
        return nullptr;
    for (auto* child : xml->getChildIterator())
    {
        // The same tag serves both lists and only its place tells them apart: directly under the
        // root it is a main interval, inside SubIntervals a sub-interval. Other elements are
        // ignored, and document order is kept.
        if (child->hasTagName ("Interval"))
            appendRatio (*child, data.intervals);
        else if (child->hasTagName ("SubIntervals"))
            for (auto* sub : child->getChildWithTagNameIterator ("Interval"))
                appendRatio (*sub, data.subIntervals);
    }
    return xml;
}
} // namespace

const juce::StringArray& TuningPresetManager::getFactoryNames()
{
    // Holds the current names only. Older names are not listed, so a lookup has to go through
    // getCanonicalFactoryName first.
    static const juce::StringArray names = [] {
        juce::StringArray out;
        for (const auto& row : factoryRows)
            out.add (row.name);
        return out;
    }();
    return names;
}

juce::String TuningPresetManager::getCanonicalFactoryName (const juce::String& name)
{
    // Rows count from 1, so "5-limit" with row 3 reads index 2. A name that is not in the list,
    // whether current or unknown, comes back unchanged; this call does not tell whether a tuning
    // exists.
    for (const auto& older : olderNames)
        if (name == older.olderName)
            return factoryRows[(size_t) (older.row - 1)].name;
    return name;
}

juce::String TuningPresetManager::getFactoryTuningXml (const juce::String& name)
{
    const int index = factoryIndexOf (getCanonicalFactoryName (name));
    // An empty string stands for "no such tuning"; loadFactory relies on that.
    return index < 0 ? juce::String() : factoryDocuments()[index];
}

juce::File TuningPresetManager::getPresetFolder()
{
    return ZibroPaths::getTuningPresetsDirectory(); // created on demand; a failure shows as an empty listing
}

juce::String TuningPresetManager::presetFileNameFor (const juce::String& name)
{
    // Each character that is awkward in a file name becomes an underscore, blanks included: "My
    // 7/4" gives "My_7_4" plus the extension. The original can't be recovered from this, which is
    // why the document carries the name as well.
    juce::String out;
    for (auto c : name)
        out += juce::String (" /\\:*?\"<>|").containsChar (c) ? juce::juce_wchar ('_') : c;
    return out + fileExtension;
}

juce::String TuningPresetManager::buildPresetXml (const juce::String& name,
                                                  const std::vector<Sonvale::IntervalRatio>& intervals,
                                                  const std::vector<Sonvale::IntervalRatio>& subIntervals)
{
    juce::XmlElement root ("TuningPreset");
    // Stored as given, not in its file name form; load prefers this attribute over the file's
    // name.
    root.setAttribute ("name", name);
    const auto addRatio = [] (juce::XmlElement& parent, const Sonvale::IntervalRatio& r) {
        auto* e = parent.createNewChildElement ("Interval");
        e->setAttribute ("num", r.num);
        e->setAttribute ("den", r.den);
    };
    // Ratios are written unfiltered and in order. Those with a part not above 0 are left out only
    // when the document is read again.
    for (const auto& r : intervals)
        addRatio (root, r);
    // Left out when there are none; the parser then simply leaves its second list empty, so the
    // result reads back the same.
    if (! subIntervals.empty())
    {
        auto* subs = root.createNewChildElement ("SubIntervals");
        for (const auto& r : subIntervals)
            addRatio (*subs, r);
    }
    juce::XmlElement::TextFormat format; // UTF-8 declaration, children indented by 2
    format.lineWrapLength = 1 << 20;      // attributes stay on their element's line
    return root.toString (format);
}

juce::Array<juce::File> TuningPresetManager::getUserPresets() const
{
    // Looks in the folder itself, not in subfolders.
    auto files = getPresetFolder().findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension);
    // A directory scan promises no order, so the list is sorted to come out the same each time.
    // The files share one folder, so comparing full paths amounts to comparing file names.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compare (b.getFullPathName()) < 0; // character codes: upper before lower case
    });
    return files;
}

TuningPresetManager::TuningData TuningPresetManager::load (const juce::File& file)
{
    TuningData data;
    juce::String text, error;
    // An unreadable file, a foreign document and a preset without usable ratios all give empty
    // data. Only the last of them still changes currentName.
    if (! zibro::safeio::readUntrustedTextFile (file, maxPresetFileBytes, text, error))
        return data;
    const auto xml = parsePresetDocument (text, data);
    if (xml == nullptr)
        return {};
    // The file's name stands in only when the attribute is missing altogether.
    currentName = xml->getStringAttribute ("name", file.getFileNameWithoutExtension());
    return data;
}

TuningPresetManager::TuningData TuningPresetManager::loadFactory (const juce::String& name)
{
    const auto canonical = getCanonicalFactoryName (name);
    // Translates the name a second time, which changes nothing: no older name is also the name of
    // a row.
    const auto document = getFactoryTuningXml (canonical);
    if (document.isEmpty())
        return {};
    TuningData data;
    if (parsePresetDocument (document, data) == nullptr)
        return {};
    // Keeps the current name rather than the one asked for: loading "5-limit" leaves "5-limit JI
    // (chromatic)" here.
    currentName = canonical;
    return data;
}

bool TuningPresetManager::saveUserPreset (const juce::String& name,
                                          const std::vector<Sonvale::IntervalRatio>& intervals,
                                          const std::vector<Sonvale::IntervalRatio>& subIntervals)
{
    const auto file = getPresetFolder().getChildFile (presetFileNameFor (name));
    // The name must wait for the write: after a failure currentName still names the tuning that
    // was current before.
    if (! zibro::safeio::writeTextAtomically (file, buildPresetXml (name, intervals, subIntervals)))
        return false;
    currentName = name;
    return true;
}
