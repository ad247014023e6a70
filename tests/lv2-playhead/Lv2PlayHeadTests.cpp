// The built LV2 plug-in, driven through the bare LV2 C interface by a host that sends its play
// position (time:Position) only when the transport changes, as LV2 allows. Between those
// updates the plug-in must carry the position forward by itself: its samples must still land
// on the grid, and a triggered sample quantised to the next bar must find that bar.

#include "MidiFixtures.h"
#include "StateBlocks.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{
// Bundle folder of the built plug-in, held in a function-local static so main can set it from the
// --lv2= argument before the tests run; if it is left empty, each test fails its first assertion.
juce::String& lv2Bundle()
{
    static juce::String bundle;
    return bundle;
}

// Timing shared by the host and the expectations: at 48000 Hz and 120 bpm a quarter note lasts
// 48000 * 60 / 120 = 24000 samples, so a 4/4 bar lasts 96000.
constexpr double sampleRate = 48000.0;
// Every run call processes exactly this many frames, and the same value is offered to the plug-in
// as its maximum block length.
constexpr int blockSize = 1000;
constexpr double bpm = 120.0;
constexpr int samplesPerQuarter = 24000;
constexpr int samplesPerBar = 4 * samplesPerQuarter;
constexpr int triggerNote = 60;
// 5 * 24000 + 12000 + 77 = 132077 lies past the 96000 start of bar index 1 and off any
// quarter-note boundary, so the next bar starts at 192000.
constexpr int triggerSample = 5 * samplesPerQuarter + samplesPerQuarter / 2 + 77; // inside bar 2
// 14 * 24000 + 333 = 336333 comes after the last expected note of both samples, whose final
// note-off is at 276000, so the stop cuts nothing the test checks.
constexpr int stopSample = 14 * samplesPerQuarter + 333;

/** URIDs for the plug-in: a plain table. */
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        // emplace leaves an existing entry alone, so a URI mapped twice keeps its first id; new
        // ids count up from 1, which keeps 0 free, the value LV2 treats as no URID.
        const auto [it, inserted] = ids.emplace (uri, (LV2_URID) ids.size() + 1);
        return it->second;
    }

    // The handle is this, so the map must stay at one address for as long as the plug-in may call
    // it; the captureless lambda converts to the C function pointer LV2 expects.
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };

private:
    std::map<std::string, LV2_URID> ids;
};

/** The block that juce::AudioProcessor::copyXmlToBinary writes. */
juce::MemoryBlock savedState (const juce::XmlElement& xml)
{
    // The XML is written on a single line before makeStateBlock wraps it.
    return makeStateBlock (xml.toString (juce::XmlElement::TextFormat().singleLine()));
}

struct OutputEvent
{
    // Position on the host's run timeline: the block's outputStart plus the event's frame offset
    // within the block.
    juce::int64 sample;
    std::vector<juce::uint8> bytes;
};

/** How the host describes the musical position in its time:Position. */
enum class MusicalPosition { barAndBeatInBar, beat };

/** One instance of the plug-in and the host's side of its ports. */
class Lv2Host
{
public:
    explicit Lv2Host (const juce::String& bundle)
    {
        const auto library = juce::File (bundle).getChildFile ("libZarnMidiPlayer.so");
        // RTLD_NOW resolves every symbol at load, so a missing dependency fails here; each early
        // return below leaves instance null, and isLoaded then reports false.
        module = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            return;

        const auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (module, "lv2_descriptor"));
        // Index 0 selects the first plug-in the library describes; a missing entry point or
        // descriptor ends the setup.
        descriptor = entry != nullptr ? entry (0) : nullptr;
        if (descriptor == nullptr)
            return;

