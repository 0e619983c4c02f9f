// Printing through the CUPS command-line programs: lp for jobs, lpstat for the queue list. The bytes
// to print are written to a print folder under the temporary directory and handed to lp by path.
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "commands.hpp"
#include "process.hpp"

namespace keldra::shell {

namespace {

namespace fs = std::filesystem;

// Keeps "{name}-{millis}.pdf" well below the 255-byte limit of a file name, whatever the title.
constexpr std::size_t kMaxNameBytes = 120;

fs::path print_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "keldra-print";
}

// The folder sits in a directory that every user can write: it must be ours and a real folder, or
// someone else could have planted links to files of ours under the names we are about to write.
// Returns the failure's text, or nothing.
std::optional<std::string> make_print_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (ec) return ec.message();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string(std::strerror(errno));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::string(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return std::string(std::strerror(ENOTDIR)) + ": " + folder.string();
  if (st.st_uid != ::geteuid()) return folder.string() + " appartiene a un altro utente";
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

std::string millis_now() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return std::to_string(ms < 0 ? 0 : ms);
}

// Letters and digits of any script, "-" and "_"; everything else (slashes, dots, spaces) dropped,
// so that the name can never leave the print folder.
std::string file_stem(const std::string& title) {
  const std::string valid = decode_utf8_lossy(title);
  std::string stem;
  for (const char* p = valid.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (!(g_unichar_isalnum(c) || c == '-' || c == '_')) continue;
    const std::size_t len = static_cast<std::size_t>(g_utf8_next_char(p) - p);
    if (stem.size() + len > kMaxNameBytes) break;
    stem.append(p, len);
  }
  return stem.empty() ? "stampa" : stem;
}

// The print file is removed once lp has returned, whatever it answered: by then CUPS has its own
// copy of the job, and a document left in the temporary folder would outlive the print.
Reply run_lp(const std::vector<std::string>& argv, const std::string& file) {
  const ProgramRun run = run_program(argv);
  ::unlink(file.c_str());
  if (!run.started) return Reply::failure("comando lp non disponibile (CUPS): " + run.start_error);
  if (run.succeeded) return Reply::success(boost::json::string(trim_space(decode_utf8_lossy(run.out))));
  return Reply::failure(trim_space(decode_utf8_lossy(run.err)));
}

}  // namespace

Reply print_pdf(const Args& args) {
  const std::string printer = args.text("printerName");
  const std::string pdf = args.bytes("pdf");
  const std::uint32_t copies = args.u32("copies");
  const std::string title = args.text("title");

  const fs::path folder = print_folder();
  if (auto failure = make_print_folder(folder)) return Reply::failure(*failure);
  const std::string file = (folder / (file_stem(title) + "-" + millis_now() + ".pdf")).string();
  if (auto failure = write_whole_file(file, pdf, 0600, Links::kRefuse); !failure.empty()) {
    ::unlink(file.c_str());
    return Reply::failure("impossibile scrivere il file temporaneo: " + failure);
  }

  std::vector<std::string> argv{"lp"};
  if (!printer.empty()) argv.insert(argv.end(), {"-d", printer});
  argv.insert(argv.end(), {"-n", std::to_string(copies == 0 ? 1 : copies), "-t", title, file});
  return run_lp(argv, file);
}

Reply send_raw_queue(const Args& args) {
  const std::string printer = args.text("printerName");
  const std::string payload = args.bytes("payload");

  const fs::path folder = print_folder();
  if (auto failure = make_print_folder(folder)) return Reply::failure(*failure);
  const std::string file = (folder / ("label-" + millis_now() + ".prn")).string();
  if (auto failure = write_whole_file(file, payload, 0600, Links::kRefuse); !failure.empty()) {
    ::unlink(file.c_str());
    return Reply::failure(failure);
  }
  return run_lp({"lp", "-d", printer, "-o", "raw", file}, file);
}

Reply list_system_printers(const Args&) {
  const ProgramRun accepting = run_program({"lpstat", "-a"});
  if (!accepting.started) return Reply::failure("lpstat non disponibile (CUPS): " + accepting.start_error);

  std::optional<std::string> default_name;
  const ProgramRun destination = run_program({"lpstat", "-d"});
  if (destination.started) {
    // "system default destination: Office"; without a default the line has no colon.
    const std::string out = decode_utf8_lossy(destination.out);
    if (const auto first = out.find(':'); first != std::string::npos) {
      const auto second = out.find(':', first + 1);
      default_name =
          trim_space(out.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
    }
  }

  boost::json::array printers;
  const std::string out = decode_utf8_lossy(accepting.out);
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string_view line(out.data() + start, end - start);
    start = end + 1;
    const auto begin = line.find_first_not_of(" \t\r\v\f");
    if (begin == std::string_view::npos) continue;
    const auto stop = line.find_first_of(" \t\r\v\f", begin);
    const std::string name(line.substr(begin, stop == std::string_view::npos ? std::string_view::npos : stop - begin));
    printers.push_back(boost::json::object{{"name", name}, {"is_default", default_name && *default_name == name}});
  }
  return Reply::success(std::move(printers));
}

}  // namespace keldra::shell
