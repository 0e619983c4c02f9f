// The documents module: its descriptor, the document categories, and the wiring of documents,
// storage, the record kinds that carry documents and the archiver of printed PDFs.
#include <memory>

#include "core/services.hpp"
#include "modules/documenti/documents.hpp"
#include "modules/module.hpp"
#include "resource/collection.hpp"

namespace keldra {
namespace {

// Builds a new category collection on each call and hands it out as shared and read-only, so the
// router can keep it after registration.
std::shared_ptr<const resource::Collection> categories() {
  using resource::Field;
  auto c = std::make_shared<resource::Collection>();
  c->path = "/documenti/categorie";
  c->table = "documenti_categoria";
  c->permission = "documenti.categoria";
  c->app = "documenti";
  c->model = "Categoria";
  c->label_field = "nome";
  // Codice is unique and at most 20 characters; a clash is answered with the duplicate_message set
  // below.
  c->fields = {Field::text("codice", "Codice")
                   .mark_required()
                   .mark_searchable()
                   .mark_unique()
                   .mark_sortable()
                   .with_max_length(20),
               Field::text("nome", "Nome").mark_required().mark_searchable().with_max_length(200),
               Field::text("descrizione", "Descrizione").with_max_length(1000),
               Field::boolean("is_active", "Attiva").with_default(true).mark_filterable()};
  c->default_sort = {"codice"};
  // Everyone who attaches documents picks a category.
  c->picker_fields = {"codice", "nome", "is_active"};
  // No delete route, matching the permissions granted below (no delete on documenti.categoria);
  // is_active is how a category is retired.
  c->routes.remove = false;
  c->duplicate_message = "Esiste già una categoria con questo codice.";
  // Ties categories to documents through categoria_id; {n} becomes the number of documents
  // pointing at the category.
  c->references = {{"documenti_documento", "categoria_id", "La categoria è usata da {n} documenti."}};
  return c;
}

void install(Router& router, Services& services) {
  resource::register_collection(router, categories());
  // Fills services.document_entities, which the record reader registered next reads on each
  // request to pick the kinds the user may see.
  documents::register_entities(services);
  documents::register_record_readers();
  documents::register_document_routes(router, services);
  documents::register_storage_routes(router, services);
  documents::register_archiver(services);
}

}  // namespace

Module documents_module() {
  // The asset, warehouse and workorder tables are queried by entities.cpp, so those modules come
  // first.
  return Module{
      .name = "documenti",
      .dependencies = {"asset", "warehouse", "workorder", "pdf"},
      .migrations = "documents",
      .permissions = {{"documenti.categoria", {"read", "create", "update"}, "Categorie dei documenti"},
                      {"documenti.documento", {"read", "create", "delete"}, "Documenti"},
                      {"documenti.settings", {"read", "update"}, "Impostazioni dei documenti"}},
      .install = install,
      .demo = documents::seed_demo,
  };
}

}  // namespace keldra
