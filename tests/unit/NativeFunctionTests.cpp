/*
 * Checks the native functions the web view can call: that all six are registered on the browser
 * options, how each replies when its completion throws or is empty, and how the file picker's
 * title and reply are formed. A helper drives a function through a member pointer with a
 * completion that records every reply as JSON text and throws on request. This lets each case
 * compare the exact sequence of replies and the number of samples the processor kept. Every case
 * builds its own harness, so samples or state set by one case cannot leak into the next.
 */
#include "support/MidiFixtures.h"
#include "FileInfo.h"
#include "support/NativeFunctionHarness.h"

#include <gtest/gtest.h>

namespace
{
    // Derives from std::runtime_error so a handler that reads the exception's text can put "page
    // gone" into its error reply, as the creatingFailed expectation below shows.
    struct PageGone : std::runtime_error
    {
        PageGone() : std::runtime_error ("page gone") {}
    };

    // somethingElseOnFirstCall throws an int, which is not a std::exception, so only catch-all
    // handlers can answer it and no message text is available to them.
    enum class Throws { never, onFirstCall, always, somethingElseOnFirstCall };

    /** Calls the function with a completion that throws as asked; returns the replies it got. */
    std::vector<juce::String> callWithThrowingCompletion (NativeFunctionHarness& harness, NativeFunctionHarness::Function function,
                                                          const juce::String& arguments, Throws throws)
    {
        // Replies are kept in arrival order; the size after push_back is the one-based count of
        // replies, so onFirstCall throws only from the first reply and lets later ones return.
        std::vector<juce::String> replies;

        // EXPECT_NO_THROW wraps the whole call, so any exception from the completion that the
        // function lets escape fails the case; the streamed arguments identify the failing case.
        EXPECT_NO_THROW ((harness.functions.*function) (parseArguments (arguments), [&] (juce::var reply)
        {
            // Every reply, including one sent from an error handler after the completion threw,
            // must carry exactly one of ok and err.
            EXPECT_TRUE (hasExactlyOneOfOkAndErr (reply));
            replies.push_back (toJsonText (reply));

            if (throws == Throws::always || (throws == Throws::onFirstCall && replies.size() == 1))
                throw PageGone();

            if (throws == Throws::somethingElseOnFirstCall && replies.size() == 1)
                throw 42;
        })) << arguments;

        return replies;
    }
}

TEST (NativeFunctions, RegistersTheSixFunctionsOnTheOptions)
{
    NativeFunctionHarness harness;
    // Native integration is enabled on the options before the functions are added to them.
    const auto options = harness.functions.withNativeFunctions (juce::WebBrowserComponent::Options{}.withNativeIntegrationEnabled());
    const auto& registered = options.getNativeFunctions();

    juce::StringArray names;
    for (const auto& entry : registered)
        names.add (entry.first.toString());
    // A case-sensitive sort makes the comparison independent of the order in which the options
    // store the names.
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "getMidiSamples,movePlaybacksBy,removeMidiSample,selectFile,setMidiSample,setPluginState");

    // Calls a registered function by name and keeps the JSON text of its last reply; at throws if
    // the name was not registered.
    const auto callRegistered = [&] (const char* name, const juce::String& arguments)
    {
        juce::String text;
        registered.at (name) (parseArguments (arguments), [&] (juce::var reply) { text = toJsonText (reply); });
        return text;
    };

    // movePlaybacksBy below scales beats by this length, so it is set before any call.
    harness.processor.beatLengthInQuarters = 1.0;
    EXPECT_EQ (callRegistered ("setPluginState", R"([{"passMidiEventsThrough": true, "width": 400, "height": 600}])"),
               NativeFunctionHarness::stateReply ({}, true));
    // Width and height in the state give exactly one resize request, recorded by the harness.
    EXPECT_EQ (harness.resizes, (std::vector<std::pair<int, int>> { { 400, 600 } }));
    // The same reply as after setPluginState shows that the state set there still stands.
    EXPECT_EQ (callRegistered ("getMidiSamples", "[]"), NativeFunctionHarness::stateReply ({}, true));
    // selectFile is not called here; setMidiSample with no argument fails its object check before
    // anything is loaded.
    EXPECT_EQ (callRegistered ("setMidiSample", "[]"), R"({"err": "Parameter must be an object"})");
    EXPECT_EQ (callRegistered ("removeMidiSample", R"([{"id": "a"}])"), NativeFunctionHarness::stateReply ({}, true));
    EXPECT_EQ (callRegistered ("movePlaybacksBy", R"([{"beats": 1}])"), R"({"ok": {}})");
}

