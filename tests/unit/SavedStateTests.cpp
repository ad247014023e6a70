#include "PluginProcessor.h"
#include "SavedState.h"
#include "support/FakePlayHead.h"
#include "support/MidiFixtures.h"
#include "support/NativeFunctionHarness.h"
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    constexpr juce::uint32 stateMagic = 0x21324356;   // "VC2!"
    const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

    Bytes operator+ (Bytes a, const Bytes& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    Bytes littleEndian (juce::uint32 value)
    {
        return { (juce::uint8) value, (juce::uint8) (value >> 8), (juce::uint8) (value >> 16), (juce::uint8) (value >> 24) };
    }

    Bytes header (juce::uint32 magic, juce::int32 length)   { return littleEndian (magic) + littleEndian ((juce::uint32) length); }
    Bytes bytesOf (const std::string& text)                 { return Bytes (text.begin(), text.end()); }
    const Bytes zeroByte { 0 };

    /** A well-formed block around this text, written by hand rather than by JUCE. */
    Bytes blockOf (const std::string& text)
    {
        return header (stateMagic, (juce::int32) text.size()) + bytesOf (text) + zeroByte;
    }

    Bytes save (ZarnMidiPlayerAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        const auto* begin = static_cast<const juce::uint8*> (block.getData());
        return Bytes (begin, begin + block.getSize());
    }

    void restore (ZarnMidiPlayerAudioProcessor& processor, const Bytes& block)
    {
        // A heap copy of exactly the block's size, so that a read past its end shows in a sanitiser run.
        auto exact = std::make_unique<juce::uint8[]> (std::max<size_t> (block.size(), 1));
        std::copy (block.begin(), block.end(), exact.get());
        processor.setStateInformation (exact.get(), (int) block.size());
    }

    /** Restores on a thread of its own and waits for it a generous while, so that a restore
        that never returns fails the test instead of hanging the run. The thread shares the
        processor and is left behind, spinning, when the restore does not return. */
    bool restoresInTime (const std::shared_ptr<ZarnMidiPlayerAudioProcessor>& processor, const Bytes& block)
    {
        std::packaged_task<void()> task ([processor, block] { restore (*processor, block); });
        auto finished = task.get_future();
        std::thread thread (std::move (task));

        if (finished.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            thread.detach();
            return false;
        }

        thread.join();
        return true;
    }

    Bytes fromHex (const juce::String& hex)
    {
        juce::MemoryBlock block;
        block.loadFromHexString (hex);
        const auto* begin = static_cast<const juce::uint8*> (block.getData());
        return Bytes (begin, begin + block.getSize());
    }

    std::string textOf (const Bytes& block)
    {
        return block.size() >= 9 ? std::string (block.begin() + 8, block.end() - 1) : std::string();
    }

    /** Every sample of the collection as one comparable line. */
    std::string describeSamples (const ZarnMidiPlayerAudioProcessor& processor)
    {
        juce::String text;

        for (const auto& [key, sample] : processor.samples)
            text << key << " | " << sample.id << " | " << sample.filePath.quoted() << " | trigger " << sample.triggerNoteNumber
                 << " | oneShot " << (int) sample.isOneShot << " | quantize " << sample.quantize << " | ppq " << sample.ppq
                 << " | events " << (sample.firstTrack != nullptr ? sample.firstTrack->getNumEvents() : -1) << "\n";

        return text.toStdString();
    }

    /** Everything about the processor that a restore may change. */
    std::string describe (const ZarnMidiPlayerAudioProcessor& processor)
    {
        return std::string ("pass ") + (processor.getPassMidiEventsThrough() ? "on" : "off") + "\n" + describeSamples (processor);
    }

    std::vector<const MidiSample*> addressesOf (const ZarnMidiPlayerAudioProcessor& processor)
    {
        std::vector<const MidiSample*> addresses;
        for (const auto& entry : processor.samples)
            addresses.push_back (&entry.second);
        return addresses;
    }

    /** Test files: small format-0 MIDI files with one note, or files that are not MIDI. */
    class SampleFiles
    {
    public:
        /** A one-note file; its ticks per quarter note tell files apart after a restore. */
        juce::String midiFile (const juce::String& name, int ticksPerQuarterNote = 480, int noteNumber = 60) const
        {
            const auto bytes = MidiFixtures::makeRawMidiFile (0, (juce::uint16) ticksPerQuarterNote,
                                                              { MidiFixtures::makeNoteTrackBody (noteNumber, ticksPerQuarterNote) });
            return folder.writeBytes (name, bytes).getFullPathName();
        }

        juce::String textFile (const juce::String& name) const
        {
            return folder.writeText (name, "not a MIDI file").getFullPathName();
        }

        /** Format 2: its tracks are independent sequences, and only the first, empty one counts. */
        juce::String fileWithEmptyFirstTrack (const juce::String& name) const
        {
            return folder.writeBytes (name, MidiFixtures::makeRawMidiFile (2, 480, { {}, MidiFixtures::makeNoteTrackBody (60, 480) }))
                         .getFullPathName();
        }

        juce::String subfolder (const juce::String& name) const
        {
            auto dir = folder.getChildFile (name);
            dir.createDirectory();
            return dir.getFullPathName();
        }

        juce::String missing (const juce::String& name) const   { return folder.getChildFile (name).getFullPathName(); }

        juce::String path() const   { return folder.getFolder().getFullPathName(); }

    private:
        MidiFixtures::TemporaryFolder folder;
    };

    MidiSample loadedSample (const juce::String& path, const juce::String& id, int trigger, bool oneShot, int quantize)
    {
        MidiSample sample (path);
        sample.id = id;
        sample.triggerNoteNumber = trigger;
        sample.isOneShot = oneShot;
        sample.quantize = quantize;
        return sample;
    }

    /** A "MIDI_SAMPLES" document around these children, with pass-through on. */
    std::string documentWith (const std::string& children)
    {
        return declaration + R"( <MIDI_SAMPLES PASS_MIDI_THROUGH="1">)" + children + "</MIDI_SAMPLES>";
    }

    std::string sampleElement (const std::string& attributes)
    {
        return "<SAMPLE " + attributes + "/>";
    }

    std::string attribute (const std::string& name, const juce::String& value)
    {
        return name + "=\"" + value.toStdString() + "\"";
    }

    /** A "SAMPLE" element as a save writes it: every attribute, in order. The path must need
        no escaping. */
    std::string savedElement (const juce::String& id, const juce::String& path, int trigger, bool oneShot, int quantize)
    {
        return sampleElement (attribute ("id", id) + " " + attribute ("filePath", path)
                              + " " + attribute ("triggerNoteNumber", juce::String (trigger))
                              + " " + attribute ("isOneShot", oneShot ? "1" : "0")
                              + " " + attribute ("quantize", juce::String (quantize)));
    }
}

