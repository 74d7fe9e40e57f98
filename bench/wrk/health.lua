-- The trivial-200 reference: GET /health, against nectar-http-baseline (or a server).
--   wrk -t4 -c64 -d10s -s bench/wrk/health.lua http://127.0.0.1:PORT -- TOKENS SLICES
local common = dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "common.lua")
setup = common.setup

local req = wrk.format("GET", "/health")
function init(args) shape_name = "health" end
function request() return req end

local function kind(body) return body:find('"status":"ok"', 1, true) and "ok" or "other" end
function response(status, headers, body) common.tally(status, body, kind) end
function done(summary, latency) common.done(summary, latency) end
