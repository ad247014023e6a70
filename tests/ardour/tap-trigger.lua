ardour {
    ["type"]    = "dsp",
    name        = "Zarn Test Trigger",
    category    = "Utility",
    license     = "MIT",
    author      = "ZarnMidiPlayer tests",
    description = [[Sends two note-ons and their note-offs at set transport positions while the transport rolls]]
}

function dsp_ioconfig ()
    return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

function dsp_params ()
    return
    {
        { ["type"] = "input", name = "Note", min = 0, max = 127, default = 60, integer = true },
        { ["type"] = "input", name = "Note-on sample", min = 0, max = 16777216, default = 0, integer = true },
        { ["type"] = "input", name = "Note-off sample", min = 0, max = 16777216, default = 0, integer = true },
        { ["type"] = "input", name = "Second note-on sample", min = 0, max = 16777216, default = 0, integer = true },
        { ["type"] = "input", name = "Second note-off sample", min = 0, max = 16777216, default = 0, integer = true },
    }
end

function dsp_run (_, _, n_samples)
    local ctrl = CtrlPorts:array ()
    local note = math.floor (ctrl[1])
    local out = {}

    for _, b in ipairs (midiin) do
        out[#out + 1] = { time = b.time, data = b.data }
    end

    if Session:transport_rolling () then
        local pos = Session:transport_sample ()

        local function sendAt (sample, status, velocity)
            if sample >= pos and sample < pos + n_samples then
                out[#out + 1] = { time = sample - pos + 1, data = { status, note, velocity } }
            end
        end

        for i = 2, 4, 2 do
            sendAt (math.floor (ctrl[i]), 0x90, 100)
            sendAt (math.floor (ctrl[i + 1]), 0x80, 0)
        end
    end

    table.sort (out, function (a, b) return a.time < b.time end)

    for i, e in ipairs (out) do
        midiout[i] = e
    end
end
