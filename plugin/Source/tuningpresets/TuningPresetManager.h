/*
 * Turns tuning presets into lists of whole-number ratios, read either from a built-in text table
 * or from XML files on disk. A caller picks a name from factoryPresets() or a file from
 * getUserPresets() and hands it to loadFactory() or load(). Both build a new TuningData and return
 * it by value; the one state they share is currentName, which each sets only after recognising its
 * preset. Ratios keep their written order and are neither reduced nor sorted.
 */
#pragma once

// Stand-in for the tuning preset store: the 25 factory presets by name with
// their ratios, and the user preset files (".zibro-tuning" XML) in the
// per-user Tunings folder. It only reads presets and remembers the name of
// the last one loaded; applying one is its callers' work.
// Threads: message thread.

#include "model/IntervalSets.h"
#include "userdata/ZibroPaths.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

class TuningPresetManager
{
public:
    struct TuningData
    {
        // subIntervals may be empty after a successful load, for instance from a file with no
        // SubIntervals element, so test intervals for failure and not this one.
        std::vector<Sonvale::IntervalRatio> intervals, subIntervals; // empty intervals: nothing loaded
    };

    juce::String currentName { "5-limit JI (chromatic)" };

    struct Factory
    {
        const char* name;
        const char* intervals;
        const char* subIntervals;
    };
    // The array size is part of the type, so a new entry means changing the 25 here and in the
    // table below. Too many entries fail to compile; too few leave trailing ones with null
    // pointers. One entry ends at 3/1 and not 2/1, so code reading the table can't assume that the
    // last ratio is an octave.
    static const std::array<Factory, 25>& factoryPresets()
    {
        // Adjacent string literals join with nothing between them, so a ratio list split over
        // lines needs a space at each break. Without it "27/20" and "11/8" would become
        // "27/2011/8", which parseRatios() reads as 27 over 2011.
        static const std::array<Factory, 25> table { {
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
        return table;
    }

    // The ".zibro-tuning" files directly in the Tunings folder, sorted by path.
    juce::Array<juce::File> getUserPresets() const
    {
        const auto folder = ZibroPaths::getTuningPresetsDirectory();
        if (! folder.isDirectory())
            folder.createDirectory();
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.zibro-tuning");
        // The order of a directory scan depends on the file system, so it is fixed here. The
        // comparison is case-sensitive: "B" comes before "a".
        std::sort (files.begin(), files.end(),
                   [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
        return files;
    }

    TuningData load (const juce::File& file)
    {
        TuningData data;
        const auto xml = juce::parseXML (file);
        if (xml == nullptr || ! xml->hasTagName ("TuningPreset"))
            return data;
        const auto take = [] (const juce::XmlElement& e, std::vector<Sonvale::IntervalRatio>& into) {
            // A missing attribute reads as 0, so the check below drops incomplete entries as well
            // as zero and negative ones: num 3 without den is skipped, and the rest of the file
            // still loads.
            const int num = e.getIntAttribute ("num"), den = e.getIntAttribute ("den");
            if (num > 0 && den > 0)
                into.push_back ({ num, den });
        };
        for (auto* child : xml->getChildIterator())
        {
            if (child->hasTagName ("Interval"))
                take (*child, data.intervals);
            else if (child->hasTagName ("SubIntervals"))
                for (auto* sub : child->getChildWithTagNameIterator ("Interval"))
                    take (*sub, data.subIntervals);
        }
        currentName = xml->getStringAttribute ("name", file.getFileNameWithoutExtension());
        return data;
    }

    // The name has to match exactly, including case. An unknown one gives empty lists and leaves
    // currentName alone. Names in the table are distinct, so at most one entry is parsed.
    TuningData loadFactory (const juce::String& name)
    {
        TuningData data;
        for (const auto& f : factoryPresets())
            if (name == f.name)
            {
                data.intervals = parseRatios (f.intervals);
                data.subIntervals = parseRatios (f.subIntervals);
                currentName = f.name;
            }
        return data;
    }

private:
    // Splits at spaces, then at the first slash: "1/1 16/15" gives {1, 1} and {16, 15}. Unlike
    // load(), it checks no values: a double space would yield an empty token and so the ratio 0/0,
    // which is why the table uses single spaces.
    static std::vector<Sonvale::IntervalRatio> parseRatios (const char* text)
    {
        std::vector<Sonvale::IntervalRatio> out;
        for (const auto& token : juce::StringArray::fromTokens (text, " ", ""))
            out.push_back ({ token.upToFirstOccurrenceOf ("/", false, false).getIntValue(),
                             token.fromFirstOccurrenceOf ("/", false, false).getIntValue() });
        return out;
    }
};
