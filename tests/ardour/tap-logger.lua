ardour {
    ["type"]    = "dsp",
    name        = "Zarn Test Logger",
    category    = "Utility",
    license     = "MIT",
    author      = "ZarnMidiPlayer tests",
    description = [[Records the MIDI passing through with its transport position, for the session script to read]]
}

-- Shared memory layout, in 32-bit integers: [0] the number of records, then one record
-- of fieldsPerRecord integers per event: cycle, transport sample at the cycle's start,
-- offset in the cycle, rolling (1 or 0), byte count, then up to three bytes.
local fieldsPerRecord = 8
local maxRecords = 4096

function dsp_ioconfig ()
    return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

function dsp_init (rate)
    self:shmem ():allocate (1 + maxRecords * fieldsPerRecord)
    self:shmem ():clear ()
    cycle = 0
end

function dsp_run (_, _, n_samples)
    cycle = cycle + 1
    local shm = self:shmem ()
    local count = shm:atomic_get_int (0)
    local records = shm:to_int (1):array ()
    local pos = Session:transport_sample ()
    local rolling = Session:transport_rolling () and 1 or 0

    for i, b in ipairs (midiin) do
        midiout[i] = { time = b.time, data = b.data }

        if count < maxRecords then
            local base = count * fieldsPerRecord
            records[base + 1] = cycle
            records[base + 2] = pos
            records[base + 3] = b.time - 1
            records[base + 4] = rolling
            records[base + 5] = #b.data
            for j = 1, 3 do records[base + 5 + j] = b.data[j] or -1 end
            count = count + 1
        end
    end

    shm:atomic_set_int (0, count)
end
