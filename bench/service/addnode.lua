-- addnode as the publishing form sends it, without a photo: a public recipe.
local session = os.getenv("KELVARO_SESSION")
local receipts = os.getenv("KELVARO_RECEIPTS") or "2"
wrk.method = "POST"
wrk.path = "/services/addnode.xml?ac=1&session=" .. session
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = "content=Base+50%2F50%2C+ar%C3%B4me+fraise+8+%25&title=Fraise+du+banc&context_id=" .. receipts
  .. "&thumb=&base64=&scope=1&publish=true&parent_id=-1&id=-1&receiver_id=-1"
dofile(os.getenv("KELVARO_BENCH_DIR") .. "/check.lua")
