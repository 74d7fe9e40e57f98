-- Shared by the wrk scripts of this folder: the players a thread signs in as, the tally of every
-- reply's status and body kind, and the one summary line bench/run-server-load reads.
--
-- Every script takes the same arguments after wrk's "--":
--   TOKENS SLICES [BASE]
-- TOKENS is the output of `nectar-load tokens`. The players of a role are dealt into slices, and
-- each thread takes its own slice, so two threads never write the same player: SLICES is wrk's
-- -t, or FIRST/TOTAL when several wrk processes share the players (two processes of -t4 take
-- 0/8 and 4/8). BASE is the round the counters start at (a run after a warm-up starts past the
-- warm-up's rounds, so its writes are new again).
local M = {}

local threads = {}
local next_index = 0

-- Called by wrk on the main state, once per thread before the thread starts.
function M.setup(thread)
  thread:set("thread_index", next_index)
  next_index = next_index + 1
  table.insert(threads, thread)
end

-- This thread's players of `role`: those whose index falls in its slice.
-- Each is { index = 0, id = "910000", auth = "Bearer ..." }.
function M.players(args, role)
  local path, slices = args[1], args[2] or ""
  local first, count = slices:match("^(%d+)/(%d+)$")
  if not first then first, count = 0, slices end
  first, count = tonumber(first), tonumber(count)
  if not path or not count then error("arguments: TOKENS SLICES [BASE]") end
  local slice = first + thread_index
  local mine = {}
  for line in io.lines(path) do
    local r, index, id, token = line:match("^(%S+) (%d+) (%S+) (%S+)$")
    if r == role and tonumber(index) % count == slice then
      table.insert(mine, { index = tonumber(index), id = id, auth = "Bearer " .. token })
    end
  end
  if #mine == 0 then error("no " .. role .. " players for slice " .. slice .. " in " .. path) end
  return mine
end

function M.base(args) return tonumber(args[3] or "0") end

-- The shape's name in the summary line; each script's init sets it.
shape_name = "?"

-- Counts replies by "status/kind"; `kind_of(body)` names what the body holds.
tally = {}
rounds = 0
function M.tally(status, body, kind_of)
  local key = status .. "/" .. kind_of(body)
  tally[key] = (tally[key] or 0) + 1
end

-- One line on standard output:
--   result NAME rps=R p50_ms=A p99_ms=B errors=E rounds=N tally=status/kind:count;...
-- errors counts wrk's socket errors and time-outs; rounds is the highest round a thread reached,
-- the BASE a following run starts after.
function M.done(summary, latency)
  local name = threads[1] and threads[1]:get("shape_name") or "?"
  local merged, top = {}, 0
  for _, thread in ipairs(threads) do
    for key, count in pairs(thread:get("tally") or {}) do merged[key] = (merged[key] or 0) + count end
    top = math.max(top, thread:get("rounds") or 0)
  end
  if next(merged) == nil then
    -- No reply reached the script: wrk's own count of statuses above 399 is all there is.
    local bad = summary.errors.status
    merged["ok/unchecked"] = summary.requests - bad
    if bad > 0 then merged["4xx-5xx/unchecked"] = bad end
  end
  local keys = {}
  for key in pairs(merged) do table.insert(keys, key) end
  table.sort(keys)
  local parts = {}
  for _, key in ipairs(keys) do table.insert(parts, key .. ":" .. merged[key]) end
  local e = summary.errors
  io.write(string.format("result %s rps=%.0f p50_ms=%.2f p99_ms=%.2f errors=%d rounds=%d tally=%s\n", name,
    summary.requests / (summary.duration / 1e6), latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    e.connect + e.read + e.write + e.timeout, top, table.concat(parts, ";")))
end

-- Quotes `text` as a JSON string (the texts here hold no control characters).
function M.json(text) return '"' .. text:gsub('[\\"]', '\\%0') .. '"' end

return M
