-- wrk script: every request carries the bench user's token (bench/run exports it).
local token = os.getenv("KELDRA_BENCH_TOKEN")
if token == nil or token == "" then
  error("KELDRA_BENCH_TOKEN is not set")
end
wrk.headers["Authorization"] = "Bearer " .. token
