-- The feed page as the application asks it: 20 rows of NEWS and RECEIPTS, scopes 0 and 1,
-- with a session (never kept with KELVARO_UNKEPT=1). Counts answers that are not HTTP 200 with
-- status 0.
local session = os.getenv("KELVARO_SESSION")
local news = os.getenv("KELVARO_NEWS") or "1"
local receipts = os.getenv("KELVARO_RECEIPTS") or "2"
wrk.method = "POST"
wrk.path = "/services/nodes.xml?ac=1&session=" .. session
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = "row=20&id=-1&user_id=-1&title=&parent_id=-1&receiver_id=-1&scope=%5B0%2C1%5D&context_id=%5B"
  .. news .. "%2C" .. receipts .. "%5D"
dofile(os.getenv("KELVARO_BENCH_DIR") .. "/unkept.lua")
dofile(os.getenv("KELVARO_BENCH_DIR") .. "/check.lua")
