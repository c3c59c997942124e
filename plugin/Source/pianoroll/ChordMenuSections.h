#pragma once

// What the roll's right-click chord menu lists: its sections (chord sections
// from the template table by category, the user's chords, the command
// sections) from what holds when it opens. Pure: the menu gathers the facts
// (PianoRollChordMenu.cpp). Threads: any.

#include "chords/ChordTemplates.h"
#include "pianoroll/PianoRollRootSelector.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace pianoroll::chordmenu
{
using ChordItem = PianoRollComponent::ChordDropdownComponent::Item;
using CommandItem = PianoRollComponent::ContextCommandDropdownComponent::Item;
using Section = PianoRollComponent::ContextRootDropdownComponent::Entry;

struct CustomChord
{
    juce::String name;
    std::vector<Sonvale::chords::ChordVoice> voices;
};

// The clicked note, when the processor finds it.
struct ClickedNote
{
    bool onVocalTrack = false;
    bool hasSample = false;
    bool bounced = false;
    bool vocalMode = false;
};

struct Facts
{
    bool intervals = true, chordsFromRoot = true, chordsStacked = true, harmonicSeries = true, consecutive = true;
    std::vector<CustomChord> customChords;
    size_t selectedNotes = 0;
    std::vector<juce::String> trackLabels; // one per track, in order
    std::optional<ClickedNote> note;
};

// "2. Major" -> "Major": the name from two past its first dot, unless the dot ends it.
juce::String categoryDisplayName (const std::string& category);

// The templates of exactly this category, in table order.
std::vector<ChordItem> itemsOfCategory (const std::vector<Sonvale::chords::ChordTemplate>& templates,
                                        const std::string& category);

std::vector<Section> buildSections (const std::vector<Sonvale::chords::ChordTemplate>& templates, const Facts& facts);
} // namespace pianoroll::chordmenu
