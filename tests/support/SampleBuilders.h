#pragma once

#include "MidiSample.h"

#include <initializer_list>
#include <vector>

/** In-memory samples for engine tests: no file needed. */
namespace SampleBuilders
{
    struct Event
    {
        double tick;
        std::vector<juce::uint8> bytes;
    };

    struct Settings
    {
        juce::String id = "sample";
        int triggerNoteNumber = -1;
        bool isOneShot = true;
        int quantize = 0;
        int ppq = 8;
    };

    /** A sample whose first track holds exactly these events, in this order. */
    MidiSample makeSample (const Settings& settings, const std::vector<Event>& events);

    /** A track of `count` events, one every `spacing` ticks, alternating note-ons and note-offs
        of a few notes, closed by an end-of-track event. */
    std::vector<Event> makeDenseEvents (int count, double spacing, int channel = 1);
}
