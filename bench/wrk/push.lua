-- Score pushes of 300-level players, the body carrying all 300 levels as the client sends them.
--   wrk ... -s bench/wrk/push.lua URL -- TOKENS SLICES BASE MODE [PREFIX]
-- MODE raise: every push raises one level to a new best (round r of a player raises level r % 300
--             to 2000000 + r; a warm-up's rounds must come before BASE);
-- MODE same:  every push sends the seeded scores and name, so nothing changes.
local common = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "common.lua")
setup = common.setup

local kLevels = 300
local players, mode, path
local base, n = 0, 0
local before, after = {}, {}  -- the score text around level k, for each k
local same                    -- the seeded score text

local function entry(k, value) return '\\"' .. k .. '\\":\\"' .. value .. '\\"' end

function init(args)
  players = common.players(args, "push")
  base = common.base(args)
  mode = args[4] or "raise"
  if mode ~= "raise" and mode ~= "same" then error("MODE is raise or same") end
  path = (args[5] or "/plumswirlv1") .. "/updateplayerscore"
  shape_name = "push-" .. mode
  -- The seeded scores: level k holds 1000 + k - 1.
  local parts = {}
  for k = 1, kLevels do parts[k] = entry(k, 1000 + k - 1) end
  for k = 1, kLevels do
    before[k] = table.concat(parts, ",", 1, k - 1)
    after[k] = table.concat(parts, ",", k + 1, kLevels)
  end
  same = table.concat(parts, ",")
end

local function body(player, round)
  local scores
  if mode == "same" then
    scores = same
  else
    local k = round % kLevels + 1
    scores = before[k] .. (k > 1 and "," or "") .. entry(k, 2000000 + round) .. (k < kLevels and "," or "") .. after[k]
  end
  return '{"NAME":"Player ' .. player.id .. '","FBID":"' .. player.id .. '","SCORE_DATA":"{' .. scores ..
         '}","LEVELSTARS":"","BOOSTS":"","FRIEND":"","FBEMAIL":""}'
end

function request()
  local player = players[n % #players + 1]
  local round = base + math.floor(n / #players)
  n = n + 1
  rounds = round + 1
  return wrk.format("POST", path, { ["Authorization"] = player.auth, ["Content-Type"] = "application/json" },
    body(player, round))
end

local function kind(reply)
  if reply == '{"result":"applied"}' then return "applied" end
  if reply == '{"result":"unchanged"}' then return "unchanged" end
  return "other"
end
function response(status, headers, reply) common.tally(status, reply, kind) end
function done(summary, latency) common.done(summary, latency) end
