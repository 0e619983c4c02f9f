// Who reads a supplier's purchasing profile outside its routes (its history in the audit log).
#include "core/record_readers.hpp"
#include "modules/purchasing/purchasing.hpp"

namespace keldra::purchasing {

void register_record_readers() {
  record_readers().add(plain_reader("purchasing", "SupplierProfile", {"purchasing.supplier.read"}));
}

}  // namespace keldra::purchasing
