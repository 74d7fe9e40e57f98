-- Full-record reads (/getplayeralldata) of players with 50 mutual friends × 300 levels.
--   wrk ... -s bench/wrk/read.lua URL -- TOKENS SLICES [BASE [PREFIX]]
-- Each reply's kind is the number of records it holds (the reader's and its friends').
local common = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "common.lua")
setup = common.setup

local players, path
local n = 0

function init(args)
  players = common.players(args, "read")
  n = common.base(args)
  path = (args[4] or "/plumswirlv1") .. "/getplayeralldata"
  shape_name = "read"
end

function request()
  -- A stride through this thread's readers, so that consecutive reads name different players.
  local player = players[(n * 7919) % #players + 1]
  n = n + 1
  rounds = n
  return wrk.format("POST", path, { ["Authorization"] = player.auth, ["Content-Type"] = "application/json" },
    '{"FBID":"' .. player.id .. '"}')
end

-- The search starts at the "f": a plain search tries each place its first byte occurs, and the
-- quote it would otherwise start at is every fourth byte of a score text (searching for the quote
-- first made this check cost wrk six times what the rest of a reply did).
local function kind(body)
  if body:sub(1, 1) ~= "[" or body:sub(-1) ~= "]" then return "other" end
  local records, at = 0, 1
  while true do
    at = body:find('fb_id":', at, true)
    if not at then break end
    records, at = records + 1, at + 7
  end
  return records .. "-records"
end
-- NECTAR_WRK_READ_BODIES=unchecked leaves the bodies alone: wrk hands a body to the script only
-- when it defines response, and taking a 170 KB reply into Lua costs wrk about as much CPU as the
-- server spends making it. The summary then tallies statuses only.
if os.getenv("NECTAR_WRK_READ_BODIES") ~= "unchecked" then
  function response(status, headers, body) common.tally(status, body, kind) end
end
function done(summary, latency) common.done(summary, latency) end
