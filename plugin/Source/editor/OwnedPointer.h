#pragma once

// The sole owner of an optional object of the editor (a window, an overlay, a
// browser), for members whose type the editor's header only declares.
//
// Why not std::unique_ptr: each unique_ptr<T> a class names costs the
// compiler about a megabyte in every file that includes the class, and the
// editor names some twenty. This holds a plain pointer; the calls the editor
// makes read as they would on a unique_ptr (get, reset, ->, *, == nullptr,
// assignment from std::make_unique). Deleting needs T complete, as with
// unique_ptr: in the editor's destructor and wherever one is replaced.

#include <cstddef>
#include <memory>

template <typename T>
class OwnedPointer
{
public:
    OwnedPointer() noexcept = default;
    ~OwnedPointer() { reset(); }

    OwnedPointer (const OwnedPointer&) = delete;
    OwnedPointer& operator= (const OwnedPointer&) = delete;

    template <typename U>
    OwnedPointer& operator= (std::unique_ptr<U> made) noexcept
    {
        reset (made.release());
        return *this;
    }
    OwnedPointer& operator= (std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }

    void reset (T* replacement = nullptr) noexcept
    {
        static_assert (sizeof (T) > 0, "deleting needs the complete type");
        // Cleared first, as unique_ptr does: the old object's destructor sees the member empty.
        T* old = ptr;
        ptr = replacement;
        delete old;
    }

    T* get() const noexcept { return ptr; }
    T* operator->() const noexcept { return ptr; }
    T& operator*() const noexcept { return *ptr; }
    explicit operator bool() const noexcept { return ptr != nullptr; }
    friend bool operator== (const OwnedPointer& p, std::nullptr_t) noexcept { return p.ptr == nullptr; }

private:
    T* ptr = nullptr;
};
