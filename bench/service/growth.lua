-- One operation of the growth benchmark: KELVARO_OP (nodes, getUsers, init) with the form
-- KELVARO_BODY, signed in with KELVARO_SESSION (never kept with KELVARO_UNKEPT=1). Counts answers
-- that are not HTTP 200 with status 0.
local session = os.getenv("KELVARO_SESSION")
wrk.method = "POST"
wrk.path = "/services/" .. os.getenv("KELVARO_OP") .. ".xml?ac=1&session=" .. session
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = os.getenv("KELVARO_BODY") or ""
dofile(os.getenv("KELVARO_BENCH_DIR") .. "/unkept.lua")
dofile(os.getenv("KELVARO_BENCH_DIR") .. "/check.lua")
