#include "core/scheduler.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/log.hpp"
#include "core/services.hpp"
#include "db/database.hpp"

namespace keldra::scheduler {

namespace {

using namespace std::chrono;

// Finished runs are kept this long; a job that runs at every look leaves one row a minute.
constexpr std::int64_t kRunHistoryMs = 30LL * 24 * 3600 * 1000;

std::optional<year_month_day> parse_date(std::string_view text) {
  auto number = [&](std::size_t at, std::size_t width) -> std::optional<int> {
    int v = 0;
    if (at + width > text.size()) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + width, v);
    if (ec != std::errc() || end != text.data() + at + width) return std::nullopt;
    return v;
  };
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
  if (!y || !m || !d) return std::nullopt;
  year_month_day date{year(*y), month(static_cast<unsigned>(*m)), day(static_cast<unsigned>(*d))};
  if (!date.ok()) return std::nullopt;
  return date;
}

year_month_day date_of(std::string_view text) {
  auto d = parse_date(text);
  if (!d) throw std::invalid_argument("not a date: " + std::string(text));
  return *d;
}

std::string text_of(year_month_day d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}

// Days between steps, or months between steps (one of the two is zero).
struct Step {
  int days = 0;
  int months = 0;
};

Step step_of(Frequency f) {
  switch (f) {
    case Frequency::kDaily:
      return {1, 0};
    case Frequency::kWeekly:
      return {7, 0};
    case Frequency::kMonthly:
      return {0, 1};
    case Frequency::kQuarterly:
      return {0, 3};
    case Frequency::kSemiAnnual:
      return {0, 6};
    case Frequency::kAnnual:
      return {0, 12};
    case Frequency::kBiennial:
      return {0, 24};
  }
  return {0, 1};
}

// The job's lock while it runs. On PostgreSQL a session lock on a connection kept for the run,
// which the database drops with the connection if the process dies; a SQLite database belongs to
// one process, where a set of running names does the same.
class JobLock {
 public:
  JobLock(db::Connection& conn, const std::string& job) : conn_(conn), key_(key_of(job)), name_(job) {
    if (conn_.dialect() == db::Dialect::kPostgres) {
      held_ = conn_.query("SELECT pg_try_advisory_lock(?)", {key_}).first().boolean(0);
    } else {
      std::lock_guard lock(local_mutex());
      held_ = local_running().insert(name_).second;
    }
  }
  ~JobLock() {
    if (!held_) return;
    try {
      if (conn_.dialect() == db::Dialect::kPostgres) {
        conn_.query("SELECT pg_advisory_unlock(?)", {key_});
      } else {
        std::lock_guard lock(local_mutex());
        local_running().erase(name_);
      }
    } catch (const std::exception& e) {
      log::warn("scheduler: releasing the lock of " + name_ + ": " + e.what());
    }
  }
  JobLock(const JobLock&) = delete;
  JobLock& operator=(const JobLock&) = delete;
  bool held() const { return held_; }

 private:
  // FNV-1a, the same in every process; its own prefix keeps it apart from the writers' locks.
  static std::int64_t key_of(const std::string& job) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : "scheduler.job." + job) h = (h ^ c) * 1099511628211ull;
    return static_cast<std::int64_t>(h & 0x7fffffffffffffffull);
  }
  static std::mutex& local_mutex() {
    static std::mutex m;
    return m;
  }
  static std::set<std::string>& local_running() {
    static std::set<std::string> s;
    return s;
  }

  db::Connection& conn_;
  std::int64_t key_;
  std::string name_;
  bool held_ = false;
};

}  // namespace

std::optional<Frequency> frequency_of(std::string_view code) {
  if (code == "DAILY") return Frequency::kDaily;
  if (code == "WEEKLY") return Frequency::kWeekly;
  if (code == "MONTHLY") return Frequency::kMonthly;
  if (code == "QUARTERLY") return Frequency::kQuarterly;
  if (code == "SEMI_ANNUAL") return Frequency::kSemiAnnual;
  if (code == "ANNUAL") return Frequency::kAnnual;
  if (code == "BIENNIAL") return Frequency::kBiennial;
  return std::nullopt;
}

bool valid_date(std::string_view date) { return parse_date(date).has_value(); }

std::string occurrence(std::string_view start, Frequency f, std::int64_t n) {
  year_month_day s = date_of(start);
  Step step = step_of(f);
  if (step.days) return text_of(year_month_day(sys_days(s) + days(step.days * n)));
  year_month ym = year_month(s.year(), s.month()) + months(step.months * n);
  day last = year_month_day_last(ym.year(), month_day_last(ym.month())).day();
  return text_of(year_month_day(ym.year(), ym.month(), std::min(s.day(), last)));
}

std::string next_after(std::string_view start, Frequency f, std::string_view after) {
  if (start > after) return std::string(start);
  year_month_day s = date_of(start), a = date_of(after);
  Step step = step_of(f);
  std::int64_t n;
  if (step.days) {
    n = (sys_days(a) - sys_days(s)).count() / step.days;
  } else {
    std::int64_t apart =
        (static_cast<int>(a.year()) - static_cast<int>(s.year())) * 12 +
        (static_cast<int>(static_cast<unsigned>(a.month())) - static_cast<int>(static_cast<unsigned>(s.month())));
    n = apart / step.months;
  }
  // The estimate lands on or just before `after`; step to the first one past it.
  while (n > 0 && occurrence(start, f, n - 1) > after) --n;
  while (occurrence(start, f, n) <= after) ++n;
  return occurrence(start, f, n);
}

