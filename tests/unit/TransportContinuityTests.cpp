#include "TransportContinuity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// TransportContinuity on its own: a measure counted in samples (one unit per sample), judged to
// 4 whole samples with a rounding of one sample, as the host's clock is.

namespace
{
    /** One block: its length, the speed the host played it at, and how far the host moved the
        measure at its start beyond where the block before left it. */
    struct Step
    {
        int length;
        double speed = 1.0;
        double moveAtStart = 0.0;
    };

    std::vector<Step> blocks (int count, int length, double speed = 1.0)
    {
        return std::vector<Step> ((size_t) count, Step { length, speed });
    }

    std::vector<Step> operator+ (std::vector<Step> a, const std::vector<Step>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    char letterFor (TransportContinuity::Verdict verdict)
    {
        switch (verdict)
        {
            case TransportContinuity::Verdict::unknown:   return '.';
            case TransportContinuity::Verdict::held:      return 'h';
            case TransportContinuity::Verdict::moved:     return 'M';
            case TransportContinuity::Verdict::undecided: return '?';
        }

        return 'x';
    }

    /** The verdicts, one letter a block: '.' unknown, 'h' held, 'M' moved, '?' undecided. */
    std::string verdictsFor (TransportContinuity& run, const std::vector<Step>& steps)
    {
        std::string verdicts;
        double position = 1000.0, speedBefore = 1.0;
        int lengthBefore = 0;

        for (const auto& step : steps)
        {
            // The clock is read in whole samples.
            position += lengthBefore * speedBefore + step.moveAtStart;
            verdicts += letterFor (run.follow (std::round (position), 1.0, step.length, 4.0, 1.0));
            lengthBefore = step.length;
            speedBefore = step.speed;
        }

        return verdicts;
    }
}

TEST (TransportContinuity, TellsHeldMovedAndChangesOfSpeedBlockByBlock)
{
    struct Row
    {
        const char* what;
        std::vector<Step> steps;
        std::string verdicts;
        double rate;    // the rate known or guessed after the last block
    };

    const auto moveBy = [] (double samples, int length = 64) { return std::vector<Step> { { length, 1.0, samples } }; };

    const std::vector<Row> rows {
        { "the first block has nothing to be judged against", blocks (1, 64), ".", 1.0 },
        { "the host's own speed, learnt in the second block", blocks (4, 64), ".hhh", 1.0 },
        { "tiny blocks wait for 32 samples before a rate is learnt", blocks (6, 8), "....hh", 1.0 },
        { "a clock held still (a pre-roll) is a rate of 0", blocks (4, 64, 0.0), ".hhh", 0.0 },
        { "varispeed 1.5 is measured", blocks (4, 64, 1.5), ".hhh", 1.5 },
        { "a speed above 2 is no run", blocks (3, 64, 2.5), ".MM", 1.0 },
        { "a move of 4 samples holds", blocks (3, 64) + moveBy (4.0) + blocks (2, 64), ".hhhhh", 1.0 },
        { "a move of -4 samples holds", blocks (3, 64) + moveBy (-4.0) + blocks (2, 64), ".hhhhh", 1.0 },
        { "a move of 5 samples, then the old speed: a move, told once the blocks since can tell",
          blocks (3, 64) + moveBy (5.0) + blocks (3, 64), ".hh??Mh", 1.0 },
        { "a move of -5 samples, then the old speed", blocks (3, 64) + moveBy (-5.0) + blocks (3, 64), ".hh??Mh", 1.0 },
        { "a move that tiny blocks cannot yet tell from a change of speed stays undecided",
          blocks (3, 64) + moveBy (5.0, 2) + blocks (3, 2) + blocks (3, 100), ".hh?????Mh", 1.0 },
        { "a change of speed from 1 to 1.5: undecided, then learnt",
          blocks (3, 64) + blocks (3, 64, 1.5), ".hhh?h", 1.5 },
        { "a change of speed from 1.5 to 0.5", blocks (3, 64, 1.5) + blocks (3, 64, 0.5), ".hhh?h", 0.5 },
        { "a change of speed from 1 to 0.95 in long blocks", blocks (3, 1024) + blocks (3, 1024, 0.95), ".hhh?h", 0.95 },
        { "a change of speed, then at once another: moved", blocks (3, 64) + blocks (1, 64, 1.5) + blocks (2, 64, 0.5),
          ".hhh?M", 1.0 },
        { "a move back by more than a block is a move at once", blocks (3, 64) + moveBy (-100.0) + blocks (2, 64), ".hhMhh", 1.0 },
        { "a move forward by more than a block is a move at once", blocks (3, 64) + moveBy (100.0) + blocks (2, 64), ".hhMhh", 1.0 },
        { "a rate measured over a few samples allows for its rounding in a long block that follows",
          blocks (2, 40, 1.33) + blocks (3, 4096, 1.33), ".hhhh", 1.33 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        TransportContinuity run;
        EXPECT_EQ (verdictsFor (run, row.steps), row.verdicts);
        EXPECT_NEAR (run.getRate(), row.rate, 0.02);
    }
}

TEST (TransportContinuity, ForgettingStartsAfresh)
{
    TransportContinuity run;
    EXPECT_EQ (verdictsFor (run, blocks (4, 64, 1.5)), ".hhh");
    EXPECT_TRUE (run.hasRate());

    run.forget();
    EXPECT_FALSE (run.hasRate());
    EXPECT_EQ (run.getRate(), 1.0);

    // A position far from the last one is no move after forget(): there is nothing to judge it by.
    EXPECT_EQ (letterFor (run.follow (1.0e6, 1.0, 64, 4.0, 1.0)), '.');
    EXPECT_EQ (letterFor (run.follow (1.0e6 + 64.0, 1.0, 64, 4.0, 1.0)), 'h');
}

TEST (TransportContinuity, DeviationsAreJudgedInSamplesAtTheRateOfTheBlockBefore)
{
    // The measure in quarter notes at 120 BPM and 48 kHz, then at 60 BPM: moving at the old
    // rate across the change of tempo holds; a move of 5 samples (at the old tempo) does not.
    for (const auto moveSamples : { 0.0, 4.0, -4.0, 5.0 })
    {
        SCOPED_TRACE (moveSamples);
        TransportContinuity run;
        const auto perSampleBefore = 1.0 / 24000.0, perSampleAfter = 1.0 / 48000.0;
        double ppq = 8.0;
        std::string verdicts;

        for (int block = 0; block < 4; ++block, ppq += 512 * perSampleBefore)
            verdicts += letterFor (run.follow (ppq, perSampleBefore, 512, 4.0, 1.0));

        verdicts += letterFor (run.follow (ppq + moveSamples * perSampleBefore, perSampleAfter, 512, 4.0, 1.0));
        EXPECT_EQ (verdicts, std::abs (moveSamples) < 5.0 ? ".hhhh" : ".hhh?");
    }
}
