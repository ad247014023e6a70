/*
 * Checks removing samples and moving playbacks through the native functions against the processor
 * state they change. Samples are built with only an id, so apart from the id their JSON info is
 * fixed by the defaults. Each case adds the same samples or playbacks to a fresh harness before
 * one call. The checks cover argument validation, which must leave everything unchanged, exact id
 * matching, how a removed sample's running playbacks lose their pointer, and how a move scales
 * beats into quarters and resets each playback.
 */
#include "support/NativeFunctionHarness.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
    MidiSample makeSample (const juce::String& id)
    {
        MidiSample sample;
        sample.id = id;
        return sample;
    }

    // Expected JSON for a sample from makeSample: every field other than the id keeps its default
    // value, such as triggerNoteNumber -1 and isOneShot true.
    juce::String info (const juce::String& id)
    {
        return "{\"id\": \"" + id + "\", \"filePath\": \"\", \"triggerNoteNumber\": -1, \"isOneShot\": true, "
               "\"ppq\": 0, \"quantize\": 0, \"numEvents\": 0, \"endTime\": 0.0}";
    }

    // notAnObject answers a first argument that is missing or a plain value; notADynamicObject
    // answers an array, which passes the object check but is not a dynamic object.
    const juce::String notAnObject = errorReply ("Parameter must be an object");
    const juce::String notADynamicObject = errorReply ("Invalid object parameter");
}

TEST (RemoveMidiSample, ErasesOnlyTheSampleWithExactlyThatId)
{
    const auto badId = errorReply ("Missing or invalid 'id' parameter (must be string)");
    // The state lists samples by ascending id, so the empty id comes first although it is added
    // last.
    const auto unchanged = NativeFunctionHarness::stateReply (info ("") + ", " + info ("abc") + ", " + info ("b"));

    struct Case
    {
        const char* arguments;
        juce::String expectedReply;
    };

    // Matching is exact and case-sensitive: "ABC" and the prefix "ab" remove nothing, the empty
    // string is a valid id, and only the first argument is used, so [b, abc] removes b alone.
    const std::vector<Case> cases {
        { R"([])",                            notAnObject },
        { R"(["abc"])",                       notAnObject },
        { R"([5])",                           notAnObject },
        { R"([false])",                       notAnObject },
        { R"([["abc"]])",                     notADynamicObject },
        { R"([{}])",                          badId },
        { R"([{"id": 5}])",                   badId },
        { R"([{"id": null}])",                badId },
        { R"([{"id": true}])",                badId },
        { R"([{"id": ["abc"]}])",             badId },
        { R"([{"id": "ABC"}])",               unchanged },
        { R"([{"id": "ab"}])",                unchanged },
        { R"([{"id": "zzz"}])",               unchanged },
        { R"([{"id": "abc"}])",               NativeFunctionHarness::stateReply (info ("") + ", " + info ("b")) },
        { R"([{"id": ""}])",                  NativeFunctionHarness::stateReply (info ("abc") + ", " + info ("b")) },
        { R"([{"id": "b"}, {"id": "abc"}])",  NativeFunctionHarness::stateReply (info ("") + ", " + info ("abc")) },
    };

    for (const auto& c : cases)
    {
        NativeFunctionHarness harness;
        for (auto* id : { "b", "abc", "" })
            harness.processor.addOrReplaceSample (makeSample (id));

        const auto reply = harness.call (&NativeFunctions::removeMidiSample, c.arguments);
        EXPECT_EQ (reply, c.expectedReply) << c.arguments;
        // A rejected call must leave all three samples in place; a successful one must leave
        // exactly the state its reply reported.
        EXPECT_EQ (harness.getState(), reply.startsWith ("{\"err\"") ? unchanged : reply) << c.arguments;
    }
}

TEST (RemoveMidiSample, LeavesRunningPlaybacksOfTheRemovedSampleWithoutItsSample)
{
    NativeFunctionHarness harness;
    harness.processor.addOrReplaceSample (makeSample ("a"));
    harness.processor.addOrReplaceSample (makeSample ("b"));
    auto& processor = harness.processor;
    // Each playback points at a sample held by the processor; b's address is kept to show that
    // removing a neither moves nor replaces the remaining sample.
    processor.playbacks.push_back (std::make_unique<Playback> (processor.samples.at ("a"), 0.0));
    processor.playbacks.push_back (std::make_unique<Playback> (processor.samples.at ("b"), 0.0));
    auto* sampleB = &processor.samples.at ("b");

    // An id of the wrong type is rejected before any playback is looked at.
    harness.call (&NativeFunctions::removeMidiSample, R"([{"id": 5}])");
    EXPECT_NE (processor.playbacks[0]->sample, nullptr) << "a failed check must not touch the playbacks";

    harness.call (&NativeFunctions::removeMidiSample, R"([{"id": "a"}])");
    // Removal clears the sample pointer in a's playback and leaves b's playback pointing at the
    // same sample.
    EXPECT_EQ (processor.playbacks[0]->sample, nullptr);
    EXPECT_EQ (processor.playbacks[1]->sample, sampleB);
    EXPECT_EQ (processor.playbacks.size(), 2u) << "the engine ends the playback in its next block";
}

