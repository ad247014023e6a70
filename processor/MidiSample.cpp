#include "MidiSample.h"

#include <algorithm>
#include <vector>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{
    /** True for a regular file, following symbolic links. Nothing else that a path can name is
        opened: opening a FIFO waits for a writer, and a device can be read without end. */
    bool isRegularFile (const juce::File& file)
    {
       #if JUCE_WINDOWS
        return file.existsAsFile();
       #else
        struct stat info;
        const auto path = file.getFullPathName();
        return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
       #endif
    }

    /** The format word of the file's header, found where JUCE's reader finds the header: at
        the start, or within the eight words after a leading "RIFF" word. -1 without one. The
        stream is left where it was. */
    int peekFileFormat (juce::InputStream& stream)
    {
        constexpr int wordsSearchedAfterRiff = 8;
        juce::uint8 head[4 * (1 + wordsSearchedAfterRiff) + 4 + 2] {};

        const auto start = stream.getPosition();
        const auto numRead = stream.read (head, (int) sizeof (head));
        stream.setPosition (start);

        auto wordAt = [&] (int offset) { return offset + 4 <= numRead ? juce::ByteOrder::bigEndianInt (head + offset) : 0u; };
        const auto headerChunk = juce::ByteOrder::bigEndianInt ("MThd");

        auto headerOffset = -1;

        if (wordAt (0) == headerChunk)
            headerOffset = 0;
        else if (wordAt (0) == juce::ByteOrder::bigEndianInt ("RIFF"))
            for (int word = 1; word <= wordsSearchedAfterRiff && headerOffset < 0; ++word)
                if (wordAt (4 * word) == headerChunk)
                    headerOffset = 4 * word;

        const auto formatOffset = headerOffset + 8;   // after the chunk's type and length

        if (headerOffset < 0 || formatOffset + 2 > numRead)
            return -1;

        return (int) juce::ByteOrder::bigEndianShort (head + formatOffset);
    }

    bool holdsANoteOn (const juce::MidiMessageSequence& track)
    {
        return std::any_of (track.begin(), track.end(), [] (const auto* event) { return event->message.isNoteOn(); });
    }

    struct MergedEntry
    {
        double time;
        const juce::MidiMessage* message;
    };

    /** Within each tick, moves the note-offs that follow the tick's first note-on to just
        before it, in their own order; everything else stays where it is. So a pitch that one
        track ends at the tick where another track sounds it again is ended first, and the new
        note sounds its full length instead of being matched with the old note's note-off. */
    void putNoteOffsBeforeNoteOnsAtEachTick (std::vector<MergedEntry>& entries)
    {
        for (auto tickStart = entries.begin(); tickStart != entries.end();)
        {
            const auto tick = tickStart->time;
            const auto tickEnd = std::find_if (std::next (tickStart), entries.end(),
                                               [tick] (const MergedEntry& e) { return ! juce::exactlyEqual (e.time, tick); });
            const auto firstNoteOn = std::find_if (tickStart, tickEnd, [] (const MergedEntry& e) { return e.message->isNoteOn(); });

            std::stable_partition (firstNoteOn, tickEnd, [] (const MergedEntry& e) { return e.message->isNoteOff(); });
            tickStart = tickEnd;
        }
    }

    /** Every track in one sequence: in time order, at equal times in track order, each track's
        own order kept, except that at each tick the note-offs come before the note-ons. Each
        track ends with its own end-of-track event, and the first one to play would end the
        whole playback, so only one is kept, and only when it is the sequence's last event.
        Note-offs are then matched as the reader matches them within a track: a note-on that
        sounds again before its note-off gets a note-off just before. */
    std::unique_ptr<juce::MidiMessageSequence> mergeTracks (const juce::MidiFile& file)
    {
        std::vector<MergedEntry> entries;

        for (int t = 0; t < file.getNumTracks(); ++t)
            for (const auto* event : *file.getTrack (t))
                entries.push_back ({ event->message.getTimeStamp(), &event->message });

        std::stable_sort (entries.begin(), entries.end(), [] (const MergedEntry& a, const MergedEntry& b) { return a.time < b.time; });

        const auto* lastEndOfTrack = ! entries.empty() && entries.back().message->isEndOfTrackMetaEvent()
                                       ? entries.back().message : nullptr;
        entries.erase (std::remove_if (entries.begin(), entries.end(),
                                       [] (const MergedEntry& e) { return e.message->isEndOfTrackMetaEvent(); }),
                       entries.end());

        putNoteOffsBeforeNoteOnsAtEachTick (entries);

        auto merged = std::make_unique<juce::MidiMessageSequence>();

        for (const auto& entry : entries)
            merged->addEvent (*entry.message);   // in time order already, so added at the end

        if (lastEndOfTrack != nullptr)
            merged->addEvent (*lastEndOfTrack);

        merged->updateMatchedPairs();
        return merged;
    }
}

