#pragma once

// The editor frame tests' fixture, shared by their files: each test runs on a
// processor of either flavour (instantiated once, in EditorFrameTest.cpp).

#include "EditorRig.h"

namespace editortest
{
class EditorFrame : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { EDITOR_NEEDS_DISPLAY(); }
    bool standalone() const { return GetParam(); }
};
} // namespace editortest