TEST (NativeFunctions, AnswerAThrowingCompletionAsTheirGuardsSayAndLetNothingEscape)
{
    // Writes a valid MIDI file at 96 ticks per quarter with one note-on, and a text file with a
    // .mid name, so loading can either succeed or find no events.
    const MidiFixtures::TemporaryFolder folder;
    folder.writeMidiFile ("song.mid", MidiFixtures::makeMidiFile (96, { MidiFixtures::makeTrack ({ { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } }) }));
    folder.writeText ("text.mid", "not MIDI");
    const auto dir = folder.getFolder().getFullPathName();
    // The arguments embed the folder's absolute path, so the expected stored reply is built from
    // the same path.
    const auto store = R"([{"id": "a", "filePath": ")" + dir + R"(/song.mid"}])";
    const auto storeText = R"([{"id": "a", "filePath": ")" + dir + R"(/text.mid"}])";

    const auto stored = NativeFunctionHarness::stateReply (R"({"id": "a", "filePath": ")" + dir
        + R"(/song.mid", "triggerNoteNumber": -1, "isOneShot": false, "ppq": 96, "quantize": -1, "numEvents": 2, "endTime": 0.0})");
    const auto empty = NativeFunctionHarness::stateReply ({});
    const juce::String creatingFailed = R"({"err": "Error creating MIDI sample: page gone"})";
    const juce::String settingFailed = R"({"err": "Unknown error occurred while setting plugin state"})";
    const juce::String notAnObject = R"({"err": "Parameter must be an object"})";
    const juce::String noEvents = R"({"err": "Failed to load MIDI file or file contains no events"})";

    // expectedSamples is how many samples the processor holds after the call, showing whether a
    // stored sample survives a failing completion.
    struct Case
    {
        const char* what;
        NativeFunctionHarness::Function function;
        juce::String arguments;
        Throws throws;
        std::vector<juce::String> expectedReplies;
        size_t expectedSamples;
    };

    // In the always cases the completion also throws on the error reply, yet no third reply
    // follows, so each guard answers at most once more; a sample stored before its reply failed
    // stays stored.
    const std::vector<Case> cases {
        // The guard around loading and storing answers once more, with the exception's text.
        { "stored",                 &NativeFunctions::setMidiSample, store,     Throws::onFirstCall, { stored, creatingFailed }, 1 },
        { "stored, not std",        &NativeFunctions::setMidiSample, store,     Throws::somethingElseOnFirstCall,
                                    { stored, R"({"err": "Unknown error occurred while creating MIDI sample"})" }, 1 },
        { "stored, always",         &NativeFunctions::setMidiSample, store,     Throws::always,      { stored, creatingFailed }, 1 },
        { "no events",              &NativeFunctions::setMidiSample, storeText, Throws::onFirstCall, { noEvents, creatingFailed }, 0 },
        // The argument checks are outside that guard.
        { "bad argument",           &NativeFunctions::setMidiSample, "[]",      Throws::always,      { notAnObject }, 0 },
        // setPluginState's catch-all covers every step.
        { "state set",              &NativeFunctions::setPluginState, "[{}]",   Throws::onFirstCall, { empty, settingFailed }, 0 },
        { "state set, not std",     &NativeFunctions::setPluginState, "[{}]",   Throws::somethingElseOnFirstCall, { empty, settingFailed }, 0 },
        { "state, bad argument",    &NativeFunctions::setPluginState, "[]",     Throws::always,      { notAnObject, settingFailed }, 0 },
        // The others reply once, whatever the completion does.
        { "get",                    &NativeFunctions::getMidiSamples, "[]",     Throws::always,      { empty }, 0 },
        { "remove",                 &NativeFunctions::removeMidiSample, R"([{"id": "a"}])", Throws::always, { empty }, 0 },
        { "remove, bad argument",   &NativeFunctions::removeMidiSample, "[]",   Throws::always,      { notAnObject }, 0 },
        { "move",                   &NativeFunctions::movePlaybacksBy, R"([{"beats": 1}])", Throws::always, { R"({"ok": {}})" }, 0 },
        { "move, bad argument",     &NativeFunctions::movePlaybacksBy, "[]",    Throws::somethingElseOnFirstCall, { notAnObject }, 0 },
    };

    for (const auto& c : cases)
    {
        // A fresh harness per case keeps samples stored by earlier cases out of the count.
        NativeFunctionHarness harness;
        EXPECT_EQ (callWithThrowingCompletion (harness, c.function, c.arguments, c.throws), c.expectedReplies) << c.what;
        EXPECT_EQ (harness.processor.samples.size(), c.expectedSamples) << c.what;
    }
}

