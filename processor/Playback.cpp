/*
 * Builds a playback of a sample's first track and holds the checks and bookkeeping behind
 * emitPlaybackEvent: which bytes may be sent, which channels and notes they touch, and when the
 * track ends.
 */
#include "Playback.h"
#include "MidiBytes.h"

Playback::Playback (MidiSample& sampleToPlay, double startPositionInQuarters) noexcept
    : sample (&sampleToPlay),
      numEvents (sampleToPlay.firstTrack != nullptr ? sampleToPlay.firstTrack->getNumEvents() : 0),
      startPpq (startPositionInQuarters)
{
}

bool Playback::isSendable (const juce::uint8* data, int size) noexcept
{
    // Only channel messages are checked; system and meta messages always pass.
    if (MidiBytes::isChannelMessage (data, size))
        for (int i = 1; i < size; ++i)
            if (data[i] >= 0x80)
                return false;

    return true;
}

void Playback::recordEmitted (const juce::uint8* data, int size) noexcept
{
    // Shorter messages have no second byte to read, so nothing is recorded.
    if (size < 2)
        return;

    if (MidiBytes::isChannelMessage (data, size))
    {
        // Status 0x93, for example, gives channel 4, which sets bit 3 of channelsUsed.
        const auto channel = (data[0] & 0x0f) + 1;
        channelsUsed = (std::uint16_t) (channelsUsed | (1u << (channel - 1)));

        if (MidiBytes::isNoteOn (data, size))
            soundingNotes.noteOn (data[1], channel);
        else if (MidiBytes::isNoteOff (data, size))
            soundingNotes.noteOff (data[1], channel);
    }
    else if (data[0] == 0xff && data[1] == 0x2f)
    {
        // The bytes 0xFF 0x2F are the end-of-track meta event.
        active = false;
    }
}