        maxBlockLength = blockSize;
        // The options array ends with an entry whose key is 0; the option's value points at
        // maxBlockLength, so that member must live as long as the instance.
        options = { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlockLength },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        // Feature data points into options and urids, and featureList points into features, so
        // none of these vectors may be resized after this.
        features = { { LV2_URID__map, &urids.feature },
                     { LV2_OPTIONS__options, options.data() },
                     { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        // LV2 expects a null-terminated array of feature pointers.
        featureList = { &features[0], &features[1], &features[2], nullptr };

        // The bundle path is passed with a trailing slash, the form in which LV2 gives bundle
        // paths.
        const auto bundlePath = juce::File (bundle).getFullPathName() + "/";
        instance = descriptor->instantiate (descriptor, sampleRate, bundlePath.toRawUTF8(), featureList.data());
        if (instance == nullptr)
            return;

        // Buffers for ports 0 to 4 in order: the atom input sequence, the atom output sequence and
        // three control values; they are members, so they stay valid across every run.
        descriptor->connect_port (instance, 0, input.data());
        descriptor->connect_port (instance, 1, output.data());
        descriptor->connect_port (instance, 2, &latency);
        descriptor->connect_port (instance, 3, &freeWheeling);
        descriptor->connect_port (instance, 4, &enabled);
        // The forge writes with the same URID map as the plug-in, so both sides agree on the ids.
        lv2_atom_forge_init (&forge, &urids.feature);
    }

    ~Lv2Host()
    {
        // A failed load leaves no instance to release.
        if (instance != nullptr)
        {
            descriptor->deactivate (instance);
            descriptor->cleanup (instance);
        }
        // The module stays loaded: JUCE's message thread inside it may outlive the instance.
    }

    bool isLoaded() const { return instance != nullptr; }

    bool restoreState (const juce::MemoryBlock& block)
    {
        const auto* state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
        if (state == nullptr)
            return false;

        // The state crosses as base64 text held in a member, because the pointer that retrieve
        // returns must stay valid while restore reads it.
        stateText = block.toBase64Encoding();
        stateKey = urids.map ("urn:zarn:zarnmidiplayer:StateString");
        stringType = urids.map (LV2_ATOM__String);

        // Answers only the one key and returns null for any other, which LV2 treats as an absent
        // property; the size counts the terminating null, which an atom:String body includes.
        const auto retrieve = [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
        {
            auto& self = *static_cast<Lv2Host*> (h);
            if (key != self.stateKey)
                return nullptr;
            *size = (size_t) self.stateText.getNumBytesAsUTF8() + 1;
            *type = self.stringType;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return self.stateText.toRawUTF8();
        };

        // The handle passed is this, which the retrieve lambda casts back; restore gets flags 0
        // and the same features as instantiate.
        return state->restore (instance, retrieve, this, 0, featureList.data()) == LV2_STATE_SUCCESS;
    }

    void activate() { descriptor->activate (instance); }

    /** Runs one block that starts at frame blockStart of the song and at sample outputStart of
        the host's run. A position, when given, goes first in the block; the MIDI follows. The
        host plays at `speed` times its own speed. */
    std::vector<OutputEvent> run (juce::int64 blockStart, juce::int64 outputStart, const juce::MidiBuffer& midiIn,
                                  bool sendPosition, bool rolling, MusicalPosition musical, float speed)
    {
        // Input atoms are written into the uint64_t buffer, which keeps them 8-byte aligned as
        // atoms need; the forge is given the buffer's whole size in bytes, 8192 * 8 = 65536.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), input.size() * sizeof (input[0]));
        LV2_Atom_Forge_Frame sequence;
        // Unit 0 leaves the sequence's event times in frames, the default.
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        if (sendPosition)
        {
            // Example: blockStart 132000 gives quarters 5.5 and bar 1, so the barBeat variant
            // sends 1.5 and the beat variant sends 5.5.
            const auto quarters = (double) blockStart / samplesPerQuarter;
            const auto bar = (juce::int64) std::floor (quarters / 4.0);
            LV2_Atom_Forge_Frame object;
            // The position goes at frame 0, so it comes before every MIDI event of the block; a
            // sequence must stay in time order.
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_TIME__Position));
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__frame));          lv2_atom_forge_long (&forge, blockStart);
            // A stopped transport is sent as speed 0; while the transport rolls, the song advances
            // speed frames per sample of the run.
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__speed));          lv2_atom_forge_float (&forge, rolling ? speed : 0.0f);
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatUnit));       lv2_atom_forge_int (&forge, 4);
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerBar));    lv2_atom_forge_float (&forge, 4.0f);
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerMinute)); lv2_atom_forge_float (&forge, (float) bpm);
            lv2_atom_forge_key (&forge, urids.map (LV2_TIME__bar));            lv2_atom_forge_long (&forge, bar);

            if (musical == MusicalPosition::beat)
            {
                lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beat));       lv2_atom_forge_double (&forge, quarters);
            }
            else
            {
                lv2_atom_forge_key (&forge, urids.map (LV2_TIME__barBeat));    lv2_atom_forge_float (&forge, (float) (quarters - 4.0 * (double) bar));
            }

            lv2_atom_forge_pop (&forge, &object);
        }

        // MIDI events follow at their sample positions within the block.
        for (const auto metadata : midiIn)
        {
            lv2_atom_forge_frame_time (&forge, metadata.samplePosition);
            lv2_atom_forge_atom (&forge, (uint32_t) metadata.numBytes, urids.map (LV2_MIDI__MidiEvent));
            lv2_atom_forge_write (&forge, metadata.data, (uint32_t) metadata.numBytes);
        }

        lv2_atom_forge_pop (&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
        // Before run, the output sequence's size tells the plug-in how many bytes it may write,
        // here the whole buffer minus the atom header; the plug-in replaces this with what it
        // wrote.
        out->atom.size = (uint32_t) (output.size() * sizeof (output[0]) - sizeof (LV2_Atom));
        out->atom.type = 0;

        // Always a full block, which stays within the maxBlockLength the plug-in was told.
        descriptor->run (instance, (uint32_t) blockSize);

        std::vector<OutputEvent> events;
        const auto midiType = urids.map (LV2_MIDI__MidiEvent);
        // Non-MIDI output atoms are skipped; the MIDI bytes start right after the event header,
        // and the header's body atom gives their count.
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            if (event->body.type != midiType)
                continue;
            const auto* bytes = reinterpret_cast<const juce::uint8*> (event + 1);
            events.push_back ({ outputStart + event->time.frames, { bytes, bytes + event->body.size } });
        }
        return events;
    }

