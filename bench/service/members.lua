-- Many members at once, each reading their own feed page: every request is signed by a member
-- picked at random among the sessions of KELVARO_SESSIONS (a file, one session a line), and one
-- request in KELVARO_POST_EVERY (100; 0: none, 1: every one) is a recipe that member posts
-- instead. KELVARO_PAUSE_MS (0) is how long a connection waits after each answer before its next
-- request: with 20 and KELVARO_POST_EVERY=1, members who post every 20 ms.
local sessions = {}
local file = assert(os.getenv("KELVARO_SESSIONS"), "KELVARO_SESSIONS names no file")
for line in io.lines(file) do
  if #line > 0 then table.insert(sessions, line) end
end
assert(#sessions > 0, "no session in KELVARO_SESSIONS")
local every = tonumber(os.getenv("KELVARO_POST_EVERY") or "100")
local pause = tonumber(os.getenv("KELVARO_PAUSE_MS") or "0")
local news = os.getenv("KELVARO_NEWS") or "1"
local receipts = os.getenv("KELVARO_RECEIPTS") or "2"
local headers = {["Content-Type"] = "application/x-www-form-urlencoded"}
local page = "row=20&id=-1&user_id=-1&title=&parent_id=-1&receiver_id=-1&scope=%5B0%2C1%5D&context_id=%5B"
  .. news .. "%2C" .. receipts .. "%5D"
local post = "content=Base+50%2F50%2C+ar%C3%B4me+fraise+8+%25&title=Fraise+du+banc&context_id=" .. receipts
  .. "&thumb=&base64=&scope=1&publish=true&parent_id=-1&id=-1&receiver_id=-1"
local counter = 0

function init(args)
  -- Each thread its own sequence, and its posts at its own places in the hundred.
  math.randomseed(os.time() + (tonumber(tostring({}):match("0x(%x+)") or "0", 16) % 100000))
  if every > 1 then counter = math.random(0, every - 1) end
end

function request()
  counter = counter + 1
  local session = sessions[math.random(#sessions)]
  if every > 0 and counter % every == 0 then
    return wrk.format("POST", "/services/addnode.xml?ac=1&session=" .. session, headers, post)
  end
  return wrk.format("POST", "/services/nodes.xml?ac=1&session=" .. session, headers, page)
end

if pause > 0 then
  function delay()
    return pause
  end
end

dofile(os.getenv("KELVARO_BENCH_DIR") .. "/check.lua")