MidiSample::MidiSample (const juce::String& path)
    : filePath (path)
{
    const juce::File file (path);

    if (isRegularFile (file))
    {
        juce::FileInputStream stream (file);

        if (stream.openedOk())
        {
            const auto format = peekFileFormat (stream);
            midiFile.readFrom (stream);

            if (format == 1 && midiFile.getNumTracks() > 1 && ! holdsANoteOn (*midiFile.getTrack (0)))
                mergedTracks = mergeTracks (midiFile);
        }
    }

    ppq = (juce::int16) midiFile.getTimeFormat();
    pointFirstTrackAtOwnTracks();
}

MidiSample::MidiSample (const MidiSample& other)
    : midiFile (other.midiFile),
      mergedTracks (other.mergedTracks != nullptr ? std::make_unique<juce::MidiMessageSequence> (*other.mergedTracks) : nullptr),
      id (other.id),
      filePath (other.filePath),
      triggerNoteNumber (other.triggerNoteNumber),
      isOneShot (other.isOneShot),
      ppq (other.ppq),
      quantize (other.quantize)
{
    pointFirstTrackAtOwnTracks();
}

MidiSample& MidiSample::operator= (const MidiSample& other)
{
    if (this != &other)
    {
        MidiSample copy (other);
        swapWith (copy);
    }
    return *this;
}

MidiSample::MidiSample (MidiSample&& other) noexcept
{
    swapWith (other);
}

MidiSample& MidiSample::operator= (MidiSample&& other) noexcept
{
    if (this != &other)
    {
        MidiSample taken (std::move (other));
        swapWith (taken);
    }
    return *this;
}

MidiSample::~MidiSample() = default;

void MidiSample::swapWith (MidiSample& other) noexcept
{
    // MidiFile's moves hand over the track list without touching the tracks themselves,
    // and a move into an empty MidiFile deletes nothing. The merged sequence is held by
    // pointer, so it stays where it is as well.
    juce::MidiFile held (std::move (midiFile));
    midiFile = std::move (other.midiFile);
    other.midiFile = std::move (held);

    std::swap (mergedTracks, other.mergedTracks);
    std::swap (firstTrack, other.firstTrack);
    std::swap (id, other.id);
    std::swap (filePath, other.filePath);
    std::swap (triggerNoteNumber, other.triggerNoteNumber);
    std::swap (isOneShot, other.isOneShot);
    std::swap (ppq, other.ppq);
    std::swap (quantize, other.quantize);
}

bool MidiSample::hasPlayableTrack() const noexcept
{
    return firstTrack != nullptr && firstTrack->getNumEvents() > 0;
}

void MidiSample::pointFirstTrackAtOwnTracks() noexcept
{
    if (mergedTracks != nullptr)
        firstTrack = mergedTracks.get();
    else
        firstTrack = midiFile.getNumTracks() > 0 ? midiFile.getTrack (0) : nullptr;
}
