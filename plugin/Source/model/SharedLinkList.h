#pragma once

// A list of links that snapshots share: immutable once made, so a snapshot
// whose links are the last one's takes them over without a copy. It holds
// either one vector or the link store's chunks (ChunkedLinkList::share: the
// store copies a chunk before it writes one a list here holds), so taking
// the store's links costs the table of chunks, not the links.
//
// Reads by position, by iterator and by contiguous runs (LinkListView) work
// on either. vector() (and the conversion to a const std::vector) gathers a
// chunked list into one vector the first time, kept beside the chunks:
// for readers that need the whole list contiguous, never on the audio thread.
// Assigning a vector makes a new list.
//
// Any thread may read (vector() excepted on the audio thread: it may
// allocate); the list and its chunks are freed where their last holder is.

#include "model/ChunkedLinkList.h"
#include "model/HarmonicLink.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Sonvale
{
class SharedLinkList
{
public:
    using List = std::vector<HarmonicLink>;
    using value_type = HarmonicLink;
    using const_iterator = LinkListView::Iterator;
    using iterator = LinkListView::Iterator;

    SharedLinkList() = default;
    SharedLinkList (List links) : list (std::make_shared<const List> (std::move (links))) {}
    SharedLinkList (std::initializer_list<HarmonicLink> links) : list (std::make_shared<const List> (links)) {}
    explicit SharedLinkList (std::shared_ptr<const List> shared) : list (std::move (shared)) {}
    // The store's chunks, shared (ChunkedLinkList::share gives such a copy).
    explicit SharedLinkList (ChunkedLinkList chunks)
    {
        auto made = std::make_shared<Chunks> (std::move (chunks));
        held = made.get();
        list = std::shared_ptr<const List> (std::move (made), &held->gathered);
    }

    SharedLinkList (const SharedLinkList&) = default;
    SharedLinkList& operator= (const SharedLinkList&) = default;
    // A list moved from holds no links, as an empty one.
    SharedLinkList (SharedLinkList&& other) noexcept : list (std::move (other.list)), held (std::exchange (other.held, nullptr)) {}
    SharedLinkList& operator= (SharedLinkList&& other) noexcept
    {
        list = std::move (other.list);
        held = std::exchange (other.held, nullptr);
        return *this;
    }

    SharedLinkList& operator= (List links)
    {
        list = std::make_shared<const List> (std::move (links));
        held = nullptr;
        return *this;
    }
    SharedLinkList& operator= (std::initializer_list<HarmonicLink> links)
    {
        list = std::make_shared<const List> (links);
        held = nullptr;
        return *this;
    }

    const List& vector() const
    {
        if (held == nullptr)
            return list != nullptr ? *list : noLinks();
        std::call_once (held->once, [this] { gather (*held); });
        return held->gathered;
    }
    operator const List&() const { return vector(); }
    // The list itself, for another holder to share or to tell it from
    // another list (null: no list made). For chunked links it stands for
    // them but reads as no links: read those through this class.
    const std::shared_ptr<const List>& shared() const noexcept { return list; }
    // Whether the links are the store's chunks rather than one vector.
    bool chunked() const noexcept { return held != nullptr; }
    // The chunked links (chunked() only).
    const ChunkedLinkList& chunks() const noexcept { return held->links; }

    // What reads the links without gathering them.
    LinkListView view() const noexcept
    {
        if (held != nullptr)
            return LinkListView (held->links);
        return list != nullptr ? LinkListView (*list) : LinkListView();
    }
    operator LinkListView() const noexcept { return view(); }

    size_t size() const noexcept { return held != nullptr ? held->links.size() : list != nullptr ? list->size() : 0; }
    bool empty() const noexcept { return size() == 0; }
    const HarmonicLink& operator[] (size_t i) const noexcept { return held != nullptr ? held->links[i] : (*list)[i]; }
    const HarmonicLink& front() const noexcept { return (*this)[0]; }
    const HarmonicLink& back() const noexcept { return (*this)[size() - 1]; }
    const_iterator begin() const noexcept { return view().begin(); }
    const_iterator end() const noexcept { return view().end(); }
    // The links as contiguous runs, in order.
    size_t runCount() const noexcept { return view().runCount(); }
    std::span<const HarmonicLink> run (size_t r) const noexcept { return view().run (r); }

private:
    struct Chunks
    {
        explicit Chunks (ChunkedLinkList l) : links (std::move (l)) {}
        const ChunkedLinkList links;
        mutable std::once_flag once;
        mutable List gathered; // links as one vector, once vector() is asked for
    };
    // Apart, so a profile shows where chunked links are gathered.
    [[gnu::noinline]] static void gather (const Chunks& chunks) { chunks.gathered = chunks.links.toVector(); }
    static const List& noLinks() noexcept
    {
        static const List none;
        return none;
    }
    std::shared_ptr<const List> list; // null: no links; for chunks, owns them and points at their gathered vector
    const Chunks* held = nullptr;
};
} // namespace Sonvale