private:
    void* module = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle instance = nullptr;
    UridMap urids;
    int32_t maxBlockLength = 0;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    // uint64_t elements keep both atom buffers 8-byte aligned.
    std::vector<uint64_t> input = std::vector<uint64_t> (8192), output = std::vector<uint64_t> (8192);
    // Values the plug-in reads through control ports 2 to 4; the host never changes them after
    // construction.
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    LV2_Atom_Forge forge {};
    juce::String stateText;
    // Kept so the retrieve callback can compare keys and report the type without mapping again.
    LV2_URID stateKey = 0, stringType = 0;
};

struct PositionCase
{
    const char* name;
    MusicalPosition musical;
    // When false, the host sends a position only in the first block and when the transport starts
    // or stops.
    bool positionInEveryBlock;
    float speed = 1.0f;     // 0.5 and 1.5 divide every frame below exactly
};

class Lv2PlayHead : public ::testing::TestWithParam<PositionCase> {};

TEST_P (Lv2PlayHead, SamplesLandOnTheGridAndTheNextBar)
{
    ASSERT_TRUE (lv2Bundle().isNotEmpty()) << "pass --lv2=<bundle>";
    const auto& param = GetParam();

    MidiFixtures::TemporaryFolder folder;
    juce::MidiMessageSequence grid, bar;
    // Eight quarter notes at 480 ticks per quarter, each a note 36 on channel 1 lasting 240 ticks,
    // which is half a quarter.
    for (int q = 0; q < 8; ++q)
    {
        grid.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), q * 480.0);
        grid.addEvent (juce::MidiMessage::noteOff (1, 36), q * 480.0 + 240.0);
    }
    // Four quarter notes at 96 ticks per quarter, each a note 72 on channel 10 lasting 48 ticks.
    for (int q = 0; q < 4; ++q)
    {
        bar.addEvent (juce::MidiMessage::noteOn (10, 72, (juce::uint8) 100), q * 96.0);
        bar.addEvent (juce::MidiMessage::noteOff (10, 72), q * 96.0 + 48.0);
    }
    const auto gridFile = folder.writeMidiFile ("grid.mid", MidiFixtures::makeMidiFile (480, { grid }));
    const auto barFile = folder.writeMidiFile ("bar.mid", MidiFixtures::makeMidiFile (96, { bar }));

    juce::XmlElement state ("MIDI_SAMPLES");
    state.setAttribute ("PASS_MIDI_THROUGH", "0");
    const auto addSample = [&] (const char* id, const juce::File& file, int trigger, int quantize)
    {
        auto* sample = state.createNewChildElement ("SAMPLE");
        sample->setAttribute ("id", id);
        sample->setAttribute ("filePath", file.getFullPathName());
        sample->setAttribute ("triggerNoteNumber", trigger);
        sample->setAttribute ("isOneShot", "1");
        sample->setAttribute ("quantize", quantize);
    };
    // By the expectations below, "a" plays its grid from the song start, and "b", triggered by
    // note 60, plays its notes from the bar after the trigger.
    addSample ("a", gridFile, -1, 0);
    addSample ("b", barFile, triggerNote, -2);

    Lv2Host host (lv2Bundle());
    ASSERT_TRUE (host.isLoaded()) << "could not instantiate the LV2 plug-in in " << lv2Bundle();
    ASSERT_TRUE (host.restoreState (savedState (state)));
    host.activate();

    // The song's frames reach the host's run at its speed: frame f at sample f / speed.
    const auto speed = (double) param.speed;
    // Rounded to the nearest sample: at speed 1.5 the trigger at 132077 lands at 88051 and the
    // stop at 224222; at speed 0.5 they land at 264154 and 672666.
    const auto toRun = [speed] (juce::int64 frame) { return (juce::int64) std::llround ((double) frame / speed); };
    const auto triggerAt = toRun (triggerSample), stopAt = toRun (stopSample);

    std::vector<OutputEvent> output;
    bool wasRolling = false;
    // Runs four stopped blocks past the stop, so the output that the stop itself produces is
    // caught.
    for (juce::int64 start = 0; start < stopAt + 4 * blockSize; start += blockSize)
    {
        const auto rolling = start < stopAt;
        juce::MidiBuffer midi;
        // The trigger note goes only into the block that holds its run sample, at its offset
        // within that block.
        if (rolling && triggerAt >= start && triggerAt < start + blockSize)
            midi.addEvent (juce::MidiMessage::noteOn (1, triggerNote, (juce::uint8) 100), (int) (triggerAt - start));

        // Sends the position in the first block and at each start or stop, and also in every block
        // when the case asks for it; between sends the plug-in must carry the position forward
        // itself.
        const auto sendPosition = param.positionInEveryBlock || start == 0 || rolling != wasRolling;
        // While rolling, run sample start maps to song frame start * speed, so 2000 at half speed
        // is frame 1000; once stopped, the frame stays at stopSample.
        const auto frame = rolling ? (juce::int64) std::llround ((double) start * speed) : stopSample;
        const auto events = host.run (frame, start, midi, sendPosition, rolling, param.musical, param.speed);
        output.insert (output.end(), events.begin(), events.end());
        wasRolling = rolling;
    }

    // stopControllers holds controller numbers, not their values.
    std::vector<juce::int64> gridOns, gridOffs, barOns, stopControllers;
    for (const auto& e : output)
    {
        // Only 3-byte messages count: 0x90 and 0x80 are note-on and note-off on channel 1, 0x99 is
        // a note-on on channel 10, and 0xB0 is any controller on channel 1.
        if (e.bytes.size() == 3 && e.bytes[0] == 0x90 && e.bytes[1] == 36) gridOns.push_back (e.sample);
        if (e.bytes.size() == 3 && e.bytes[0] == 0x80 && e.bytes[1] == 36) gridOffs.push_back (e.sample);
        if (e.bytes.size() == 3 && e.bytes[0] == 0x99 && e.bytes[1] == 72) barOns.push_back (e.sample);
        if (e.bytes.size() == 3 && e.bytes[0] == 0xB0) stopControllers.push_back (e.bytes[1]);
    }

    // Each grid note sounds for half a quarter note: nothing may cut it short.
    std::vector<juce::int64> expectedGrid, expectedGridOffs, expectedBar;
    for (int q = 0; q < 8; ++q) expectedGrid.push_back (toRun (q * samplesPerQuarter));
    for (int q = 0; q < 8; ++q) expectedGridOffs.push_back (toRun (q * samplesPerQuarter + samplesPerQuarter / 2));
    // (132077 / 96000 + 1) * 96000 = 192000, the bar after the trigger.
    const auto nextBar = (triggerSample / samplesPerBar + 1) * samplesPerBar;
    for (int q = 0; q < 4; ++q) expectedBar.push_back (toRun (nextBar + q * samplesPerQuarter));

    // Within a sample: at another speed a block covers a fraction of a sample more or less.
    const auto expectWithinASample = [&] (const std::vector<juce::int64>& actual, const std::vector<juce::int64>& expected)
    {
        // On a count mismatch the ASSERT ends only this lambda, so the remaining checks still run.
        ASSERT_EQ (actual.size(), expected.size()) << param.name;
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_LE (std::abs (actual[i] - expected[i]), 1) << param.name << ", event " << i << " at " << actual[i] << ", expected " << expected[i];
    };

    expectWithinASample (gridOns, expectedGrid);
    expectWithinASample (gridOffs, expectedGridOffs);
    expectWithinASample (barOns, expectedBar);
    // The stop must give exactly controllers 123, 120 and 121 on channel 1, once each and in this
    // order.
    EXPECT_EQ (stopControllers, (std::vector<juce::int64> { 0x7B, 0x78, 0x79 })) << param.name;
}

