#pragma once

// Before a test opens windows: X errors are ignored, as the program's own
// JUCE does, instead of ending the test binary at the first one.
void prepareXServerForWindows();
