#pragma once

// One codec for the two note elements of the state document: "Note" (a free
// note of the timeline, a child of the root) and "ClipNote" (a note inside a
// MIDI clip, a child of its "Clip"). Both carry the same attributes and
// children; what differs is a short list (the timeline-only fields, the
// split group, two absent values, two write rules, how strictly inner tags
// match, the attribute order around portamento) and lives in NoteCodecTraits
// beside one field table per note type.
//
// Reading starts from the note it is given: callers pass a default-constructed
// note. Lists are appended to. Nothing is reported; absent or unreadable
// values take their absent values.
// Any thread; the tables are built once, thread-safely.

#include "model/ClipNote.h"
#include "model/Note.h"

#include <juce_core/juce_core.h>

#include <string>

namespace StateSerializer::Detail
{
void writeNoteXml (juce::XmlElement& element, const Sonvale::Note& note);
void readNoteXml (const juce::XmlElement& element, Sonvale::Note& note);

// Fills an element the caller created (a "ClipNote" child of a "Clip").
void writeClipNoteXml (juce::XmlElement& element, const Sonvale::ClipNote& note);
void readClipNoteXml (const juce::XmlElement& element, Sonvale::ClipNote& note);

// The element's text as JUCE's single-line writer gives it, appended to
// `out`, made without the element. False (nothing appended) for a note with
// child elements: those go through the element.
bool appendNoteText (std::string& out, const Sonvale::Note& note);
bool appendClipNoteText (std::string& out, const Sonvale::ClipNote& note);
} // namespace StateSerializer::Detail