class Lv2SpeedChanges : public ::testing::TestWithParam<MusicalPosition> {};

TEST_P (Lv2SpeedChanges, ANoteHeldAcrossChangesOfSpeedSoundsToItsEnd)
{
    // The host changes its speed from 1 to 1.5, to 0.5 and back to 1 while a note of twelve
    // quarter notes sounds, and sends a position with each new speed: none of the changes is a
    // jump, so the note ends where the song ends it, once.
    ASSERT_TRUE (lv2Bundle().isNotEmpty()) << "pass --lv2=<bundle>";

    MidiFixtures::TemporaryFolder folder;
    juce::MidiMessageSequence note;
    // Twelve quarters plus 5 ticks puts the end inside a block rather than on a block boundary:
    // 5765 ticks make frame 5765 / 480 * 24000 = 288250.
    constexpr double noteEndTick = 12 * 480 + 5;
    note.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0.0);
    note.addEvent (juce::MidiMessage::noteOff (1, 36), noteEndTick);
    const auto noteFile = folder.writeMidiFile ("held.mid", MidiFixtures::makeMidiFile (480, { note }));

    juce::XmlElement state ("MIDI_SAMPLES");
    state.setAttribute ("PASS_MIDI_THROUGH", "0");
    auto* sample = state.createNewChildElement ("SAMPLE");
    sample->setAttribute ("id", "held");
    sample->setAttribute ("filePath", noteFile.getFullPathName());
    sample->setAttribute ("triggerNoteNumber", -1);
    sample->setAttribute ("isOneShot", "1");
    sample->setAttribute ("quantize", 0);

    Lv2Host host (lv2Bundle());
    ASSERT_TRUE (host.isLoaded()) << "could not instantiate the LV2 plug-in in " << lv2Bundle();
    ASSERT_TRUE (host.restoreState (savedState (state)));
    host.activate();

    // Song frames per block: 12 blocks of 1000, 18 of 1500 and 24 of 500 bring the frame to 51000
    // at block 54, after which each block adds 1000 again.
    const auto speedOfBlock = [] (int block) { return block < 12 ? 1.0f : block < 30 ? 1.5f : block < 54 ? 0.5f : 1.0f; };
    const auto noteEndFrame = noteEndTick / 480.0 * samplesPerQuarter;

    std::vector<juce::int64> noteOffs;
    double expectedNoteOff = -1.0;
    double frame = 0.0;
    float previousSpeed = 0.0f;

    for (int block = 0; frame < noteEndFrame + 4 * blockSize; ++block)
    {
        const auto speed = speedOfBlock (block);
        const auto start = (juce::int64) block * blockSize;

        // Finds the block whose frame span holds the note's end and places the end within it at
        // that block's speed: block 291 starts at frame 288000, giving 291000 + 250 / 1 = 291250.
        if (frame <= noteEndFrame && noteEndFrame < frame + blockSize * speed)
            expectedNoteOff = (double) start + (noteEndFrame - frame) / speed;

        // A position goes with the first block, where previousSpeed is 0, and with each change of
        // speed; a note-on of velocity 0 also counts as a note-off.
        for (const auto& e : host.run ((juce::int64) frame, start, {}, ! juce::exactlyEqual (speed, previousSpeed), true, GetParam(), speed))
            if (e.bytes.size() == 3 && (e.bytes[0] == 0x80 || (e.bytes[0] == 0x90 && e.bytes[2] == 0)) && e.bytes[1] == 36)
                noteOffs.push_back (e.sample);

        // Frames stay whole numbers, because every block adds 1000, 1500 or 500, so the cast at
        // the run call loses nothing.
        frame += blockSize * speed;
        previousSpeed = speed;
    }

    // A repeated or missing note-off fails here.
    ASSERT_EQ (noteOffs.size(), 1u);
    EXPECT_LE (std::abs ((double) noteOffs.front() - expectedNoteOff), 1.0) << "at " << noteOffs.front() << ", expected " << expectedNoteOff;
}