TEST (MovePlaybacksBy, ShiftsEveryPlaybackByBeatsOfTheTimeSignature)
{
    const auto badBeats = errorReply ("Missing or invalid 'beats' parameter (must be a number)");
    const juce::String moved = R"({"ok": {}})";

    struct Case
    {
        double beatLengthInQuarters;
        const char* arguments;
        juce::String expectedReply;
        std::optional<double> shiftInQuarters;   // none: nothing may change
    };

    // The shift in quarters is beats times beatLengthInQuarters: in 6/8, 1.5 beats of 0.5 quarters
    // give 0.75. The value 4294967296, which is 2 to the power 32, is rejected like the
    // non-numbers.
    const std::vector<Case> cases {
        { 1.0, R"([{"beats": 0}])",             moved,       0.0 },
        { 1.0, R"([{"beats": 4}])",             moved,       4.0 },
        { 1.0, R"([{"beats": -4}])",            moved,       -4.0 },
        { 0.5, R"([{"beats": 1.5}])",           moved,       0.75 },    // 6/8
        { 0.5, R"([{"beats": -3}])",            moved,       -1.5 },
        { 2.0, R"([{"beats": 1}, {"beats": 9}])", moved,     2.0 },     // 4/2; further arguments are ignored
        { 1.0, R"([])",                         notAnObject, {} },
        { 1.0, R"(["4"])",                      notAnObject, {} },
        { 1.0, R"([4])",                        notAnObject, {} },
        { 1.0, R"([[4]])",                      notADynamicObject, {} },
        { 1.0, R"([{}])",                       badBeats,    {} },
        { 1.0, R"([{"beats": null}])",          badBeats,    {} },
        { 1.0, R"([{"beats": "4"}])",           badBeats,    {} },
        { 1.0, R"([{"beats": true}])",          badBeats,    {} },
        { 1.0, R"([{"beats": 4294967296}])",    badBeats,    {} },
        { 1.0, R"([{"beats": [4]}])",           badBeats,    {} },
    };

    for (const auto& c : cases)
    {
        NativeFunctionHarness harness;
        auto& processor = harness.processor;
        processor.addOrReplaceSample (makeSample ("a"));
        processor.beatLengthInQuarters = c.beatLengthInQuarters;

        // Two starts, one of them negative, with a non-default lastEmittedIndex and a held note,
        // let the checks see what a move resets and what it leaves.
        const double starts[] { 10.0, -2.5 };
        for (auto start : starts)
        {
            processor.playbacks.push_back (std::make_unique<Playback> (processor.samples.at ("a"), start));
            processor.playbacks.back()->lastEmittedIndex = 7;
            processor.playbacks.back()->soundingNotes.noteOn (60, 1);
        }

        EXPECT_EQ (harness.call (&NativeFunctions::movePlaybacksBy, c.arguments), c.expectedReply) << c.arguments;

        for (size_t i = 0; i < processor.playbacks.size(); ++i)
        {
            const auto& playback = *processor.playbacks[i];
            const auto wasMoved = c.shiftInQuarters.has_value();

            // A move subtracts the shift from startPpq, so 4 beats at 1.0 takes 10.0 to 6.0 and
            // -2.5 to -6.5; a rejected call leaves both starts as they were.
            EXPECT_EQ (playback.startPpq, starts[i] - c.shiftInQuarters.value_or (0.0)) << c.arguments;
            // A move flags pending note-offs and sets lastEmittedIndex to -1, while the sample,
            // the active flag and the held notes stay as they were.
            EXPECT_EQ (playback.notesOffPending, wasMoved) << c.arguments;
            EXPECT_EQ (playback.lastEmittedIndex, wasMoved ? -1 : 7) << c.arguments;
            EXPECT_EQ (playback.sample, &processor.samples.at ("a"));
            EXPECT_TRUE (playback.active);
            EXPECT_FALSE (playback.soundingNotes.isEmpty()) << "the engine silences them in its next block";
        }
    }
}

TEST (MovePlaybacksBy, RepliesWithAnEmptyObjectWhenNothingPlays)
{
    NativeFunctionHarness harness;
    harness.processor.beatLengthInQuarters = 1.0;
    // With no playbacks, a valid move still replies ok with an empty object and creates no
    // playback.
    EXPECT_EQ (harness.call (&NativeFunctions::movePlaybacksBy, R"([{"beats": 4}])"), R"({"ok": {}})");
    EXPECT_TRUE (harness.processor.playbacks.empty());
}
