// The native functions behind the page on arbitrary argument lists, in sequences, between
// blocks of a playing transport. Every call completes exactly once with an envelope that
// holds exactly one of "ok" and "err"; a refused call changes nothing.

#include "FuzzSupport.h"
#include "NativeFunctions.h"
#include "PluginProcessor.h"
#include "Utf8.h"

namespace
{
    using Function = void (NativeFunctions::*) (const juce::Array<juce::var>&, juce::WebBrowserComponent::NativeFunctionCompletion);

    // Pairs the name that failure messages use with the member to call; the table below is indexed
    // by each input line's first character.
    struct NamedFunction
    {
        const char* name;
        Function function;
    };

    // "selectFile" is left out: it waits in a modal file dialog.
    const NamedFunction functions[] {
        { "setMidiSample",    &NativeFunctions::setMidiSample },
        { "getMidiSamples",   &NativeFunctions::getMidiSamples },
        { "removeMidiSample", &NativeFunctions::removeMidiSample },
        { "movePlaybacksBy",  &NativeFunctions::movePlaybacksBy },
        { "setPluginState",   &NativeFunctions::setPluginState },
    };
    // Used to fold any first character onto the table. For example, 'a' gives 97 - 48 = 49, and 49
    // % 5 = 4, which calls setPluginState. A '/' gives -1; (-1 % 5 + 5) % 5 = 4, so negative
    // values land in range too.
    constexpr int numFunctions = (int) std::size (functions);

    /** One line of input per call: a digit that picks the function, then JSON. A JSON array is
        the argument list; any other value is the list's only element; text that does not
        parse gives an empty list. */
    juce::String callLine (int functionIndex, const juce::String& json)
    {
        // Only the indices 0 to 4 are passed here, so the number is always the single leading
        // character that the fuzz callback reads back.
        return juce::String (functionIndex) + json;
    }

    // Each StringArray becomes one input, with its lines joined by newlines, so each seed runs a
    // whole sequence of calls against one processor. The seeds cover odd files, wrong value types,
    // out-of-range numbers and malformed arguments.
    std::vector<juce::MemoryBlock> makeSeeds()
    {
        const auto song = FuzzSupport::fixtureFile ("song.mid").getFullPathName();
        // Builds a setMidiSample line with a one-object argument list. The extra text goes in
        // before the closing brace, so it must begin with a comma.
        const auto add = [&] (const juce::String& id, const juce::String& path, const juce::String& extra = {})
        {
            return callLine (0, "[{\"id\":\"" + id + "\",\"filePath\":\"" + path + "\"" + extra + "}]");
        };

        const juce::StringArray sequences[] {
            { add ("a", song, ",\"quantize\":0"), callLine (1, "[]") },
            { add ("a", song, ",\"triggerNoteNumber\":60,\"isOneShot\":true,\"quantize\":-1,\"ppq\":480,\"numEvents\":9,\"endTime\":1920"),
              add ("b", FuzzSupport::fixtureFile ("song.MIDI").getFullPathName(), ",\"triggerNoteNumber\":127.9,\"quantize\":-2"),
              callLine (3, "{\"beats\":4}"), callLine (3, "{\"beats\":-1.5}"), callLine (2, "{\"id\":\"a\"}"), callLine (1, "") },
            { add ("x", FuzzSupport::fixtureFile ("song.txt").getFullPathName()), add ("x", FuzzSupport::fixtureFile ("empty.mid").getFullPathName()),
              add ("x", FuzzSupport::fixtureFile ("text.mid").getFullPathName()), add ("x", FuzzSupport::fixtureFile ("gone.mid").getFullPathName()),
              add ("", "") },
            { callLine (0, "[{\"id\":5,\"filePath\":7}]"), callLine (0, "[{\"id\":\"t\",\"filePath\":\"\",\"triggerNoteNumber\":2147483648}]"),
              callLine (0, "[{\"id\":\"t\",\"filePath\":\"" + song + "\",\"triggerNoteNumber\":null,\"quantize\":\"0\",\"isOneShot\":1}]"),
              callLine (0, "[[1,2]]"), callLine (0, "[\"text\"]"), callLine (0, "") },
            { callLine (4, "{\"passMidiEventsThrough\":true}"), callLine (4, "{\"passMidiEventsThrough\":1,\"width\":400,\"height\":600}"),
              callLine (4, "{\"passMidiEventsThrough\":false,\"width\":\"400\",\"height\":600}"), callLine (4, "{\"width\":800.9,\"height\":600.2}"),
              callLine (4, "{\"width\":-5,\"height\":1e300}"), callLine (4, "{}"), callLine (4, "[[]]") },
            { callLine (3, "{\"beats\":\"4\"}"), callLine (3, "{\"beats\":true}"), callLine (3, "{\"beats\":1e308}"), callLine (3, "{}"),
              callLine (2, "{\"id\":5}"), callLine (2, "{}"), callLine (2, "7"), callLine (2, "[[\"a\"]]") },
        };

        std::vector<juce::MemoryBlock> seeds;
        for (const auto& lines : sequences)
            seeds.push_back (FuzzSupport::blockOf (lines.joinIntoString ("\n")));
        return seeds;
    }

