-- Creates a session with one MIDI track per name given, each playing Sorvelune
-- as its instrument followed by the test probe, reports what Ardour shows of
-- the plug-in and saves the session.
-- Usage: ardour7-lua create_session.lua <session folder> <session name> <track name>...

local folder, name = arg[1], arg[2]
assert (folder and name and arg[3], "usage: create_session.lua <folder> <name> <track>...")

assert (create_session (folder, name, 48000), "could not create the session")

local instrument = ARDOUR.LuaAPI.new_plugin_info ("Sorvelune", ARDOUR.PluginType.VST3)
assert (not instrument:isnil (), "Ardour does not know the Sorvelune VST3 plug-in: was the bundle scanned?")

for i = 3, #arg do
	local tracks = Session:new_midi_track (
		ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
		true, instrument, nil, nil, 1, arg[i], ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	assert (tracks:size () == 1, "could not create track " .. arg[i])
	local track = tracks:front ()

	local probe = ARDOUR.LuaAPI.new_luaproc (Session, "Sorvelune Test Probe")
	assert (not probe:isnil (), "the test probe script was not found")
	assert (track:add_processor_by_index (probe, 1, nil, true) == 0, "could not add the probe")

	local plugin = track:nth_plugin (0):to_insert ():plugin (0)
	print (string.format ("PLUGIN\t%s\t%s\t%s", track:name (), plugin:name (), plugin:maker ()))
	print (string.format ("AFTER\t%s\t%s", track:name (), track:nth_plugin (1):display_name ()))
	print (string.format ("PARAMS\t%s\t%d", track:name (), plugin:parameter_count ()))
	for p = 0, plugin:parameter_count () - 1 do
		print (string.format ("PARAM\t%s\t%d\t%s\t%s\t%s", track:name (), p, plugin:parameter_label (p),
			tostring (plugin:parameter_is_control (p)), tostring (plugin:parameter_is_input (p))))
	end
	print (string.format ("PORTS\t%s\t%d\t%d", track:name (),
		track:output ():n_ports ():n_audio (), track:output ():n_ports ():n_midi ()))
end

assert (Session:save_state ("", false, false, false, false, false) == 0, "could not save the session")
close_session ()
print ("DONE")
