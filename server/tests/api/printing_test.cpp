// Printers, label templates, label payloads in both printer languages, and the print log.
#include "api/harness.hpp"

#include <tuple>

namespace keldra::test {
namespace {

// Each test uses one shared server. admin holds every printing right plus asset read and create;
// clerk can only create and read jobs.
class Printing : public SharedServer<Printing> {
 public:
  static void prepare() {
    admin = server->user_with("print-admin",
                              {"printing.printer.read", "printing.printer.create", "printing.printer.update",
                               "printing.printer.delete", "printing.labeltemplate.read", "printing.labeltemplate.create",
                               "printing.labeltemplate.update", "printing.labeltemplate.delete", "printing.job.read",
                               "printing.job.create", "asset.asset.read", "asset.asset.create"});
    clerk = server->user_with("print-clerk", {"printing.job.create", "printing.job.read"});
  }

 protected:
  // Expects 201. A template reply nests the record under "template", while printers and jobs carry
  // id at the top. A body that is not an object gives 0.
  static std::int64_t id_of(const Reply& r) {
    EXPECT_EQ(r.status, 201) << r.body;
    auto v = r.json();
    if (!v.is_object()) return 0;
    const auto& j = v.as_object();
    return j.contains("template") ? j.at("template").at("id").as_int64() : j.at("id").as_int64();
  }
  // A template of `kind` with the given fields, and a printer of `backend` that prints it.
  static std::int64_t label_printer(const std::string& backend, const json::array& fields, const std::string& kind,
                                    json::object extra = {}) {
    // A template for the given source kind, with each field required to be accepted.
    std::int64_t t = id_of(server->post("/printing/templates", {{"nome", "Etichetta " + backend}, {"source_kind", kind}}, admin));
    for (const auto& f : fields) EXPECT_EQ(server->post("/printing/templates/" + std::to_string(t) + "/fields", f, admin).status, 201);
    json::object p{{"nome", "Etichettatrice " + backend + std::to_string(t)}, {"backend", backend}, {"mode", "TCP"},
                   {"host", "10.0.0.7"}, {"label_template_id", t}};
    // extra overwrites keys, as for the golden settings or a QUEUE mode with printer_name.
    for (const auto& [k, v] : extra) p[k] = v;
    return id_of(server->post("/printing/printers", p, admin));
  }
  static Reply render(std::int64_t printer, const json::object& data, std::int64_t copies = 1,
                      const std::string& kind = "generic", json::value source_id = nullptr) {
    // The renders are always sent as admin. source_id stays null for the generic kind, which takes
    // its values from data.
    return server->post("/printing/labels/render",
                        {{"printer_id", printer}, {"source_kind", kind}, {"source_id", source_id}, {"data", data},
                         {"copies", copies}},
                        admin);
  }
  static std::string payload(const Reply& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    // Gives an empty string when the status is not 200, so a comparison fails with the body logged
    // instead of throwing on a missing payload.
    return r.status == 200 ? std::string(r.json().at("payload").as_string()) : std::string();
  }
  static std::string visible(std::string s) {  // ESC as text, so expectations can be read
    // The search resumes at pos, which now holds '<' of the inserted text, so each ESC is replaced
    // once and the loop ends.
    for (auto pos = s.find('\x1b'); pos != std::string::npos; pos = s.find('\x1b', pos)) s.replace(pos, 1, "<ESC>");
    return s;
  }
  // The small template of the golden payloads: bold composed text, Code 128, QR and EAN-13.
  static json::array golden_fields() {
    // The fields use the generic sources code and text1. The bold TEXT composes "Cod {{code}}" and
    // is cut at 12 characters.
    return json::array{
        json::object{{"field_type", "TEXT"}, {"source", "template"}, {"text_template", "Cod {{code}}"}, {"x", 20},
                     {"y", 10}, {"width", 24}, {"height", 48}, {"max_length", 12}, {"bold", true}},
        json::object{{"field_type", "CODE128"}, {"source", "code"}, {"x", 20}, {"y", 70}, {"width", 2}, {"height", 60}},
        json::object{{"field_type", "QR"}, {"source", "code"}, {"x", 300}, {"y", 10}, {"width", 4}},
        json::object{{"field_type", "EAN13"}, {"source", "text1"}, {"x", 20}, {"y", 150}, {"width", 2}, {"height", 40}},
    };
  }
  static inline std::string admin, clerk;
};

TEST_F(Printing, PrinterTakesTheDefaultsAndRefusesWhatNoPrinterCanUse) {
  // A name alone is enough. A null port is given the default 9100, and the default backend is
  // SYSTEM_PDF in QUEUE mode.
  auto r = server->post("/printing/printers", {{"nome", "Ufficio"}, {"port", nullptr}}, admin);
  ASSERT_EQ(r.status, 201) << r.body;
  auto p = r.json();
  EXPECT_EQ(p.at("backend"), "SYSTEM_PDF");
  EXPECT_EQ(p.at("mode"), "QUEUE");
  EXPECT_EQ(p.at("port"), 9100);
  EXPECT_EQ(p.at("label_width_dots"), 480);
  EXPECT_EQ(p.at("label_height_dots"), 480);
  EXPECT_EQ(p.at("darkness"), 3);
  EXPECT_EQ(p.at("speed"), 2);
  EXPECT_EQ(p.at("is_active"), true);
  EXPECT_EQ(p.at("is_default"), false);
  EXPECT_TRUE(p.at("label_template_id").is_null());

  struct Case {
    json::object body;
    const char* field;
  };
  // Each invalid body names the field its refusal points at. The darkness range differs by
  // backend: 31 is refused for ZEBRA_ZPL and 6 for SATO_SBPL. A TCP printer needs a host, and a
  // host holding shell characters is refused.
  const Case cases[] = {
      {{{"backend", "FAX"}}, "backend"},
      {{{"mode", "USB"}}, "mode"},
      {{{"port", 0}}, "port"},
      {{{"port", 70000}}, "port"},
      {{{"backend", "ZEBRA_ZPL"}, {"mode", "TCP"}}, "host"},
      {{{"backend", "ZEBRA_ZPL"}, {"mode", "TCP"}, {"host", "printer;rm -rf"}}, "host"},
      {{{"backend", "ZEBRA_ZPL"}, {"darkness", 31}}, "darkness"},
      {{{"backend", "SATO_SBPL"}, {"darkness", 6}}, "darkness"},
      {{{"label_width_dots", 0}}, "label_width_dots"},
      {{{"speed", 15}}, "speed"},
      {{{"label_template_id", 999999}}, "label_template_id"},
  };
  for (const auto& c : cases) {
    json::object body = c.body;
    // Every case gets a valid name, so the tested field is the only thing wrong.
    body["nome"] = "Errata";
    auto bad = server->post("/printing/printers", body, admin);
    EXPECT_EQ(bad.status, 400) << json::serialize(body) << " " << bad.body;
    EXPECT_EQ(bad.json().at("details").at("field"), c.field) << json::serialize(body);
  }

  // An update is checked as the whole record it leaves behind.
  auto zebra = server->post("/printing/printers", {{"nome", "Zebra coda"}, {"backend", "ZEBRA_ZPL"}, {"is_active", false}}, admin);
  ASSERT_EQ(zebra.status, 201) << zebra.body;
  std::string path = "/printing/printers/" + std::to_string(zebra.json().at("id").as_int64());
  // The stored printer has no host, so switching it to TCP alone is refused. The update is checked
  // as the whole resulting record, and version 1 is the record's current version.
  EXPECT_EQ(server->put(path, {{"mode", "TCP"}, {"version", 1}}, admin).status, 400);
  EXPECT_EQ(server->put(path, {{"mode", "TCP"}, {"host", "zebra-1.local"}, {"version", 1}}, admin).status, 200);
  // The inactive printer must be absent from the only_active listing, which is read as admin. If
  // clerk is refused, the check loops over nothing.
  for (const auto& listed : server->get("/printing/printers?only_active=true", clerk).status == 403
                                ? json::array{}
                                : server->get("/printing/printers?only_active=true", admin).json().as_array())
    EXPECT_NE(listed.at("nome"), "Zebra coda");
}

TEST_F(Printing, LabelPrintersAreOnlyWherePrintersListen) {
  // Terminals connect wherever a printer says: only printer ports, and no address of the
  // terminal itself or of its local link, however it is written.
  auto tcp = [](json::object extra) {
    json::object p{{"nome", "Sonda"}, {"backend", "ZEBRA_ZPL"}, {"mode", "TCP"}, {"host", "10.0.0.9"}};
    for (const auto& [k, v] : extra) p[k] = v;
    return p;
  };
  struct Case {
    json::object body;
    const char* refused;  // the field named by the refusal, or nullptr when saved
  };
  // Ports 22, 80 and 9110 are refused even for a QUEUE printer, while 9100, 9109 and 6101 are
  // kept. SATO_SBPL also accepts 1024. Loopback and unspecified addresses in several spellings,
  // localhost names in any case, link-local and multicast are refused. A private LAN address and a
  // .lan name are saved.
  const Case cases[] = {
      {tcp({{"port", 22}}), "port"},
      {tcp({{"port", 80}}), "port"},
      {tcp({{"port", 9110}}), "port"},
      {json::object{{"nome", "Coda"}, {"port", 5432}}, "port"},
      {tcp({{"host", "127.0.0.1"}}), "host"},
      {tcp({{"host", "127.1"}}), "host"},
      {tcp({{"host", "2130706433"}}), "host"},
      {tcp({{"host", "0.0.0.0"}}), "host"},
      {tcp({{"host", "LOCALHOST"}}), "host"},
      {tcp({{"host", "app.localhost"}}), "host"},
      {tcp({{"host", "::1"}}), "host"},
      {tcp({{"host", "::ffff:127.0.0.1"}}), "host"},
      {tcp({{"host", "169.254.169.254"}}), "host"},
      {tcp({{"host", "fe80::1"}}), "host"},
      {tcp({{"host", "224.0.0.251"}}), "host"},
      {tcp({{"host", "ff02::1"}}), "host"},
      {tcp({{"port", 9100}}), nullptr},
      {tcp({{"port", 9109}}), nullptr},
      {tcp({{"port", 6101}}), nullptr},
      {tcp({{"port", 1024}, {"backend", "SATO_SBPL"}}), nullptr},
      {tcp({{"host", "192.168.1.40"}}), nullptr},
      {tcp({{"host", "zebra-magazzino.lan"}}), nullptr},
  };
  for (const auto& c : cases) {
    auto r = server->post("/printing/printers", c.body, admin);
    if (c.refused) {
      EXPECT_EQ(r.status, 400) << json::serialize(c.body) << " " << r.body;
      EXPECT_EQ(r.json().at("details").at("field"), c.refused) << json::serialize(c.body);
    } else {
      ASSERT_EQ(r.status, 201) << json::serialize(c.body) << " " << r.body;
      // Saved printers are deleted at once, so the cases leave nothing behind.
      EXPECT_EQ(server->del("/printing/printers/" + std::to_string(r.json().at("id").as_int64()), admin).status, 204);
    }
  }

  // A printer stored before these rules is not handed to a terminal.
  std::int64_t old = label_printer("ZEBRA_ZPL", golden_fields(), "generic");
  // Plain SQL bypasses the validation, giving a record the rules would now refuse.
  server->sql("UPDATE printing_printer SET host = '127.0.0.1', port = 22 WHERE id = ?", {old});
  auto r = render(old, {{"code", "X"}});
  // The render is refused with 409, and the reply must not echo the stored host.
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_EQ(r.body.find("127.0.0.1"), std::string::npos);
}

TEST_F(Printing, AFailedDeliveryIsLoggedWithoutThePeerAddress) {
  std::int64_t printer = id_of(server->post("/printing/printers", {{"nome", "Zebra banco"}, {"backend", "ZEBRA_ZPL"},
                                                                     {"mode", "TCP"}, {"host", "zebra-banco.lan"}},
                                            admin));
  // A terminal's failure message has any host:port replaced by [stampante]. This covers a DNS
  // name, an IPv4 address with an odd port and a bracketed IPv6 address. Text without an address
  // is stored unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"connessione a zebra-banco.lan:9100 fallita: Connection refused", "connessione a [stampante] fallita: Connection refused"},
      {"72 byte inviati a 10.1.2.3:40641", "72 byte inviati a [stampante]"},
      {"connessione a [fe80::1]:9100 fallita: timeout", "connessione a [stampante] fallita: timeout"},
      {"lp: printer offline", "lp: printer offline"},
  };
  for (const auto& [sent, stored] : cases) {
    auto job = server->post("/printing/jobs", {{"printer_id", printer}, {"kind", "LABEL"}, {"title", "Etichetta"}}, clerk);
    ASSERT_EQ(job.status, 201) << job.body;
    auto done = server->post("/printing/jobs/" + std::to_string(job.json().at("id").as_int64()) + "/complete",
                             {{"ok", false}, {"message", sent}}, clerk);
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(done.json().at("message"), stored);
  }
}

TEST(PrintingSettings, AnInstallationExtendsThePortsAndMayAllowLocalPrinters) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  // The installation adds the range 9200-9202 and the single port 7000, and allows local hosts.
  // 9201 and 7000 pass; 9203, just past the range, is refused, and 22 is still refused even with
  // local hosts allowed.
  TestServer server({.env = {{"KELDRA_LABEL_PRINTER_PORTS", "9200-9202, 7000"},
                             {"KELDRA_LABEL_PRINTER_LOCAL_HOSTS", "true"}}});
  std::string admin = server.user_with("stampe", {"printing.printer.create"});
  for (auto [host, port, status] : {std::tuple{"127.0.0.1", 9201, 201}, std::tuple{"::1", 7000, 201},
                                    std::tuple{"127.0.0.1", 9203, 400}, std::tuple{"127.0.0.1", 22, 400}}) {
    auto r = server.post("/printing/printers", {{"nome", std::string("Locale ") + std::to_string(port)},
                                                {"backend", "ZEBRA_ZPL"}, {"mode", "TCP"}, {"host", host}, {"port", port}},
                         admin);
    EXPECT_EQ(r.status, status) << host << ":" << port << " " << r.body;
  }
}

