// Demo sales settings: the usual ways an Italian workshop is paid, and two quote templates.
#include <boost/json.hpp>

#include "modules/demo/demo.hpp"
#include "modules/sales/sales.hpp"

namespace keldra::sales {

namespace json = boost::json;

void seed_demo(DemoSeed& seed) {
  seed.call("PUT", "/sales/settings",
            {{"version", 0}, {"default_vat_rate", "22"}, {"default_vat_regime", "STANDARD"},
             {"default_vat_exemption_note", ""}});

  seed.call("POST", "/sales/payment-methods",
            {{"name", "Bonifico Banca Intesa"}, {"method_type", "MP05"}, {"bank_name", "Intesa Sanpaolo, filiale di Padova"},
             {"iban", "IT10 X030 6909 6061 0000 0063 412"}, {"swift_bic", "BCITITMM"}, {"is_default", true}});
  seed.call("POST", "/sales/payment-methods",
            {{"name", "RIBA UniCredit"}, {"method_type", "MP12"}, {"bank_name", "UniCredit, agenzia di Vigonza"},
             {"iban", "IT10Z0200812150000100123456"}, {"swift_bic", "UNCRITMMXXX"}});
  seed.call("POST", "/sales/payment-methods", {{"name", "Contanti"}, {"method_type", "MP01"}});

  struct Term {
    const char* name;
    int days;
    bool end_of_month;
    const char* description;
  };
  const Term terms[] = {
      {"Rimessa diretta", 0, false, "Pagamento alla consegna della fattura."},
      {"30 gg d.f.f.m.", 30, true, "30 giorni data fattura fine mese."},
      {"60 gg d.f.f.m.", 60, true, "60 giorni data fattura fine mese."},
      {"90 gg d.f.f.m.", 90, true, "90 giorni data fattura fine mese."},
      {"30 gg d.f.", 30, false, "30 giorni data fattura."},
  };
  for (const auto& t : terms)
    seed.call("POST", "/sales/payment-terms",
              {{"name", t.name}, {"days", t.days}, {"end_of_month", t.end_of_month}, {"description", t.description},
               {"is_default", std::string(t.name) == "30 gg d.f.f.m."}});

  seed.call("POST", "/sales/templates",
            {{"name", "Manutenzione programmata"},
             {"description", "Contratto di manutenzione preventiva su macchine utensili."},
             {"notes", "Prezzi IVA esclusa. Offerta valida 30 giorni."},
             {"terms_and_conditions",
              "- Interventi in orario 8–17, dal lunedì al venerdì\n- Ricambi fatturati a parte a prezzo di listino\n"
              "- Pagamento: 30 gg d.f.f.m."},
             {"corpo_preventivo",
              "## Oggetto\n\nManutenzione preventiva semestrale delle macchine indicate.\n\n"
              "## Attività comprese\n\n- Controllo e ingrassaggio guide\n- Verifica circuiti idraulici\n"
              "- Rapporto di intervento firmato"}});
  seed.call("POST", "/sales/templates",
            {{"name", "Riparazione a consuntivo"},
             {"description", "Riparazione di guasto con manodopera e ricambi a consuntivo."},
             {"notes", "Importi indicativi: si fattura il tempo effettivo."},
             {"terms_and_conditions", "- Manodopera a ore, trasferta a forfait\n- Garanzia 6 mesi sulle parti sostituite"},
             {"corpo_preventivo", "## Intervento\n\nDiagnosi e riparazione del guasto segnalato."}});

  seed.grant("g.bianchi", {"sales.settings.read", "sales.taxcalculator.read"});
  seed.grant("m.rossi", {"sales.taxcalculator.read"});
}

}  // namespace keldra::sales
