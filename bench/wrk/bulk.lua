-- Bulk updates (/bacthupdateapprequest) of 10 new answers: a recipient answers ten of the open
-- requests seeded for it (flag 0 → 1), each element a JSON text as the client sends them.
--   wrk ... -s bench/wrk/bulk.lua URL -- TOKENS SLICES BASE [PREFIX]
-- Round r of a recipient answers its seeded requests 10r to 10r+9; a warm-up's rounds must come
-- before BASE, and the seed must hold enough requests per recipient (nectar-load seed
-- --requests-per-connection) for the rounds a run reaches, or replies turn "rejected".
local common = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "common.lua")
setup = common.setup

local kBulk = 10
local players, path
local base, n = 0, 0

function init(args)
  players = common.players(args, "recipient")
  base = common.base(args)
  path = (args[4] or "/plumswirlv1") .. "/bacthupdateapprequest"
  shape_name = "bulk"
end

-- The seeded request ids: 4000000000 + recipient index × 1000000 + j.
local function request_id(player, j) return string.format("%d", 4000000000 + player.index * 1000000 + j) end

local function body(player, round)
  local elements = {}
  for k = 0, kBulk - 1 do
    local record = '{"FBID":"","REQID":"' .. request_id(player, round * kBulk + k) .. '","TOID":"' .. player.id ..
                   '","REQDATA":"{\\"life\\":1}","FLAG":1}'
    elements[k + 1] = common.json(record)
  end
  return "[\n  " .. table.concat(elements, ",\n  ") .. "\n]"
end

function request()
  local player = players[n % #players + 1]
  local round = base + math.floor(n / #players)
  n = n + 1
  rounds = round + 1
  return wrk.format("POST", path, { ["Authorization"] = player.auth, ["Content-Type"] = "application/json" },
    body(player, round))
end

local kTail = '],"unchanged":[],"rejected":[]}'
local function kind(reply)
  if reply:sub(1, 12) == '{"applied":[' and reply:sub(-#kTail) == kTail then
    local _, quotes = reply:gsub('"', '')
    return ((quotes - 6) / 2) .. "-applied"  -- 6 quotes name the three lists
  end
  if reply:find('"rejected":[{', 1, true) then return "rejected" end
  if reply:find('"unchanged":["', 1, true) then return "unchanged" end
  return "other"
end
function response(status, headers, reply) common.tally(status, reply, kind) end
function done(summary, latency) common.done(summary, latency) end
