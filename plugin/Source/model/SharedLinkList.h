#pragma once

// A list of links that snapshots share: immutable once made, so a snapshot
// whose links are the last one's takes them over without a copy. Reads as a
// const std::vector<HarmonicLink> does (and converts to one); assigning a
// vector makes a new list.
//
// Any thread may read; the list is freed where its last holder is.

#include "model/HarmonicLink.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace Sonvale
{
class SharedLinkList
{
public:
    using List = std::vector<HarmonicLink>;
    using value_type = HarmonicLink;
    using const_iterator = List::const_iterator;
    using iterator = List::const_iterator;

    SharedLinkList() = default;
    SharedLinkList (List links) : list (std::make_shared<const List> (std::move (links))) {}
    SharedLinkList (std::initializer_list<HarmonicLink> links) : list (std::make_shared<const List> (links)) {}
    explicit SharedLinkList (std::shared_ptr<const List> shared) : list (std::move (shared)) {}

    SharedLinkList& operator= (List links)
    {
        list = std::make_shared<const List> (std::move (links));
        return *this;
    }
    SharedLinkList& operator= (std::initializer_list<HarmonicLink> links)
    {
        list = std::make_shared<const List> (links);
        return *this;
    }

    const List& vector() const noexcept { return list != nullptr ? *list : noLinks(); }
    operator const List&() const noexcept { return vector(); }
    // The list itself, for another holder to share (null: no list made).
    const std::shared_ptr<const List>& shared() const noexcept { return list; }

    size_t size() const noexcept { return vector().size(); }
    bool empty() const noexcept { return vector().empty(); }
    const HarmonicLink& operator[] (size_t i) const noexcept { return vector()[i]; }
    const HarmonicLink& front() const noexcept { return vector().front(); }
    const HarmonicLink& back() const noexcept { return vector().back(); }
    const HarmonicLink* data() const noexcept { return vector().data(); }
    const_iterator begin() const noexcept { return vector().begin(); }
    const_iterator end() const noexcept { return vector().end(); }

private:
    static const List& noLinks() noexcept
    {
        static const List none;
        return none;
    }
    std::shared_ptr<const List> list; // null: no links
};
} // namespace Sonvale
