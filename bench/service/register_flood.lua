-- A registration flood: new accounts as fast as the service makes them, each wrk thread standing
-- for one client address in X-Forwarded-For (the service trusts the loopback as its balancer
-- here), so that -t8 -c128 is 8 addresses of 16 connections each. Every registration hashes
-- its password. Counts answers that are not status 0 (a refused registration among them).
local run = os.getenv("KELVARO_RUN") or tostring(os.time())
local addresses = 0
local counter = 0

dofile(os.getenv("KELVARO_BENCH_DIR") .. "/check.lua")
local count_thread = setup

function setup(thread)
  addresses = addresses + 1
  thread:set("address", string.format("10.77.%d.%d", math.floor(addresses / 250), addresses % 250 + 1))
  thread:set("index", addresses)
  count_thread(thread)
end

function request()
  counter = counter + 1
  local email = string.format("flood%s-%d-%d%%40bench.kelvaro.fr", run, index, counter)
  return wrk.format("POST", "/services/register.xml?ac=" .. counter,
    {["Content-Type"] = "application/x-www-form-urlencoded", ["X-Forwarded-For"] = address},
    "email=" .. email .. "&password=flood" .. counter .. "&username=")
end
