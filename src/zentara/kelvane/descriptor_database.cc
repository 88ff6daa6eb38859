#include "zentara/kelvane/descriptor_database.h"

namespace zentara {
namespace kelvane {

DescriptorDatabase::~DescriptorDatabase() {}

}  // namespace kelvane
}  // namespace zentara
