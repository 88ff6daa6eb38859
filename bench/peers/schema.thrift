// The schema messages (a schema file written down as a message) in Thrift's
// nearest types; the option messages that hold no fields are left out, and
// fields whose names Thrift reserves are renamed (the wire carries only
// field ids, so names do not matter to the encoding).
namespace cpp peers.thrift_schema

struct FileOptions {
  1: optional string package_for_java,
  8: optional string outer_classname_for_java,
  9: optional i32 optimize_for,
  10: optional bool multiple_files_for_java,
}

struct MessageOptions {
  1: optional bool message_set_wire_format,
}

struct FieldOptions {
  1: optional i32 ctype,
  9: optional string experimental_map_key,
}

struct EnumValueDescriptor {
  1: optional string name,
  2: optional i32 number,
}

struct EnumDescriptor {
  1: optional string name,
  2: optional list<EnumValueDescriptor> value,
}

struct FieldDescriptor {
  1: optional string name,
  2: optional string extendee,
  3: optional i32 number,
  4: optional i32 label,
  5: optional i32 type,
  6: optional string type_name,
  7: optional string default_value,
  8: optional FieldOptions options,
}

struct ExtensionRange {
  1: optional i32 start,
  2: optional i32 end_,
}

struct Descriptor {
  1: optional string name,
  2: optional list<FieldDescriptor> field,
  3: optional list<Descriptor> nested_type,
  4: optional list<EnumDescriptor> enum_type,
  5: optional list<ExtensionRange> extension_range,
  6: optional list<FieldDescriptor> extension,
  7: optional MessageOptions options,
}

struct MethodDescriptor {
  1: optional string name,
  2: optional string input_type,
  3: optional string output_type,
}

struct ServiceDescriptor {
  1: optional string name,
  2: optional list<MethodDescriptor> method,
}

struct FileDescriptor {
  1: optional string name,
  2: optional string package_,
  3: optional list<string> dependency,
  4: optional list<Descriptor> message_type,
  5: optional list<EnumDescriptor> enum_type,
  6: optional list<ServiceDescriptor> service_,
  7: optional list<FieldDescriptor> extension,
  8: optional FileOptions options,
}
