#pragma once

/** Follows one of the host's measures of where its transport is (its clock, or its position in
    quarter notes) from block to block, and tells whether a block starts where the blocks before
    should have left it.

    The measure is expected to move by the block's length times a rate. The rate is learnt from
    the first blocks that follow a start, and again after every move: a rate within a
    tolerance of 1 is taken as exactly 1 (the host plays at its own speed), one within that
    tolerance of 0 as 0 (a clock held still, as in a pre-roll), and any other between
    minimumRate and maximumRate as measured (a varispeed run), and refined from every block
    that follows. Once the rate is known, a block that starts further than the tolerance from
    where the block before should have left it has moved.

    Positions are given in the measure's own units, with how far it moves per sample at speed
    1 during the block; deviations are judged in samples at the rate of the block before, so a
    change of tempo between two blocks moves nothing. Allocates nothing. */
class TransportContinuity
{
public:
    enum class Verdict
    {
        unknown,    // nothing to judge against yet, or the rate is still being learnt
        held,       // the block starts where the measure was expected
        moved       // it does not: the transport has jumped, or its speed has changed
    };

    static constexpr double minimumRate = 0.5;
    static constexpr double maximumRate = 2.0;

    /** Nothing is known any more: the next block starts afresh. */
    void forget() noexcept;

    /** Takes the position of the block that starts now and is numSamples long. toleranceSamples
        is the deviation that still counts as held; a deviation that rounds to more whole
        samples than that has moved. */
    Verdict follow (double position, double unitsPerSample, int numSamples, double toleranceSamples) noexcept;

    /** The rate learnt, or 1 while none is known. */
    double getRate() const noexcept          { return rateKnown ? rate : 1.0; }
    bool isRateKnown() const noexcept        { return rateKnown; }

private:
    void startLearning() noexcept;
    Verdict learn (double toleranceSamples) noexcept;

    bool hasPrevious = false;
    double previousPosition = 0.0;
    double previousUnitsPerSample = 0.0;
    int previousLength = 0;

    bool rateKnown = false;
    bool rateMeasured = false;      // learnt as a ratio rather than taken as 0 or 1
    double rate = 1.0;

    // Since the rate began to be learnt: samples played and the distance moved, in samples at
    // the rate of each block.
    double samplesSinceAnchor = 0.0;
    double movedSinceAnchor = 0.0;

    // The learning waits for this many samples, so that a run of tiny blocks does not make a
    // rate out of the host's rounding.
    static constexpr double samplesToLearnFrom = 32.0;
};
