#pragma once

// Sonvale::CompactVector<T>: a growable array one pointer wide. The pointer
// names one heap block holding the size, the capacity and the elements; an
// empty vector holds no block at all. Records with many list fields that are
// empty almost always (a note's bend, blob and warp lists) shrink from 24
// bytes per list to 8, and moving such a record moves one pointer per list.
//
// The interface is the part of std::vector the program uses, with the same
// meaning: contiguous elements, iterators are pointers (so std::span and the
// standard algorithms take it), copies are deep, moves leave the source
// empty, iterators and references are invalidated as std::vector's are.
// It is built from and compared with a std::vector directly; turning it into
// one is explicit (toVector), because that copies.
//
// Plain value; no thread safety of its own. Reading (size, operator[],
// iteration) never allocates, so the audio thread may read a note's lists.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace Sonvale
{
template <typename T>
class CompactVector
{
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    CompactVector() noexcept = default;
    ~CompactVector() { release(); }

    CompactVector (const CompactVector& other) { appendCopies (other.begin(), other.end()); }
    CompactVector (CompactVector&& other) noexcept : block (std::exchange (other.block, nullptr)) {}
    CompactVector (std::initializer_list<T> values) { appendCopies (values.begin(), values.end()); }
    explicit CompactVector (size_type count) { resize (count); }
    CompactVector (size_type count, const T& value) { insert (end(), count, value); }
    template <typename It, typename = std::enable_if_t<! std::is_integral_v<It>>>
    CompactVector (It first, It last)
    {
        appendCopies (first, last);
    }
    // Implicit, so a std::vector result can be stored in a field as before.
    CompactVector (const std::vector<T>& values) { appendCopies (values.begin(), values.end()); }

    CompactVector& operator= (const CompactVector& other)
    {
        if (this != &other)
        {
            clear();
            appendCopies (other.begin(), other.end());
        }
        return *this;
    }
    CompactVector& operator= (CompactVector&& other) noexcept
    {
        if (this != &other)
        {
            release();
            block = std::exchange (other.block, nullptr);
        }
        return *this;
    }
    CompactVector& operator= (std::initializer_list<T> values)
    {
        assign (values.begin(), values.end());
        return *this;
    }
    CompactVector& operator= (const std::vector<T>& values)
    {
        clear();
        appendCopies (values.begin(), values.end());
        return *this;
    }

    template <typename It, typename = std::enable_if_t<! std::is_integral_v<It>>>
    void assign (It first, It last)
    {
        CompactVector made (first, last); // the range may lie in this vector
        swap (made);
    }
    void assign (size_type count, const T& value)
    {
        const T copy = value; // value may live in this vector
        clear();
        insert (end(), count, copy);
    }
    void assign (std::initializer_list<T> values) { assign (values.begin(), values.end()); }

    // A std::vector with the same elements (allocates).
    std::vector<T> toVector() const { return std::vector<T> (begin(), end()); }
    explicit operator std::vector<T>() const { return toVector(); }

    size_type size() const noexcept { return block == nullptr ? 0 : block->size; }
    size_type capacity() const noexcept { return block == nullptr ? 0 : block->capacity; }
    bool empty() const noexcept { return size() == 0; }
    static constexpr size_type max_size() noexcept { return (SIZE_MAX - sizeof (Block)) / sizeof (T); }

    T* data() noexcept { return block == nullptr ? nullptr : elements (block); }
    const T* data() const noexcept { return block == nullptr ? nullptr : elements (block); }

    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size(); }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    reverse_iterator rbegin() noexcept { return reverse_iterator (end()); }
    reverse_iterator rend() noexcept { return reverse_iterator (begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator (end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator (begin()); }

    T& operator[] (size_type i) noexcept { return data()[i]; }
    const T& operator[] (size_type i) const noexcept { return data()[i]; }
    T& at (size_type i)
    {
        checkIndex (i);
        return data()[i];
    }
    const T& at (size_type i) const
    {
        checkIndex (i);
        return data()[i];
    }
    T& front() noexcept { return data()[0]; }
    const T& front() const noexcept { return data()[0]; }
    T& back() noexcept { return data()[size() - 1]; }
    const T& back() const noexcept { return data()[size() - 1]; }

    void reserve (size_type wanted)
    {
        if (wanted > capacity())
            reallocate (wanted);
    }
    void shrink_to_fit()
    {
        if (empty())
            release();
        else if (size() < capacity())
            reallocate (size());
    }

    void clear() noexcept
    {
        if (block != nullptr)
        {
            std::destroy_n (elements (block), block->size);
            block->size = 0;
        }
    }

    void push_back (const T& value) { emplace_back (value); }
    void push_back (T&& value) { emplace_back (std::move (value)); }

    template <typename... Args>
    T& emplace_back (Args&&... args)
    {
        if (size() == capacity())
        {
            // Built first: an argument may refer to an element that the
            // growth moves.
            T made (std::forward<Args> (args)...);
            reallocate (grownCapacity (size() + 1));
            ::new (static_cast<void*> (end())) T (std::move (made));
            ++block->size;
            return back();
        }
        ::new (static_cast<void*> (end())) T (std::forward<Args> (args)...);
        ++block->size;
        return back();
    }

    void pop_back() noexcept
    {
        std::destroy_at (end() - 1);
        --block->size;
    }

    template <typename... Args>
    iterator emplace (const_iterator pos, Args&&... args)
    {
        const auto at = index (pos);
        T made (std::forward<Args> (args)...);
        emplace_back (std::move (made));
        std::rotate (begin() + at, end() - 1, end());
        return begin() + at;
    }
    iterator insert (const_iterator pos, const T& value) { return emplace (pos, value); }
    iterator insert (const_iterator pos, T&& value) { return emplace (pos, std::move (value)); }
    iterator insert (const_iterator pos, size_type count, const T& value)
    {
        const auto at = index (pos);
        if (count == 0)
            return begin() + at;
        const T copy = value; // value may live in this vector
        const auto before = size();
        if (before + count > capacity())
            reserve (grownCapacity (before + count));
        std::uninitialized_fill_n (end(), count, copy);
        block->size += count;
        std::rotate (begin() + at, begin() + before, end());
        return begin() + at;
    }
    template <typename It, typename = std::enable_if_t<! std::is_integral_v<It>>>
    iterator insert (const_iterator pos, It first, It last)
    {
        const auto at = index (pos);
        const auto before = size();
        if constexpr (std::is_base_of_v<std::forward_iterator_tag, typename std::iterator_traits<It>::iterator_category>)
        {
            // The range may lie inside this vector: copy it out first.
            std::vector<T> copies (first, last);
            if (copies.empty())
                return begin() + at;
            // Grown only when the elements do not fit: a vector filled and
            // cleared over and over keeps its block.
            if (before + copies.size() > capacity())
                reserve (grownCapacity (before + copies.size()));
            std::uninitialized_move (copies.begin(), copies.end(), end());
            block->size += copies.size();
        }
        else
        {
            for (; first != last; ++first)
                emplace_back (*first);
        }
        std::rotate (begin() + at, begin() + before, end());
        return begin() + at;
    }
    iterator insert (const_iterator pos, std::initializer_list<T> values) { return insert (pos, values.begin(), values.end()); }

    iterator erase (const_iterator pos) { return erase (pos, pos + 1); }
    iterator erase (const_iterator first, const_iterator last)
    {
        const auto from = index (first);
        const auto count = (size_type) (last - first);
        if (count == 0)
            return begin() + from;
        auto newEnd = std::move (begin() + from + count, end(), begin() + from);
        std::destroy (newEnd, end());
        block->size -= count;
        return begin() + from;
    }

    void resize (size_type count)
    {
        if (count < size())
            erase (begin() + count, end());
        else if (count > size())
        {
            reserve (count);
            std::uninitialized_value_construct_n (end(), count - size());
            block->size = count;
        }
    }
    void resize (size_type count, const T& value)
    {
        if (count < size())
            erase (begin() + count, end());
        else if (count > size())
            insert (end(), count - size(), value);
    }

    void swap (CompactVector& other) noexcept { std::swap (block, other.block); }
    friend void swap (CompactVector& a, CompactVector& b) noexcept { a.swap (b); }

    friend bool operator== (const CompactVector& a, const CompactVector& b)
    {
        return std::equal (a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator!= (const CompactVector& a, const CompactVector& b) { return ! (a == b); }
    friend bool operator== (const CompactVector& a, const std::vector<T>& b)
    {
        return std::equal (a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator!= (const CompactVector& a, const std::vector<T>& b) { return ! (a == b); }
    friend bool operator== (const std::vector<T>& a, const CompactVector& b) { return b == a; }
    friend bool operator!= (const std::vector<T>& a, const CompactVector& b) { return ! (b == a); }

private:
    struct Block
    {
        size_type size;
        size_type capacity;
    };
    // Elements follow the two-word header in a block from the plain operator new.
    static_assert (sizeof (Block) % alignof (T) == 0 && alignof (T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

    Block* block = nullptr;

    static T* elements (Block* b) noexcept { return reinterpret_cast<T*> (reinterpret_cast<char*> (b) + sizeof (Block)); }
    static const T* elements (const Block* b) noexcept
    {
        return reinterpret_cast<const T*> (reinterpret_cast<const char*> (b) + sizeof (Block));
    }

    size_type index (const_iterator pos) const noexcept { return (size_type) (pos - begin()); }

    void checkIndex (size_type i) const
    {
        if (i >= size())
            throw std::out_of_range ("CompactVector index out of range");
    }

    size_type grownCapacity (size_type needed) const noexcept { return std::max (needed, capacity() * 2); }

    // New block of `wanted` capacity (at least the size) with the elements moved over.
    void reallocate (size_type wanted)
    {
        if (wanted > max_size())
            throw std::length_error ("CompactVector too long");
        auto* fresh = static_cast<Block*> (::operator new (sizeof (Block) + wanted * sizeof (T)));
        fresh->size = size();
        fresh->capacity = wanted;
        if (block != nullptr)
        {
            if constexpr (std::is_trivially_copyable_v<T>)
            {
                if (block->size > 0)
                    std::memcpy (static_cast<void*> (elements (fresh)), elements (block), block->size * sizeof (T));
            }
            else
            {
                static_assert (std::is_nothrow_move_constructible_v<T>);
                std::uninitialized_move_n (elements (block), block->size, elements (fresh));
                std::destroy_n (elements (block), block->size);
            }
            ::operator delete (block);
        }
        block = fresh;
    }

    template <typename It>
    void appendCopies (It first, It last)
    {
        if constexpr (std::is_base_of_v<std::forward_iterator_tag, typename std::iterator_traits<It>::iterator_category>)
        {
            const auto count = (size_type) std::distance (first, last);
            if (count == 0)
                return;
            reserve (size() + count);
            std::uninitialized_copy (first, last, end());
            block->size += count;
        }
        else
        {
            for (; first != last; ++first)
                emplace_back (*first);
        }
    }

    void release() noexcept
    {
        if (block != nullptr)
        {
            std::destroy_n (elements (block), block->size);
            ::operator delete (block);
            block = nullptr;
        }
    }
};
} // namespace Sonvale
