-- Plays ZarnMidiPlayer in an Ardour session on the Dummy backend and checks its MIDI output.
--
--   ardour7-lua play-in-ardour.lua FORMAT WORK_DIR build [METRE]
--   ardour7-lua play-in-ardour.lua FORMAT WORK_DIR play [METRE]
--
-- FORMAT is VST3 or LV2; METRE is the session's, as beats per bar and note value (4/4 by
-- default; 3/4, 6/8, 5/4, 7/8, ...); its tempo is 120 BPM up to quarter note 8 and 60 BPM after
-- it. The plug-in sits on a MIDI track between two Lua taps: the first
-- sends a trigger note at set transport positions in bars 2 and 3, the second records every event that
-- leaves the plug-in with its transport position. The samples reach the plug-in through its
-- saved state: "build" writes the MIDI files, makes and saves the session, and replaces the
-- plug-in's state in it by one that names those files; "play" loads the session in a new
-- process, rolls the transport, stops it and checks what the plug-in sent. Each exits 0 when
-- all went well.

local format, work, phase, metre = arg[1], arg[2], arg[3], arg[4] or "4/4"
local usage = "usage: play-in-ardour.lua VST3|LV2 WORK_DIR build|play [BEATS_PER_BAR/NOTE_VALUE]"
assert (format == "VST3" or format == "LV2", usage)
assert (work and (phase == "build" or phase == "play"), usage)
local beatsPerBar, noteValue = metre:match ("^(%d+)/(%d+)$")
beatsPerBar, noteValue = tonumber (beatsPerBar), tonumber (noteValue)
assert (beatsPerBar and beatsPerBar >= 1 and beatsPerBar <= 16 and (noteValue == 4 or noteValue == 8), usage)
local label = string.format ("%s %d/%d", format, beatsPerBar, noteValue)
-- A bar's length in quarter notes.
local barQuarters = beatsPerBar * 4 / noteValue

local sampleRate = 48000
local blockSize = 1024
-- The tempo map: 120 BPM up to quarter note 8, 60 BPM from there on.
local bpm, secondBpm, secondTempoQuarter = 120, 60, 8
local samplesPerQuarter = sampleRate * 60 // bpm

