/*
 * Derives tuning flags for a plug-in from its description and turns them into a tuning mode or a
 * tuning route. Detection starts from the category text, adds the flags of matching table rows and
 * makers, and then applies the rule that MPE brings note expression. Flags are only ever turned
 * on, so the order of the table rows does not affect the result.
 */
#include "hosting/PluginCapabilities.h"

namespace
{
// One table row: a piece of text to look for and the flags it turns on.
struct KnownPlugin
{
    const char* fragment;
    bool mpe, noteExpression, mtsEsp;
};

// Plug-ins whose tuning support is known; names match as fragments, ignoring case.
constexpr KnownPlugin knownPlugins[] = {
    { "Surge XT", true, true, true }, { "Zibro", true, true, true },

    { "Vital", true, false, true }, { "Vitalium", true, false, true }, { "Odin 2", true, false, true },

    { "Dexed", false, false, true }, { "Helm", false, false, true }, { "ZynAddSubFX", false, false, true },
    { "ZynFusion", false, false, true }, { "OB-Xd", false, false, true }, { "DecentSampler", false, false, true },
    { "Cardinal", false, false, true }, { "VCV Rack", false, false, true }, { "Element", false, false, true },
    { "Entonal Studio", false, false, true }, { "MTS-ESP Mini", false, false, true }, { "Infinitone", false, false, true },

    { "Pigments", true, true, false }, { "Equator2", true, true, false }, { "Cypher2", true, true, false },
    { "Strobe2", true, true, false }, { "Phase Plant", true, true, false }, { "Aalto", true, true, false },
    { "Kaivo", true, true, false }, { "Virta", true, true, false }, { "Plasmonic", true, true, false },
    { "Generate", true, true, false }, { "Continua", true, true, false }, { "Biome", true, true, false },
    { "Biome2", true, true, false }, { "Seaboard", true, true, false }, { "Falcon", true, true, false },
    { "MSoundFactory", true, true, false },

    { "Serum", true, false, false }, { "Serum2", true, false, false }, { "Diva", true, false, false },
    { "Hive", true, false, false }, { "Repro", true, false, false }, { "Zebra", true, false, false },
    { "Zebra2", true, false, false }, { "ZebraHZ", true, false, false }, { "Bazille", true, false, false },
    { "Monark", true, false, false }, { "Prism", true, false, false }, { "Razor", true, false, false },
    { "Skanner XT", true, false, false }, { "Arcsyn", true, false, false }, { "Bx_oberhausen", true, false, false },
    { "Obsession", true, false, false }, { "Thorn", true, false, false }, { "Entonal", true, false, false },
    { "Sculpture", true, false, false }, { "Alchemy", true, false, false }, { "Spire", true, false, false },
    { "ANA 2", true, false, false }, { "Avenger", true, false, false },

    { "HALion", false, true, false }, { "Padshop", false, true, false }, { "Retrologue", false, true, false },
    { "Groove Agent", false, true, false },
};
// Adding or removing a row means changing this number too, or the build stops.
static_assert (std::size (knownPlugins) == 60);

// Makers whose plug-ins retune themselves as MTS-ESP clients.
constexpr const char* kMtsMfrs[] = { "ODDSound", "Surge Synth Team", "Tone2", "u-he" };
} // namespace

// The first match wins, so the order of the tests is the priority. Detection turns on note
// expression whenever it finds MPE, so a plug-in named "Serum", listed with MPE alone, gets 6
// rather than 1. "HALion" gets 3, and "Vital" gets 8 because MTS-ESP is tested first.
std::optional<int> PluginCapabilities::defaultTuningMode() const noexcept
{
    if (mtsEsp)
        return 8;
    if (noteExpression && mpe)
        return 6;
    if (noteExpression)
        return 3;
    if (mpe)
        return 1;
    return std::nullopt;
}

zibro::output::HostedTuningReach PluginCapabilities::tuningReach() const noexcept
{
    using R = zibro::output::HostedTuningReach;
    // MTS wins when both flags are set; "HALion", with note expression alone, yields neither.
    return mtsEsp ? R::mts : (mpe ? R::mpe : R::neither);
}

void PluginCapabilities::applyKnownPluginDb (const juce::String& name, const juce::String& manufacturer)
{
    // The loop does not stop at the first hit, so rows add up: "Entonal Studio" matches its own
    // row (MTS-ESP) and the "Entonal" row (MPE) and ends with both. A short fragment also matches
    // inside longer names, which matters when adding a row.
    for (const auto& row : knownPlugins)
    {
        if (! name.containsIgnoreCase (row.fragment) && ! manufacturer.containsIgnoreCase (row.fragment))
            continue;
        mpe = mpe || row.mpe;
        noteExpression = noteExpression || row.noteExpression;
        mtsEsp = mtsEsp || row.mtsEsp;
    }
    // Makers are looked for in the manufacturer only, not in the plug-in's name.
    for (const auto* maker : kMtsMfrs)
        if (manufacturer.containsIgnoreCase (maker))
            mtsEsp = true;
}

PluginCapabilities PluginCapabilities::detectFromDescription (const juce::PluginDescription& description)
{
    PluginCapabilities caps;
    if (description.category.containsIgnoreCase ("Mpe"))
        caps.mpe = true;
    // Has to run before the step below, so that MPE found in the table also brings note
    // expression.
    caps.applyKnownPluginDb (description.name, description.manufacturerName);
    // MPE implies note expression.
    if (caps.mpe && ! caps.noteExpression)
        caps.noteExpression = true;
    return caps;
}
