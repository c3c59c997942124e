// The menu of a link's virtual root (the common fundamental the roll draws
// under a link): "Create Root Note" makes that fundamental a real note and
// links both ends of the link to it, keeping their interval. Message thread.

#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollUndo.h"

#include "model/HarmonicLink.h"
#include "model/MidiPitch.h"
#include "pianoroll/PianoRollNoteEdits.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"

#include <cmath>

void PianoRollComponent::showVirtualRootContextMenu (int linkId, int screenX, int screenY)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Create Root Note");
    menu.addSeparator();
    menu.addItem (2, "Cancel");
    const auto options = juce::PopupMenu::Options()
                             .withTargetScreenArea ({ screenX, screenY, 1, 1 })
                             .withStandardItemHeight ((int) (24.0f * guiScale))
                             .withMinimumWidth ((int) (150.0f * guiScale));
    juce::Component::SafePointer<PianoRollComponent> self (this);
    auto chosen = [self, linkId] (int item) {
        if (self != nullptr && item == 1)
            self->createNoteFromVirtualRoot (linkId);
    };
    if (onShowMenu)
        onShowMenu (menu, options, chosen);
    else
        menu.showMenuAsync (options, chosen);
}

void PianoRollComponent::createNoteFromVirtualRoot (int linkId)
{
    auto& p = *getEditProcessor();
    const RollNotes notes (p);
    std::optional<Sonvale::HarmonicLink> old;
    for (const auto& link : notes.getLinks())
        if (link.id == linkId)
            old = link;
    const auto* master = old ? findNoteById (old->masterNoteId) : nullptr;
    const auto* slave = old ? findNoteById (old->slaveNoteId) : nullptr;
    // In 12-TET-only mode both new links would be refused once the old one is gone.
    if (master != nullptr && slave != nullptr && old->masterHarmonic > 0 && ! notes.is12TETOnlyEffective())
    {
        const int masterId = master->id, slaveId = slave->id;
        const float masterStart = master->startBeat, masterLength = master->lengthBeats;
        const float rootHz = Sonvale::midiToFrequency (master->midiNote, 0.0f) / (float) old->masterHarmonic;
        const int rootMidi = juce::jlimit (0, 127, (int) std::round (Sonvale::frequencyToMIDI (rootHz)));

        auto edit = PianoRollUndo (p).beginEdit ({});
        pianoroll::addNote (p, rootMidi, masterStart);
        const int rootId = notes.getNotes().back().id;
        int velocity = 100;
        {
            auto writes = edit.write();
            if (auto* root = writes.note (rootId))
            {
                root->lengthBeats = masterLength;
                applyNewNoteCreationVelocity (*root);
                velocity = root->velocity;
            }
        }
        notes.markNoteLinkDataChanged (true);
        rememberVelocityForNewNotes (velocity, rootId);

        pianoroll::deleteLinkById (p, linkId);
        // createLink picks its own ratio and octave for the pair; both are
        // overwritten. The old master sits exactly on its harmonic (octave 0),
        // the old slave keeps the old link's octave, so the pair keeps its interval.
        const int toMaster = pianoroll::createLink (p, masterId, rootId);
        if (toMaster >= 0)
            overwriteChordLinkRatio (toMaster, old->masterHarmonic, 1, 0);
        const int toSlave = pianoroll::createLink (p, slaveId, rootId);
        if (toSlave >= 0)
            overwriteChordLinkRatio (toSlave, old->slaveHarmonic, 1, old->octaveTranspose);

        selectedNoteIds = { rootId };
        selectedTimelineAddresses.clear();
        selectedLinkId = -1;
    }
    invalidateRelationshipCache();
    repaint();
}
