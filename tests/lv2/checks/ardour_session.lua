-- ardour7-lua tests/lv2/checks/ardour_session.lua: Ardour's headless Lua tool on its Dummy back end.
-- Arguments come in the environment (ardour7-lua passes none to a script):
--   WV_SESSION_DIR, WV_SESSION_NAME  the session
--   WV_MODE=create  a new session with one audio bus per plug-in of WV_PLUGINS (URIs separated
--                   by spaces), each plug-in's "Randomise" controls changed to 1 so that the editors
--                   inside draw their texts, then its seed controls set to 7 (a session loaded
--                   without its texts would draw other ones); then the session is saved
--   WV_MODE=load    the session loaded, processed for a second and saved again
local dir = os.getenv("WV_SESSION_DIR")
local name = os.getenv("WV_SESSION_NAME")
local mode = os.getenv("WV_MODE")
assert(dir and name and mode, "WV_SESSION_DIR, WV_SESSION_NAME and WV_MODE are needed")
assert(AudioEngine:set_backend("None (Dummy)", "", "") ~= nil, "no Dummy back end")

-- Sets every control input of a processor whose label matches `pattern`.
local function set_controls(processor, pattern, value)
  local plugin = processor:to_insert():plugin(0)
  local control = 0
  for i = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_is_control(i) and plugin:parameter_is_input(i) then
      if plugin:parameter_label(i):find(pattern) then
        ARDOUR.LuaAPI.set_processor_param(processor, control, value)
      end
      control = control + 1
    end
  end
end

local s
if mode == "create" then
  local processors = {}
  s = create_session(dir, name, 48000)
  assert(s, "cannot create the session")
  for uri in os.getenv("WV_PLUGINS"):gmatch("%S+") do
    local routes = s:new_audio_route(2, 2, nil, 1, uri:gsub("^urn:wvpack:lv2:", ""),
      ARDOUR.PresentationInfo.Flag.AudioBus, ARDOUR.PresentationInfo.max_order)
    for route in routes:iter() do
      local processor = ARDOUR.LuaAPI.new_plugin(s, uri, ARDOUR.PluginType.LV2, "")
      assert(not processor:isnil(), "Ardour does not instantiate " .. uri)
      assert(route:add_processor_by_index(processor, 0, nil, true) == 0, "cannot add " .. uri)
      processors[#processors + 1] = processor
      print("instantiated " .. uri)
    end
  end
  -- An editor's toggle acts on a change: the plug-ins run with it at 0 first.
  ARDOUR.LuaAPI.usleep(300000)
  for _, processor in ipairs(processors) do
    set_controls(processor, "Randomise", 1)
  end
  ARDOUR.LuaAPI.usleep(500000)
  for _, processor in ipairs(processors) do
    set_controls(processor, "[Ss][Ee][Ee][Dd]", 7)
  end
elseif mode == "load" then
  s = load_session(dir, name)
  assert(s, "cannot load the session")
  print("loaded " .. name)
else
  error("WV_MODE is create or load")
end
ARDOUR.LuaAPI.usleep(1000000)
assert(s:save_state("", false, false, false, false, false) == 0, "cannot save the session")
print("saved " .. name)
close_session()
