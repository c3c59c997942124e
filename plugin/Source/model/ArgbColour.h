#pragma once

// A colour as the project stores it: one 32-bit ARGB value (alpha in the top
// byte). Records hold this instead of a graphics type so the model needs no
// graphics library; it converts to and from any colour type that has a
// getARGB() member and a constructor from the 32-bit value (juce::Colour).

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace Sonvale
{
struct ArgbColour;

template <typename C>
concept ArgbColourType = ! std::is_same_v<std::remove_cvref_t<C>, ArgbColour> && requires (const C& c) {
    { c.getARGB() } -> std::convertible_to<std::uint32_t>;
} && std::constructible_from<C, std::uint32_t>;

struct ArgbColour
{
    std::uint32_t argb = 0;

    constexpr ArgbColour() noexcept = default;
    constexpr explicit ArgbColour (std::uint32_t value) noexcept : argb (value) {}
    template <ArgbColourType C>
    ArgbColour (const C& colour) noexcept : argb ((std::uint32_t) colour.getARGB())
    {
    }

    constexpr std::uint32_t getARGB() const noexcept { return argb; }

    template <ArgbColourType C>
    operator C() const
    {
        return C (argb);
    }

    constexpr bool operator== (const ArgbColour&) const noexcept = default;
    template <ArgbColourType C>
    friend bool operator== (const ArgbColour& a, const C& b) noexcept
    {
        return a.argb == (std::uint32_t) b.getARGB();
    }
};
} // namespace Sonvale
