#pragma once

// The selected notes, by id, ascending: the piano roll's selection, the one
// the controller lanes read and change through their callback, and the one
// the command server's select_notes keeps (EditorLink). It holds the ids and
// the rule the views share for a click on a note (plain, toggling,
// extending). Where a caller wants the plain set (a request, a dialog), it
// reads ids() or binds a const std::set<int>&.

#include <initializer_list>
#include <set>
#include <utility>

namespace Sonvale::editing
{

class NoteSelection
{
public:
    using const_iterator = std::set<int>::const_iterator;
    using const_reverse_iterator = std::set<int>::const_reverse_iterator;

    NoteSelection() = default;
    NoteSelection (std::set<int> noteIds) : selected (std::move (noteIds)) {}
    NoteSelection (std::initializer_list<int> noteIds) : selected (noteIds) {}
    NoteSelection& operator= (std::set<int> noteIds)
    {
        selected = std::move (noteIds);
        return *this;
    }
    NoteSelection& operator= (std::initializer_list<int> noteIds)
    {
        selected = noteIds;
        return *this;
    }

    const std::set<int>& ids() const noexcept { return selected; }
    operator const std::set<int>&() const noexcept { return selected; }
    // For the callers that change the set in place (a std::set<int>& of the roll's host seams).
    operator std::set<int>&() noexcept { return selected; }

    bool contains (int noteId) const { return selected.count (noteId) > 0; }
    std::size_t count (int noteId) const { return selected.count (noteId); }
    bool empty() const noexcept { return selected.empty(); }
    std::size_t size() const noexcept { return selected.size(); }
    const_iterator begin() const noexcept { return selected.begin(); }
    const_iterator end() const noexcept { return selected.end(); }
    const_reverse_iterator rbegin() const noexcept { return selected.rbegin(); }
    const_reverse_iterator rend() const noexcept { return selected.rend(); }

    std::pair<const_iterator, bool> insert (int noteId) { return selected.insert (noteId); }
    template <typename Iterator>
    void insert (Iterator first, Iterator last)
    {
        selected.insert (first, last);
    }
    std::size_t erase (int noteId) { return selected.erase (noteId); }
    const_iterator erase (const_iterator at) { return selected.erase (at); }
    void clear() noexcept { selected.clear(); }

    // How a click on a note changes the selection: toggling (Ctrl) adds or
    // takes it away, extending (Shift) adds it, a plain click keeps a selection
    // that holds it and otherwise selects it alone.
    static std::set<int> afterClick (const std::set<int>& before, int noteId, bool toggling, bool extending);

    friend bool operator== (const NoteSelection& a, const NoteSelection& b) { return a.selected == b.selected; }
    friend bool operator!= (const NoteSelection& a, const NoteSelection& b) { return a.selected != b.selected; }
    friend bool operator== (const NoteSelection& a, const std::set<int>& b) { return a.selected == b; }
    friend bool operator!= (const NoteSelection& a, const std::set<int>& b) { return a.selected != b; }
    friend bool operator== (const std::set<int>& a, const NoteSelection& b) { return a == b.selected; }
    friend bool operator!= (const std::set<int>& a, const NoteSelection& b) { return a != b.selected; }

private:
    std::set<int> selected;
};

} // namespace Sonvale::editing