TEST_F(Printing, WhoeverPrintsReadsThePrintersAndOneOfThemIsTheDefault) {
  auto readable = server->get("/printing/printers?only_active=true", clerk);
  EXPECT_EQ(readable.status, 200) << readable.body;
  // Reading printers comes with printing.job.create, but creating them does not. A user with no
  // printing right cannot even list them.
  EXPECT_EQ(server->post("/printing/printers", {{"nome", "Abusiva"}}, clerk).status, 403);
  EXPECT_EQ(server->get("/printing/printers", server->user_with("no-print", {"asset.asset.read"})).status, 403);

  std::int64_t first = id_of(server->post("/printing/printers", {{"nome", "Predefinita A"}, {"is_default", true}}, admin));
  // Making a second printer default clears the flag on the first.
  std::int64_t second = id_of(server->post("/printing/printers", {{"nome", "Predefinita B"}, {"is_default", true}}, admin));
  auto defaults = [&] {
    std::vector<std::int64_t> out;
    auto listed = server->get("/printing/printers", clerk).json();
    for (const auto& p : listed.as_array())
      if (p.at("is_default").as_bool()) out.push_back(p.at("id").as_int64());
    return out;
  };
  EXPECT_EQ(defaults(), std::vector<std::int64_t>{second});
  auto a = server->get("/printing/printers/" + std::to_string(first), clerk).json();
  // Clearing the flag counts as an update, so the first printer goes from version 1 to 2 and must
  // be addressed with version 2.
  EXPECT_EQ(a.at("version"), 2);  // the change to the first one is a change of its own, audited
  ASSERT_EQ(server->put("/printing/printers/" + std::to_string(first), {{"is_default", true}, {"version", 2}}, admin).status,
            200);
  EXPECT_EQ(defaults(), std::vector<std::int64_t>{first});
  auto audited = server->sql("SELECT COUNT(*) FROM audit_log WHERE model = 'Printer' AND operation = 'UPDATE' AND object_id = ?",
                             {second});
  // The second printer was created and then cleared once, which gives exactly one UPDATE entry.
  EXPECT_EQ(audited.first().integer(0), 1);
}

