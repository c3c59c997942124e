#pragma once

// The note and link edits the editor's own files ask of the notes area, made
// in one file (EditorNoteEdits.cpp), so that those files see only the
// stores' access and not the editing algorithms' header. Each does what the
// notes area's call of the same name does. Message thread.

#include <set>

class ProcessorFacets;
namespace Sonvale::editing
{
struct GrooveGrid;
}

namespace EditorNoteEdits
{
int moveNotesToTrack (ProcessorFacets& processor, const std::set<int>& noteIds, int trackId);
void resnapLinkedNotes (ProcessorFacets& processor, const std::set<int>& noteIds);
int regrooveStoredNotes (ProcessorFacets& processor, const Sonvale::editing::GrooveGrid& oldGrid,
                         const Sonvale::editing::GrooveGrid& newGrid);
void addNoteWithParamsTargetingClipByStart (ProcessorFacets& processor, int midiNote, float startBeat,
                                            float lengthBeats, int velocity, int trackId);
} // namespace EditorNoteEdits
