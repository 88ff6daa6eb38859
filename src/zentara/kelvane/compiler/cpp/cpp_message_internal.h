// Generates the class of one message type: typed storage and accessors,
// construction, copying, clearing and merging, the initialization check, its
// own parser, serializer and size computation (when the file is optimized
// for speed and the type does not use the message-set layout), and the hooks
// that tie it to its descriptor, its reflection and the start-up of its file.

#ifndef ZENTARA_KELVANE_COMPILER_CPP_CPP_MESSAGE_INTERNAL_H_
#define ZENTARA_KELVANE_COMPILER_CPP_CPP_MESSAGE_INTERNAL_H_

#include <string>
#include <vector>

#include "zentara/kelvane/compiler/cpp/cpp_generator.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/io/printer.h"

namespace zentara {
namespace kelvane {
namespace compiler {
namespace cpp {

// The variable in the generated source that holds the type's descriptor once
// its file is built.
std::string MessageDescriptorVariable(const Descriptor* type);

// True when the class parses, serializes and sizes itself; false when it
// leaves that to the reflection-driven codec.
bool HasOwnCodec(const Descriptor* type);

// Every message type of the file, nested types before the type that holds
// them, in declaration order otherwise: the order of classes, of their
// construction at start-up and of their registration.
std::vector<const Descriptor*> MessagesInOrder(const FileDescriptor* file);

// The class definition, in the header at namespace scope. `start_up` is the
// file's start-up function, a friend of the class.
void GenerateClassDefinition(const Descriptor* type,
                             const GeneratorOptions& options,
                             const std::string& start_up, io::Printer* header);
// The inline accessors, in the header after all classes.
void GenerateInlineAccessors(const Descriptor* type, io::Printer* header);
// The static members: the offsets table, default string and default
// instance pointers, and nested enum constants.
void GenerateStaticMembers(const Descriptor* type, io::Printer* source);
// The out-of-line members. `start_up` is run by descriptor() and
// default_instance() when they are asked for early.
void GenerateClassMethods(const Descriptor* type, const std::string& start_up,
                          io::Printer* source);
// Statements of the start-up function: creating the class's default strings
// and default instance, and, once all of the file's exist, linking it to its
// sub-messages' default instances.
void GenerateDefaultInstanceConstruction(const Descriptor* type,
                                         io::Printer* source);
void GenerateDefaultInstanceLinking(const Descriptor* type,
                                    io::Printer* source);
// True when the file's SPEED classes need the non-virtual sub-message
// helpers in the generated source.
bool NeedsSubMessageHelpers(const FileDescriptor* file);

}  // namespace cpp
}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_COMPILER_CPP_CPP_MESSAGE_INTERNAL_H_
