-- Loads a session and rolls the transport once per roll given: each time from
-- the start until the given position, with the given block size and pace.
-- Prints what each track's test probe recorded in each roll, headed "ROLL
-- <samples per block>", and saves the session under the given snapshot name
-- (the session's own name saves it in place).
-- Usage: ardour7-lua play_session.lua <session folder> <session name> <snapshot> <roll>...
-- where a roll is <samples per block>:<stop at sample>:<times real time, 1 or 50>

local folder, name, snapshot = arg[1], arg[2], arg[3]
local usage = "usage: play_session.lua <folder> <name> <snapshot> <samples per block>:<stop at sample>:<1 or 50>..."
assert (folder and name and snapshot and arg[4], usage)

-- ardour7-lua always runs the dummy backend, which hands every block over
-- alike at any pace: a faster one only shortens the roll. It is the backend
-- ardour7-lua would choose itself, chosen here to set its pace.
local backend = AudioEngine:set_backend ("None (Dummy)", "Unit-Test", "")
assert (not backend:isnil (), "no dummy backend")
local pace = { ["1"] = "Normal Speed", ["50"] = "50x Speed" }

local rolls = {}
for i = 4, #arg do
	local block_size, stop_at, times = arg[i]:match ("^(%d+):(%d+):(%d+)$")
	assert (block_size and pace[times], usage)
	rolls[#rolls + 1] = { block_size = tonumber (block_size), stop_at = tonumber (stop_at), pace = pace[times] }
end

assert (load_session (folder, name), "could not load the session")

local function probe_of (track)
	for i = 0, 16 do
		local processor = track:nth_plugin (i)
		if processor:isnil () then break end
		if processor:display_name () == "Sorvelune Test Probe" then return processor end
	end
	return nil
end

local function wait_until (condition, seconds)
	for _ = 1, seconds * 200 do
		if condition () then return true end
		ARDOUR.LuaAPI.usleep (5000)
	end
	return false
end

local probes = {}
for track in Session:get_tracks ():iter () do
	local probe = probe_of (track)
	assert (probe, "no test probe on track " .. track:name ())
	local plugin = track:nth_plugin (0):to_insert ():plugin (0)
	print (string.format ("PLUGIN\t%s\t%s", track:name (), plugin:name ()))
	probes[#probes + 1] = { track = track:name (), probe = probe }
end

local function memory_of (probe)
	return probe:to_insert ():plugin (0):to_luaproc ():shmem ():to_int (0):array ()
end

-- The probes keep recording from one roll to the next; each roll prints what
-- they recorded after the counts taken here, before it started.
local function mark_start_of_roll ()
	for _, entry in ipairs (probes) do
		local mem = memory_of (entry.probe)
		entry.first_event, entry.first_block = mem[1], mem[2]
	end
end

-- How many blocks a probe recorded in this roll after its last rolling one.
local function stopped_blocks_after_roll (entry)
	local mem = memory_of (entry.probe)
	local stopped = 0
	for n = mem[2] - 1, entry.first_block, -1 do
		if mem[mem[4] + n * 3 + 2] ~= 0 then break end
		stopped = stopped + 1
	end
	return stopped
end

-- The session test checks the first few blocks after the stop.
local stopped_blocks_wanted = 4

local function every_probe_heard_stopped_blocks (count)
	for _, entry in ipairs (probes) do
		if stopped_blocks_after_roll (entry) < count then return false end
	end
	return true
end

local function print_roll (block_size)
	print (string.format ("ROLL\t%d", block_size))
	print (string.format ("STOPPED\t%d", Session:transport_sample ()))
	for _, entry in ipairs (probes) do
		local mem = memory_of (entry.probe)
		for n = entry.first_event, mem[1] - 1 do
			local at = mem[3] + n * 4
			print (string.format ("EVENT\t%s\t%d\t%d\t%d\t%d", entry.track, mem[at + 1], mem[at + 2], mem[at + 3], mem[at + 4]))
		end
		for n = entry.first_block, mem[2] - 1 do
			local at = mem[4] + n * 3
			print (string.format ("BLOCK\t%s\t%d\t%d\t%d", entry.track, mem[at + 1], mem[at + 2], mem[at + 3]))
		end
	end
end

for _, roll in ipairs (rolls) do
	assert (backend:set_driver (roll.pace) == 0, "the dummy backend cannot run at " .. roll.pace)
	assert (AudioEngine:set_buffer_size (roll.block_size) == 0, "could not set the block size to " .. roll.block_size)
	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	assert (wait_until (function () return Session:transport_sample () == 0 end, 5), "could not locate to the start")
	mark_start_of_roll ()
	-- The first track's probe stops the transport.
	local first = memory_of (probes[1].probe)
	first[5] = roll.stop_at
	first[6] = 0
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	assert (wait_until (function () return Session:transport_rolling () end, 5), "the transport did not roll")
	assert (wait_until (function () return not Session:transport_rolling () end, 60), "the transport did not stop")
	-- The probes hear the silence after the stop in the blocks that follow it.
	assert (wait_until (function () return every_probe_heard_stopped_blocks (stopped_blocks_wanted) end, 5),
	        "too few blocks came after the stop")
	print_roll (roll.block_size)
end

assert (Session:save_state (snapshot, false, false, false, false, false) == 0, "could not save the session")
close_session ()
print ("DONE")
