#pragma once

// A processor's project as named fields, for round-trip comparisons that
// name the first field that differs: every timeline note (all its fields,
// its solved frequency to the last bit, exact and from the render snapshot),
// the stored notes, clips and their notes, links, note loops, tracks with
// their instrument settings and live chains, the master and bus chains,
// tempo, time signatures, automation and controller lanes and the session
// graph. Floats are written with enough digits to tell every value apart.

#include "processor/ProcessorFacets.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zibrotest
{
struct Fields
{
    std::vector<std::pair<std::string, std::string>> entries;
    void add (std::string name, std::string value) { entries.emplace_back (std::move (name), std::move (value)); }
};

// "" when equal; else the first field that differs (or is missing) with both values.
std::string firstDifference (const Fields& expected, const Fields& actual);
// Up to `most` differing fields, in field order (a field list that goes out of step ends the list).
std::vector<std::string> differences (const Fields& expected, const Fields& actual, std::size_t most);
// The same for two XML documents: the path of the first element or attribute that differs.
std::string firstDifference (const juce::XmlElement& expected, const juce::XmlElement& actual);

struct FieldOptions
{
    // Note, link and loop ids as stored; otherwise each note is named by
    // where it is (free note k, clip note k of clip c on track t), for
    // files that number them afresh.
    bool storedIds = true;
    // Only what the native project file carries.
    bool nativeFileOnly = false;
};
Fields projectFields (ProcessorFacets& p, FieldOptions options = {});

// The host state, unpacked. The save time and instance id are removed.
std::unique_ptr<juce::XmlElement> hostStateXml (ProcessorFacets& p, juce::MemoryBlock* bytes = nullptr);
// The host state bytes. The save time and the instance's id are new on every
// save and in every processor: their values are masked (same length, so the
// stated text length stays as saved). Everything else is as saved, the hidden
// "stateDirty" parameter too: it counts the edits that marked the state.
std::string maskedHostState (ProcessorFacets& p);
// The session as an undo step sees it (no save time, no dirty counter).
std::unique_ptr<juce::XmlElement> sessionXml (ProcessorFacets& p);
} // namespace zibrotest
