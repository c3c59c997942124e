// Matching a DAWproject archive's plug-in devices against the known plug-ins
// (DawProjectPluginRefs.h), for the import in ProcessorDawProject.cpp.

#include "processor/DawProjectPluginRefs.h"

#include "model/ByteBlock.h"
#include "model/Track.h"
#include "safeio/UntrustedText.h"
#include "hosting/VST3PluginScanner.h"

#include <map>

namespace Sonvale::dawproject
{
namespace
{
using PluginRef = DawProjectExporter::ImportResult::PluginRef;

bool isVst3 (const juce::PluginDescription& d)
{
    return d.pluginFormatName == "VST3";
}

// Among the candidates: the last VST3 one, else the first.
const juce::PluginDescription* preferLastVst3 (const std::vector<const juce::PluginDescription*>& candidates)
{
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
        if (isVst3 (**it))
            return *it;
    return candidates.empty() ? nullptr : candidates.front();
}

// The format loses its "Plugin" suffix for the report, so a device "Pad" of format "Vst3Plugin" is
// shown as "Pad [Vst3]".
juce::String labelOf (const PluginRef& r)
{
    return r.deviceName + " [" + r.format.replace ("Plugin", "") + "]";
}

juce::String missingReason (const PluginRef& r)
{
    // "ClapPlugin" is the archive's own name for the ZODA plug-in format.
    if (r.format == "ZodaPlugin" || r.format == "ClapPlugin")
        return " - ZODA hosting not supported yet";
    return " - not installed (or not scanned yet)";
}

// The caller's kind brings its own colon and space: "effect: " with a device "Pad" on track index
// 2 gives: effect: Pad [Vst3] -> VST3 "Pad" on track 2.
juce::String matchLine (const char* kind, const PluginRef& r, const juce::PluginDescription& d, const juce::String& place)
{
    return juce::String (kind) + labelOf (r) + " -> " + d.pluginFormatName + " \"" + d.name + "\" on " + place + "\n";
}

// Replaces whatever the block held, and an empty source clears it, so a track cannot keep the
// state of an earlier instrument.
void copyState (ByteBlock& to, const juce::MemoryBlock& from)
{
    if (from.getSize() > 0)
        to.replaceAll (from.getData(), from.getSize());
    else
        to.reset();
}
} // namespace

// Tries the surest evidence first: the numeric VST2 id, then the exact name within VST3, then the
// exact name in any format, then vendor plus a partial name. The result points into `known`, so it
// is valid only while that array lives unchanged.
const juce::PluginDescription* findPluginForReference (const PluginRef& r, const juce::Array<juce::PluginDescription>& known)
{
    // The id has to be digits or minus signs to be read as a number, and 0 counts as no id. An id
    // that matches nothing falls through to the name steps.
    if (r.format == "Vst2Plugin" && r.deviceId.isNotEmpty() && r.deviceId.containsOnly ("0123456789-"))
        if (const int v = zibro::safeio::untrustedIntValue (r.deviceId, 0); v != 0)
            for (const auto& d : known)
                if (d.pluginFormatName == "VST" && (d.uniqueId == v || d.deprecatedUid == v))
                    return &d;
    // The steps below all compare names, and an empty one would equal any description without a
    // name.
    if (r.deviceName.isEmpty())
        return nullptr;
    // Here the first VST3 of that name wins, while the steps below take the last one through
    // preferLastVst3.
    if (r.format == "Vst3Plugin")
        for (const auto& d : known)
            if (isVst3 (d) && d.name.equalsIgnoreCase (r.deviceName))
                return &d;
    std::vector<const juce::PluginDescription*> byName;
    for (const auto& d : known)
        if (d.name.equalsIgnoreCase (r.deviceName))
            byName.push_back (&d);
    if (auto* d = preferLastVst3 (byName))
        return d;
    if (r.deviceVendor.isEmpty())
        return nullptr;
    // Either name may contain the other, so "Pad" finds "Pad 2" and "Pad 2" finds "Pad", but only
    // under the same vendor.
    std::vector<const juce::PluginDescription*> byVendor;
    for (const auto& d : known)
        if (d.manufacturerName.equalsIgnoreCase (r.deviceVendor)
            && (d.name.containsIgnoreCase (r.deviceName) || r.deviceName.containsIgnoreCase (d.name)))
            byVendor.push_back (&d);
    return preferLastVst3 (byVendor);
}

void resolveDawProjectPluginRefs (const std::vector<PluginRef>& refs, bool master, std::vector<Track>& tracks,
                                  const juce::Array<juce::PluginDescription>& known, PluginResolution& out)
{
    for (const auto& r : refs)
    {
        // The index comes from the archive, so it is checked before it is used on `tracks`. It is
        // false for every master reference, whose index is not used.
        const bool validTarget = ! master && r.trackIndex >= 0 && r.trackIndex < (int) tracks.size();
        const auto place = master ? juce::String ("master") : "track " + juce::String (r.trackIndex);
        const auto* match = findPluginForReference (r, known);

        // An instrument on the master also becomes a chain entry, because there is no track to
        // assign it to.
        if (master || ! r.isInstrument)
        {
            Track::SerializedEffect fx;
            fx.type = Track::SerializedEffect::typeVST3;
            fx.bypassed = r.bypassed;
            fx.dryWet = 1.0f;
            fx.nParams = 0;
            // Copied before the match is looked at, so a placeholder keeps its saved state too.
            copyState (fx.state, r.state);
            if (match != nullptr)
            {
                fx.pluginId = match->createIdentifierString();
                fx.name = match->name;
                fx.manufacturer = match->manufacturerName;
                out.report << matchLine ("effect: ", r, *match, place);
            }
            else
            {
                // Format and device id stay in the placeholder's id, for example
                // "dawproject:Vst3Plugin:" followed by the id, so the entry still tells which
                // plug-in it stood for.
                fx.pluginId = "dawproject:" + r.format + ":" + r.deviceId;
                fx.name = r.deviceName;
                fx.manufacturer = r.deviceVendor;
                out.report << "NOT loaded: " << labelOf (r) << missingReason (r)
                           << "; kept as missing-plugin placeholder on " << place << "\n";
            }
            if (master)
                out.masterEffects.push_back (std::move (fx));
            else if (validTarget)
                tracks[(size_t) r.trackIndex].effectChain.push_back (std::move (fx));
            continue;
        }

        // Only track instruments get here, and one without a valid track is dropped without a
        // report line.
        if (! validTarget)
            continue;
        auto& track = tracks[(size_t) r.trackIndex];
        track.synthType = SynthType::HostedVST3;
        track.useExternalInstrument = false;
        copyState (track.vst3State, r.state);
        if (match != nullptr)
        {
            track.vst3PluginName = match->name;
            // The plug-in is not created here: the track already holds the state, and this entry
            // tells the caller which plug-in to load at which index.
            out.pendingInstrumentLoads.emplace_back (r.trackIndex, match->createIdentifierString());
            out.report << matchLine ("instrument: ", r, *match, place);
        }
        else
        {
            track.vst3PluginId = "dawproject:" + r.format + ":" + r.deviceId;
            track.vst3PluginName = r.deviceName;
            out.report << "NOT loaded: " << labelOf (r) << missingReason (r) << "; kept as missing plugin with saved state on "
                       << place << "\n";
        }
    }
}

PluginResolution resolveImportedPlugins (const DawProjectExporter::ImportResult& result, std::vector<Track>& tracks,
                                         const VST3PluginScanner& scanner)
{
    // This list has to outlive both calls, since matches point into it. What goes into the result
    // is copied out as strings, so nothing refers to it after the return.
    const auto known = scanner.getKnownTypes();
    PluginResolution resolution;
    resolveDawProjectPluginRefs (result.plugins, false, tracks, known, resolution);
    resolveDawProjectPluginRefs (result.masterPlugins, true, tracks, known, resolution);
    return resolution;
}
} // namespace Sonvale::dawproject
