-- Sourced once wrk.method, wrk.path and wrk.body are set. With KELVARO_UNKEPT=1 every request
-- carries one more form field, which the service ignores, with a value no request had before:
-- answers are kept by every form variable, so none is found among those a lane keeps and each
-- one is built anew, as after a write.
if os.getenv("KELVARO_UNKEPT") == "1" then
  local prefix = 0
  local counter = 0
  function init(args)
    math.randomseed(os.time() + (tonumber(tostring({}):match("0x(%x+)") or "0", 16) % 100000))
    prefix = math.random(1, 2147483647)
  end
  function request()
    counter = counter + 1
    local sep = (wrk.body == nil or wrk.body == "") and "" or "&"
    return wrk.format(nil, nil, nil, (wrk.body or "") .. sep .. "bench_nonce=" .. prefix .. "-" .. counter)
  end
end
