-- Loads a session, rolls the transport from the start until the given position,
-- stops, prints what each track's test probe recorded and saves the session,
-- under the given snapshot name when one is given.
-- Usage: ardour7-lua play_session.lua <session folder> <session name> <stop at sample> [snapshot]

local folder, name, stop_at, snapshot = arg[1], arg[2], tonumber (arg[3]), arg[4] or ""
assert (folder and name and stop_at, "usage: play_session.lua <folder> <name> <stop at sample> [snapshot]")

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

Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
assert (wait_until (function () return Session:transport_sample () == 0 end, 5), "could not locate to the start")
-- The first track's probe stops the transport.
memory_of (probes[1].probe)[5] = stop_at
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
assert (wait_until (function () return Session:transport_rolling () end, 5), "the transport did not roll")
assert (wait_until (function () return not Session:transport_rolling () end, 60), "the transport did not stop")
print (string.format ("STOPPED\t%d", Session:transport_sample ()))
-- Let a few stopped blocks pass so the probes hear the silence after the stop.
ARDOUR.LuaAPI.usleep (300000)

for _, entry in ipairs (probes) do
	local mem = memory_of (entry.probe)
	for n = 0, mem[1] - 1 do
		local at = mem[3] + n * 4
		print (string.format ("EVENT\t%s\t%d\t%d\t%d\t%d", entry.track, mem[at + 1], mem[at + 2], mem[at + 3], mem[at + 4]))
	end
	for n = 0, mem[2] - 1 do
		local at = mem[4] + n * 3
		print (string.format ("BLOCK\t%s\t%d\t%d\t%d", entry.track, mem[at + 1], mem[at + 2], mem[at + 3]))
	end
end

assert (Session:save_state (snapshot, false, false, false, false, false) == 0, "could not save the session")
close_session ()
print ("DONE")
