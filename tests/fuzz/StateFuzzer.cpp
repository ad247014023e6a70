// Restoring the saved state from arbitrary bytes. A block that the restore refuses changes
// nothing; a block that it takes leaves a state that saves and restores to the same bytes.

#include "FuzzSupport.h"
#include "StateBlocks.h"
#include "Utf8.h"
#include "PluginProcessor.h"

namespace
{
    using FuzzSupport::fixtureFile;

    juce::String sampleElement (const juce::String& id, const juce::File& file, const juce::String& extra = {})
    {
        return "<SAMPLE id=\"" + id + "\" filePath=\"" + file.getFullPathName() + "\"" + extra + "/>";
    }

    juce::String document (const juce::String& samples, const juce::String& passThrough = "1")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MIDI_SAMPLES PASS_MIDI_THROUGH=\""
               + passThrough + "\">" + samples + "</MIDI_SAMPLES>";
    }

    /** The state every input is restored over: two samples, pass-through on. */
    const juce::MemoryBlock& startingState()
    {
        static const auto block = makeStateBlock (document (
            sampleElement ("a", fixtureFile ("song.mid"), " triggerNoteNumber=\"60\" isOneShot=\"0\" quantize=\"-2\"")
            + sampleElement ("b", fixtureFile ("song.MIDI"), " triggerNoteNumber=\"-1\" isOneShot=\"1\" quantize=\"0\"")));
        return block;
    }

    /** Whether a restore may take the block: the magic number, a positive length and a text
        that is well-formed UTF-8 and parses as XML. JUCE's strings and its parser read past the
        end of a text with a broken UTF-8 sequence, so the text is checked before it is parsed; a state
        we write is plain ASCII (the writer escapes everything above 127), so a block with
        broken UTF-8 never comes from us. */
    bool isAcceptableBlock (const std::uint8_t* data, size_t size)
    {
        if (size < 9 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
            return false;

        const auto length = (int) juce::ByteOrder::littleEndianInt (data + 4);
        if (length < 1)
            return false;

        const auto* text = reinterpret_cast<const char*> (data + 8);
        const auto available = juce::jmin ((int) size - 8, length);
        const auto* end = std::find (text, text + available, '\0');   // the text ends early at a zero byte
        const auto textBytes = (int) (end - text);
        if (! Utf8::isWellFormed (text, (size_t) textBytes))
            return false;

        return juce::parseXML (juce::String::fromUTF8 (text, textBytes)) != nullptr;
    }

    std::vector<juce::MemoryBlock> makeSeeds()
    {
        const auto song = fixtureFile ("song.mid");
        std::vector<juce::MemoryBlock> seeds {
            startingState(),
            makeStateBlock (document ({}, "0")),
            makeStateBlock (document (sampleElement ("x", song) + sampleElement ("x", fixtureFile ("song.txt"), " quantize=\"abc\""))),
            makeStateBlock (document (sampleElement ("n", song, " isOneShot=\"yes\" triggerNoteNumber=\"  -7\"")
                                      + "<OTHER id=\"o\"/>" + sampleElement ("", song) + sampleElement ("m", {}))),
            makeStateBlock (document (sampleElement ("e", fixtureFile ("empty.mid")) + sampleElement ("t", fixtureFile ("text.mid"))
                                      + sampleElement ("g", fixtureFile ("gone.mid")))),
            makeStateBlock (document (sampleElement ("&quot;&#233;&lt;&#10;", song), {})),
            makeStateBlock ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OTHER PASS_MIDI_THROUGH=\"1\"/>"),
            makeStateBlock ("<MIDI_SAMPLES"),
            juce::MemoryBlock ("VC2!", 4),
        };

        // Length fields that disagree with the data: zero, negative, beyond the end.
        for (auto length : { 0, -1, 1 << 30 })
        {
            auto block = startingState();
            block.copyFrom (&length, 4, 4);
            seeds.push_back (block);
        }
        return seeds;
    }
}

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    FuzzSupport::initialise (*argc, *argv, makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return -1;

    ZarnMidiPlayerAudioProcessor processor;
    processor.setStateInformation (startingState().getData(), (int) startingState().getSize());
    const auto before = FuzzSupport::stateOf (processor);

    processor.setStateInformation (data, (int) size);
    const auto after = FuzzSupport::stateOf (processor);

    const auto accepted = isAcceptableBlock (data, size);

    if (! accepted && ! FuzzSupport::sameBytes (after, before))
        FuzzSupport::fail ("a refused block changed the state");

    if (accepted)
    {
        ZarnMidiPlayerAudioProcessor restored;
        restored.setStateInformation (after.getData(), (int) after.getSize());

        if (! FuzzSupport::sameBytes (FuzzSupport::stateOf (restored), after))
            FuzzSupport::fail ("a restored state does not save and restore to the same bytes");
    }
    return 0;
}
