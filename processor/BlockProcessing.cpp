#include "PluginProcessor.h"
#include "MidiBytes.h"

#include <algorithm>

namespace
{
    /** The stretch of host time that one block covers, and how track times map onto it. */
    struct BlockWindow
    {
        double t0;                  // start of the block, in seconds on the tracks' timeline
        double tEnd;                // end of the block (excluded)
        double tPrev;               // start of the block before, taken to be as long as this one
        double secondsPerQuarter;   // +infinity without a tempo
        double samplesPerSecond;    // of the tracks' timeline, in this block
    };

    /** Plays the events of the playback's track that fall into the window.

        Indices run from the last emitted event (from the first while none has been emitted)
        to the end of the track, but no further than the event count the playback started
        with. An event due in the window goes out at its sample position; an event not yet
        emitted whose time fell into the previous block's window brings out every event not
        yet emitted up to it at position 1; an event further back is passed over; the scan
        stops at the first event at or past the window's end.

        Events with nothing to do (time at or before tPrev) are skipped by a search rather
        than one by one, so the cost does not grow with the position in the track. This needs
        times that never decrease with the index: a positive tick rate and a tempo that is not
        negative. Otherwise every index is looked at. */
    void scanPlayback (Playback& playback, const juce::MidiMessageSequence& track, double ticksPerQuarter,
                       const BlockWindow& window, BlockOutput& out)
    {
        const auto end = std::min (playback.numEvents, track.getNumEvents());

        auto timeOf = [&] (int index)
        {
            const auto tick = track.getEventPointer (index)->message.getTimeStamp();
            return (tick / ticksPerQuarter + playback.startPpq) * window.secondsPerQuarter;
        };

        // True from the first event that the scan has anything to do with: an event to emit,
        // or one that stops the scan. False for every event before it.
        auto needsALook = [&] (int index)
        {
            const auto t = timeOf (index);
            return t > window.tPrev || t >= window.tEnd;
        };

        auto index = std::max (playback.lastEmittedIndex, 0);

        if (ticksPerQuarter > 0.0 && ! (window.secondsPerQuarter < 0.0) && index < end && ! needsALook (index))
        {
            // Gallop forward from index, which needs no look, then bisect.
            auto low = index;
            juce::int64 step = 1;
            auto high = index + 1;

            while (high < end && ! needsALook (high))
            {
                low = high;
                step *= 2;
                high = (int) std::min ((juce::int64) low + step, (juce::int64) end);
            }

            high = std::min (high, end);

            while (high - low > 1)
            {
                const auto middle = low + (high - low) / 2;
                (needsALook (middle) ? high : low) = middle;
            }

            index = high;
        }

        for (; index < end; ++index)
        {
            const auto t = timeOf (index);

            if (t >= window.tEnd)
                break;

            if (window.tPrev < t && t < window.t0 && index > playback.lastEmittedIndex)
            {
                for (auto late = playback.lastEmittedIndex + 1; late <= index; ++late)
                {
                    playback.lastEmittedIndex = late;
                    playback.emitPlaybackEvent (out, track.getEventPointer (late)->message, 1);
                }
            }

            if (window.t0 <= t && t < window.tEnd && index > playback.lastEmittedIndex)
            {
                playback.lastEmittedIndex = index;
                playback.emitPlaybackEvent (out, track.getEventPointer (index)->message,
                                            juce::roundToInt ((t - window.t0) * window.samplesPerSecond));
            }
        }

        if (playback.lastEmittedIndex >= playback.numEvents - 1)
            playback.active = false;
    }
}