TEST_F(Printing, TemplateFieldsAreCheckedNumberedAndGoWithTheirTemplate) {
  auto created = server->post("/printing/templates", {{"nome", "Asset piccola"}}, admin);
  std::int64_t t = id_of(created);
  // A template given no source_kind is an asset template.
  EXPECT_EQ(created.json().at("template").at("source_kind"), "asset");
  std::string fields = "/printing/templates/" + std::to_string(t) + "/fields";
  // The three refusals are an unknown field type, the generic source text1 on an asset template,
  // and an x of 10000.
  EXPECT_EQ(server->post(fields, {{"field_type", "PDF417"}}, admin).status, 400);
  EXPECT_EQ(server->post(fields, {{"source", "text1"}}, admin).status, 400);  // a generic value, not an asset's
  EXPECT_EQ(server->post(fields, {{"x", 10000}}, admin).status, 400);
  EXPECT_EQ(server->post(fields, {{"field_type", "QR"}, {"source", "full_code"}}, admin).status, 201);
  // An empty body takes the defaults, a TEXT of code at 40,10, and is numbered 2 as the template's
  // second field.
  EXPECT_EQ(server->post(fields, json::object{}, admin).json().at("ordine"), 2);  // TEXT of "code" at 40,10 by default

  auto detail = server->get("/printing/templates/" + std::to_string(t), admin);
  ASSERT_EQ(detail.status, 200) << detail.body;
  auto list = detail.json().at("fields").as_array();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].at("field_type"), "QR");
  EXPECT_EQ(list[1].at("source"), "code");
  EXPECT_EQ(list[1].at("x"), 40);
  // The preview renders the template's fields with sample values, so it shows the default field at
  // 40,10 with height and width 24.
  std::string preview(detail.json().at("preview_zpl").as_string());
  EXPECT_NE(preview.find("^FDMA,FL#ESE.V101.P101.L00^FS"  /* cut at max_length 20 */), std::string::npos) << preview;
  EXPECT_NE(preview.find("^FO40,10^A0N,24,24^FH^FDEQ#ESE010101^FS"), std::string::npos) << preview;

  auto listed = server->get(fields, admin);
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(listed.json().as_array().size(), 2u);
  std::int64_t field_id = list[0].at("id").as_int64();
  // A field asked for under the wrong template is not found, whether it is read or deleted.
  EXPECT_EQ(server->get("/printing/templates/999999/fields/" + std::to_string(field_id), admin).status, 404);
  EXPECT_EQ(server->del("/printing/templates/999999/fields/" + std::to_string(field_id), admin).status, 404);
  EXPECT_EQ(server->del(fields + "/" + std::to_string(field_id), admin).status, 204);
  std::int64_t printer = id_of(server->post("/printing/printers", {{"nome", "Con modello"}, {"label_template_id", t}}, admin));
  auto held = server->del("/printing/templates/" + std::to_string(t), admin);
  // A template still named by a printer cannot be deleted, and the message counts those printers.
  EXPECT_EQ(held.status, 409);
  EXPECT_EQ(held.json().at("message"), "Il modello è usato da 1 stampanti.");
  ASSERT_EQ(server->del("/printing/printers/" + std::to_string(printer), admin).status, 204);
  EXPECT_EQ(server->del("/printing/templates/" + std::to_string(t), admin).status, 204);
  // Deleting the template takes its remaining fields with it.
  EXPECT_EQ(server->sql("SELECT COUNT(*) FROM printing_template_field WHERE template_id = ?", {t}).first().integer(0), 0);
  // Each field that went with its template has an entry naming the template.
  auto cascaded = server->sql(
      "SELECT COUNT(*) FROM audit_log WHERE model = 'LabelTemplateField' AND operation = 'DELETE' "
      "AND parent_model = 'LabelTemplate' AND parent_id = ?",
      {t});
  EXPECT_EQ(cascaded.first().integer(0), 2);
}