// The name generator gives each value a distinct test name.
INSTANTIATE_TEST_SUITE_P (HostPositions, Lv2SpeedChanges, ::testing::Values (MusicalPosition::beat, MusicalPosition::barAndBeatInBar),
    [] (const auto& info) { return std::string (info.param == MusicalPosition::beat ? "Beat" : "BarAndBeatInBar"); });

// The five generated names are all distinct, as gtest requires.
INSTANTIATE_TEST_SUITE_P (HostPositions, Lv2PlayHead,
    ::testing::Values (PositionCase { "bar and beat in bar, sent only when the transport changes", MusicalPosition::barAndBeatInBar, false },
                       PositionCase { "beat, sent only when the transport changes", MusicalPosition::beat, false },
                       PositionCase { "bar and beat in bar, sent in every block", MusicalPosition::barAndBeatInBar, true },
                       PositionCase { "beat at half speed, sent only when the transport changes", MusicalPosition::beat, false, 0.5f },
                       PositionCase { "bar and beat in bar at 1.5 times the speed, sent in every block", MusicalPosition::barAndBeatInBar, true, 1.5f }),
    [] (const auto& info) { return std::string (info.param.musical == MusicalPosition::beat ? "Beat" : "BarAndBeatInBar")
                                   + (info.param.positionInEveryBlock ? "EveryBlock" : "OnChangeOnly")
                                   + (info.param.speed < 1.0f ? "HalfSpeed" : info.param.speed > 1.0f ? "OneAndAHalfSpeed" : ""); });
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // InitGoogleTest has already removed its own flags from argv, so only the remaining arguments
    // are scanned; if --lv2= appears more than once, the last one wins.
    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]).startsWith ("--lv2="))
            lv2Bundle() = juce::String (argv[i]).fromFirstOccurrenceOf ("=", false, false);

    return RUN_ALL_TESTS();
}