//==============================================================================
TEST (SavedStateBytes, EmptyCollectionWithPassThroughOffIsThe85ByteBlock)
{
    ZarnMidiPlayerAudioProcessor processor;

    juce::MemoryBlock block;
    block.setSize (300);
    block.fillWith (0xAA);   // whatever the block held is overwritten and cut off
    processor.getStateInformation (block);

    const auto* begin = static_cast<const juce::uint8*> (block.getData());
    const Bytes saved (begin, begin + block.getSize());

    const Bytes expected = Bytes { 0x56, 0x43, 0x32, 0x21, 0x4C, 0x00, 0x00, 0x00 }
                         + bytesOf (declaration + R"( <MIDI_SAMPLES PASS_MIDI_THROUGH="0"/>)")
                         + zeroByte;

    ASSERT_EQ (expected.size(), 85u);
    EXPECT_EQ (saved, expected);
}

TEST (SavedStateBytes, TwoSamplesAreWrittenOnOneLineWithEscapedValuesInCollectionOrder)
{
    SampleFiles files;
    ASSERT_TRUE (files.path().containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/_-. "))
        << "the expected text below writes the folder's path as it is";

    // U+00E9 and U+1F3B9 (outside the 16-bit range), plus the circumflex and the backquote.
    const auto nonAsciiPath = files.midiFile (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xf0\x9f\x8e\xb9 ^`.mid"), 96);
    const auto markupPath = files.midiFile ("Say \"hi\" & <bye>\nnow\t.mid", 240);

    ZarnMidiPlayerAudioProcessor processor;
    // "B" orders before "a": the collection's order, not the order of adding, is the saved order.
    processor.addOrReplaceSample (loadedSample (nonAsciiPath, "a", -1, true, -2));
    processor.addOrReplaceSample (loadedSample (markupPath, "B'{x}", 60, false, 0));
    processor.setPassMidiEventsThrough (true);

    const auto saved = save (processor);
    const auto folder = files.path().toStdString();

    const auto expectedText = declaration
        + R"( <MIDI_SAMPLES PASS_MIDI_THROUGH="1">)"
        + R"(<SAMPLE id="B'{x}" filePath=")" + folder + R"(/Say &quot;hi&quot; &amp; &lt;bye&gt;&#10;now&#9;.mid")"
        + R"( triggerNoteNumber="60" isOneShot="0" quantize="0"/>)"
        + R"(<SAMPLE id="a" filePath=")" + folder + R"(/Caf&#233; &#127929; &#94;&#96;.mid")"
        + R"( triggerNoteNumber="-1" isOneShot="1" quantize="-2"/>)"
        + "</MIDI_SAMPLES>";

    EXPECT_EQ (textOf (saved), expectedText);
    EXPECT_EQ (saved, blockOf (expectedText));

    ZarnMidiPlayerAudioProcessor restored;
    restore (restored, saved);

    ASSERT_EQ (restored.samples.size(), 2u);
    EXPECT_EQ (restored.samples.at ("a").filePath, nonAsciiPath);
    EXPECT_EQ (restored.samples.at ("B'{x}").filePath, markupPath);
    EXPECT_EQ (describe (restored), describe (processor));
}

//==============================================================================
namespace
{
    enum class Collection { kept, replaced, emptied };

    struct BlockCase
    {
        const char* what;
        Bytes block;
        bool passThroughBefore;
        bool passThroughAfter;
        Collection collection;
    };
}

TEST (SavedStateRestore, MalformedBlocksChangeOnlyWhatTheyMay)
{
    SampleFiles files;
    const auto oldPath = files.midiFile ("old.mid", 120);
    const auto newPath = files.midiFile ("new.mid", 960);

    const auto newSample = sampleElement (attribute ("id", "new") + " " + attribute ("filePath", newPath));
    const auto newDocument = documentWith (newSample + newSample);
    const auto insideRootStartTag = newDocument.substr (0, newDocument.find ('>', declaration.size()));
    const auto upToFirstSample = documentWith (newSample).substr (0, documentWith (newSample).size() - std::string ("</MIDI_SAMPLES>").size());
    const auto flagOnlyDocument = declaration + R"( <OTHER_ROOT PASS_MIDI_THROUGH="1"><SAMPLE id="new" filePath=")"
                                + newPath.toStdString() + R"("/></OTHER_ROOT>)";

    // JUCE's parser expands such an entity in time that doubles with every few references.
    std::string entityOfManyReferences = R"(<!DOCTYPE MIDI_SAMPLES [<!ENTITY a "xxxx)";
    for (int i = 0; i < 60; ++i)
        entityOfManyReferences += "&y;";
    entityOfManyReferences += R"(">]>)";

    const std::vector<BlockCase> cases {
        { "no bytes",                        {},                                                   false, false, Collection::kept },
        { "8 bytes",                         header (stateMagic, 1),                               false, false, Collection::kept },
        { "wrong magic",                     header (0x21324357, (int) newDocument.size()) + bytesOf (newDocument) + zeroByte,
                                                                                                   false, false, Collection::kept },
        { "length 0",                        header (stateMagic, 0) + bytesOf (newDocument) + zeroByte,
                                                                                                   false, false, Collection::kept },
        { "length -1",                       header (stateMagic, -1) + bytesOf (newDocument) + zeroByte,
                                                                                                   false, false, Collection::kept },
        { "most negative length",            header (stateMagic, std::numeric_limits<juce::int32>::min()) + bytesOf (newDocument) + zeroByte,
                                                                                                   false, false, Collection::kept },
        { "length ends the text inside the root's start tag",
                                             header (stateMagic, (int) insideRootStartTag.size()) + bytesOf (newDocument) + zeroByte,
                                                                                                   false, false, Collection::kept },
        { "length ends the text inside the root's end tag",
                                             header (stateMagic, (int) newDocument.size() - 3) + bytesOf (newDocument) + zeroByte,
                                                                                                   false, false, Collection::kept },
        { "length ends the text between two samples",
                                             header (stateMagic, (int) upToFirstSample.size()) + bytesOf (newDocument) + zeroByte,
                                                                                                   false, false, Collection::kept },
        { "zero byte at the text's start",   header (stateMagic, 20) + zeroByte + bytesOf (newDocument) + zeroByte,
                                                                                                   false, false, Collection::kept },
        { "zero byte inside the root's start tag",
                                             header (stateMagic, (int) newDocument.size()) + bytesOf (insideRootStartTag) + zeroByte
                                                 + bytesOf (newDocument.substr (insideRootStartTag.size())) + zeroByte,
                                                                                                   false, false, Collection::kept },
        { "zero byte between two samples",   header (stateMagic, (int) newDocument.size()) + bytesOf (upToFirstSample) + zeroByte
                                                 + bytesOf (newDocument.substr (upToFirstSample.size())) + zeroByte,
                                                                                                   false, false, Collection::kept },
        { "length beyond the data, text ends at the block's end inside a character",
                                             header (stateMagic, 100000) + bytesOf (upToFirstSample) + Bytes { 0xf0, 0x9f },
                                                                                                   false, false, Collection::kept },
        { "not XML",                         blockOf ("this is no XML"),                           false, false, Collection::kept },
        { "unclosed root",                   blockOf (declaration + R"( <MIDI_SAMPLES PASS_MIDI_THROUGH="0">)"),
                                                                                                   true,  true,  Collection::kept },
        { "a document type",                 blockOf (declaration + " <!DOCTYPE MIDI_SAMPLES>" + newDocument.substr (declaration.size() + 1)),
                                                                                                   false, false, Collection::kept },
        { "a document type with an entity of many references",
                                             blockOf (declaration + " " + entityOfManyReferences + documentWith ("&a;" + newSample).substr (declaration.size() + 1)),
                                                                                                   false, false, Collection::kept },
        { "text after the root",             blockOf (newDocument + "junk"),                       false, false, Collection::kept },
        { "another root with the flag on",   blockOf (flagOnlyDocument),                           false, true,  Collection::kept },
        { "another root without the flag",   blockOf (declaration + R"( <OTHER_ROOT><SAMPLE id="new" filePath=")"
                                                          + newPath.toStdString() + R"("/></OTHER_ROOT>)"),
                                                                                                   true,  false, Collection::kept },
        { "root name in another letter case", blockOf (declaration + R"( <midi_samples PASS_MIDI_THROUGH="1"/>)"),
                                                                                                   false, true,  Collection::kept },
        { "length beyond the data, text ends at its zero byte",
                                             header (stateMagic, 100000) + bytesOf (newDocument) + zeroByte + bytesOf ("<junk"),
                                                                                                   false, true,  Collection::replaced },
        { "length beyond the data, no zero byte",
                                             header (stateMagic, 100000) + bytesOf (newDocument),  false, true,  Collection::replaced },
        { "white space after the root",      blockOf (newDocument + " \n"),                       false, true,  Collection::replaced },
        { "no declaration",                  blockOf (newDocument.substr (declaration.size() + 1)), false, true, Collection::replaced },
        { "a malformed sample followed by an unknown entity",
                                             blockOf (documentWith (newSample.substr (0, newSample.size() - 2) + " broken/>&nbsp;")),
                                                                                                   false, false, Collection::kept },

        // A processing instruction followed by text inside an element once made the parser loop for ever.
        { "a processing instruction before text in another root",
                                             blockOf ("<a><?x?>y</a>"),                            true,  false, Collection::kept },
        { "a processing instruction before text in an unclosed root",
                                             blockOf ("<I ><?\?>d>"),                               true,  true,  Collection::kept },
        { "a processing instruction before text in the root",
                                             blockOf (declaration + R"( <MIDI_SAMPLES PASS_MIDI_THROUGH="1"><??>x</MIDI_SAMPLES>)"),
                                                                                                   false, true,  Collection::emptied },
        { "a processing instruction before text after a damaged sample, length beyond the data",
                                             fromHex ("56 43 32 21 a9 00 f1 00 3c 3f 2d 38 22 3f 3e 20 3c 4d 49 44 49 5f 53 41 4d 50 4c 45 53 20 50 41"
                                                      "53 53 5f 4d 49 44 49 5f 54 48 52 4f 55 47 48 3d 22 22 3e 3c 53 41 4d 50 4c 45 20 69 64 3d 22 26"
                                                      "71 75 6f 74 3b 26 23 33 34 39 3b 26 6c 74 3b 26 23 24 30 3b 22 20 22 20 65 6e 63 6f 64 69 6e 67"
                                                      "3d 22 55 54 46 2d 3c 3f 2d 38 22 3f 3e 64 3d 22 26 71 75 6f 74 3b 26 23 32 33 33 3b 3b 26 6c 74"
                                                      "3b 26 23 24 30 3b 22 20 22 20 65 6e 63 6f 64 69 6e 67 3d 22 55 54 46 2d 38 22 3f 46 20 20 69 64"
                                                      "3d 22 26 71 75 6f 74 3b 26 23 33 33 33 3b 26 6c 74 3b 26 23 31 30 3b 22 20 66 41 4d 50 4c 45 53"
                                                      "3e 00"),                                    true,  true,  Collection::kept },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        const auto shared = std::make_shared<ZarnMidiPlayerAudioProcessor>();
        auto& processor = *shared;
        processor.addOrReplaceSample (loadedSample (oldPath, "old", 61, false, -2));
        processor.setPassMidiEventsThrough (c.passThroughBefore);
        processor.playbacks.push_back (std::make_unique<Playback> (processor.samples.at ("old"), 0.0));

        const auto collectionBefore = describeSamples (processor);
        const auto addressesBefore = addressesOf (processor);

        if (! restoresInTime (shared, c.block))
        {
            ADD_FAILURE() << "the restore did not return";
            continue;
        }

        EXPECT_EQ (processor.getPassMidiEventsThrough(), c.passThroughAfter);

        if (c.collection == Collection::kept)
        {
            EXPECT_EQ (describeSamples (processor), collectionBefore);
            EXPECT_EQ (addressesOf (processor), addressesBefore);
            EXPECT_EQ (processor.playbacks.front()->sample, addressesBefore.front());
        }
        else if (c.collection == Collection::emptied)
        {
            EXPECT_TRUE (processor.samples.empty());
            EXPECT_EQ (processor.playbacks.front()->sample, nullptr);
        }
        else
        {
            EXPECT_EQ (processor.samples.size(), 1u);
            EXPECT_EQ (processor.samples.count ("new"), 1u);
            EXPECT_EQ (processor.samples.count ("new") == 1 ? processor.samples.at ("new").ppq : 0, 960);
            EXPECT_EQ (processor.playbacks.front()->sample, nullptr);
        }
    }
}

TEST (SavedStateRestore, MidiSamplesRootWithoutTheFlagSwitchesPassThroughOffAndReplacesTheCollection)
{
    SampleFiles files;
    const auto path = files.midiFile ("one.mid");

    ZarnMidiPlayerAudioProcessor processor;
    processor.addOrReplaceSample (loadedSample (path, "before", 60, true, 0));
    processor.setPassMidiEventsThrough (true);

    restore (processor, blockOf (declaration + " <MIDI_SAMPLES/>"));

    EXPECT_FALSE (processor.getPassMidiEventsThrough());
    EXPECT_TRUE (processor.samples.empty());
}

namespace
{
    std::string repeated (const std::string& text, int times)
    {
        std::string result;
        for (int i = 0; i < times; ++i)
            result += text;
        return result;
    }

    struct NestingCase
    {
        const char* what;
        std::string children;   // of the "MIDI_SAMPLES" root, after a restorable "SAMPLE"
        bool restored;
    };
}

TEST (SavedStateRestore, DocumentsNestedTooDeeplyAreRejectedBeforeParsing)
{
    SampleFiles files;
    const auto path = files.midiFile ("one.mid");
    const auto sample = sampleElement (R"(id="s" )" + attribute ("filePath", path));

    // The root is the first level: a chain of n nested elements under it nests n + 1 deep.
    const auto chain = [] (int n, const std::string& open, const std::string& close) { return repeated (open, n) + repeated (close, n); };
    const auto manySiblings = repeated ("<x/>", 300);

    const std::vector<NestingCase> cases {
        { "256 levels",                         chain (255, "<n>", "</n>"),                           true },
        { "257 levels",                         chain (256, "<n>", "</n>"),                           false },
        { "100000 levels",                      chain (99999, "<n>", "</n>"),                         false },
        { "100000 levels with spaces after <",  chain (99999, "< n >", "</n>"),                       false },
        { "closers inside quoted values",       chain (99999, R"(<n a="</n>" b='</n>'>)", "</n>"),    false },
        { "self-closing marks inside quoted values", chain (99999, R"(<n a="/>">)", "</n>"),          false },
        { "closers inside comments",            manySiblings + repeated ("<n><!-- </n> -->", 99999),  false },
        { "closers inside CDATA",               manySiblings + repeated ("<n><![CDATA[</n>]]>", 300), false },
        { "closers inside an unknown entity",   manySiblings + repeated ("<n>&x</n>;", 300),          false },
        { "many shallow elements",              manySiblings + chain (200, "<n>", "</n>"),            true },
        { "plain references",                   manySiblings + R"(<n a="&AMP; &quot; &apos; &lt; &gt; &#123456789012; &#X1F3B9; &#x0;"/>)",
                                                                                                      true },
        { "a decimal reference of 13 digits",   manySiblings + R"(<n a="&#1234567890123;"/>)",        false },
        { "a hexadecimal reference of 9 digits", manySiblings + R"(<n a="&#x123456789;"/>)",          false },
        { "a comment in a small document",      "<!-- a comment -->",                                 true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        ZarnMidiPlayerAudioProcessor processor;
        restore (processor, blockOf (documentWith (sample + c.children)));

        EXPECT_EQ (processor.samples.count ("s"), c.restored ? 1u : 0u);
        EXPECT_EQ (processor.getPassMidiEventsThrough(), c.restored);
    }
}

//==============================================================================
namespace
{
    struct Restored
    {
        int triggerNoteNumber;
        bool isOneShot;
        int quantize;
    };

    struct SampleCase
    {
        const char* what;
        std::string attributes;          // of the "SAMPLE" element with id "x"
        std::optional<Restored> expected; // nothing: the sample is not in the collection
        juce::String rememberedPath = {}; // then, unless empty, it is remembered with this path
    };
}

TEST (SavedStateRestore, SampleAttributesTakeTheirDefaultsAndConversions)
{
    SampleFiles files;
    const auto good = files.midiFile ("good.mid", 480);
    const auto keep = files.midiFile ("keep.mid", 192);

    const auto id = attribute ("id", "x");
    const auto path = attribute ("filePath", good);
    const auto withFlag = [&] (const std::string& value) { return id + " " + path + " isOneShot=\"" + value + "\""; };

    const std::vector<SampleCase> cases {
        { "every attribute",          id + " " + path + R"( triggerNoteNumber="64" isOneShot="0" quantize="-2")", Restored { 64, false, -2 } },
        { "attributes in another order", R"(quantize="0" isOneShot="0" )" + path + R"( triggerNoteNumber="5" )" + id,
                                                                                                 Restored { 5, false, 0 } },
        { "only id and path",         id + " " + path,                                           Restored { -1, true, -1 } },
        { "no quantize",              id + " " + path + R"( triggerNoteNumber="1" isOneShot="0")", Restored { 1, false, -1 } },
        { "no isOneShot",             id + " " + path + R"( triggerNoteNumber="1" quantize="0")", Restored { 1, true, 0 } },
        { "no triggerNoteNumber",     id + " " + path + R"( isOneShot="0" quantize="0")",        Restored { -1, false, 0 } },
        { "isOneShot true",           withFlag ("true"),                                         Restored { -1, true, -1 } },
        { "isOneShot TRUE",           withFlag ("TRUE"),                                         Restored { -1, true, -1 } },
        { "isOneShot YES",            withFlag ("YES"),                                          Restored { -1, true, -1 } },
        { "isOneShot yes with spaces", withFlag (" yes "),                                       Restored { -1, true, -1 } },
        { "isOneShot 2",              withFlag ("2"),                                            Restored { -1, true, -1 } },
        { "isOneShot -1",             withFlag ("-1"),                                           Restored { -1, true, -1 } },
        { "isOneShot 0",              withFlag ("0"),                                            Restored { -1, false, -1 } },
        { "isOneShot false",          withFlag ("false"),                                        Restored { -1, false, -1 } },
        { "isOneShot empty",          withFlag (""),                                             Restored { -1, false, -1 } },
        { "isOneShot no",             withFlag ("no"),                                           Restored { -1, false, -1 } },
        { "quantize abc",             id + " " + path + R"( quantize="abc")",                    Restored { -1, true, 0 } },
        { "quantize with spaces and sign", id + " " + path + R"( quantize="  -2x")",             Restored { -1, true, -2 } },
        { "values out of range kept", id + " " + path + R"( triggerNoteNumber="300" quantize="7")", Restored { 300, true, 7 } },
        { "triggerNoteNumber empty",  id + " " + path + R"( triggerNoteNumber="")",              Restored { 0, true, -1 } },
        { "no id",                    path,                                                      std::nullopt },
        { "empty id",                 R"(id="" )" + path,                                        std::nullopt },
        { "no filePath",              id,                                                        std::nullopt },
        { "empty filePath",           id + R"( filePath="")",                                    std::nullopt },
        { "missing file",             id + " " + attribute ("filePath", files.missing ("gone.mid")), std::nullopt, files.missing ("gone.mid") },
        { "file that is not MIDI",    id + " " + attribute ("filePath", files.textFile ("text.mid")), std::nullopt, files.missing ("text.mid") },
        { "folder",                   id + " " + attribute ("filePath", files.subfolder ("folder.mid")), std::nullopt, files.missing ("folder.mid") },
        { "first track without events", id + " " + attribute ("filePath", files.fileWithEmptyFirstTrack ("empty.mid")), std::nullopt,
                                                                                                 files.missing ("empty.mid") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        ZarnMidiPlayerAudioProcessor processor;
        restore (processor, blockOf (documentWith (sampleElement (c.attributes)
                                                   + sampleElement (attribute ("id", "keep") + " " + attribute ("filePath", keep)))));

        ASSERT_EQ (processor.samples.count ("keep"), 1u) << "the other sample is restored either way";
        EXPECT_EQ (processor.samples.at ("keep").ppq, 192);

        if (! c.expected.has_value())
        {
            EXPECT_EQ (processor.samples.size(), 1u);

            // Written back when remembered, with the values as read; dropped otherwise.
            const auto keepElement = savedElement ("keep", keep, -1, true, -1);
            const auto rememberedElement = c.rememberedPath.isEmpty() ? std::string()
                                                                      : savedElement ("x", c.rememberedPath, -1, true, -1);
            EXPECT_EQ (textOf (save (processor)), documentWith (keepElement + rememberedElement));
            continue;
        }

        ASSERT_EQ (processor.samples.count ("x"), 1u);
        const auto& sample = processor.samples.at ("x");
        EXPECT_EQ (sample.id, "x");
        EXPECT_EQ (sample.filePath, good);
        EXPECT_EQ (sample.triggerNoteNumber, c.expected->triggerNoteNumber);
        EXPECT_EQ (sample.isOneShot, c.expected->isOneShot);
        EXPECT_EQ (sample.quantize, c.expected->quantize);
        EXPECT_EQ (sample.ppq, 480);
        ASSERT_NE (sample.firstTrack, nullptr);
        EXPECT_EQ (sample.firstTrack, sample.midiFile.getTrack (0));
        EXPECT_EQ (sample.firstTrack->getNumEvents(), 3);
    }
}

TEST (SavedStateRestore, APathToSomethingOtherThanARegularFileIsNotOpened)
{
    SampleFiles files;
    const auto keep = files.midiFile ("keep.mid", 192);
    const auto real = files.midiFile ("real.mid", 96);

    struct Case
    {
        const char* what;
        juce::String path;
        bool restored;
    };

    const std::vector<Case> cases {
        { "a FIFO",                       SpecialFiles::makeFifo (juce::File (files.missing ("pipe.mid"))).getFullPathName(),                false },
        { "a character device",           "/dev/zero",                                                                                       false },
        { "a link to a character device", SpecialFiles::makeLink (juce::File (files.missing ("zero.mid")), "/dev/zero").getFullPathName(),   false },
        { "a link to a MIDI file",        SpecialFiles::makeLink (juce::File (files.missing ("link.mid")), real).getFullPathName(),          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        ZarnMidiPlayerAudioProcessor processor;
        const auto block = blockOf (documentWith (sampleElement (attribute ("id", "x") + " " + attribute ("filePath", c.path))
                                                  + sampleElement (attribute ("id", "keep") + " " + attribute ("filePath", keep))));

        const auto returned = SpecialFiles::returnsWithin (SpecialFiles::blockedAfter,
                                                           [&] { restore (processor, block); },
                                                           [&] { SpecialFiles::releaseReaderOf (juce::File (c.path)); });
        ASSERT_TRUE (returned) << "the restore waited on " << c.path;

        EXPECT_EQ (processor.samples.count ("keep"), 1u);
        EXPECT_EQ (processor.samples.count ("x"), c.restored ? 1u : 0u);

        if (c.restored)
        {
            EXPECT_EQ (processor.samples.at ("x").filePath, c.path);
            EXPECT_EQ (processor.samples.at ("x").ppq, 96);
        }

        // Restored or remembered, the entry is saved again as it was.
        EXPECT_EQ (textOf (save (processor)), documentWith (savedElement ("keep", keep, -1, true, -1) + savedElement ("x", c.path, -1, true, -1)));
    }
}

TEST (SavedStateRestore, ALaterDuplicateIdWinsUnlessItCannotBeRestored)
{
    SampleFiles files;
    const auto first = files.midiFile ("first.mid", 100);
    const auto second = files.midiFile ("second.mid", 200);

    {
        ZarnMidiPlayerAudioProcessor processor;
        restore (processor, blockOf (documentWith (
            sampleElement (R"(id="d" )" + attribute ("filePath", first) + R"( triggerNoteNumber="1" isOneShot="1" quantize="0")")
          + sampleElement (R"(id="d" )" + attribute ("filePath", second) + R"( triggerNoteNumber="2" isOneShot="0" quantize="-2")"))));

        ASSERT_EQ (processor.samples.size(), 1u);
        const auto& sample = processor.samples.at ("d");
        EXPECT_EQ (sample.filePath, second);
        EXPECT_EQ (sample.ppq, 200);
        EXPECT_EQ (sample.triggerNoteNumber, 2);
        EXPECT_FALSE (sample.isOneShot);
        EXPECT_EQ (sample.quantize, -2);
        EXPECT_EQ (sample.firstTrack, sample.midiFile.getTrack (0));
    }

    {
        ZarnMidiPlayerAudioProcessor processor;
        restore (processor, blockOf (documentWith (
            sampleElement (R"(id="d" )" + attribute ("filePath", first) + R"( triggerNoteNumber="1")")
          + sampleElement (R"(id="d" )" + attribute ("filePath", files.missing ("gone.mid")) + R"( triggerNoteNumber="2")"))));

        ASSERT_EQ (processor.samples.size(), 1u);
        EXPECT_EQ (processor.samples.at ("d").filePath, first);
        EXPECT_EQ (processor.samples.at ("d").triggerNoteNumber, 1);
        EXPECT_EQ (textOf (save (processor)), documentWith (savedElement ("d", first, 1, true, -1)))
            << "the loaded sample wins over the remembered one";
    }
}

TEST (SavedStateRestore, OnlySampleChildrenOfTheRootAreRestored)
{
    SampleFiles files;
    const auto path = files.midiFile ("one.mid");
    const auto pathAttribute = attribute ("filePath", path);

    ZarnMidiPlayerAudioProcessor processor;
    restore (processor, blockOf (documentWith (
        "<OTHER id=\"other\" " + pathAttribute + "/>"
      + "<sample id=\"lower\" " + pathAttribute + "/>"
      + "<GROUP><SAMPLE id=\"nested\" " + pathAttribute + "/></GROUP>"
      + "some text"
      + "<SAMPLE id=\"outer\" " + pathAttribute + "><SAMPLE id=\"inner\" " + pathAttribute + "/></SAMPLE>"
      + "<!-- <SAMPLE id=\"comment\"/> -->")));

    ASSERT_EQ (processor.samples.size(), 1u);
    EXPECT_EQ (processor.samples.count ("outer"), 1u);
}

TEST (SavedStateRestore, AnExceptionWhileOneSampleLoadsKeepsThatSampleRemembered)
{
    SampleFiles files;
    const auto good = files.midiFile ("good.mid");
    const auto failing = files.midiFile ("failing.mid");
    const auto outOfMemory = files.midiFile ("memory.mid");

    const auto root = juce::ValueTree::fromXml (juce::String (documentWith (
        sampleElement (R"(id="a" )" + attribute ("filePath", good))
      + sampleElement (R"(id="b" )" + attribute ("filePath", failing))
      + sampleElement (R"(id="c" )" + attribute ("filePath", outOfMemory))
      + sampleElement (R"(id="d" )" + attribute ("filePath", good)))));

    const auto restored = SavedState::loadSamples (root, [&] (const juce::String& path)
    {
        if (path == failing)
            throw std::runtime_error ("cannot read");
        if (path == outOfMemory)
            throw std::bad_alloc();
        return MidiSample (path);
    });

    ASSERT_EQ (restored.samples.size(), 2u);
    EXPECT_EQ (restored.samples.count ("a"), 1u);
    EXPECT_EQ (restored.samples.count ("d"), 1u);
    ASSERT_EQ (restored.remembered.size(), 2u);
    EXPECT_EQ (restored.remembered.at ("b").filePath, failing);
    EXPECT_EQ (restored.remembered.at ("c").filePath, outOfMemory);
}

//==============================================================================
TEST (SavedStateRoundTrip, SavingAndRestoringGivesBackTheSamplesWithTheFilesReadAgain)
{
    SampleFiles files;
    const auto pathA = files.midiFile ("a.mid", 480);
    const auto pathB = files.midiFile ("b.mid", 96);
    const auto pathC = files.midiFile ("c.mid", 240);

    ZarnMidiPlayerAudioProcessor original;
    original.addOrReplaceSample (loadedSample (pathA, "0197a1e0-0000-7000-8000-000000000001", -1, true, 0));
    original.addOrReplaceSample (loadedSample (pathB, "0197a1e0-0000-7000-8000-000000000002", 127, false, -1));
    original.addOrReplaceSample (loadedSample (pathC, "0197a1e0-0000-7000-8000-000000000003", 0, true, -2));
    original.setPassMidiEventsThrough (true);

    const auto saved = save (original);

    {
        ZarnMidiPlayerAudioProcessor restored;
        restore (restored, saved);
        EXPECT_EQ (describe (restored), describe (original));
        EXPECT_EQ (save (restored), saved);
    }

    // The MIDI data is not saved: a file changed since saving is read as it is now, and a file
    // deleted since saving leaves its sample out of the collection, though not out of the state.
    files.midiFile ("b.mid", 960);
    ASSERT_TRUE (juce::File (pathC).deleteFile());

    {
        ZarnMidiPlayerAudioProcessor restored;
        restore (restored, saved);

        ASSERT_EQ (restored.samples.size(), 2u);
        EXPECT_EQ (restored.samples.at ("0197a1e0-0000-7000-8000-000000000002").ppq, 960);
        EXPECT_EQ (restored.samples.at ("0197a1e0-0000-7000-8000-000000000002").triggerNoteNumber, 127);
        EXPECT_EQ (restored.samples.count ("0197a1e0-0000-7000-8000-000000000003"), 0u);
        EXPECT_TRUE (restored.getPassMidiEventsThrough());
        EXPECT_EQ (save (restored), saved);
    }

    ASSERT_TRUE (juce::File (pathA).deleteFile());
    ASSERT_TRUE (juce::File (pathB).deleteFile());

    {
        ZarnMidiPlayerAudioProcessor restored;
        restored.addOrReplaceSample (loadedSample (files.midiFile ("other.mid"), "other", -1, true, 0));
        restore (restored, saved);

        EXPECT_TRUE (restored.samples.empty()) << "a restore replaces the collection, it never merges";
        EXPECT_TRUE (restored.getPassMidiEventsThrough());
        EXPECT_EQ (save (restored), saved) << "with every file missing, the state is saved as it was opened";
    }
}

TEST (SavedStateRoundTrip, ALargeCollectionWithEscapedPathsComesBackWhole)
{
    SampleFiles files;
    const auto path = files.midiFile (juce::CharPointer_UTF8 ("R&B \"caf\xc3\xa9\" <1>.mid"), 96);

    ZarnMidiPlayerAudioProcessor original;
    for (int i = 0; i < 400; ++i)
        original.addOrReplaceSample (loadedSample (path, "sample " + juce::String (i), i % 130 - 1, i % 2 == 0, -(i % 3)));

    ZarnMidiPlayerAudioProcessor restored;
    restore (restored, save (original));

    EXPECT_EQ (restored.samples.size(), 400u);
    EXPECT_EQ (describe (restored), describe (original));
}

TEST (SavedStateRoundTrip, SavingChangesNothingInTheProcessor)
{
    SampleFiles files;
    ZarnMidiPlayerAudioProcessor processor;
    processor.addOrReplaceSample (loadedSample (files.midiFile ("a.mid"), "a", 60, false, -1));

    const auto before = describe (processor);
    const auto addresses = addressesOf (processor);
    save (processor);

    EXPECT_EQ (describe (processor), before);
    EXPECT_EQ (addressesOf (processor), addresses);
}

TEST (SavedStateRestore, NoPlaybackIsLeftPointingAtASampleTheRestoreDestroyed)
{
    SampleFiles files;
    const auto kept = files.midiFile ("kept.mid", 480);
    const auto dropped = files.midiFile ("dropped.mid", 96);

    ZarnMidiPlayerAudioProcessor processor;
    processor.addOrReplaceSample (loadedSample (kept, "kept", -1, true, 0));
    processor.addOrReplaceSample (loadedSample (dropped, "dropped", -1, true, 0));
    processor.playbacks.push_back (std::make_unique<Playback> (processor.samples.at ("dropped"), 0.0));
    processor.playbacks.push_back (std::make_unique<Playback> (processor.samples.at ("kept"), 0.0));

    restore (processor, blockOf (documentWith (sampleElement (R"(id="kept" )" + attribute ("filePath", kept)))));

    ASSERT_EQ (processor.samples.size(), 1u);
    ASSERT_EQ (processor.playbacks.size(), 2u) << "a restore neither starts nor removes playbacks";

    for (const auto& playback : processor.playbacks)
    {
        bool pointsIntoCollection = false;
        for (const auto& entry : processor.samples)
            pointsIntoCollection = pointsIntoCollection || playback->sample == &entry.second;

        EXPECT_TRUE (playback->sample == nullptr || pointsIntoCollection);
    }

    EXPECT_EQ (processor.playbacks[0]->sample, nullptr);
}

//==============================================================================
// A sample whose file cannot be read when the state is restored is remembered: not listed and
// not played, but saved back exactly, until a later restore can read its file.
namespace
{
    struct UnreadableCase
    {
        const char* what;
        std::function<juce::String (const SampleFiles&)> makeUnreadable;   // the path of the unreadable file
    };

    void writeMidiFileAt (const juce::String& path, int ticksPerQuarterNote)
    {
        juce::File file (path);
        if (file.isDirectory())
            file.deleteRecursively();

        const auto bytes = MidiFixtures::makeRawMidiFile (0, (juce::uint16) ticksPerQuarterNote,
                                                          { MidiFixtures::makeNoteTrackBody (60, ticksPerQuarterNote) });
        file.replaceWithData (bytes.data(), bytes.size());
    }

    /** The ids of the samples that a transport start plays. */
    std::vector<juce::String> idsPlayedAtTheStart (ZarnMidiPlayerAudioProcessor& processor)
    {
        FakePlayHead playHead;
        playHead.moveTo (0.0);
        processor.setPlayConfigDetails (0, 0, 48000.0, 512);
        processor.setPlayHead (&playHead);

        juce::AudioBuffer<float> audio (0, 512);
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);
        processor.setPlayHead (nullptr);

        std::vector<juce::String> ids;
        for (const auto& playback : processor.playbacks)
            ids.push_back (playback->sample != nullptr ? playback->sample->id : juce::String ("(none)"));
        return ids;
    }
}

TEST (SavedStateRemembered, AnUnreadableSampleIsSavedBackAsItWasAndComesBackWithItsFile)
{
    const std::vector<UnreadableCase> cases {
        { "a missing file",            [] (const SampleFiles& f) { return f.missing ("m.mid"); } },
        { "a directory",               [] (const SampleFiles& f) { return f.subfolder ("m.mid"); } },
        { "a text file named .mid",    [] (const SampleFiles& f) { return f.textFile ("m.mid"); } },
        { "a MIDI file without events", [] (const SampleFiles& f) { return f.fileWithEmptyFirstTrack ("m.mid"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SampleFiles files;
        const auto first = files.midiFile ("a.mid", 480);
        const auto last = files.midiFile ("z.mid", 240);
        const auto unreadable = c.makeUnreadable (files);

        // Three entries in identifier order, the unreadable one in the middle with settings of
        // its own (it would start with the transport); the text is exactly what a save writes.
        const auto text = documentWith (savedElement ("0197a1e0-0000-7000-8000-00000000000a", first, -1, true, 0)
                                        + savedElement ("0197a1e0-0000-7000-8000-00000000000m", unreadable, -1, false, -2)
                                        + savedElement ("0197a1e0-0000-7000-8000-00000000000z", last, 36, true, -1));
        const auto block = blockOf (text);

        ZarnMidiPlayerAudioProcessor processor;
        restore (processor, block);

        EXPECT_EQ (save (processor), block) << "the remembered entry is written back exactly, in its place";

        NativeFunctionHarness harness;
        restore (harness.processor, block);
        const auto listing = harness.getState();
        EXPECT_TRUE (listing.contains ("00000000000a") && listing.contains ("00000000000z"));
        EXPECT_FALSE (listing.contains ("00000000000m")) << "a remembered sample is not listed";

        EXPECT_EQ (idsPlayedAtTheStart (processor),
                   (std::vector<juce::String> { "0197a1e0-0000-7000-8000-00000000000a" }))
            << "of the two samples without a trigger note only the readable one starts";

        // The file is back: the next restore brings the sample back with its settings.
        writeMidiFileAt (unreadable, 192);
        ZarnMidiPlayerAudioProcessor reopened;
        restore (reopened, save (processor));

        ASSERT_EQ (reopened.samples.count ("0197a1e0-0000-7000-8000-00000000000m"), 1u);
        const auto& back = reopened.samples.at ("0197a1e0-0000-7000-8000-00000000000m");
        EXPECT_EQ (back.filePath, unreadable);
        EXPECT_EQ (back.triggerNoteNumber, -1);
        EXPECT_FALSE (back.isOneShot);
        EXPECT_EQ (back.quantize, -2);
        EXPECT_EQ (back.ppq, 192);
        EXPECT_EQ (save (reopened), block);
    }
}

TEST (SavedStateRemembered, TheCollectionWinsOverARememberedSampleWithItsId)
{
    SampleFiles files;
    const auto readable = files.midiFile ("readable.mid", 480);
    const auto missing = files.missing ("missing.mid");
    const auto readableElement = savedElement ("d", readable, 1, true, 0);
    const auto missingElement = savedElement ("d", missing, 2, false, -2);

    // At the restore, whichever entry comes first.
    for (const auto& children : { readableElement + missingElement, missingElement + readableElement })
    {
        ZarnMidiPlayerAudioProcessor processor;
        restore (processor, blockOf (documentWith (children)));

        ASSERT_EQ (processor.samples.count ("d"), 1u);
        EXPECT_EQ (processor.samples.at ("d").filePath, readable);
        EXPECT_EQ (textOf (save (processor)), documentWith (readableElement));
    }

    // When "setMidiSample" stores that id: the stored sample replaces the remembered one,
    // which does not come back once the stored one is removed.
    NativeFunctionHarness harness;
    restore (harness.processor, blockOf (documentWith (missingElement + savedElement ("e", missing, -1, true, -1))));
    ASSERT_TRUE (harness.processor.samples.empty());

    const auto other = files.midiFile ("other.mid", 96);
    harness.call (&NativeFunctions::setMidiSample, R"([{"id": "d", "filePath": ")" + other + R"(", "triggerNoteNumber": 5, "quantize": 0}])");
    EXPECT_EQ (textOf (save (harness.processor)), documentWith (savedElement ("d", other, 5, false, 0) + savedElement ("e", missing, -1, true, -1)));

    harness.call (&NativeFunctions::removeMidiSample, R"([{"id": "d"}])");
    EXPECT_EQ (textOf (save (harness.processor)), documentWith (savedElement ("e", missing, -1, true, -1)));
}

TEST (SavedStateRemembered, ASampleReadAgainIsStoredOnlyWhileItIsStillRememberedAsItWas)
{
    // The page's request reads a remembered sample's file again while the host may restore,
    // or the page store, in between: what came later wins.
    SampleFiles files;
    const auto path = files.missing ("back.mid");
    const auto other = files.midiFile ("other.mid", 96);
    const auto rememberedElement = savedElement ("m", path, 36, false, 0);

    struct Case
    {
        const char* what;
        std::function<void (NativeFunctionHarness&)> inBetween;
        bool stored;
        std::string saved;   // the saved text afterwards
    };

    const std::vector<Case> cases {
        { "nothing",
          [] (auto&) {}, true, documentWith (rememberedElement) },
        { "a restore that remembers it with another path",
          [&] (auto& h) { restore (h.processor, blockOf (documentWith (savedElement ("m", files.missing ("gone.mid"), 36, false, 0)))); },
          false, documentWith (savedElement ("m", files.missing ("gone.mid"), 36, false, 0)) },
        { "a restore that reads its file, with another trigger note",
          [&] (auto& h) { restore (h.processor, blockOf (documentWith (savedElement ("m", path, 37, false, 0)))); },
          false, documentWith (savedElement ("m", path, 37, false, 0)) },
        { "a restore without it",
          [&] (auto& h) { restore (h.processor, blockOf (documentWith (""))); },
          false, declaration + R"( <MIDI_SAMPLES PASS_MIDI_THROUGH="1"/>)" },
        { "a store under its id",
          [&] (auto& h) { h.call (&NativeFunctions::setMidiSample, R"([{"id": "m", "filePath": ")" + other + R"(", "triggerNoteNumber": 5, "quantize": 0}])"); },
          false, documentWith (savedElement ("m", other, 5, false, 0)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::File (path).deleteFile();

        NativeFunctionHarness harness;
        restore (harness.processor, blockOf (documentWith (rememberedElement)));
        writeMidiFileAt (path, 192);
        auto readAgain = loadedSample (path, "m", 36, false, 0);

        c.inBetween (harness);
        EXPECT_EQ (harness.processor.storeRememberedSample (std::move (readAgain), RememberedSample { "m", path, 36, false, 0 }), c.stored);
        EXPECT_EQ (textOf (save (harness.processor)), c.saved);
        EXPECT_EQ (harness.processor.samples.count ("m") == 1 && harness.processor.samples.at ("m").triggerNoteNumber == 36, c.stored)
            << "the sample read again is in the collection only when it was stored";
    }
}

TEST (SavedStateRemembered, ANewRestoreReplacesTheRememberedSamples)
{
    SampleFiles files;
    const auto readable = files.midiFile ("readable.mid", 480);
    const auto first = savedElement ("first", files.missing ("first.mid"), -1, true, -1);
    const auto second = savedElement ("second", files.missing ("second.mid"), 7, false, 0);

    ZarnMidiPlayerAudioProcessor processor;
    restore (processor, blockOf (documentWith (first)));
    ASSERT_EQ (textOf (save (processor)), documentWith (first));

    // A restore that is refused, or that only carries the flag, changes nothing of them.
    restore (processor, blockOf ("no XML at all"));
    EXPECT_EQ (textOf (save (processor)), documentWith (first));
    restore (processor, blockOf (declaration + R"( <OTHER_ROOT PASS_MIDI_THROUGH="1"/>)"));
    EXPECT_EQ (textOf (save (processor)), documentWith (first));

    // A restore of another sample list replaces them, even with none.
    restore (processor, blockOf (documentWith (second + savedElement ("third", readable, -1, true, -1))));
    EXPECT_EQ (textOf (save (processor)), documentWith (second + savedElement ("third", readable, -1, true, -1)));

    restore (processor, blockOf (declaration + R"( <MIDI_SAMPLES PASS_MIDI_THROUGH="0"/>)"));
    EXPECT_EQ (textOf (save (processor)), declaration + R"( <MIDI_SAMPLES PASS_MIDI_THROUGH="0"/>)");
}

TEST (SavedStateRemembered, EntriesWithoutAnIdOrAPathAreStillDropped)
{
    SampleFiles files;
    const auto missing = files.missing ("missing.mid");

    ZarnMidiPlayerAudioProcessor processor;
    restore (processor, blockOf (documentWith (sampleElement (attribute ("filePath", missing))
                                               + sampleElement (R"(id="" )" + attribute ("filePath", missing))
                                               + sampleElement (R"(id="x")")
                                               + sampleElement (R"(id="y" filePath="")"))));

    EXPECT_EQ (textOf (save (processor)), declaration + R"( <MIDI_SAMPLES PASS_MIDI_THROUGH="1"/>)");
}

TEST (SavedStateRemembered, TheSavedTreeMergesBothInIdentifierOrderWithTheCollectionFirstOnASharedId)
{
    SampleFiles files;
    SavedState::SampleCollection samples;
    for (auto id : { "b", "d" })
        samples.emplace (id, loadedSample (files.midiFile (juce::String (id) + ".mid"), id, 1, false, 0));

    SavedState::RememberedSamples remembered;
    for (auto id : { "a", "c", "d", "e" })
        remembered.emplace (id, RememberedSample { id, files.missing (juce::String (id) + "-gone.mid"), 2, true, -2 });

    const auto tree = SavedState::createTree (samples, remembered, false);

    juce::StringArray written;
    for (const auto& child : tree)
        written.add (child["id"].toString() + " " + juce::File (child["filePath"].toString()).getFileName());

    EXPECT_EQ (written, juce::StringArray ("a a-gone.mid", "b b.mid", "c c-gone.mid", "d d.mid", "e e-gone.mid"));
}