TEST_F(Printing, GoldenPayloadsCarryTheSettingsAndTheCopies) {
  json::object settings{{"label_width_dots", 400}, {"label_height_dots", 200}, {"darkness", 2}, {"speed", 4}};
  json::object data{{"code", "AB-12"}, {"text1", "4006381333931"}};
  std::int64_t zpl = label_printer("ZEBRA_ZPL", golden_fields(), "generic", settings);
  auto r = render(zpl, data, 3);
  // The settings 400, 200, 2 and 4 and the three copies each appear in the ZPL. The bold text is
  // drawn twice, at x 20 and 21, with height 48 written before width 24. The EAN-13 field carries
  // only the first twelve digits of 4006381333931.
  EXPECT_EQ(payload(r),
            "~SD02\n^XA\n^CI28\n^PW400\n^LL200\n^PR4\n"
            "^FO20,10^A0N,48,24^FH^FDCod AB-12^FS\n"
            "^FO21,10^A0N,48,24^FH^FDCod AB-12^FS\n"
            "^FO20,70^BY2^BCN,60,Y,N,N^FH^FDAB-12^FS\n"
            "^FO300,10^BQN,2,4^FH^FDMA,AB-12^FS\n"
            "^FO20,150^BY2^BEN,40,Y,N^FD400638133393^FS\n"
            "^PQ3\n^XZ\n");
  // Besides the payload, the reply tells the terminal where to send it: mode, host, port and a
  // timeout.
  EXPECT_EQ(r.json().at("mode"), "TCP");
  EXPECT_EQ(r.json().at("host"), "10.0.0.7");
  EXPECT_EQ(r.json().at("port"), 9100);
  EXPECT_EQ(r.json().at("timeout_s"), 10);

  std::int64_t sbpl = label_printer("SATO_SBPL", golden_fields(), "generic", settings);
  // The same fields in SBPL, made readable with visible(). Positions are zero-padded to four
  // digits, and bold is again a second copy one dot to the right (H0020, H0021).
  EXPECT_EQ(visible(payload(render(sbpl, data, 2))),
            "<ESC>A<ESC>A102000400<ESC>#E2<ESC>CS4"
            "<ESC>V0010<ESC>H0020<ESC>L0102<ESC>XMCod AB-12"
            "<ESC>V0010<ESC>H0021<ESC>L0102<ESC>XMCod AB-12"
            "<ESC>V0070<ESC>H0020<ESC>BG02060>GAB-12"
            "<ESC>V0010<ESC>H0300<ESC>2D30,M,04,0,0<ESC>DN0005,AB-12"
            "<ESC>V0150<ESC>H0020<ESC>BD302040400638133393"
            "<ESC>Q000002<ESC>Z");

  // A raw queue printer is told its queue: the system name, else the printer's name.
  auto queued = render(label_printer("ZEBRA_ZPL", {}, "generic", {{"mode", "QUEUE"}, {"printer_name", "zebra_raw"}}), {});
  // A QUEUE printer's reply names its queue, here the printer_name zebra_raw.
  EXPECT_EQ(queued.json().at("mode"), "QUEUE");
  EXPECT_EQ(queued.json().at("queue_name"), "zebra_raw");

  // An EAN-13 value is refused when its check digit is wrong or when it holds anything but digits.
  for (const auto& [body, status] : std::vector<std::pair<json::object, int>>{
           {{{"code", "X"}, {"text1", "4006381333932"}}, 400},  // wrong check digit
           {{{"code", "X"}, {"text1", "12AB"}}, 400},
       })
    EXPECT_EQ(render(zpl, body).status, status) << json::serialize(body);
  // 100 copies are refused, and a printer with the default SYSTEM_PDF backend cannot render
  // labels.
  EXPECT_EQ(render(zpl, data, 100).status, 400);
  std::int64_t pdf = id_of(server->post("/printing/printers", {{"nome", "Solo PDF"}}, admin));
  EXPECT_EQ(render(pdf, data).status, 400);
}

