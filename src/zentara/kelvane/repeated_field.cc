#include "zentara/kelvane/repeated_field.h"

namespace zentara {
namespace kelvane {
namespace internal {

// Defined here so that the interface's type information and virtual table
// live once, in the library.
GenericRepeatedField::~GenericRepeatedField() {}

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
