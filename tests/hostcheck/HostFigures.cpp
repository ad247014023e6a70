/*
 * Prints and flushes each figure line, then appends it to the file that ZARN_TORTURE_FIGURES
 * names, if any. The first call in a process empties that file before writing.
 */
#include "HostFigures.h"

#include <cstdio>
#include <utility>

void reportHostFigure (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);

    const juce::File file (juce::SystemStats::getEnvironmentVariable ("ZARN_TORTURE_FIGURES", {}));
    if (file == juce::File())
        return;

    static bool firstInThisRun = true;
    if (std::exchange (firstInThisRun, false))
        file.replaceWithText ({});
    file.appendText (line + "\n");
}
