#pragma once

// The sole owner of an optional object of the editor (a window, an overlay, a
// browser), for members whose type the editor's header only declares.
//
// Why not std::unique_ptr: each unique_ptr<T> a class names costs the
// compiler about a megabyte in every file that includes the class, and the
// editor names some twenty. This holds a plain pointer; the calls the editor
// makes read as they would on a unique_ptr (get, reset, ->, *, == nullptr,
// assignment from std::make_unique). The deleter is taken where an object is
// handed over (the type is complete there), so the editor's constructor and
// destructor, which destroy every member, need none of the members' headers.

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
        static_assert (sizeof (U) > 0, "handing over needs the complete type");
        replace (made.release(), [] (T* p) noexcept { delete static_cast<U*> (p); });
        return *this;
    }
    OwnedPointer& operator= (std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }
    void reset() noexcept { replace (nullptr, nullptr); }
    T* get() const noexcept { return ptr; }
    T* operator->() const noexcept { return ptr; }
    T& operator*() const noexcept { return *ptr; }
    explicit operator bool() const noexcept { return ptr != nullptr; }
    friend bool operator== (const OwnedPointer& p, std::nullptr_t) noexcept { return p.ptr == nullptr; }

private:
    using Deleter = void (*) (T*) noexcept;
    // Cleared first, as unique_ptr does: the old object's destructor sees the member empty.
    void replace (T* replacement, Deleter replacementDeleter) noexcept
    {
        T* old = ptr;
        const Deleter oldDeleter = deleter;
        ptr = replacement;
        deleter = replacementDeleter;
        if (old != nullptr)
            oldDeleter (old);
    }

    T* ptr = nullptr;
    Deleter deleter = nullptr;
};
