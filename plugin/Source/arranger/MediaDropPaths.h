#pragma once

// The text of a file dragged onto a timeline, as a path: the normalisation of
// dropped text (quotes, file:// URIs) and the media kind a path's extension
// names. Pure: nothing here touches the file system.

#include "safeio/UntrustedText.h"

#include <juce_core/juce_core.h>

#include <string>

namespace MediaDropPaths
{
enum class Kind
{
    none,
    video, // ".gif" among them: it plays as a video
    image, // single images and numbered image sequences, imported as video clips
    audio
};

// Extensions in test order; the first list that holds the end of a path decides.
inline const juce::StringArray& videoExtensions()
{
    static const juce::StringArray list { ".mp4", ".mov", ".mkv", ".webm", ".avi", ".m4v", ".mpg", ".mpeg",
                                          ".mts", ".m2ts", ".ts", ".wmv", ".flv", ".3gp", ".ogv", ".gif" };
    return list;
}
inline const juce::StringArray& imageExtensions()
{
    static const juce::StringArray list { ".png", ".jpg", ".jpeg", ".bmp", ".tif", ".tiff", ".tga" };
    return list;
}
inline const juce::StringArray& audioExtensions()
{
    static const juce::StringArray list { ".wav", ".mp3", ".flac", ".ogg", ".aiff", ".aif" };
    return list;
}

inline bool endsWithOneOf (const juce::String& path, const juce::StringArray& extensions)
{
    for (const auto& e : extensions)
        if (path.endsWithIgnoreCase (e))
            return true;
    return false;
}

// Case-insensitive, by the end of the path (an extension alone works too).
inline Kind kindOf (const juce::String& path)
{
    if (endsWithOneOf (path, videoExtensions()))
        return Kind::video;
    if (endsWithOneOf (path, imageExtensions()))
        return Kind::image;
    if (endsWithOneOf (path, audioExtensions()))
        return Kind::audio;
    return Kind::none;
}

// A URI path with its percent escapes decoded, and nothing else: in a file
// URI a plus sign is a plus sign (file managers write a blank as "%20"), and
// the decoded bytes become text through the guarded UTF-8 reader, so a
// malformed escape cannot leave a broken string behind.
inline juce::String decodePercentEscapes (const juce::String& text)
{
    std::string bytes (text.toRawUTF8());
    std::string out;
    out.reserve (bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] == '%' && i + 2 < bytes.size())
        {
            const int hi = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) bytes[i + 1]);
            const int lo = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) bytes[i + 2]);
            // "%00" stays as written: a zero byte would end the path early.
            if (hi >= 0 && lo >= 0 && (hi | lo) != 0)
            {
                out.push_back ((char) ((hi << 4) | lo));
                i += 2;
                continue;
            }
        }
        out.push_back (bytes[i]);
    }
    return zibro::safeio::stringFromUntrustedUtf8 (out);
}

// Trimmed and unquoted; a file:// URI (with or without "localhost") becomes
// its path with its percent escapes decoded. A plain path keeps every
// character: "a%20b.wav" is a file name, not an escaped blank.
inline juce::String normalise (const juce::String& text)
{
    auto s = text.trim().unquoted();
    if (! s.startsWithIgnoreCase ("file://"))
        return s;
    s = s.fromFirstOccurrenceOf ("file://", false, true);
    if (s.startsWithIgnoreCase ("localhost/"))
        s = s.fromFirstOccurrenceOf ("localhost", false, true);
    return decodePercentEscapes (s);
}

// Only a path from the root can be handed on: relative text and URLs of
// other schemes ("http://…", "concat:…") would be read by the media decoder
// as something other than this file.
inline bool isRootedPath (const juce::String& path)
{
    return path.startsWithChar ('/');
}
} // namespace MediaDropPaths
