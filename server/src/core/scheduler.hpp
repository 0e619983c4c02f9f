#pragma once
// Periodic jobs and the calendar they count with. Modules register jobs (preventive generation,
// clean-ups); one runner per server process looks for due jobs at a fixed tick. A job's slot is
// claimed inside a write transaction, so it runs once however many processes share the database,
// and while it runs its process holds the job's lock (a PostgreSQL session lock, which dies with
// the process): a run left RUNNING whose lock is free was cut short by a crash and is closed as
// ERROR. Each run is recorded with its start, end, outcome and error.
//
// Dates are business days ("2026-12-13") of the business time zone (core/clock.hpp).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace keldra {
struct Services;

namespace scheduler {

// ---- calendar -------------------------------------------------------------------------------

enum class Frequency { kDaily, kWeekly, kMonthly, kQuarterly, kSemiAnnual, kAnnual, kBiennial };

// "DAILY", "WEEKLY", "MONTHLY", "QUARTERLY", "SEMI_ANNUAL", "ANNUAL", "BIENNIAL".
std::optional<Frequency> frequency_of(std::string_view code);
// "2026-12-13" when it is a real day.
bool valid_date(std::string_view date);

// The n-th date of the series that starts on `start` (n = 0 is `start`). Months count from the
// start's day, so a series on the 31st falls on the last day of shorter months and comes back to
// the 31st after them; one on 29 February falls on the 28th in other years.
std::string occurrence(std::string_view start, Frequency f, std::int64_t n);
// The first date of the series strictly after `after` (the start itself when it is later).
std::string next_after(std::string_view start, Frequency f, std::string_view after);

// The business day of now, and the instant (unix milliseconds) at which a business day begins:
// local midnight, 23:00 or 22:00 UTC depending on summer time.
std::string today();
std::int64_t start_of_day(std::string_view date);

// ---- jobs -----------------------------------------------------------------------------------

struct Job {
  std::string name;  // "workorder.preventive"
  // How long after a run the next falls due; zero: at every look of the runner. A job whose time
  // passed while the server was down is due at the first look after the start.
  std::chrono::seconds every{0};
  // The work; returns a short summary for the run's record, throws to record an error.
  std::function<std::string(Services&)> run;
};

class JobRegistry {
 public:
  void add(Job job);  // a name added again replaces the job
  const std::vector<Job>& all() const { return jobs_; }

 private:
  std::vector<Job> jobs_;
};

// The jobs of this process: core's own and those modules add at install, before the runner starts.
JobRegistry& jobs();

// What one look of the runner did with a job.
enum class Outcome { kNotDue, kBusy, kOk, kError };

// How often the runner looks for due jobs: KELDRA_SCHEDULER_SECONDS (environment only), else 60.
int look_seconds();

// Runs `job` now when its slot is due (or `force`) and no process runs it at this moment; a
// failure of the job itself is recorded, one of the database throws.
Outcome run_job(Services& services, const Job& job, const std::string& runner, bool force);
// Closes as ERROR every run left RUNNING whose job no process holds; returns how many.
int recover(Services& services);

class Runner {
 public:
  explicit Runner(Services& services);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Recovers what a crash left running, then looks for due jobs at once and every
  // KELDRA_SCHEDULER_SECONDS (60 by default), on a thread of its own.
  void start();
  void stop();

 private:
  void loop();

  Services& services_;
  int seconds_;
  std::string id_;  // this process, in the runs it records
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace scheduler
}  // namespace keldra