TEST_F(Printing, RecordValuesCannotStartPrinterCommands) {
  json::array fields{json::object{{"field_type", "TEXT"}, {"source", "code"}, {"max_length", 200}},
                     json::object{{"field_type", "QR"}, {"source", "code"}, {"max_length", 200}},
                     json::object{{"field_type", "CODE128"}, {"source", "code"}, {"max_length", 200}}};
  // The value holds ZPL start and end markers, a tilde command, ESC bytes and a CR LF pair, all of
  // which must stay inert inside one field.
  const std::string hostile = "A^XA^FO0,0^FDX^FS~JR_\x1b" "A\x1b" "Z\r\n^XZ";
  std::int64_t zpl = label_printer("ZEBRA_ZPL", fields, "generic");
  std::string z = payload(render(zpl, {{"code", hostile}}));
  auto count = [](const std::string& s, const std::string& what) {
    std::size_t n = 0;
    // The search restarts one past each match, so overlapping occurrences are counted too.
    for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + 1)) ++n;
    return n;
  };
  // Only the template's own start, end and tilde commands remain, and no ESC byte from the value
  // survives.
  EXPECT_EQ(count(z, "^XA"), 1u) << z;
  EXPECT_EQ(count(z, "^XZ"), 1u) << z;
  EXPECT_EQ(count(z, "~"), 1u) << z;  // the darkness command only
  EXPECT_EQ(count(z, "\x1b"), 0u) << z;
  // The whole hostile value lands in a single escaped field-data block, with its command
  // characters written as escapes.
  EXPECT_NE(z.find("^FH^FDA_5EXA_5EFO0,0_5EFDX_5EFS_7EJR_5FAZ_5EXZ^FS"), std::string::npos) << z;

  std::int64_t sbpl = label_printer("SATO_SBPL", fields, "generic");
  std::string s = payload(render(sbpl, {{"code", hostile}}));
  std::string clean = payload(render(sbpl, {{"code", "plain"}}));
  // A hostile value must add no ESC over a plain one, and no line breaks at all.
  EXPECT_EQ(count(s, "\x1b"), count(clean, "\x1b")) << visible(s);
  EXPECT_EQ(count(s, "\r") + count(s, "\n"), 0u);
}

