#pragma once

#include <juce_core/juce_core.h>

/** Prints one figure line of a host check, and keeps it in the file that ZARN_TORTURE_FIGURES
    names (ctest hides the output of passing tests; the test command prints the file). The
    file is emptied by the first figure of each run of the host check. */
void reportHostFigure (const juce::String& line);
