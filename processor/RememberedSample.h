#pragma once

#include <juce_core/juce_core.h>

/** A sample of a restored state whose file could not be read: the five values of its saved
    entry, as read. It is neither listed nor played, but the next save writes it back, so that
    a file that is missing for a while (an unmounted drive, a file being rewritten) does not
    cost the project its sample. Each time the page asks for the sample list its file is tried
    again, and once it reads, the sample joins the collection as if the restore had read it. */
struct RememberedSample
{
    juce::String id;
    juce::String filePath;
    int triggerNoteNumber = -1;
    bool isOneShot = true;
    int quantize = -1;

    bool operator== (const RememberedSample& other) const noexcept
    {
        return id == other.id && filePath == other.filePath && triggerNoteNumber == other.triggerNoteNumber
            && isOneShot == other.isOneShot && quantize == other.quantize;
    }

    bool operator!= (const RememberedSample& other) const noexcept    { return ! operator== (other); }
};
