// The standalone application's undo entries carry the session document:
// after random edits, undos and redos every entry's block holds the bytes a
// fresh serializeState gave at that moment.

#include "processor/SonvaleProcessor.h"

#include "editing/ScopedNoteLock.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
std::string withoutSaveTime (const juce::MemoryBlock& block)
{
    std::string bytes (static_cast<const char*> (block.getData()), block.getSize());
    const std::string key = "saveTimestamp=\"";
    if (const auto at = bytes.find (key); at != std::string::npos)
        for (auto i = at + key.size(); i < bytes.size() && bytes[i] != '"'; ++i)
            bytes[i] = 'T';
    return bytes;
}

std::string freshDocument (SonvaleProcessor& p)
{
    juce::MemoryBlock block;
    p.serializeState (block, StateSaveContext::Duplicate, false);
    return withoutSaveTime (block);
}

void editNote (SonvaleProcessor& p, int id, std::mt19937& rng)
{
    {
        Sonvale::editing::ScopedNoteLock held (p.getNoteLock());
        auto* n = p.getNoteStore().findNoteForEdit (id);
        if (n == nullptr)
            return;
        switch (rng() % 5)
        {
            case 0: n->startBeat += 0.5f; break;
            case 1: n->lyrics = "ha<&>" + juce::String ((int) (rng() % 9)); break;
            case 2: n->samplePath = "/s/" + juce::String ((int) (rng() % 3)) + ".wav"; break;
            case 3: n->pitchBendPoints.push_back ({ 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f }); break;
            default: n->velocity = (int) (rng() % 128); break;
        }
    }
    p.markNoteLinkDataChanged (true);
}
} // namespace

TEST (UndoDocument, StandaloneEntriesHoldTheFreshDocumentAfterRandomEdits)
{
    zibrotest::ScopedTempHome home;
    SonvaleProcessor p (ProcessorFlavour::standaloneProgram());
    std::mt19937 rng (23);
    std::vector<int> ids;
    for (int i = 0; i < 600; ++i)
        ids.push_back (zibrotest::addStoredNote (p, 40 + (int) (rng() % 40), 0.25f * (float) i).id);
    for (int i = 1; i < 300; ++i)
        zibrotest::addLink (p, ids[(size_t) i], ids[(size_t) (rng() % (unsigned) i)], 3, 2);

    const auto& history = p.getUndoHistories();
    int checked = 0;
    for (int step = 0; step < 250; ++step)
    {
        const auto kind = rng() % 10;
        if (kind < 2 && ! history.undoStack().empty())
        {
            const auto before = freshDocument (p);
            p.undo();
            ASSERT_FALSE (history.redoStack().empty());
            ASSERT_EQ (withoutSaveTime (history.redoStack().back().serializedState), before) << "undo, step " << step;
            ++checked;
            continue;
        }
        if (kind < 4 && ! history.redoStack().empty())
        {
            const auto before = freshDocument (p);
            p.redo();
            ASSERT_EQ (withoutSaveTime (history.undoStack().back().serializedState), before) << "redo, step " << step;
            ++checked;
            continue;
        }
        const auto before = freshDocument (p);
        p.saveUndoState ("Edit");
        ASSERT_EQ (withoutSaveTime (history.undoStack().back().serializedState), before) << "save, step " << step;
        ++checked;
        const auto& notes = p.getNoteStore().notes();
        const int id = notes.empty() ? 0 : notes[rng() % notes.size()].id;
        switch (kind)
        {
            case 4: p.deleteNoteById (id); break;
            case 5: ids.push_back (zibrotest::addStoredNote (p, 60, 0.5f * (float) step).id); break;
            case 6:
            {
                const auto& links = p.getLinkStore().links();
                if (! links.empty())
                    p.deleteLinkById (links[rng() % links.size()].id);
                break;
            }
            case 7: p.setGridSwingAmount (0.1f * (float) (rng() % 5)); break;
            case 8: p.addTrack (false); break;
            default: editNote (p, id, rng); break;
        }
    }
    EXPECT_GT (checked, 200);
    // Only the newest entries keep their block.
    std::size_t withBlock = 0;
    for (const auto& e : history.undoStack())
        withBlock += e.serializedState.getSize() > 0 ? 1 : 0;
    EXPECT_LE (withBlock, UndoHistory::maxSerializedEntries);
}
