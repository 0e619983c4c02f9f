// Demo company profile: registry, fiscal data and a logo drawn here by code.
#include <cairo.h>
#include <sodium.h>

#include <boost/json.hpp>
#include <cmath>

#include "modules/company/company.hpp"
#include "modules/demo/demo.hpp"

namespace keldra::company {

namespace json = boost::json;

std::string demo_logo_png() {
  // The canvas is 360 by 120 pixels; the gear is centred at (60, 60) on the left, and the text
  // starts to its right at x 122.
  const int w = 360, h = 120;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  // A gear in steel blue, then the initials and the name.
  const double cx = 60, cy = 60;
  cairo_set_source_rgb(cr, 0.12, 0.23, 0.37);
  // Ten teeth, one every π/5 radians (36°): each is a 16 by 16 square lying 36 to 52 pixels above
  // the centre, rotated about it. Save and restore undo only the transform, so the rectangles stay
  // in the current path and all ten are filled together at 31.
  for (int i = 0; i < 10; ++i) {
    double a = i * M_PI / 5;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, a);
    cairo_rectangle(cr, -8, -52, 16, 16);
    cairo_restore(cr);
  }
  cairo_fill(cr);
  // The disk of radius 40 overlaps the inner 4 pixels of each tooth, which joins them into one
  // gear; the smaller disk drawn next, in a second colour, forms the hub.
  cairo_arc(cr, cx, cy, 40, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.96, 0.62, 0.04);
  cairo_arc(cr, cx, cy, 16, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.12, 0.23, 0.37);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 44);
  cairo_move_to(cr, 122, 66);
  cairo_show_text(cr, "BRENTA");
  cairo_set_font_size(cr, 17);
  cairo_set_source_rgb(cr, 0.40, 0.42, 0.45);
  cairo_move_to(cr, 124, 94);
  cairo_show_text(cr, "Officine Meccaniche");
  // The context is released before the PNG is written; the surface keeps the pixels.
  cairo_destroy(cr);
  std::string out;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(surface);
  return out;
}

// Reads the current company record first and writes back that same object with the demo values
// over it, so any field not set here keeps what the server returned.
void seed_demo(DemoSeed& seed) {
  json::value company = seed.call("GET", "/kuvo/company");
  json::object c = company.as_object();
  c["company_name"] = "Officine Meccaniche Brenta S.r.l.";
  c["company_vat"] = "03456780289";
  c["company_fiscal_code"] = "03456780289";
  c["company_street"] = "Via dell'Industria";
  c["company_street_number"] = "14";
  c["company_zip_code"] = "35129";
  c["company_city"] = "Padova";
  c["company_province"] = "PD";
  c["company_region"] = "Veneto";
  c["company_country"] = "IT";
  c["company_email"] = "info@officinebrenta.example";
  c["company_phone"] = "+39 049 8071234";
  c["company_website"] = "www.officinebrenta.example";
  c["company_pec"] = "officinebrenta@pec.example";
  c["company_sdi"] = "M5UXCR1";
  c["company_rea"] = "PD-312456";
  c["company_capital"] = "100.000,00 € i.v.";
  c["company_ateco_codes"] = "33.12.10, 28.41.00";
  c["company_fiscal_regime"] = "RF01";
  c["footer_text"] = "Officine Meccaniche Brenta S.r.l. · Capitale sociale 100.000,00 € i.v. · REA PD-312456";
  seed.call("PUT", "/kuvo/company", c);

  // Version 0 matches a profile that has never been saved, which the save handler creates with an
  // insert. On any other stored version the save is refused and the seeding stops.
  seed.call("PUT", "/asset/company-fiscal-profile",
            {{"version", 0},
             {"legal_form", "Società a responsabilità limitata"},
             {"company_status", "Attiva"},
             {"rea_office", "PD"},
             {"rea_number", "312456"},
             {"register_number", "03456780289"},
             {"share_capital", "100.000,00 € i.v."},
             {"ateco_codes", "33.12.10, 28.41.00"},
             {"chamber_registration_date", "1998-04-20"},
             {"inps_registration", "7012345678"},
             {"inps_office", "Padova"},
             {"inail_code", "12345678"},
             {"inail_pat", "90123456"},
             {"tax_office", "Direzione Provinciale di Padova"},
             {"fiscal_regime", "RF01"},
             {"vat_period", "MONTHLY"},
             {"vies_registered", true},
             {"notes", "DURC regolare, rinnovo ogni 120 giorni."}});

  std::string png = demo_logo_png();
  // The length libsodium computes counts a terminating NUL, which the resize at 108 drops before
  // the text is sent.
  std::string b64(sodium_base64_ENCODED_LEN(png.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(png.data()), png.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.resize(b64.size() - 1);
  seed.call("PUT", "/kuvo/company/branding/logo", {{"data_base64", b64}});

  // Grants are only recorded here. The accounts are created after every module has run, and each
  // one gets read access to the company screens.
  seed.grant("m.rossi", {"users.company.read"});
  seed.grant("g.bianchi", {"users.company.read"});
  seed.grant("l.ferrari", {"users.company.read"});
}

}  // namespace keldra::company
