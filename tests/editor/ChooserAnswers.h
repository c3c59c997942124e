#pragma once

// Answers the editor's file choosers for one scope: each request goes to the
// test's function, which may answer with a file (or not at all).

#include "editor/FileChooserLauncher.h"

#include <utility>

namespace editortest
{
struct ScopedChooserAnswers
{
    explicit ScopedChooserAnswers (editorfiles::ChooserAnswerer answerer)
    {
        editorfiles::testAnswerer() = std::move (answerer);
    }
    ~ScopedChooserAnswers() { editorfiles::testAnswerer() = {}; }
    ScopedChooserAnswers (const ScopedChooserAnswers&) = delete;
    ScopedChooserAnswers& operator= (const ScopedChooserAnswers&) = delete;
};
} // namespace editortest
