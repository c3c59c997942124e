#pragma once

// StateSerializer: the whole session as one versioned XML document with the
// root "SonvaleState", packed into a binary block, and the restore of a
// session from such a block. One format serves the host state, undo and redo
// snapshots, presets and the format round-trip self-test; the save context
// decides what is written and what a restore clears.
//
// Threads: any thread that may wait (the message thread, the host's thread,
// the command server's thread), never the audio thread. Both operations hold
// the session's state lock from start to end; nothing they call takes it
// again. No state is kept between calls beyond what the session holds.
//
// Version: the document carries stateVersion 1. Version 1 is the first
// format; documents without the attribute read as version 1. A document of a
// higher version is refused unread.

#include "state/StateSaveContext.h"
#include "state/StateSession.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace StateSerializer
{
inline constexpr int currentStateVersion = 1;

// What a restore did with the block it was given.
enum class LoadOutcome
{
    restored,
    unreadable,   // not a packed XML document
    notAState,    // another root element
    newerVersion  // refused: written by a newer format
};

void serialize (zibro::state::StateSession& session, juce::MemoryBlock& out, StateSaveContext context,
                bool includeUndoHistory);
LoadOutcome deserialize (zibro::state::StateSession& session, const void* data, int size, StateSaveContext context);

// The document itself, unpacked; serialize packs this. Takes the state lock.
std::unique_ptr<juce::XmlElement> createDocument (zibro::state::StateSession& session, StateSaveContext context,
                                                  bool includeUndoHistory);
// As createDocument, less the Note and Link elements (not for a preset, which
// has none): addNotesAndLinks puts them in, on any thread, from copies of the
// notes and links the session held then, so the document is createDocument's.
std::unique_ptr<juce::XmlElement> createDocumentLeavingNotesAndLinks (zibro::state::StateSession& session,
                                                                      StateSaveContext context, bool includeUndoHistory);
void addNotesAndLinks (juce::XmlElement& document, const std::vector<Sonvale::Note>& notes,
                       const std::vector<Sonvale::HarmonicLink>& links);
// Restores from a document already parsed by the caller. Takes the state lock.
LoadOutcome restoreDocument (zibro::state::StateSession& session, const juce::XmlElement& root, StateSaveContext context);

// The stateVersion a document declares (0 when it declares none).
int declaredVersion (const juce::XmlElement& root);
} // namespace StateSerializer
