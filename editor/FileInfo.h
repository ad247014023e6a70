#pragma once

#include <juce_core/juce_core.h>

/** The facts about a file that "selectFile" hands to the page, with its keys in this order:
    "path", "name", "nameWithoutExtension", "extension", "size", "exists", "isDirectory",
    "parentDirectory", "lastModified". The file is examined anew for each of them; what cannot
    be examined reads as 0 or false. "size" and "lastModified" (milliseconds since 1970,
    truncated) are 64-bit integers. */
juce::var makeFileInfo (const juce::File& file);
