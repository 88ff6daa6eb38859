#include "zentara/kelvane/descriptor.h"

namespace zentara {
namespace kelvane {

const std::string kSharedEmptyString;

const FieldDescriptor::CppType
    FieldDescriptor::kTypeToCppTypeMap[MAX_TYPE + 1] = {
        static_cast<CppType>(0),  // placeholder
        CPPTYPE_DOUBLE,           // TYPE_DOUBLE
        CPPTYPE_FLOAT,            // TYPE_FLOAT
        CPPTYPE_INT64,            // TYPE_INT64
        CPPTYPE_UINT64,           // TYPE_UINT64
        CPPTYPE_INT32,            // TYPE_INT32
        CPPTYPE_UINT64,           // TYPE_FIXED64
        CPPTYPE_UINT32,           // TYPE_FIXED32
        CPPTYPE_BOOL,             // TYPE_BOOL
        CPPTYPE_STRING,           // TYPE_STRING
        CPPTYPE_MESSAGE,          // TYPE_GROUP
        CPPTYPE_MESSAGE,          // TYPE_MESSAGE
        CPPTYPE_STRING,           // TYPE_BYTES
        CPPTYPE_UINT32,           // TYPE_UINT32
        CPPTYPE_ENUM,             // TYPE_ENUM
        CPPTYPE_INT32,            // TYPE_SFIXED32
        CPPTYPE_INT64,            // TYPE_SFIXED64
        CPPTYPE_INT32,            // TYPE_SINT32
        CPPTYPE_INT64,            // TYPE_SINT64
};

const char* const FieldDescriptor::kTypeToName[MAX_TYPE + 1] = {
    "ERROR",  "double",  "float",  "int64",    "uint64",   "int32",  "fixed64",
    "fixed32", "bool",   "string", "group",    "message",  "bytes",  "uint32",
    "enum",   "sfixed32", "sfixed64", "sint32", "sint64",
};

const char* const FieldDescriptor::kLabelToName[MAX_LABEL + 1] = {
    "ERROR", "optional", "required", "repeated",
};

DescriptorPool::ErrorCollector::~ErrorCollector() {}

}  // namespace kelvane
}  // namespace zentara
