#pragma once
// Document and record numbers: a counter per company, series and year, advanced inside the write
// transaction of the record that takes the number. The counter row is locked until that
// transaction ends (a row lock on PostgreSQL, the write lock on SQLite), so concurrent requests
// wait for each other, and a rolled-back write gives its number back: no gap, no duplicate.
#include <cstdint>
#include <string>
#include <string_view>

namespace keldra {
namespace db {
class Connection;
}

namespace numbering {

// The next number of `series` for `year` (0 for a series that never restarts); must run inside a
// write transaction (std::logic_error otherwise).
std::int64_t next(db::Connection& conn, std::int64_t company_id, std::string_view series, int year);

// Fills a pattern: "{year}" is the year, a run of n's in braces ("{nnnnnn}") the number padded with
// zeros to that width (wider numbers are written whole). "MOV-{year}.{nnnnnn}" -> "MOV-2026.000042".
std::string format(std::string_view pattern, int year, std::int64_t number);

}  // namespace numbering
}  // namespace keldra
