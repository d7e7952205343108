-- addnodemeta with as many pictures as a request may carry (4), each as large as the service
-- accepts (4096 x 4096 PNG): the most decoding one request can ask for. The body is written by
-- run_contention.sh into KELVARO_UPLOAD_BODY.
local session = os.getenv("KELVARO_SESSION")
local file = assert(io.open(os.getenv("KELVARO_UPLOAD_BODY"), "rb"))
wrk.method = "POST"
wrk.path = "/services/addnodemeta.xml?ac=1&session=" .. session
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = file:read("*a")
file:close()
dofile(os.getenv("KELVARO_BENCH_DIR") .. "/check.lua")
