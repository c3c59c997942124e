// The shared selection: a click changes it the way the velocity lane has
// always changed it, and it reads and compares as the plain set of ids.

#include "editing/NoteSelection.h"

#include <gtest/gtest.h>

#include <set>

using Sonvale::editing::NoteSelection;

// Toggling is decided first and flips membership, whatever the extending flag says. Extending only
// adds. A plain click replaces the selection, unless the note is already in it, in which case the
// whole selection stays.
TEST (NoteSelection, AClickSelectsTogglesOrExtends)
{
    struct Case
    {
        const char* name;
        std::set<int> before;
        int clicked;
        bool toggling, extending;
        std::set<int> after;
    };
    const Case cases[] = {
        { "plain on an unselected note", { 1, 2 }, 3, false, false, { 3 } },
        { "plain on a selected note keeps the selection", { 1, 2 }, 2, false, false, { 1, 2 } },
        { "toggling adds", { 1 }, 2, true, false, { 1, 2 } },
        { "toggling takes away", { 1, 2 }, 2, true, false, { 1 } },
        { "toggling wins over extending", { 1, 2 }, 2, true, true, { 1 } },
        { "extending adds", { 1 }, 4, false, true, { 1, 4 } },
        { "extending keeps a selected note", { 1, 4 }, 4, false, true, { 1, 4 } },
        { "plain on an empty selection", {}, 7, false, false, { 7 } },
    };
    for (const auto& c : cases)
    {
        // The new set is returned and nothing is stored, so the cases do not affect each other.
        EXPECT_EQ (NoteSelection::afterClick (c.before, c.clicked, c.toggling, c.extending), c.after) << c.name;
    }
}

TEST (NoteSelection, ReadsAsThePlainSetOfIds)
{
    NoteSelection selection;
    EXPECT_TRUE (selection.empty());
    selection = { 5, 3 };
    // Bound by reference, it reads the same ids in ascending order, whatever order they were
    // assigned in.
    const std::set<int>& ids = selection;
    EXPECT_EQ (ids, (std::set<int> { 3, 5 }));
    EXPECT_EQ (*selection.begin(), 3);
    EXPECT_EQ (*selection.rbegin(), 5);
    EXPECT_TRUE (selection.contains (5));
    EXPECT_FALSE (selection.contains (4));
    EXPECT_TRUE (selection.insert (4).second);
    EXPECT_EQ (selection.erase (3), 1u);
    EXPECT_EQ (std::set<int> (selection), (std::set<int> { 4, 5 }));
    // This reference must reach the selection's own set: if the conversion gave a copy, the 9
    // inserted here would be missing from contains().
    std::set<int>& inPlace = selection;
    inPlace.insert (9);
    EXPECT_TRUE (selection.contains (9));
}
