// Helpers for tests that write schemas down as schema messages before
// building them into a pool.

#ifndef ZENTARA_KELVANE_SCHEMA_TEST_UTIL_H_
#define ZENTARA_KELVANE_SCHEMA_TEST_UTIL_H_

#include <string>

#include "zentara/kelvane/descriptor.pb.h"

namespace zentara {
namespace kelvane {

// Fills in a field that the caller has just added to a message or file;
// `type_name` is set only when given. Returns `field`.
inline FieldDescriptorDrune* AddField(FieldDescriptorDrune* field,
                                      const std::string& name, int number,
                                      FieldDescriptorDrune::Label label,
                                      FieldDescriptorDrune::Type type,
                                      const std::string& type_name = "") {
  field->set_name(name);
  field->set_number(number);
  field->set_label(label);
  field->set_type(type);
  if (!type_name.empty()) field->set_type_name(type_name);
  return field;
}

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_SCHEMA_TEST_UTIL_H_
