#pragma once

// The pieces the batch transform family shares between its files: the
// target notes of one request, the transforms that add, split or join notes
// (BatchTransformAdditions.cpp), the voicing spread (VoicingSpread.cpp) and
// the small reply helpers. Message thread.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <set>
#include <vector>

class NoteEdit;
class ProcessorFacets;

namespace zibro::commands
{
// An id element of a request array as an int: doubles truncate toward zero
// and saturate, texts give their leading integer, anything else 0.
int idOfElement (const juce::var& element);

namespace batch
{
// The notes one request works on: stored free note ids in request order
// (duplicates kept) and the same ids ascending without duplicates; and the
// edit the request runs in, which its writes go through.
struct Targets
{
    std::vector<int> list;
    std::set<int> ids;
    NoteEdit* edit = nullptr;
};

using Transform = juce::String (*) (ProcessorFacets&, const juce::var& params, const Targets&);

juce::String join (ProcessorFacets&, const juce::var&, const Targets&);
juce::String bowSplit (ProcessorFacets&, const juce::var&, const Targets&);
juce::String splitSentence (ProcessorFacets&, const juce::var&, const Targets&);
juce::String ratchet (ProcessorFacets&, const juce::var&, const Targets&);
juce::String flam (ProcessorFacets&, const juce::var&, const Targets&);
juce::String ghost (ProcessorFacets&, const juce::var&, const Targets&);
juce::String riffMachine (ProcessorFacets&, const juce::var&, const Targets&);
juce::String voicingSpread (ProcessorFacets&, const juce::var&, const Targets&);

// A floor that NaN also falls to: values of `least` or less become `least`.
inline float atLeast (float value, float least) noexcept { return value > least ? value : least; }

// A double as an int, truncated toward zero, NaN as 0, saturating.
int saturatingInt (double value) noexcept;
// round (value) half away from zero as a 64-bit integer, saturating at +-2^62.
std::int64_t roundToInt64 (double value) noexcept;

juce::var idArray (const std::vector<int>& ids);
// The object as the reply text (JSON, up to 15 decimal places).
juce::String objectReply (const juce::var& object);

// Carries the edits to the note loops' copies, then the change mark.
void finishTargets (ProcessorFacets& processor, const Targets& targets);
} // namespace batch
} // namespace zibro::commands
