#pragma once

// The process-wide catalogue of built-in effects. Each record names an effect
// (its id in chains, saved projects and the command server), its category, a
// factory and the class the factory makes; the derived indexes (name and class
// lookup, categories, per-category names) are rebuilt from the records by
// filterAndRebuildRegistry. Collections are
// curated name sets the effect browser reads ("Recommended", and "FennoWorks"
// for the program's utility effects); a rebuild keeps them and drops names
// that left the registry.
//
// Threads: built on the message thread during the first processor's
// construction, before any chain or the audio thread reads it; read without
// locks afterwards. The audio thread never touches it.

#include "effects/library/AirwinConsolidatedBase.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

struct AirwinRegistry
{
    struct awReg
    {
        std::string name;
        std::string category;
        int catChrisOrdering = 0; // position within the category's listing; 0 lets names order it
        bool isUtility = false;   // a routing, alignment or test tool rather than a sound shaper
        std::string whatText;     // one-line description shown by the browser
        int nParams = 0;
        std::function<std::unique_ptr<AirwinConsolidatedBase>()> generator;
        int ordering = -1;
        std::type_index type { typeid (void) }; // the class generator makes; void: not known
    };

    static inline std::vector<awReg> registry;
    static inline std::unordered_map<std::string, int> nameToIndex;
    static inline std::unordered_map<std::type_index, int> typeToIndex;
    static inline std::set<std::string> categories;
    static inline std::map<std::string, std::set<std::string>> fxByCategory;
    static inline std::map<std::string, std::set<std::string>> namesByCollection;

    // Adds the library's own effects (once per process) and rebuilds the indexes.
    static void completeRegistry();
    // Removes every record the predicate selects and rebuilds the indexes.
    static void filterAndRebuildRegistry (const std::function<bool (const awReg&)>& shouldRemove);

    // A new instance of the named effect, or null for an unknown name.
    static std::unique_ptr<AirwinConsolidatedBase> create (const std::string& name);
    // The registry name of an effect object by its exact class (an effect's
    // display name may differ from it); empty for a class no record makes.
    static std::string nameOf (const AirwinConsolidatedBase& effect);
};
