#pragma once
// Records that can be printed as PDF. A module registers its kind with the permission that reads
// the record and how its document is built; GET /pdf/print/{kind}/{id} finds it here, adds the
// company header and draws it. Archiving a copy is a hook that the documents module fills in.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "render/pdf.hpp"

namespace keldra {

class RequestContext;

struct PrintedRecord {
  pdf::Document document;  // the company header and the footer are added by the print route
  std::string file_name;   // "scheda-asset-FL#STB001.pdf"
};

// The record whose documents keep an archived copy: its printable kind and id.
struct ArchiveOwner {
  std::string kind;
  std::int64_t id = 0;
};

struct PrintableKind {
  std::string kind;         // path segment: /pdf/print/{kind}/{id}
  std::string permission;   // needed to read the record
  bool archivable = false;  // a copy may be kept in the document archive (?archive=true)
  // The record `id` of the caller's company; throws ApiError::not_found() when there is none.
  std::function<PrintedRecord(RequestContext&, std::int64_t id)> build;
  // When a copy is archived among another record's documents (a signed report with its work
  // order) rather than its own: that record, or nothing when `id` is none of the caller's.
  std::function<std::optional<ArchiveOwner>(RequestContext&, std::int64_t id)> archived_with;
};

// A printed copy on its way to the archive.
struct ArchivedCopy {
  const PrintableKind& kind;
  std::int64_t record_id;
  const std::string& file_name;
  const std::string& title;
  const std::string& pdf;
};

class PrintableRegistry {
 public:
  void add(PrintableKind kind);
  const PrintableKind* find(const std::string& kind) const;
  const std::map<std::string, PrintableKind>& all() const { return kinds_; }

  // Runs inside the request's write transaction; throws ApiError to refuse.
  using Archiver = std::function<void(RequestContext&, const ArchivedCopy&)>;
  void set_archiver(Archiver archiver) { archiver_ = std::move(archiver); }
  const Archiver& archiver() const { return archiver_; }

 private:
  std::map<std::string, PrintableKind> kinds_;
  Archiver archiver_;
};

}  // namespace keldra
