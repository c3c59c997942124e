#pragma once

// "CrossLink": a cross-iteration link pattern, the child form shared by
// "NoteLoop" and "Clip". The two owners differ only in the absent values of
// the note ids and in whether a pattern with a negative id is kept.
// Any thread.

#include "model/Clip.h"
#include "model/NoteLoop.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace StateSerializer::Detail
{
void writeCrossLinks (juce::XmlElement& owner, const std::vector<Sonvale::NoteLoop::CrossIterationLinkPattern>& patterns);
void writeCrossLinks (juce::XmlElement& owner, const std::vector<Sonvale::Clip::CrossIterationLinkPattern>& patterns);
// Every "CrossLink" child, absent note ids 0, no check.
void readCrossLinks (const juce::XmlElement& owner, std::vector<Sonvale::NoteLoop::CrossIterationLinkPattern>& patterns);
// Absent note ids -1; a pattern without both ids 0 or more is skipped.
void readCrossLinks (const juce::XmlElement& owner, std::vector<Sonvale::Clip::CrossIterationLinkPattern>& patterns);
} // namespace StateSerializer::Detail