-- Where quarter note q lies on the transport, in samples.
local function sampleAtQuarter (q)
    if q <= secondTempoQuarter then return q * samplesPerQuarter end
    return secondTempoQuarter * samplesPerQuarter + (q - secondTempoQuarter) * (sampleRate * 60 // secondBpm)
end

-- Ardour hands musical time to plug-ins in ticks of 1/1920 beat. Every event lands within a
-- sample of its position, but in the quarter note after the tempo change, where it may be
-- off by half a tick at the new tempo until the blocks after the change have shown where
-- the change lies.
local halfATickAfterTheChange = sampleRate * 60 / secondBpm / 1920 / 2
local function toleranceAtQuarter (q)
    if q >= secondTempoQuarter and q < secondTempoQuarter + 1 then return halfATickAfterTheChange end
    return 1
end

-- Two triggers of the sample quantised to the next bar: a quarter note and a half into bars
-- 2 and 3.
local triggerNote = 60
local triggerOnSamples = { math.floor ((barQuarters + 1.5) * samplesPerQuarter),
                           math.floor (sampleAtQuarter (2 * barQuarters + 1.5)) }
local triggerOffSamples = { triggerOnSamples[1] + samplesPerQuarter // 3, triggerOnSamples[2] + samplesPerQuarter // 3 }
-- After the grid's last note and the second trigger's four quarter notes from its next bar.
local stopAfterSample = math.floor (sampleAtQuarter (math.max (18, 3 * barQuarters + 4.5)))

local sessionName = string.format ("zarn-%s-%d-%d", string.lower (format), beatsPerBar, noteValue)
local sessionDir = work .. "/" .. sessionName
local pluginIds = { VST3 = "ZarnMidiPlayer", LV2 = "urn:zarn:zarnmidiplayer" }

local failures = {}
local function fail (text) failures[#failures + 1] = text end

--------------------------------------------------------------------------------------------
-- Fixtures: two Standard MIDI Files and the plug-in's saved state naming them

local function variableLength (value)
    local bytes = { value & 0x7F }
    value = value >> 7
    while value > 0 do
        table.insert (bytes, 1, (value & 0x7F) | 0x80)
        value = value >> 7
    end
    return string.char (table.unpack (bytes))
end

-- notes: list of { note, startQuarter, lengthQuarters }; the track ends at endQuarter.
local function writeMidiFile (path, ppq, channel, notes, endQuarter)
    local events = {}
    for _, n in ipairs (notes) do
        events[#events + 1] = { tick = math.floor (n[2] * ppq), bytes = string.char (0x90 | channel, n[1], 100) }
        events[#events + 1] = { tick = math.floor ((n[2] + n[3]) * ppq), bytes = string.char (0x80 | channel, n[1], 0) }
    end
    table.sort (events, function (a, b) return a.tick < b.tick end)
    events[#events + 1] = { tick = endQuarter * ppq, bytes = "\xFF\x2F\x00" }

    local track, lastTick = {}, 0
    for _, e in ipairs (events) do
        track[#track + 1] = variableLength (e.tick - lastTick) .. e.bytes
        lastTick = e.tick
    end
    local trackData = table.concat (track)

    local file = assert (io.open (path, "wb"))
    file:write ("MThd", string.pack (">I4>I2>I2>I2", 6, 0, 1, ppq))
    file:write ("MTrk", string.pack (">I4", #trackData), trackData)
    file:close ()
end

local function xmlEscape (text)
    return (text:gsub ("[&<>\"]", { ["&"] = "&amp;", ["<"] = "&lt;", [">"] = "&gt;", ['"'] = "&quot;" }))
end

-- The block that JUCE's copyXmlToBinary writes: "VC2!", the text's length, the text, a zero byte.
local function savedState (samples, passThrough)
    local parts = { '<?xml version="1.0" encoding="UTF-8"?> <MIDI_SAMPLES PASS_MIDI_THROUGH="', passThrough and "1" or "0", '">' }
    for _, s in ipairs (samples) do
        parts[#parts + 1] = string.format ('<SAMPLE id="%s" filePath="%s" triggerNoteNumber="%d" isOneShot="%d" quantize="%d"/>',
                                           xmlEscape (s.id), xmlEscape (s.path), s.triggerNote, s.isOneShot and 1 or 0, s.quantize)
    end
    parts[#parts + 1] = "</MIDI_SAMPLES>"
    local xml = table.concat (parts)
    return "VC2!" .. string.pack ("<I4", #xml) .. xml .. "\0"
end

local function base64 (data)
    local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    local out = {}
    for i = 1, #data, 3 do
        local a, b, c = data:byte (i, i + 2)
        local n = (a << 16) | ((b or 0) << 8) | (c or 0)
        for k = 0, 3 do
            if k <= 1 or (k == 2 and b) or (k == 3 and c) then
                local index = (n >> (18 - 6 * k)) & 0x3F
                out[#out + 1] = alphabet:sub (index + 1, index + 1)
            else
                out[#out + 1] = "="
            end
        end
    end
    return table.concat (out)
end

-- juce::MemoryBlock::toBase64Encoding: the byte count, a dot, then six bits per character
-- taken from the data's bits in little-endian order.
local function juceBase64 (data)
    local alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    local out = { tostring (#data), "." }
    local numChars = (#data * 8 + 5) // 6
    for i = 0, numChars - 1 do
        local value = 0
        for k = 0, 5 do
            local bit = i * 6 + k
            local byte = data:byte (bit // 8 + 1) or 0
            value = value | (((byte >> (bit % 8)) & 1) << k)
        end
        out[#out + 1] = alphabet:sub (value + 1, value + 1)
    end
    return table.concat (out)
end

local function readFile (path)
    local file = assert (io.open (path, "rb"))
    local text = file:read ("a")
    file:close ()
    return text
end

local function writeFile (path, text)
    local file = assert (io.open (path, "wb"))
    file:write (text)
    file:close ()
end

local samples = {
    -- Plays from the transport's start: a note on every quarter note for four bars, across
    -- the tempo change.
    { id = "a-on-the-grid", path = work .. "/on-the-grid.mid", triggerNote = -1, isOneShot = true, quantize = 0 },
    -- Started by the trigger note, at the next bar line.
    { id = "b-next-bar", path = work .. "/next bar & more.mid", triggerNote = triggerNote, isOneShot = true, quantize = -2 },
}

if phase == "build" then
    local grid = {}
    for q = 0, 15 do grid[#grid + 1] = { 36, q, 0.5 } end
    writeMidiFile (samples[1].path, 480, 0, grid, 16)

    local bar = {}
    for q = 0, 3 do bar[#bar + 1] = { 72, q, 0.5 } end
    writeMidiFile (samples[2].path, 96, 9, bar, 4)
end

local stateBlock = savedState (samples, true)

-- What the plug-in must send while the transport rolls, in transport samples: the samples'
-- note-ons and note-offs, and the trigger note passed through.
local expected = {}
-- quarter: the event's position in quarter notes, or nil for one placed in samples.
local function expect (status, note, sample, what, quarter)
    expected[#expected + 1] = { status = status, note = note, sample = sample, what = what,
                                tolerance = toleranceAtQuarter (quarter or 0) }
end
local function expectAtQuarter (status, note, quarter, what)
    expect (status, note, math.floor (sampleAtQuarter (quarter) + 0.5), what, quarter)
end

for q = 0, 15 do
    expectAtQuarter (0x90, 36, q, "on-the-grid note-on, quarter " .. q)
    expectAtQuarter (0x80, 36, q + 0.5, "on-the-grid note-off, quarter " .. q)
end
-- The bar after each trigger's, the same in both formats: Ardour 7 gives VST3 plug-ins four
-- quarter notes times the bar number as the last bar's start, which the plug-in does not
-- believe but in 4/4, and it then counts bars from the song's start.
for t = 1, 2 do
    local nextBarQuarter = (t + 1) * barQuarters
    for q = 0, 3 do
        expectAtQuarter (0x99, 72, nextBarQuarter + q, string.format ("next-bar note-on of trigger %d, quarter %d", t, q))
        expectAtQuarter (0x89, 72, nextBarQuarter + q + 0.5, string.format ("next-bar note-off of trigger %d, quarter %d", t, q))
    end
    expect (0x90, triggerNote, triggerOnSamples[t], "trigger note-on passed through")
    expect (0x80, triggerNote, triggerOffSamples[t], "trigger note-off passed through")
end

--------------------------------------------------------------------------------------------
-- The session

local function startEngine ()
    local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
    assert (backend and not backend:isnil (), "the Dummy backend is not available")
    backend:set_driver ("10x Speed")
    backend:set_device_name ("Silence")
    backend:set_sample_rate (sampleRate)
    backend:set_buffer_size (blockSize)
    assert (AudioEngine:start (false) == 0, "the Dummy backend did not start")
end

local function findTrack ()
    local track = Session:route_by_name ("zarn")
    assert (not track:isnil (), "the session has no track 'zarn'")
    return track
end

local function buildSession ()
    assert (create_session (sessionDir, sessionName, sampleRate), "could not create the session")

    -- The metre first: Ardour keeps tempo changes at their bar and beat, so a metre set
    -- afterwards would move the second tempo.
    local tempoMap = Temporal.TempoMap.fetch_writable ()
    tempoMap:set_meter (Temporal.Meter (beatsPerBar, noteValue), Temporal.timepos_t (0))
    tempoMap:set_tempo (Temporal.Tempo (bpm, bpm, 4), Temporal.timepos_t (0))
    tempoMap:set_tempo (Temporal.Tempo (secondBpm, secondBpm, 4), Temporal.timepos_t.from_ticks (Temporal.ticks_per_beat * secondTempoQuarter))
    Temporal.TempoMap.update (tempoMap)

    local midi = ARDOUR.DataType ("midi")
    local tracks = Session:new_midi_track (ARDOUR.ChanCount (midi, 1), ARDOUR.ChanCount (midi, 1), false,
                                           ARDOUR.PluginInfo (), nil, nil, 1, "zarn",
                                           ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
    assert (tracks:size () == 1, "could not add a MIDI track")
    local track = tracks:front ()

    local trigger = ARDOUR.LuaAPI.new_luaproc (Session, "Zarn Test Trigger")
    local plugin = ARDOUR.LuaAPI.new_plugin (Session, pluginIds[format], ARDOUR.PluginType[format], "")
    local logger = ARDOUR.LuaAPI.new_luaproc (Session, "Zarn Test Logger")
    assert (not trigger:isnil () and not logger:isnil (), "the test taps are not in Ardour's script path")
    assert (not plugin:isnil (), "Ardour does not know the " .. format .. " plug-in " .. pluginIds[format])

    assert (track:add_processor_by_index (trigger, 0, nil, true) == 0)
    assert (track:add_processor_by_index (plugin, 1, nil, true) == 0)
    assert (track:add_processor_by_index (logger, 2, nil, true) == 0)

    ARDOUR.LuaAPI.set_processor_param (trigger, 0, triggerNote)
    for t = 1, 2 do
        ARDOUR.LuaAPI.set_processor_param (trigger, 2 * t - 1, triggerOnSamples[t])
        ARDOUR.LuaAPI.set_processor_param (trigger, 2 * t, triggerOffSamples[t])
    end

    -- The Dummy backend's system ports carry latency; Ardour would move the track's
    -- processing ahead of the transport by it.
    track:output ():disconnect_all (nil)

    Session:save_state ("", false, false, false, false, false)
    close_session ()
end

-- Replaces the plug-in's state in the saved session with stateBlock.
local function injectState ()
    local sessionFile = sessionDir .. "/" .. sessionName .. ".ardour"
    local xml = readFile (sessionFile)

    if format == "VST3" then
        -- Ardour keeps a VST3 plug-in's state as a preset container in the session file:
        -- "VST3", version 1, the class ID, the offset of the chunk list, the component's
        -- state, then the list naming that state "Comp".
        local classId = xml:match ('type="vst3" unique%-id="(%x+)"')
        assert (classId and #classId == 32, "the session has no VST3 plug-in")
        local headerSize = 48
        local container = "VST3" .. string.pack ("<I4", 1) .. classId .. string.pack ("<I8", headerSize + #stateBlock)
                          .. stateBlock
                          .. "List" .. string.pack ("<I4", 1) .. "Comp" .. string.pack ("<I8<I8", headerSize, #stateBlock)
        local replaced
        xml, replaced = xml:gsub ("(<vst3 [^>]*>.-<chunk>)[^<]*(</chunk>)", "%1" .. base64 (container) .. "%2")
        assert (replaced == 1, "the session holds no state chunk of the VST3 plug-in")
        writeFile (sessionFile, xml)
    else
        -- Ardour keeps an LV2 plug-in's state beside the session, in the folder that the
        -- processor's state-dir names; JUCE stores the state there as one string property.
        local processorId, stateDir = xml:match ('<Processor id="(%d+)"[^>]- type="lv2".-<lv2 [^>]-state%-dir="([^"]+)"')
        assert (processorId, "the session has no LV2 plug-in state")
        local stateFile = sessionDir .. "/plugins/" .. processorId .. "/" .. stateDir .. "/state.ttl"
        local replaced
        local ttl = readFile (stateFile)
        ttl, replaced = ttl:gsub ('(<urn:zarn:zarnmidiplayer:StateString> )"[^"]*"', '%1"' .. juceBase64 (stateBlock) .. '"')
        assert (replaced == 1, "the LV2 state holds no state string of the plug-in")
        writeFile (stateFile, ttl)
    end
end

local function play ()
    assert (load_session (sessionDir, sessionName), "could not load the session")
    local track = findTrack ()
    local logger = track:nth_plugin (2)
    assert (not logger:isnil () and logger:display_name () == "Zarn Test Logger", "the logger is not the track's third plug-in")

    Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
    sleep (0.2)
    Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)

    local deadline = os.time () + 60
    while Session:transport_sample () < stopAfterSample and os.time () < deadline do sleep (0.005) end
    assert (os.time () < deadline, "the transport did not reach sample " .. stopAfterSample)
    Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
    while not Session:transport_stopped () and os.time () < deadline do sleep (0.005) end
    sleep (0.3) -- a few more cycles, stopped

    local shm = logger:to_insert ():plugin (0):to_luaproc ():shmem ()
    local count = shm:atomic_get_int (0)
    local data = shm:to_int (1):array ()
    local records = {}
    for i = 0, count - 1 do
        local f = function (k) return data[i * 8 + k] end
        local bytes = {}
        for j = 1, math.min (3, f (5)) do bytes[j] = f (5 + j) end
        records[#records + 1] = { cycle = f (1), position = f (2), offset = f (3), rolling = f (4) == 1, size = f (5), bytes = bytes }
    end

    close_session ()
    return records
end

--------------------------------------------------------------------------------------------
-- The check

local function hexBytes (bytes)
    local parts = {}
    for _, b in ipairs (bytes) do parts[#parts + 1] = string.format ("%02X", b) end
    return table.concat (parts, " ")
end

local function check (records)
    print (string.format ("%s: %d events captured", label, #records))
    for _, r in ipairs (records) do
        print (string.format ("  cycle %5d  %s  sample %7d (+%4d)  %s", r.cycle, r.rolling and "rolling" or "stopped",
                              r.position + r.offset, r.offset, hexBytes (r.bytes)))
    end

    local used = {}
    local largestDeviation, matched = 0, 0

    for _, e in ipairs (expected) do
        local best, bestIndex
        for i, r in ipairs (records) do
            if not used[i] and r.rolling and r.bytes[1] == e.status and r.bytes[2] == e.note then
                local deviation = math.abs (r.position + r.offset - e.sample)
                if best == nil or deviation < best then best, bestIndex = deviation, i end
            end
        end
        if best == nil then
            fail (string.format ("missing: %s at sample %d", e.what, e.sample))
        elseif best > e.tolerance then
            fail (string.format ("%s at sample %d, expected %d (%d samples off)", e.what,
                                 records[bestIndex].position + records[bestIndex].offset, e.sample, best))
        else
            used[bestIndex] = true
            matched = matched + 1
            largestDeviation = math.max (largestDeviation, best)
        end
    end

    -- After the stop only the stop edge's controller messages may come from the plug-in, at
    -- the start of their block: all notes off, all sound off and reset all controllers on
    -- channel 1, then on each further channel that the samples played on (10 here). Ardour
    -- itself may end notes that it saw start, and puts those note-offs first.
    local stopCcs = { "B0 7B 00", "B0 78 00", "B0 79 00", "B9 7B 00", "B9 78 00", "B9 79 00" }
    local stopAt
    for i, r in ipairs (records) do
        if not r.rolling and hexBytes (r.bytes) == stopCcs[1] then stopAt = i break end
    end

    if not stopAt then
        fail ("no all-notes-off (B0 7B 00) after the transport stopped")
    else
        for k, cc in ipairs (stopCcs) do
            local r = records[stopAt + k - 1]
            if not r or hexBytes (r.bytes) ~= cc or r.cycle ~= records[stopAt].cycle or r.offset ~= 0 then
                fail ("the stop edge does not send " .. cc .. " as message " .. k .. " at its block's start")
            end
            used[stopAt + k - 1] = true
        end
    end

    for i, r in ipairs (records) do
        local status = r.bytes[1] or 0
        local isNoteOff = (status & 0xF0) == 0x80 or ((status & 0xF0) == 0x90 and r.bytes[3] == 0)
        if not used[i] and status >= 0x80 and status < 0xF0 and (r.rolling or not isNoteOff) then
            fail ("unexpected event " .. hexBytes (r.bytes) .. " at sample " .. (r.position + r.offset))
        end
    end

    print (string.format ("%s: largest deviation of the on-grid events: %g samples, over %d of %d (tolerance 1 sample; half a tick, %g samples, in the quarter note after the change to %d BPM)",
                          label, largestDeviation, matched, #expected, halfATickAfterTheChange, secondBpm))
end

startEngine ()

if phase == "build" then
    buildSession ()
    injectState ()
    os.exit (0)
end

check (play ())

if #failures > 0 then
    for _, f in ipairs (failures) do print (label .. ": FAIL: " .. f) end
    os.exit (1)
end
print (label .. ": PASS")
