-- A login flood: wrong passwords for members picked at random, each claiming another client
-- address in X-Forwarded-For (the service trusts the loopback as its balancer here), so that
-- the throttle lets nearly every guess through and each one costs a full Argon2id check.
local members = tonumber(os.getenv("KELVARO_MEMBERS") or "10000")
expected_status = "2"
local counter = 0

function init(args)
  math.randomseed(os.time() * 1000 + (tonumber(tostring({}):match("0x(%x+)"), 16) or 0) % 100000)
end

function request()
  counter = counter + 1
  local member = math.random(1, members)
  local address = string.format("10.%d.%d.%d", math.random(0, 255), math.random(0, 255), math.random(1, 254))
  local body = "username=bench" .. member .. "%40bench.kelvaro.fr&password=faux" .. counter
  return wrk.format("POST", "/services/login.xml?ac=" .. counter,
    {["Content-Type"] = "application/x-www-form-urlencoded", ["X-Forwarded-For"] = address}, body)
end
dofile(os.getenv("KELVARO_BENCH_DIR") .. "/check.lua")
