/*
 * Fills the effect catalogue with the library's own records and keeps its lookup tables in step
 * with the record vector. The tables store positions in that vector, so completeRegistry and
 * filterAndRebuildRegistry both finish with rebuildIndexes. create and nameOf then use the tables
 * in opposite directions: from a name to a new object, and from an object's class back to its
 * name.
 */
#include "effects/library/AirwinRegistry.h"

#include "effects/library/GeneralEffects.h"
#include "effects/library/Reverb.h"

#include <algorithm>

namespace
{
// Effect supplies both the factory and the type key, so the class nameOf looks up cannot drift
// from the class the factory builds.
template <typename Effect>
AirwinRegistry::awReg makeRecord (const char* name, const char* category, const char* description, int nParams)
{
    AirwinRegistry::awReg r;
    r.name = name;
    r.category = category;
    r.whatText = description;
    r.nParams = nParams;
    r.generator = [] { return std::unique_ptr<AirwinConsolidatedBase> (new Effect()); };
    r.type = typeid (Effect);
    return r;
}

// The maps must be emptied first because emplace leaves an existing key alone and stale positions
// would survive. Removing record 0 of three, for example, moves the others to positions 0 and 1.
void rebuildIndexes()
{
    auto& reg = AirwinRegistry::registry;
    AirwinRegistry::nameToIndex.clear();
    AirwinRegistry::typeToIndex.clear();
    AirwinRegistry::categories.clear();
    AirwinRegistry::fxByCategory.clear();
    for (int i = 0; i < (int) reg.size(); ++i)
    {
        const auto& r = reg[(size_t) i];
        AirwinRegistry::nameToIndex.emplace (r.name, i); // the first record of a name wins
        // Records of unknown class stay out of the class lookup; otherwise they would all compete
        // for the one void key.
        if (r.type != typeid (void))
            AirwinRegistry::typeToIndex.emplace (r.type, i);
        AirwinRegistry::categories.insert (r.category);
        AirwinRegistry::fxByCategory[r.category].insert (r.name);
    }
    // erase returns the following iterator, so the loop advances exactly once per name. A
    // collection that loses all its names remains as an empty set.
    for (auto& [collection, names] : AirwinRegistry::namesByCollection)
        for (auto it = names.begin(); it != names.end();)
            it = AirwinRegistry::nameToIndex.count (*it) != 0 ? std::next (it) : names.erase (it);
}
} // namespace

void AirwinRegistry::completeRegistry()
{
    // Later calls append nothing and only rebuild, so records are not duplicated and effects
    // filtered out earlier do not come back.
    static bool added = false;
    if (! added)
    {
        added = true;
        using namespace zibro::fx;
        const awReg own[] = {
            makeRecord<Reverb> ("Reverb", "Reverb",
                                "Stereo room and hall reverb: an eight-line feedback delay network behind input diffusers. "
                                "Size sets the room and its decay time, Mix the wet share, Damping darkens the tail.",
                                Reverb::numParameters),
            makeRecord<GainTrim> ("Gain", "Utility", "Clean gain and balance trim. Gain, Balance.", GainTrim::numParameters),
            makeRecord<ParametricEq> ("ParametricEQ", "Filter",
                                      "Three-band parametric EQ: low shelf, a peaking mid band and high shelf. "
                                      "Low Freq, Low Gain, Mid Freq, Mid Gain, Mid Q, High Freq, High Gain.",
                                      ParametricEq::numParameters),
            makeRecord<Compressor> ("Compressor", "Dynamics",
                                    "Stereo-linked feed-forward compressor with a soft knee. "
                                    "Threshold, Ratio, Attack, Release, Knee, Makeup.",
                                    Compressor::numParameters),
            makeRecord<Saturation> ("Saturation", "Saturation",
                                    "Smooth tanh saturation for warmth and density. Drive, Output, Mix.",
                                    Saturation::numParameters),
            makeRecord<StereoWidth> ("StereoWidth", "Stereo",
                                     "Mid/side stereo width from mono to extra wide. Width, Output.",
                                     StereoWidth::numParameters),
        };
        for (const auto& r : own)
        {
            registry.push_back (r);
            namesByCollection["Recommended"].insert (r.name);
        }
        registry[1].isUtility = true;
    }
    rebuildIndexes();
}

void AirwinRegistry::filterAndRebuildRegistry (const std::function<bool (const awReg&)>& shouldRemove)
{
    // An empty predicate removes nothing, since calling it would throw, but the indexes are still
    // rebuilt. remove_if keeps the survivors in order, so duplicates of a name resolve as before.
    if (shouldRemove)
        registry.erase (std::remove_if (registry.begin(), registry.end(), [&] (const awReg& r) { return shouldRemove (r); }),
                        registry.end());
    rebuildIndexes();
}

std::unique_ptr<AirwinConsolidatedBase> AirwinRegistry::create (const std::string& name)
{
    const auto found = nameToIndex.find (name);
    // The range check covers a position that outlived a change to the public vector without a
    // rebuild.
    if (found == nameToIndex.end() || found->second < 0 || found->second >= (int) registry.size())
        return nullptr;
    const auto& generator = registry[(size_t) found->second].generator;
    return generator ? generator() : nullptr;
}

std::string AirwinRegistry::nameOf (const AirwinConsolidatedBase& effect)
{
    // typeid on a reference to a polymorphic object gives its dynamic class, so a subclass of a
    // registered effect is not found.
    const auto found = typeToIndex.find (typeid (effect));
    if (found == typeToIndex.end() || found->second < 0 || found->second >= (int) registry.size())
        return {};
    return registry[(size_t) found->second].name;
}
