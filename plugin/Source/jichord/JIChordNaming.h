#pragma once

// Names of just-intonation chords: the ordinary chord of the chord
// vocabulary a chord matches (exactly by its ratio set, or closely by its
// pitch classes), and the flavour of primes that colours it. The chord
// panel labels its lists and map with these.
//
// Pure functions of a chord; the default tables are built once per process
// from the chord vocabulary (thread-safe), a namer of one's own from any
// template list. Message thread in this system; any thread is safe.

#include "chords/ChordTemplates.h"
#include "jichord/JIChordSolutions.h"

#include <limits>
#include <map>
#include <string>
#include <vector>

namespace JIChord
{
struct TheoryMatch
{
    std::string name;     // empty: no match
    std::string category; // e.g. "2. Major"; may be empty
    double errorCents = std::numeric_limits<double>::infinity(); // mean per tone; 0 exact
    bool exact = false;   // the ratio set is a template's ratio set
};

// "1/1;5/4;3/2;": sorted by value, repeats dropped, whatever the input order.
std::string ratioSetKey (std::vector<Ratio> ratios);

// The naming data of one template list. Templates whose category begins with
// "0" or "1" (series and intervals) never name a chord.
class ChordNamer
{
public:
    explicit ChordNamer (const std::vector<Sonvale::chords::ChordTemplate>& templates);

    // Ratio-set key -> the first template's category / its name, with
    // " / " and the name of each later template of that key appended.
    const std::map<std::string, std::string>& categoryByKey() const noexcept { return categories; }
    const std::map<std::string, std::string>& nameByKey() const noexcept { return names; }

    // Exact when the chord holds 1/1 and its key is a template's; otherwise
    // the template of as many pitch classes nearest on average over every
    // root, within 55 cents per tone (ties: the earlier template).
    TheoryMatch match (const Solution& s) const;

    // The match's name when exact; name and flavour when close; the flavour
    // and " chord" when nothing matches.
    std::string label (const Solution& s) const;

private:
    struct Shape
    {
        std::string name, category;
        std::vector<double> pitchClasses; // sorted, 0.01-cent neighbours merged
    };
    std::map<std::string, std::string> categories, names;
    std::vector<Shape> shapes; // naming templates in table order
};

// The namer of the built-in chord vocabulary, built on first use.
const ChordNamer& vocabularyNamer();

const std::map<std::string, std::string>& getRegularChordCategoryMap();
const std::map<std::string, std::string>& getRegularChordNameMap();
TheoryMatch getTheoryMatch (const Solution& s);
std::string getJIChordLabel (const Solution& s);

// "13-limit", "11-limit", "septimal", "5-limit" or "3-limit": the highest of
// 13, 11, 7, 5 dividing any term (primes above 13 do not count).
std::string getJIFlavor (const Solution& s);
} // namespace JIChord
