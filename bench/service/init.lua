-- The handshake: the smallest operation, measured in the same run as the baseline.
wrk.method = "POST"
wrk.path = "/services/init.xml?ac=1"
dofile(os.getenv("KELVARO_BENCH_DIR") .. "/check.lua")
