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
    where the block before should have left it has moved; a measured rate is allowed its own
    uncertainty (the measure's rounding over the samples it was measured on) on top.

    One block cannot tell a move from a change of speed: a host that played the block before at
    a new speed moved its measure by that block's length times the new rate, which is what a
    small move at the old rate also looks like. So a block that starts where a rate between
    minimumRate and maximumRate would have brought the measure is judged by the blocks that
    follow: while they fit both the old rate and the one that block suggests it stays
    undecided; once they fit only the old one, it was a move (told in that later block); once
    only the new one, the speed changed and the run goes on at the new rate.

    Positions are given in the measure's own units, with how far it moves per sample at speed
    1 during the block; deviations are judged in samples at the rate of the block before, so a
    change of tempo between two blocks moves nothing. Allocates nothing. */
class TransportContinuity
{
public:
    enum class Verdict
    {
        unknown,        // nothing to judge against yet, or the rate is still being learnt
        held,           // the block starts where the measure was expected
        moved,          // it does not, and no other rate explains it; or the blocks since a
                        // block that was undecided have shown that block to be a move
        undecided       // it starts where another rate in the range would have brought it: a
                        // move or a change of speed, which the blocks that follow will tell
    };

    static constexpr double minimumRate = 0.5;
    static constexpr double maximumRate = 2.0;

    /** Nothing is known any more: the next block starts afresh. */
    void forget() noexcept;

    /** Takes the position of the block that starts now and is numSamples long. toleranceSamples
        is the deviation that still counts as held; a deviation that rounds to more whole
        samples than that has moved. roundingSamples is how far two readings of the measure may
        differ by its own rounding (a sample for a clock counted in samples; a host's tick more
        for a rounded position), which bounds how well a rate measured from it is known. */
    Verdict follow (double position, double unitsPerSample, int numSamples, double toleranceSamples,
                    double roundingSamples) noexcept;

    /** The rate learnt; while a move is being told from a change of speed, the rate the block
        that started it suggests; else 1. */
    double getRate() const noexcept;

    /** Whether getRate() tells something learnt or suggested by the blocks so far. */
    bool hasRate() const noexcept            { return rateKnown || tellingApart; }

private:
    void startLearning() noexcept;
    Verdict learn (double limit) noexcept;
    Verdict tellApart (double limit, double roundingSamples) noexcept;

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

    // A block that a move or a change of speed explains alike: the rate before it, and the one
    // it suggests, measured over the block before it.
    bool tellingApart = false;
    double rateBefore = 1.0;
    bool rateBeforeMeasured = false;
    double suggestedRate = 1.0;
    double suggestedOverSamples = 1.0;

    // The learning waits for this many samples, so that a run of tiny blocks does not make a
    // rate out of the host's rounding.
    static constexpr double samplesToLearnFrom = 32.0;
};