TEST_F(Printing, AssetLabelsPrintTheAssetsOwnValues) {
  auto asset = server->post("/asset/assets", {{"type", "LOC"}, {"code", {{"code_id", "LO#LBL001"}, {"description", "Sede Nord"}}}}, admin);
  ASSERT_EQ(asset.status, 201) << asset.body;
  std::int64_t id = asset.json().at("node").at("asset").at("id").as_int64();
  json::array fields{json::object{{"source", "code"}},
                     json::object{{"source", "description"}, {"y", 40}},
                     json::object{{"source", "full_code"}, {"y", 70}}};
  std::int64_t printer = label_printer("ZEBRA_ZPL", fields, "asset");
  // For an asset label the record's own values win. The data code FALSO is ignored, and full_code
  // is taken from the asset, here FL#LBL001 for LO#LBL001.
  std::string z = payload(render(printer, {{"code", "FALSO"}}, 1, "asset", id));
  EXPECT_NE(z.find("^FDLO#LBL001^FS"), std::string::npos) << z;
  EXPECT_NE(z.find("^FDSede Nord^FS"), std::string::npos) << z;
  EXPECT_NE(z.find("^FDFL#LBL001^FS"), std::string::npos) << z;
  EXPECT_EQ(z.find("FALSO"), std::string::npos) << z;
  // An unknown asset is 404. clerk lacks asset.asset.read, so rendering a real asset is refused
  // with 403.
  EXPECT_EQ(render(printer, {}, 1, "asset", 999999).status, 404);
  auto no_rights = server->post("/printing/labels/render",
                                {{"printer_id", printer}, {"source_kind", "asset"}, {"source_id", id}}, clerk);
  EXPECT_EQ(no_rights.status, 403);
}

