// The demo company's label template: a ready plate for the plant (50 × 30 mm at 203 dpi).
// Printers are registered per site, so none is seeded, but the template editor and its preview
// have something to show.
#include <boost/json/value.hpp>

#include <string>

#include "core/services.hpp"
#include "modules/demo/demo.hpp"
#include "modules/printing/printing.hpp"

namespace keldra::printing {

void seed_demo(DemoSeed& seed) {
  // Everyone prints the records of his work (a PDF, on a registered printer), and keeps no printer.
  for (const char* who : {"m.rossi", "g.bianchi", "l.ferrari"})
    seed.grant(who, {"printing.job.create", "printing.job.read", "pdf.document.create"});
  // The plate labels the plant's assets: without the asset registry there is nothing to label.
  if (!seed.services().label_sources.find("asset")) return;
  auto label = seed.call("POST", "/printing/templates", {{"nome", "Targhetta asset 50×30"}, {"source_kind", "asset"}});
  const std::string fields_path =
      "/printing/templates/" + std::to_string(label.at("template").at("id").as_int64()) + "/fields";
  struct LabelField {
    const char* type;
    const char* source;
    const char* text;
    int x, y, width, height, max_length;
    bool bold;
  };
  const LabelField label_fields[] = {
      {"QR", "full_code", "", 16, 16, 4, 24, 64, false},
      {"TEXT", "code", "", 180, 20, 30, 30, 20, true},
      {"TEXT", "description", "", 180, 70, 20, 20, 28, false},
      {"TEXT", "template", "Officine Brenta · {{full_code}}", 180, 200, 16, 16, 40, false},
  };
  int ordine = 0;
  for (const auto& f : label_fields)
    seed.call("POST", fields_path,
              {{"field_type", f.type},
               {"source", f.source},
               {"text_template", f.text},
               {"x", f.x},
               {"y", f.y},
               {"width", f.width},
               {"height", f.height},
               {"max_length", f.max_length},
               {"bold", f.bold},
               {"ordine", ++ordine}});
}

}  // namespace keldra::printing