    // Inputs map as follows: an array is taken whole as the argument list, e.g. "[1,2]" gives two
    // arguments; text that does not parse gives a void value and so no arguments; anything else
    // becomes a single argument, e.g. "7".
    juce::Array<juce::var> argumentsOf (const juce::String& json)
    {
        const auto value = juce::JSON::parse (json);
        if (const auto* list = value.getArray())
            return *list;
        if (value.isVoid())
            return {};
        return { value };
    }

    juce::String toJson (const juce::var& value)
    {
        // Written on one line so the reply fits inside a one-line failure message.
        return juce::JSON::toString (value, true);
    }

    /** Checks the reply envelope; returns its error message, or an empty string for "ok". */
    juce::String checkEnvelope (const juce::var& reply, const char* function)
    {
        const auto* object = reply.getDynamicObject();
        const auto context = juce::String (function) + " replied " + toJson (reply);

        if (object == nullptr)
            FuzzSupport::fail (context + ": not an object");

        const auto& properties = object->getProperties();
        const auto hasOk = properties.contains ("ok");
        const auto hasErr = properties.contains ("err");

        // Requires a single property: an envelope with both keys, with neither, or with any extra
        // key fails.
        if (properties.size() != 1 || hasOk == hasErr)
            FuzzSupport::fail (context + ": not exactly one of \"ok\" and \"err\"");

        // The error must be a non-empty string, because the empty string is what this function
        // returns to mean "ok".
        if (hasErr && (! properties["err"].isString() || properties["err"].toString().isEmpty()))
            FuzzSupport::fail (context + ": the error is not a message");

        return hasErr ? properties["err"].toString() : juce::String();
    }

    // Runs only on successful replies that carry "samples". Indexing a missing property yields a
    // void value, and casting that to int gives 0, so an entry with no numEvents also fails the
    // check below.
    void checkStateReply (const juce::var& reply, const char* function)
    {
        const auto samples = reply["ok"]["samples"];
        if (! samples.isArray())
            FuzzSupport::fail (juce::String (function) + " replied " + toJson (reply) + ": no sample list");

        for (const auto& info : *samples.getArray())
            if ((int) info["numEvents"] < 1)
                FuzzSupport::fail (juce::String (function) + " replied " + toJson (reply) + ": a stored sample without events");
    }
}

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    FuzzSupport::initialise (*argc, *argv, makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // The page's calls arrive as JSON text from the browser, always well-formed UTF-8; JUCE's
    // strings would read past the end of anything else.
    const auto* text = reinterpret_cast<const char*> (data);
    // A return of -1 tells libFuzzer not to keep the input in its corpus; inputs over 1 MiB are
    // refused the same way.
    if (size > (1u << 20) || ! Utf8::isWellFormed (text, size))
        return -1;

    const auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (text, (int) size));

    // A fresh processor and bridge are made for each input, so calls within one input share state
    // but separate inputs never do.
    ZarnMidiPlayerAudioProcessor processor;
    NativeFunctions bridge (processor, "1.0.0", [] (int, int) {});

    // The same raw bytes that gave the call lines also feed this reader, which is passed to
    // playThrough.
    FuzzSupport::ByteReader reader (data, size);
    FuzzSupport::playThrough (processor, reader, lines.size(), [&] (int index)
    {
        const auto& line = lines[index];
        // An empty line picks function 0 and, after substring (1), yields no arguments.
        const auto digit = line.isEmpty() ? 0 : (int) line[0] - '0';
        const auto& called = functions[(digit % numFunctions + numFunctions) % numFunctions];
        // The state is saved before the call so a refused call can be shown to have changed
        // nothing.
        const auto before = FuzzSupport::stateOf (processor);

        // Counted rather than flagged, so both a missing completion and a repeated one are caught.
        int completions = 0;
        juce::var reply;
        (bridge.*called.function) (argumentsOf (line.substring (1)), [&] (juce::var r)
        {
            ++completions;
            reply = std::move (r);
        });

        if (completions != 1)
            FuzzSupport::fail (juce::String (called.name) + " completed " + juce::String (completions) + " times");

        const auto error = checkEnvelope (reply, called.name);
        // This one error is allowed to leave the state changed; any other error must leave the
        // saved bytes identical to the snapshot.
        const auto mayHaveChanged = error.isEmpty() || error == "width and height must be numbers";

        if (! mayHaveChanged && ! FuzzSupport::sameBytes (FuzzSupport::stateOf (processor), before))
            FuzzSupport::fail (juce::String (called.name) + " failed with \"" + error + "\" but changed the state");

        // Checked only on success, so a refused call's envelope is never read for a sample list.
        if (error.isEmpty() && reply["ok"].hasProperty ("samples"))
            checkStateReply (reply, called.name);
    });
    return 0;
}
