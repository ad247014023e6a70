// Faults the fuzz targets found, kept as plain tests of their fixes.

#include "FakePlayHead.h"
#include "MidiFixtures.h"
#include "PluginProcessor.h"
#include "StateBlocks.h"

#include <gtest/gtest.h>

namespace
{
    juce::MemoryBlock stateBlock (const std::string& text)
    {
        return makeStateBlock (text.data(), text.size());
    }

    juce::MemoryBlock saved (ZarnMidiPlayerAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }
}

// A project file with broken UTF-8 in the state text made the restore copy the text into a
// string sized for its decoded characters: an overlong form such as C1 BF decodes to one byte
// but is copied as two, writing past the end of the heap block (AddressSanitizer: WRITE in
// juce::CharPointer_UTF8::writeAll from readText). Our writer escapes every character above
// 127, so no state we write holds such bytes; a block with them must change nothing.
TEST (SavedStateHardening, ABlockWithBrokenUtf8ChangesNothing)
{
    const std::pair<const char*, std::string> cases[] {
        { "overlong forms",          std::string (64, '\xc1') + "\xbf" },
        { "overlong NUL",            "\xc0\x80 tail" },
        { "sequence cut short",      "\xe2\x82" },
        { "lone continuation byte",  "\x80" },
        { "invalid lead byte",       "\xff\xff\xff" },
        { "surrogate",               "\xed\xa0\x80" },
    };

    for (const auto& [what, bytes] : cases)
    {
        ZarnMidiPlayerAudioProcessor processor;
        const auto before = saved (processor);

        const auto block = stateBlock (R"(<?xml version="1.0" encoding="UTF-8"?> <MIDI_SAMPLES PASS_MIDI_THROUGH="1"><SAMPLE id=")"
                                       + bytes + R"(" filePath="/nowhere.mid"/></MIDI_SAMPLES>)");
        processor.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_EQ (saved (processor).toString(), before.toString()) << what;
        EXPECT_FALSE (processor.getPassMidiEventsThrough()) << what;
    }
}

// A malformed file can hold a "note-on" whose note byte has its top bit set (90 C4 40): JUCE's
// reader takes the bytes as they stand, and the engine sent them to the host, where C4 reads
// as a program-change status byte. Such events are not MIDI and must never be sent.
TEST (MidiFileHardening, EventsWithDataBytesAbove127AreNeverSent)
{
    const MidiFixtures::TemporaryFolder folder;
    const auto file = folder.writeBytes ("malformed.mid", MidiFixtures::makeRawMidiFile (0, 96, { {
        0x00, 0x90, 0xc4, 0x40,
        0x10, 0x80, 0xc4, 0x00,
        0x00, 0x90, 0x3c, 0xc0,
        0x10, 0x80, 0x3c, 0x00,
        0x00, 0xff, 0x2f, 0x00 } }));

    MidiSample sample (file.getFullPathName());
    ASSERT_TRUE (sample.hasPlayableTrack());
    sample.id = "malformed";

    ZarnMidiPlayerAudioProcessor processor;
    processor.addOrReplaceSample (std::move (sample));

    FakePlayHead playHead;
    processor.setPlayConfigDetails (0, 0, 48000.0, 512);
    processor.setPlayHead (&playHead);

    int sent = 0;
    for (int block = 0; block < 40; ++block)
    {
        playHead.moveTo (block * 512 / 48000.0, block < 36);
        juce::AudioBuffer<float> audio (0, 512);
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);

        for (const auto meta : midi)
        {
            ++sent;
            for (int i = 1; i < meta.numBytes; ++i)
                EXPECT_LT (meta.data[i], 0x80) << "block " << block << ", byte " << i << " of a message with status "
                                               << juce::String::toHexString (meta.data[0]);
        }
    }
    EXPECT_GT (sent, 0);
}

// JUCE's parser stepped past the end of a text that ends inside a hexadecimal character
// reference ("&#x8" with no ';') and read on through the memory beyond it until it met a zero
// byte (AddressSanitizer: READ in XmlDocument::readChildElements, from the state fuzz target's
// own parse of a raw text; the restore parses only texts that end with '>'). The read past
// the end shows in a sanitizer run of this test.
TEST (XmlParserHardening, ATextThatEndsInsideAHexadecimalReferenceIsNotReadPastItsEnd)
{
    for (const char* text : { "<a>&#x8", "<ab>&#x", "<a b=\"&#x", "<a>x&#x41" })
    {
        juce::XmlDocument document ((juce::String (text)));
        EXPECT_EQ (document.getDocumentElement(), nullptr) << text;
        EXPECT_TRUE (document.getLastParseError().isNotEmpty()) << text;
    }
}
