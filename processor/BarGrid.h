#pragma once

#include <juce_core/juce_core.h>

/** Where the current bar starts, in quarter notes.

    A host's own bar start is believed only where it has been seen to be right: where its value
    changed to a bar line that the position crossed in that same step of a continuous run.
    Elsewhere bars are counted in the current metre from the last bar line the host got right,
    or from the song's start. So a host whose bar starts are right keeps them, also after a
    change of metre, while a value that cannot be checked, or one that changes elsewhere than
    where the position crosses it (Ardour 7 gives VST3 plug-ins four quarter notes times the bar
    number), gives way to counted bars. Allocates nothing. */
class BarGrid
{
public:
    /** The run is broken (a stop, a jump, a block without position): no crossing is seen across
        it. The bar line learnt is kept. */
    void breakTheRun() noexcept    { hasPrevious = false; }

    /** Takes the block's position and the host's bar start (if it gave one), and returns the
        start of the bar the position lies in. */
    double follow (double ppq, juce::Optional<double> hostBarStart, double barLength) noexcept;

private:
    double knownBarLine = 0.0;
    bool hasPrevious = false;
    double previousPpq = 0.0;
    juce::Optional<double> previousHostBarStart;

    // Positions and bar starts are compared to the finest host tick, 1/1920 of a quarter note.
    static constexpr double tolerance = 1.0 / 1920.0;
};
