#pragma once

// Children of a Track element that belong to other element files. The Track
// writer calls the writers in the element's child order; the Tracks reader
// calls each reader at its step of one track's restore. `position` is the
// track's place in the session's list; `record` is the track record being
// written, or being restored at that position.
//
// Threads: inside a save or restore, under the session's state lock.

#include "state/DocumentElements.h"

#include <cstddef>

namespace zibro::state
{
// The attributes of a "Track" element, in their order.
void writeTrackElementAttributes (juce::XmlElement& e, std::size_t position, const Sonvale::Track& record, WriteContext&);
// One "Clip" element.
std::unique_ptr<juce::XmlElement> clipElement (const Sonvale::Clip& clip, WriteContext&);
// Whether two clips give the same "Clip" element but for their notes.
bool sameClipElementBesideNotes (const Sonvale::Clip& a, const Sonvale::Clip& b) noexcept;
// "Clips" (not in presets).
void writeTrackClips (ChildSink& track, std::size_t position, const Sonvale::Track& record, WriteContext&);
void readTrackClips (const juce::XmlElement& track, std::size_t position, Sonvale::Track& record, ReadContext&);

// The track's automation clips (not in presets).
void writeTrackAutomationClips (ChildSink& track, std::size_t position, const Sonvale::Track& record, WriteContext&);
void readTrackAutomationClips (const juce::XmlElement& track, std::size_t position, Sonvale::Track& record, ReadContext&);

// "EffectChain", then "NoteEffectChain".
void writeTrackEffectChains (ChildSink& track, std::size_t position, const Sonvale::Track& record, WriteContext&);
// The insert chain, its effect ids and the legacy reverb migration.
void readTrackInsertChain (const juce::XmlElement& track, std::size_t position, Sonvale::Track& record, ReadContext&);
// The note effects, once the engine of the track's instrument is prepared.
void readTrackNoteEffects (const juce::XmlElement& track, std::size_t position, Sonvale::Track& record, ReadContext&);
} // namespace zibro::state
