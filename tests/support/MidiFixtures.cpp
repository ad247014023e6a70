/*
 * Writes MIDI test material to disk: a uniquely named temporary folder that deletes itself, files
 * written through JUCE's MidiFile writer, and hand-built Standard MIDI File bytes for odd files.
 * makeRawMidiFile assembles header and track chunks, whose bodies can come from makeNoteTrackBody
 * or makeTrackBody. Both of these encode delta times as variable-length quantities.
 */
#include "MidiFixtures.h"

namespace MidiFixtures
{
    TemporaryFolder::TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("zarn-test-" + juce::Uuid().toDashedString()))
    {
        folder.createDirectory();
    }

    TemporaryFolder::~TemporaryFolder()
    {
        // Removes every file written into the folder along with the folder itself.
        folder.deleteRecursively();
    }

    juce::File TemporaryFolder::getChildFile (const juce::String& name) const
    {
        return folder.getChildFile (name);
    }

    juce::File TemporaryFolder::writeBytes (const juce::String& name, const void* data, size_t size) const
    {
        auto file = getChildFile (name);
        // Creates intermediate folders, so names with subfolders work here; writeText does not do
        // this.
        file.getParentDirectory().createDirectory();
        file.replaceWithData (data, size);
        return file;
    }

    juce::File TemporaryFolder::writeBytes (const juce::String& name, const std::vector<juce::uint8>& bytes) const
    {
        return writeBytes (name, bytes.data(), bytes.size());
    }

    juce::File TemporaryFolder::writeText (const juce::String& name, const juce::String& text) const
    {
        auto file = getChildFile (name);
        file.replaceWithText (text);
        return file;
    }

    juce::File TemporaryFolder::writeMidiFile (const juce::String& name, const juce::MidiFile& midiFile, int midiFileType) const
    {
        juce::MemoryOutputStream stream;
        // The stream collects the whole file in memory, and writeBytes then writes it in one call.
        midiFile.writeTo (stream, midiFileType);
        return writeBytes (name, stream.getData(), stream.getDataSize());
    }

    juce::MidiMessageSequence makeTrack (std::initializer_list<TimedMessage> events)
    {
        juce::MidiMessageSequence track;
        for (const auto& e : events)
            track.addEvent (e.message, e.tick);
        // Links each note-on with its note-off in the sequence.
        track.updateMatchedPairs();
        return track;
    }

    juce::MidiFile makeMidiFile (int ticksPerQuarterNote, std::initializer_list<juce::MidiMessageSequence> tracks)
    {
        juce::MidiFile file;
        file.setTicksPerQuarterNote (ticksPerQuarterNote);
        for (const auto& t : tracks)
            file.addTrack (t);
        return file;
    }

    namespace
    {
        void appendBigEndian (std::vector<juce::uint8>& out, juce::uint32 value, int numBytes)
        {
            // Most significant byte first: 0x0102 written as two bytes gives 0x01 0x02.
            for (int i = numBytes - 1; i >= 0; --i)
                out.push_back ((juce::uint8) ((value >> (8 * i)) & 0xff));
        }

        void appendChunk (std::vector<juce::uint8>& out, const char* type, const std::vector<juce::uint8>& body)
        {
            // Chunk layout: four type characters, a 4-byte big-endian body length, then the body.
            out.insert (out.end(), type, type + 4);
            appendBigEndian (out, (juce::uint32) body.size(), 4);
            out.insert (out.end(), body.begin(), body.end());
        }
    }

    std::vector<juce::uint8> makeRawMidiFile (int format, juce::uint16 division,
                                              const std::vector<std::vector<juce::uint8>>& trackBodies,
                                              int announcedTracks)
    {
        std::vector<juce::uint8> header;
        appendBigEndian (header, (juce::uint32) format, 2);
        // A non-negative announcedTracks replaces the real count in the header, so the header can
        // disagree with the chunks that follow.
        appendBigEndian (header, (juce::uint32) (announcedTracks >= 0 ? announcedTracks : (int) trackBodies.size()), 2);
        // The header body is three big-endian 16-bit values, six bytes in all.
        appendBigEndian (header, division, 2);

        std::vector<juce::uint8> out;
        appendChunk (out, "MThd", header);
        for (const auto& body : trackBodies)
            appendChunk (out, "MTrk", body);
        return out;
    }

    namespace
    {
        void appendDeltaTime (std::vector<juce::uint8>& out, juce::uint32 value)
        {
            std::vector<juce::uint8> delta;
            // Variable-length quantity: seven bits per byte, most significant group first, with
            // the top bit set on every byte but the last; 200 becomes 0x81 0x48, and 0 becomes a
            // single 0x00.
            delta.insert (delta.begin(), (juce::uint8) (value & 0x7f));
            while ((value >>= 7) != 0)
                delta.insert (delta.begin(), (juce::uint8) ((value & 0x7f) | 0x80));

            out.insert (out.end(), delta.begin(), delta.end());
        }
    }

    std::vector<juce::uint8> makeNoteTrackBody (int noteNumber, int length, int channel)
    {
        // Channel is 1-based; channel - 1 fills the low nibble of each status byte.
        const auto status = (juce::uint8) (channel - 1);
        std::vector<juce::uint8> body { 0x00, (juce::uint8) (0x90 | status), (juce::uint8) noteNumber, 100 };

        appendDeltaTime (body, (juce::uint32) length);
        // Note-off with velocity 0, then delta 0 and the end-of-track meta event.
        body.insert (body.end(), { (juce::uint8) (0x80 | status), (juce::uint8) noteNumber, 0x00, 0x00, 0xff, 0x2f, 0x00 });
        return body;
    }

    std::vector<juce::uint8> makeTrackBody (const std::vector<RawEvent>& events)
    {
        std::vector<juce::uint8> body;
        juce::uint32 previousTick = 0;

        for (const auto& event : events)
        {
            // Ticks must not decrease: a smaller tick makes the unsigned difference wrap to a huge
            // delta.
            appendDeltaTime (body, event.tick - previousTick);
            body.insert (body.end(), event.bytes.begin(), event.bytes.end());
            previousTick = event.tick;
        }

        return body;
    }
}
