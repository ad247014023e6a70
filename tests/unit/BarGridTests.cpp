/*
 * Checks BarGrid::follow, which takes a musical position in quarters, the host's last bar start
 * (which may be empty) and the bar length, and returns a bar start. The first test drives a
 * SimulatedHost through songs of metres at 120 bpm and compares each answer with the host's true
 * bar line. The second feeds hand-made steps in 3/4 to show when a host's bar start is believed.
 * Each row keeps one BarGrid and calls it in the run's order, so what it learnt from earlier calls
 * shapes later answers.
 */
#include "BarGrid.h"
#include "support/SimulatedHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// BarGrid on its own: the bar start it gives against the song's true bar lines, for hosts whose
// bar starts are right and for Ardour's VST3 ones, in several metres and across metre changes.

using BarStarts = SimulatedHost::BarStarts;

TEST (BarGrid, GivesTheTrueBarStartWhereverTheHostsOwnCanBeCheckedOrCounted)
{
    // One song: the metres it applies to the host, how the host reports bar starts, where the
    // transport starts and from which quarter every answer must be right. Before rightFrom nothing
    // is checked.
    struct Row
    {
        const char* what;
        std::function<void (SimulatedHost&)> song;
        BarStarts barStarts;
        double from = 0.0;              // where the transport starts
        double rightFrom = 0.0;         // from where every bar start must be right
        bool givesBarStarts = true;
    };

    // In the row that starts at 15, 4/4 runs to quarter 8 and then 3/4 bars fall at 8, 11, 14 and
    // 17. The answer is checked only from 17, the first bar line the run crosses.
    const std::vector<Row> rows {
        { "right bar starts in 4/4", [] (SimulatedHost&) {}, BarStarts::right },
        { "right bar starts in 3/4", [] (SimulatedHost& h) { h.metre (0.0, 3, 4); }, BarStarts::right },
        { "Ardour's VST3 bar starts in 3/4", [] (SimulatedHost& h) { h.metre (0.0, 3, 4); }, BarStarts::fourQuartersPerBar },
        { "Ardour's VST3 bar starts in 6/8", [] (SimulatedHost& h) { h.metre (0.0, 6, 8); }, BarStarts::fourQuartersPerBar },
        { "Ardour's VST3 bar starts in 5/4", [] (SimulatedHost& h) { h.metre (0.0, 5, 4); }, BarStarts::fourQuartersPerBar },
        { "Ardour's VST3 bar starts in 7/8", [] (SimulatedHost& h) { h.metre (0.0, 7, 8); }, BarStarts::fourQuartersPerBar },
        { "Ardour's VST3 bar starts, 4/4 then 3/4 from quarter 8", [] (SimulatedHost& h) { h.metre (8.0, 3, 4); }, BarStarts::fourQuartersPerBar },
        { "right bar starts, 4/4, 3/4 from quarter 8, 7/8 from quarter 14",
          [] (SimulatedHost& h) { h.metre (8.0, 3, 4).metre (14.0, 7, 8); }, BarStarts::right },
        { "right bar starts, started after a metre change: right from the first bar line crossed",
          [] (SimulatedHost& h) { h.metre (8.0, 3, 4); }, BarStarts::right, 15.0, 17.0 },
        { "no bar starts from the host: counted from the song's start in 7/8",
          [] (SimulatedHost& h) { h.metre (0.0, 7, 8); }, BarStarts::right, 0.0, 0.0, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        SimulatedHost host (48000.0);
        // Every row uses 120 bpm from quarter 0; the row's song then adds its metres on top.
        host.tempo (0.0, 120.0).barStarts (row.barStarts);
        row.song (host);
        BarGrid bars;

        // Steps of 0.37 quarter fall at many different offsets inside the bars, up to quarter 40.
        for (auto quarter = row.from; quarter < 40.0; quarter += 0.37)
        {
            const auto info = host.at (host.secondsAt (quarter));
            const auto signature = *info.getTimeSignature();
            // Bar length in quarters is numerator × 4 / denominator: 3/4 and 6/8 both give 3, and
            // 7/8 gives 3.5.
            const auto barLength = signature.numerator * 4.0 / signature.denominator;
            // When givesBarStarts is false, an empty Optional replaces the host's value, so
            // BarGrid has to count bars itself.
            const auto hostBarStart = row.givesBarStarts ? info.getPpqPositionOfLastBarStart() : juce::Optional<double>();
            const auto barStart = bars.follow (*info.getPpqPosition(), hostBarStart, barLength);

            if (quarter >= row.rightFrom)
                EXPECT_NEAR (barStart, host.barStartAt (quarter), 1.0e-9) << "at quarter " << quarter;
        }
    }
}

TEST (BarGrid, BelievesAHostsBarStartOnlyWhereThePositionCrossedIt)
{
    // Steps of a run in 3/4 whose host gives the bar starts listed; the bar start returned.
    struct Step
    {
        double ppq;
        juce::Optional<double> hostBarStart;
        double expected;
        bool breakBefore = false;
    };

    struct Row
    {
        const char* what;
        std::vector<Step> steps;
    };

    // In 3/4 counted from 0 the bars are 0, 3 and 6, so the host's 4.0 is no bar line and the
    // answer is 3.0. From 4.9 to 5.1 the host's value moves to 5.0 as the position crosses it, so
    // 5.0 is learnt, and at 8.2 the answer is 5 + 3 = 8. At 5.5 a host 2.0 lies 3.5 quarters back,
    // a whole bar or more, so counting from 0 gives 3.0.
    const std::vector<Row> rows {
        { "a bar start seen to change as the position crosses it is believed",
          { { 4.5, 4.0, 3.0 }, { 4.9, 4.0, 3.0 }, { 5.1, 5.0, 5.0 }, { 7.0, 5.0, 5.0 }, { 8.2, 5.0, 8.0 } } },
        { "a bar start after the position is not",
          { { 4.5, 3.0, 3.0 }, { 4.9, 5.0, 3.0 }, { 5.2, 5.0, 3.0 } } },
        { "a bar start that changes across a break in the run is not",
          { { 4.5, 3.0, 3.0 }, { 5.1, 5.0, 3.0, true }, { 5.5, 5.0, 3.0 } } },
        { "a bar start a whole bar or more behind the position is not",
          { { 1.9, 0.0, 0.0 }, { 5.5, 2.0, 3.0 } } },
        { "back before the bar line learnt, bars are counted from the song's start again",
          { { 4.9, 3.0, 3.0 }, { 5.1, 5.0, 5.0 }, { 4.0, 5.0, 3.0, true } } },
        { "without the host's bar start, bars are counted from the bar line learnt",
          { { 4.9, 3.0, 3.0 }, { 5.1, 5.0, 5.0 }, { 9.0, {}, 8.0 } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        BarGrid bars;

        for (const auto& step : row.steps)
        {
            // breakTheRun marks the positions as not continuous, so a change of the host's bar
            // start across it does not count as a crossing.
            if (step.breakBefore)
                bars.breakTheRun();

            // Exact equality holds because every value here is a sum of small numbers that binary
            // floating point holds exactly.
            EXPECT_EQ (bars.follow (step.ppq, step.hostBarStart, 3.0), step.expected) << "at quarter " << step.ppq;
        }
    }
}
