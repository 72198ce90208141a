ardour {
	["type"]    = "dsp",
	name        = "Sorvelune Test Probe",
	category    = "Utility",
	license     = "MIT",
	author      = "Sorvelune",
	description = [[Passes everything through and records, for the session test, every MIDI event
and the peak level of every block that reach it, with the session position; stops the
transport once it reaches a given position.]]
}

-- Shared memory layout, in ints (Lua arrays count from 1):
--   [1] MIDI events recorded, [2] blocks recorded,
--   [3] where the event records start, [4] where the block records start (offsets in ints),
--   [5] the position at which to stop the transport (0: none), [6] 1 once the stop is requested,
--   then max_events records of 4 ints: sample position, status, data 1, data 2,
--   then max_blocks records of 3 ints: block start position, rolling (0 or 1), peak in millionths.
local header, max_events, max_blocks = 8, 4000, 20000
local event_base = header
local block_base = header + max_events * 4

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 2, audio_out = 2 } }
end

function dsp_init (rate)
	self:shmem ():allocate (block_base + max_blocks * 3)
	self:shmem ():clear ()
	local mem = self:shmem ():to_int (0):array ()
	mem[3] = event_base
	mem[4] = block_base
end

function dsp_configure (ins, outs)
	n_out = outs
end

local function record_midi (mem, bufs, in_map, position)
	local index = in_map:get (ARDOUR.DataType ("midi"), 0)
	if index == ARDOUR.ChanMapping.Invalid then return end
	for _, event in pairs (bufs:get_midi (index):table ()) do
		local count = mem[1]
		if count < max_events then
			local bytes = event:buffer ():array ()
			local at = event_base + count * 4
			mem[at + 1] = position + event:time ()
			mem[at + 2] = bytes[1]
			mem[at + 3] = event:size () > 1 and bytes[2] or 0
			mem[at + 4] = event:size () > 2 and bytes[3] or 0
			mem[1] = count + 1
		end
	end
end

local function block_peak (bufs, in_map, n_samples, offset)
	local peak = 0
	for channel = 0, 1 do
		local index = in_map:get (ARDOUR.DataType ("audio"), channel)
		if index ~= ARDOUR.ChanMapping.Invalid then
			local samples = bufs:get_audio (index):data (offset):array ()
			for i = 1, n_samples do
				local level = math.abs (samples[i])
				if level > peak then peak = level end
			end
		end
	end
	return peak
end

-- Stopping from the process thread keeps the stop within a block or two of
-- the position, however late the session script's thread gets to run.
local function stop_at_position (mem, position)
	if mem[5] > 0 and mem[6] == 0 and Session:transport_rolling () and position >= mem[5] then
		mem[6] = 1
		Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_Engine)
	end
end

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
	ARDOUR.DSP.process_map (bufs, n_out, in_map, out_map, n_samples, offset)

	local mem = self:shmem ():to_int (0):array ()
	local position = Session:transport_sample ()
	record_midi (mem, bufs, in_map, position)
	stop_at_position (mem, position)

	local count = mem[2]
	if count < max_blocks then
		local at = block_base + count * 3
		mem[at + 1] = position
		mem[at + 2] = Session:transport_rolling () and 1 or 0
		mem[at + 3] = math.floor (block_peak (bufs, in_map, n_samples, offset) * 1000000 + 0.5)
		mem[2] = count + 1
	end
end