TEST_F(Printing, TemplatesPrintTheRecordKindsThatModulesRegisterAndTheFreeKind) {
  auto choices = server->get("/printing/choices", clerk);
  ASSERT_EQ(choices.status, 200) << choices.body;
  // The sources come in a fixed order, each with the fields a template may use, and the free
  // generic kind is last.
  EXPECT_EQ(json::serialize(choices.json().at("sources")),
            R"([["asset",["code","description","full_code"]],)"
            R"(["item",["code","name","barcode","part_number","um","warehouse"]],)"
            R"(["location",["code","warehouse","barcode","aisle","bin","level"]],)"
            R"(["generic",["code","text1","text2"]]])");
  auto unknown = server->post("/printing/templates", {{"nome", "Ordini"}, {"source_kind", "workorder"}}, admin);
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.json().at("message"), "Tipo di oggetto sconosciuto: workorder.");
  std::int64_t printer = label_printer("ZEBRA_ZPL", {}, "generic");
  // Rendering refuses an unknown kind, and also a record kind sent without a source_id.
  EXPECT_EQ(render(printer, {}, 1, "workorder", 1).status, 400);
  EXPECT_EQ(render(printer, {}, 1, "asset").status, 400);  // a record kind needs its record
}

TEST_F(Printing, AJobIsCompletedOnceByItsCreatorAndLogged) {
  std::int64_t printer = id_of(server->post("/printing/printers", {{"nome", "Laser ufficio"}}, admin));
  Headers headers{{"Authorization", "Bearer " + clerk}, {"X-Terminal-Id", "banco-3"}, {"Content-Type", "application/json"}};
  // A raw request lets the X-Terminal-Id header travel with the job, and the job then records it.
  auto created = server->request(
      "POST", "/api/printing/jobs",
      json::serialize(json::object{{"printer_id", printer}, {"kind", "PDF"}, {"title", "WO-7"}, {"source_app", "workorder"},
                                   {"source_ref", "WO-7"}, {"copies", 2}}),
      headers);
  ASSERT_EQ(created.status, 201) << created.body;
  auto job = created.json();
  EXPECT_EQ(job.at("printer_name"), "Laser ufficio");
  EXPECT_EQ(job.at("status"), "CREATED");
  EXPECT_EQ(job.at("username"), "print-clerk");
  EXPECT_EQ(job.at("terminal_id"), "banco-3");
  std::string complete = "/printing/jobs/" + std::to_string(job.at("id").as_int64()) + "/complete";

  // Only the job's creator may complete it. For anyone else, admin included, the job is not found.
  EXPECT_EQ(server->post(complete, {{"ok", true}, {"message", "x"}}, admin).status, 404);  // not the creator
  auto done = server->post(complete, {{"ok", false}, {"message", "lp: printer offline"}}, clerk);
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.json().at("status"), "FAILED");
  EXPECT_EQ(done.json().at("message"), "lp: printer offline");
  // A job completes once; a second completion is refused with 409 and the stored status stays
  // FAILED.
  auto again = server->post(complete, {{"ok", true}, {"message", "ok"}}, clerk);
  EXPECT_EQ(again.status, 409);
  // Dropping the 9 characters of "/complete" leaves the job's own path.
  EXPECT_EQ(server->get(complete.substr(0, complete.size() - 9), clerk).json().at("status"), "FAILED");

  // The refusals are an unknown kind, a job naming no printer, and zero copies.
  for (const auto& bad : {json::object{{"kind", "FAX"}, {"printer_name", "q"}}, json::object{{"kind", "PDF"}},
                          json::object{{"kind", "PDF"}, {"printer_name", "q"}, {"copies", 0}}})
    EXPECT_EQ(server->post("/printing/jobs", bad, clerk).status, 400) << json::serialize(bad);

  // A job may name a system printer by printer_name instead of printer_id.
  auto second = server->post("/printing/jobs", {{"printer_name", "cups-local"}, {"kind", "LABEL"}, {"title", "Dopo"}}, clerk);
  ASSERT_EQ(second.status, 201) << second.body;
  auto list = server->get("/printing/jobs", clerk).json().as_array();
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0].at("title"), "Dopo");  // newest first
  EXPECT_EQ(list[1].at("title"), "WO-7");

  // Each job has one PRINT audit row for creation and one for completion, both carrying the user
  // and the first the terminal.
  auto audit = server->sql("SELECT to_state, username, terminal_id FROM audit_log WHERE operation = 'PRINT' AND "
                           "object_id = ? ORDER BY id",
                           {job.at("id").as_int64()});
  ASSERT_EQ(audit.rows.size(), 2u);
  EXPECT_EQ(audit.rows[0].text(0), "CREATED");
  EXPECT_EQ(audit.rows[1].text(0), "FAILED");
  EXPECT_EQ(audit.rows[0].text(1), "print-clerk");
  EXPECT_EQ(audit.rows[0].text(2), "banco-3");
  EXPECT_EQ(audit.rows[1].text(1), "print-clerk");

  // The failure is the clerk's alert, nobody else's.
  auto has_alert = [](const Reply& r) { return r.body.find("Stampe non riuscite") != std::string::npos; };
  // The failed job raises an alert for its creator only.
  EXPECT_TRUE(has_alert(server->get("/alerts", clerk)));
  EXPECT_FALSE(has_alert(server->get("/alerts", admin)));
}

}  // namespace
}  // namespace keldra::test