int look_seconds() {
  const char* v = std::getenv("KELDRA_SCHEDULER_SECONDS");
  if (!v || !*v) return 60;
  int n = 0;
  auto [end, ec] = std::from_chars(v, v + std::strlen(v), n);
  if (ec != std::errc() || *end != '\0' || n < 1)
    throw std::runtime_error(std::string("setting KELDRA_SCHEDULER_SECONDS must be a whole number of seconds, not \"") +
                             v + "\"");
  return n;
}

std::string today() { return local_date(now_unix_millis()); }

std::int64_t start_of_day(std::string_view date) {
  std::int64_t midnight_utc = duration_cast<milliseconds>(sys_days(date_of(date)).time_since_epoch()).count();
  // Local midnight is 22:00 UTC of the day before in summer time, 23:00 otherwise; it never falls
  // in the hour the clocks change.
  std::int64_t summer = midnight_utc - 2 * 3600 * 1000;
  return local_date(summer) == date ? summer : midnight_utc - 3600 * 1000;
}

JobRegistry& jobs() {
  static JobRegistry registry;
  return registry;
}

void JobRegistry::add(Job job) {
  // Installing the modules again (tests do) replaces a job rather than running it twice.
  for (auto& j : jobs_)
    if (j.name == job.name) {
      j = std::move(job);
      return;
    }
  jobs_.push_back(std::move(job));
}

Outcome run_job(Services& services, const Job& job, const std::string& runner, bool force) {
  auto guard = services.database->acquire();
  JobLock lock(*guard, job.name);
  if (!lock.held()) return Outcome::kBusy;

  std::int64_t run_id = 0;
  {
    auto conn = services.database->acquire();
    db::Transaction tx(*conn, true);
    std::int64_t now = now_unix_millis();
    std::string now_iso = utc_iso(now);
    conn->query("INSERT INTO scheduler_job (name, next_run_at) VALUES (?, ?) ON CONFLICT (name) DO NOTHING",
                {job.name, now_iso});
    auto due = conn->query("SELECT next_run_at FROM scheduler_job WHERE name = ?", {job.name});
    if (!force && due.first().text(0) > now_iso) {
      tx.commit();
      return Outcome::kNotDue;
    }
    // A job of every look takes nine tenths of one, so that this process's next look finds it due
    // while another process looking in between does not.
    std::int64_t every_ms =
        job.every.count() > 0 ? duration_cast<milliseconds>(job.every).count() : look_seconds() * 900LL;
    conn->query("UPDATE scheduler_job SET next_run_at = ? WHERE name = ?", {utc_iso(now + every_ms), job.name});
    conn->query("DELETE FROM scheduler_run WHERE job = ? AND started_at < ? AND outcome <> 'RUNNING'",
                {job.name, utc_iso(now - kRunHistoryMs)});
    run_id = conn->query(
                     "INSERT INTO scheduler_run (job, started_at, outcome, runner) VALUES (?, ?, 'RUNNING', ?) "
                     "RETURNING id",
                     {job.name, now_iso, runner})
                 .first()
                 .integer(0);
    tx.commit();
  }

  std::string summary, error;
  bool ok = true;
  try {
    summary = job.run(services);
  } catch (const std::exception& e) {
    ok = false;
    error = e.what();
    if (error.empty()) error = "errore sconosciuto";
  }
  if (!ok) log::warn("scheduler: " + job.name + " failed: " + error);
  auto conn = services.database->acquire();
  conn->query("UPDATE scheduler_run SET ended_at = ?, outcome = ?, error = ?, summary = ? WHERE id = ?",
              {now_utc_iso(), std::string(ok ? "OK" : "ERROR"), error, summary, run_id});
  return ok ? Outcome::kOk : Outcome::kError;
}

int recover(Services& services) {
  auto conn = services.database->acquire();
  std::vector<std::string> jobs;
  conn->each("SELECT DISTINCT job FROM scheduler_run WHERE outcome = 'RUNNING'", {},
             [&](const db::RowView& r) { jobs.emplace_back(r.text(0)); });
  int closed = 0;
  for (const auto& job : jobs) {
    JobLock lock(*conn, job);
    if (!lock.held()) continue;  // running now, in this process or another
    auto r = conn->query(
        "UPDATE scheduler_run SET outcome = 'ERROR', ended_at = ?, error = ? WHERE job = ? AND outcome = 'RUNNING'",
        {now_utc_iso(), std::string("Interrotto: il server si è fermato durante l'esecuzione."), job});
    closed += static_cast<int>(r.affected);
  }
  if (closed)
    log::warn("scheduler: " + std::to_string(closed) + " run(s) left running by a stopped server closed as ERROR");
  return closed;
}

Runner::Runner(Services& services) : services_(services), seconds_(look_seconds()) {
  id_ = std::to_string(::getpid()) + "-" + crypto::random_password(8);
}

Runner::~Runner() { stop(); }

void Runner::start() {
  // Before any request is served: what a crash left running is closed first.
  try {
    recover(services_);
  } catch (const std::exception& e) {
    log::warn(std::string("scheduler: recovering runs: ") + e.what());
  }
  thread_ = std::thread([this] { loop(); });
}

void Runner::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Runner::loop() {
  for (;;) {
    try {
      recover(services_);
      for (const auto& job : jobs().all()) {
        {
          std::lock_guard lock(mutex_);
          if (stopping_) return;
        }
        run_job(services_, job, id_, false);
      }
    } catch (const std::exception& e) {
      // The database may be away for a moment; the next look tries again.
      log::warn(std::string("scheduler: ") + e.what());
    }
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, seconds(seconds_), [this] { return stopping_; });
    if (stopping_) return;
  }
}

}  // namespace keldra::scheduler