TEST (NativeFunctions, SurviveAnEmptyCompletion)
{
    NativeFunctionHarness harness;
    // Starting from false lets the final check see the change made by setPluginState.
    harness.processor.setPassMidiEventsThrough (false);

    // selectFile is left out; each other function gets both an argument object and no argument
    // with an empty completion, and must not throw in either case.
    for (auto function : { &NativeFunctions::setMidiSample, &NativeFunctions::getMidiSamples, &NativeFunctions::removeMidiSample,
                           &NativeFunctions::movePlaybacksBy, &NativeFunctions::setPluginState })
    {
        EXPECT_NO_THROW ((harness.functions.*function) (parseArguments (R"([{"passMidiEventsThrough": true}])"), {}));
        EXPECT_NO_THROW ((harness.functions.*function) (parseArguments ("[]"), {}));
    }

    EXPECT_TRUE (harness.processor.getPassMidiEventsThrough()) << "the change stands although no reply could be made";
}

TEST (SelectFile, TakesTheDialogTitleFromTheFirstArgument)
{
    struct Case { const char* arguments; const char* title; };

    // The title is the first argument turned into text: a missing or null argument gives an empty
    // title, numbers give their decimal text, and later arguments are ignored.
    for (const auto& c : { Case { "[]", "" },
                           Case { R"(["Choose a MIDI file"])", "Choose a MIDI file" },
                           Case { R"(["Pick", "ignored"])", "Pick" },
                           Case { "[42]", "42" },
                           Case { "[1.5]", "1.5" },
                           Case { "[null]", "" } })
        EXPECT_EQ (NativeFunctions::getDialogTitle (parseArguments (c.arguments)), c.title) << c.arguments;
}

TEST (SelectFile, RepliesWithTheFactsOfAnExistingChosenFileOnly)
{
    const MidiFixtures::TemporaryFolder folder;
    // The file only has to exist for the reply; its content is not a complete MIDI file.
    const auto chosen = folder.writeText ("Song.MID", "MThd");
    const auto gone = folder.getChildFile ("gone.mid");

    struct Case { const char* what; bool wasChosen; juce::File file; juce::String expectedReply; };

    // wasChosen is checked first: a cancelled dialog gives "No file selected" even with an
    // existing file, and only a chosen path that exists gives an ok reply.
    const std::vector<Case> cases {
        { "cancelled",             false, chosen,      R"({"err": "No file selected"})" },
        { "cancelled, no file",    false, juce::File(), R"({"err": "No file selected"})" },
        { "empty path",            true,  juce::File(), R"({"err": "File not found or invalid"})" },
        { "nothing there",         true,  gone,        R"({"err": "File not found or invalid"})" },
        { "chosen",                true,  chosen,      "{\"ok\": " + toJsonText (makeFileInfo (chosen)) + "}" },
    };

    for (const auto& c : cases)
    {
        const auto reply = NativeFunctions::makeFileSelectionReply (c.wasChosen, c.file);
        EXPECT_TRUE (hasExactlyOneOfOkAndErr (reply)) << c.what;
        EXPECT_EQ (toJsonText (reply), c.expectedReply) << c.what;
    }

    // The extension keeps its upper case, so the reply reports the name as found on disk rather
    // than a normalised form.
    const auto ok = NativeFunctions::makeFileSelectionReply (true, chosen)["ok"];
    EXPECT_EQ (ok["path"].toString(), chosen.getFullPathName());
    EXPECT_EQ (ok["extension"].toString(), ".MID");
}