//==============================================================================
void ZarnMidiPlayerAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    // Taken at once unless a writer holds it for one of its short steps; only such a wait
    // is timed, for the figure of how long the audio thread can be held up.
    std::unique_lock<PriorityInheritanceMutex> engine (engineLock, std::try_to_lock);

    if (! engine.owns_lock())
    {
        const auto waitStart = juce::Time::getHighResolutionTicks();
        engine.lock();
        const auto waited = juce::Time::getHighResolutionTicks() - waitStart;

        if (waited > longestEngineLockWait.load (std::memory_order_relaxed))
            longestEngineLockWait.store (waited, std::memory_order_relaxed);
    }

    // 1. The play position. Without a play head, a position or a time signature the block
    //    leaves its MIDI as it came and changes nothing but the status.
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;

    if (auto* hostPlayHead = getPlayHead())
        position = hostPlayHead->getPosition();

    const auto timeSignature = position.hasValue() ? position->getTimeSignature()
                                                   : juce::Optional<juce::AudioPlayHead::TimeSignature>();

    if (! timeSignature.hasValue())
    {
        recordNoPlayheadInfo();
        transport.lose();
        return;
    }

    // 2. Where the block lies, and what the transport did since the block before.
    const auto sampleRate = getSampleRate();
    const auto& now = transport.follow (*position, buffer.getNumSamples(), sampleRate);
    beatLengthInQuarters.store (now.beatLength);

    blockOutput.clear();

    // 3. Transport edges.
    if (now.started)
    {
        for (auto& [id, sample] : samples)
            if (sample.triggerNoteNumber == -1)
                startPlayback (sample, sample.quantize == -2 ? now.nextBarStart : 0.0);

        channelsUsedSinceStart = 0;
    }
    else if (now.stopped)
    {
        auto channels = channelsUsedSinceStart;

        while (! playbacks.empty())
        {
            channels = (std::uint16_t) (channels | playbacks.back()->channelsUsed);
            retirePlayback (std::move (playbacks.back()));
            playbacks.pop_back();
        }

        channelsUsedSinceStart = 0;

        // Channel 1 first, then every other channel that a playback has used since the start,
        // so that nothing is left sounding there either.
        for (int channel = 1; channel <= 16; ++channel)
        {
            if (channel != 1 && (channels & (1u << (channel - 1))) == 0)
                continue;

            const auto status = (juce::uint8) (0xb0 | (channel - 1));
            const juce::uint8 messages[3][3] { { status, 123, 0 }, { status, 120, 0 }, { status, 121, 0 } };

            for (const auto& message : messages)
                blockOutput.addEvent (message, 3, 0);
        }
    }

    // 4. Incoming MIDI: the status, triggers, releases and pass-through.
    releasedNotes.reset();
    const auto passThrough = passMidiEventsThrough.load();

    for (const auto metadata : midiMessages)
    {
        const auto* data = metadata.data;
        const auto size = metadata.numBytes;

        if (MidiBytes::isNoteOn (data, size))
        {
            const auto noteNumber = (int) data[1];
            recordNoteOn (noteNumber);

            if (wasPlaying())
            {
                for (auto& [id, sample] : samples)
                {
                    if (sample.triggerNoteNumber != noteNumber)
                        continue;

                    auto startPpq = now.ppq;

                    if (sample.quantize == -2)
                        startPpq = now.nextBarStart;
                    else if (sample.quantize == -1)
                        startPpq = (double) juce::roundToInt (startPpq);

                    startPlayback (sample, startPpq);
                }
            }
        }
        else if (MidiBytes::isNoteOff (data, size))
        {
            releasedNotes.set ((size_t) (data[1] & 0x7f));
        }

        if (passThrough)
            blockOutput.addEvent (data, size, metadata.samplePosition);
    }

    // 5. Every playback in turn: pending note-offs, the scan, then removal when it has ended,
    //    when its trigger note was released, or when its sample has gone.
    if (! playbacks.empty())
    {
        const BlockWindow window { now.start, now.start + now.span, now.start - now.span,
                                   now.secondsPerQuarter, now.samplesPerSecond };
        size_t kept = 0;

        for (size_t i = 0; i < playbacks.size(); ++i)
        {
            auto& playback = *playbacks[i];

            // After a jump nothing that was sounding belongs to the new position.
            if (now.jumped)
                playback.switchOffSoundingNotes (blockOutput);

            if (playback.notesOffPending)
            {
                playback.emitSoundingNoteOffs (blockOutput);
                playback.notesOffPending = false;
            }

            const auto* sample = playback.sample;

            if (sample != nullptr && playback.active && sample->firstTrack != nullptr)
                scanPlayback (playback, *sample->firstTrack, (double) sample->ppq, window, blockOutput);

            const auto released = sample != nullptr && ! sample->isOneShot
                                   && sample->triggerNoteNumber >= 0 && sample->triggerNoteNumber < 128
                                   && releasedNotes.test ((size_t) sample->triggerNoteNumber);

            if (sample == nullptr || released || ! playback.active)
            {
                playback.emitSoundingNoteOffs (blockOutput);
                playback.active = false;
                playback.notesOffPending = false;
                channelsUsedSinceStart = (std::uint16_t) (channelsUsedSinceStart | playback.channelsUsed);
                retirePlayback (std::move (playbacks[i]));
            }
            else
            {
                if (kept != i)
                    playbacks[kept] = std::move (playbacks[i]);

                ++kept;
            }
        }

        playbacks.resize (kept);
    }

    // 6. The block's output replaces its input; the input reached the output only by pass-through.
    outputBuffer.ensureSize (reservedOutputBytes);
    blockOutput.writeTo (outputBuffer);
    midiMessages.swapWith (outputBuffer);
}

//==============================================================================
void ZarnMidiPlayerAudioProcessor::startPlayback (MidiSample& sample, double startPpq)
{
    if (sparePlaybacks.empty())
    {
        playbacks.push_back (std::make_unique<Playback> (sample, startPpq));
        return;
    }

    auto playback = std::move (sparePlaybacks.back());
    sparePlaybacks.pop_back();
    *playback = Playback (sample, startPpq);
    playbacks.push_back (std::move (playback));
}

void ZarnMidiPlayerAudioProcessor::retirePlayback (std::unique_ptr<Playback> playback) noexcept
{
    // Kept for reuse while there is room, so starting and ending playbacks does not allocate.
    if (sparePlaybacks.size() < sparePlaybacks.capacity())
        sparePlaybacks.push_back (std::move (playback));
}
