#include "zentara/kelvane/compiler/cpp/cpp_service_internal.h"

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "zentara/kelvane/compiler/cpp/cpp_helpers_internal.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/io/printer.h"
#include "zentara/kelvane/stubs/strutil.h"

namespace zentara {
namespace kelvane {
namespace compiler {
namespace cpp {

namespace {

// Maps a name written between dollar signs in a printed template to the text that replaces it.
typedef std::map<std::string, std::string> Variables;

// Members the service class or its stub declare, which a method must not
// hide.
const char* const kServiceMemberNames[] = {
    "descriptor",          "GetDescriptor",        "CallMethod", "Stub",
    "GetRequestPrototype", "GetResponsePrototype", "channel",    "channel_",
    "owns_channel_",
};

// Declaration and definitions both take the class name from here, so they agree. The empty list
// rules out no further names; clashes between the class and its methods are settled on the
// methods' side, in MethodMemberNames.
std::string ServiceClassName(const ServiceDescriptor* service) {
  return SafeName(service->name(), {});
}

// The member name of each method of `service`, by method index.
std::vector<std::string> MethodMemberNames(const ServiceDescriptor* service) {
  const std::string class_name = ServiceClassName(service);
  std::vector<std::string> names;
  for (int i = 0; i < service->method_count(); ++i) {
    // Rebuilt for each method, because the list leaves out that method's own name and grows by the
    // names already given out. For a service Search with methods Find and Stub, the list for Stub
    // holds the nine fixed names, Search, Search_Stub, Find and the name chosen for Find. Stub is
    // among the fixed names, so it counts as taken.
    std::vector<std::string> taken(std::begin(kServiceMemberNames),
                                   std::end(kServiceMemberNames));
    // C++ does not let an ordinary member function bear the name of its class, and the methods are
    // declared in both classes, so both names are ruled out.
    taken.push_back(class_name);
    taken.push_back(class_name + "_Stub");
    // The other methods' schema names are ruled out even before their turn, so that a replacement
    // name does not land on one that a later method would use. The method's own name is skipped,
    // or it would always count as taken.
    for (int j = 0; j < service->method_count(); ++j) {
      if (j != i) taken.push_back(service->method(j)->name());
    }
    // Names chosen earlier can differ from the schema names above, so they are ruled out too.
    taken.insert(taken.end(), names.begin(), names.end());
    names.push_back(SafeName(service->method(i)->name(), taken));
  }
  return names;
}

// `class` is the C++ name and `full_name` the schema's. The latter serves the pool lookup and the
// messages, so it must stay as the schema spells it.
Variables ServiceVariables(const ServiceDescriptor* service) {
  Variables variables;
  variables["class"] = ServiceClassName(service);
  variables["full_name"] = service->full_name();
  return variables;
}

// `index` must be below method_count() and `member_names` must come from MethodMemberNames for the
// same service, as neither is checked here. `full_name` remains the service's; the method's is
// `method_full_name`. `request` and `response` are C++ classes, while `request_name` and
// `response_name` are schema names for use in messages.
Variables MethodVariables(const ServiceDescriptor* service, int index,
                          const std::vector<std::string>& member_names) {
  const MethodDescriptor* method = service->method(index);
  Variables variables = ServiceVariables(service);
  variables["index"] = SimpleItoa(index);
  variables["member"] = member_names[index];
  variables["name"] = method->name();
  variables["method_full_name"] = method->full_name();
  variables["request"] = QualifiedClassName(method->input_type());
  variables["response"] = QualifiedClassName(method->output_type());
  variables["request_name"] = method->input_type()->full_name();
  variables["response_name"] = method->output_type()->full_name();
  return variables;
}

void DeclareService(const ServiceDescriptor* service,
                    const GeneratorOptions& options, io::Printer* header) {
  Variables variables = ServiceVariables(service);
  variables["export"] = ExportPrefix(options.export_macro);
  // Computed once for both loops below, so the stub's overrides carry the same names as the
  // virtuals they override.
  const std::vector<std::string> members = MethodMemberNames(service);

  // The stub is declared ahead because the Stub typedef names it, while its definition has to
  // follow the service class, its base. The constructor is protected, so the class can be created
  // only as the base of another. Nothing separates $export$ from $class$, so a prefix that is not
  // empty must end in its own space.
  header->Print(variables,
                "class $class$_Stub;\n"
                "\n"
                "// service $full_name$: derive from it and override the\n"
                "// methods served.\n"
                "class $export$$class$ : public ::zentara::kelvane::Service {\n"
                " protected:\n"
                "  $class$() {}\n"
                "\n"
                " public:\n"
                "  ~$class$() override;\n"
                "\n"
                "  typedef $class$_Stub Stub;\n"
                "\n"
                "  // The service in the generated pool.\n"
                "  static const ::zentara::kelvane::ServiceDescriptor* "
                "descriptor();\n"
                "\n");
  if (service->method_count() > 0) {
    header->Print(
        "  // The methods, each by default failing `controller` with\n"
        "  // \"Method <name>() not implemented.\" and running `done`.\n");
  }
  header->Indent();
  for (int i = 0; i < service->method_count(); ++i) {
    // Virtual but not pure: a derived class may override just the methods it serves, and the
    // others keep the failing default that DefineService prints.
    header->Print(MethodVariables(service, i, members),
                  "virtual void $member$(\n"
                  "    ::zentara::kelvane::RpcController* controller,\n"
                  "    const $request$* request,\n"
                  "    $response$* response,\n"
                  "    ::zentara::kelvane::Closure* done);\n");
  }
  header->Outdent();
  if (service->method_count() > 0) header->Print("\n");
  // Printed outside the Indent and Outdent pair, so this text carries its own indentation, unlike
  // the method declarations.
  header->Print(
      variables,
      "  // Service. CallMethod calls the member of `method`, which must be a\n"
      "  // method of this service, with request and response of that\n"
      "  // method's classes; anything else is a fatal error. The prototypes\n"
      "  // are the default instances of those classes.\n"
      "  const ::zentara::kelvane::ServiceDescriptor* GetDescriptor() "
      "override;\n"
      "  void CallMethod(const ::zentara::kelvane::MethodDescriptor* method,\n"
      "                  ::zentara::kelvane::RpcController* controller,\n"
      "                  const ::zentara::kelvane::Message* request,\n"
      "                  ::zentara::kelvane::Message* response,\n"
      "                  ::zentara::kelvane::Closure* done) override;\n"
      "  const ::zentara::kelvane::Message& GetRequestPrototype(\n"
      "      const ::zentara::kelvane::MethodDescriptor* method) const "
      "override;\n"
      "  const ::zentara::kelvane::Message& GetResponsePrototype(\n"
      "      const ::zentara::kelvane::MethodDescriptor* method) const "
      "override;\n"
      "};\n"
      "\n"
      "// Sends every call of $full_name$ over an RpcChannel.\n"
      "class $export$$class$_Stub : public $class$ {\n"
      " public:\n"
      "  // `channel` must outlive the stub, unless `ownership` is\n"
      "  // CHANNEL_OWNED: then the stub deletes it.\n"
      "  explicit $class$_Stub(\n"
      "      ::zentara::kelvane::RpcChannel* channel,\n"
      "      ::zentara::kelvane::Service::ChannelOwnership ownership =\n"
      "          ::zentara::kelvane::Service::CHANNEL_BORROWED);\n"
      "  ~$class$_Stub() override;\n"
      "\n"
      "  ::zentara::kelvane::RpcChannel* channel() { return channel_; }\n"
      "\n");
  if (service->method_count() > 0) {
    header->Print(
        "  // Each passes its method's descriptor and its arguments to the\n"
        "  // channel's CallMethod.\n");
  }
  header->Indent();
  for (int i = 0; i < service->method_count(); ++i) {
    header->Print(MethodVariables(service, i, members),
                  "void $member$(\n"
                  "    ::zentara::kelvane::RpcController* controller,\n"
                  "    const $request$* request,\n"
                  "    $response$* response,\n"
                  "    ::zentara::kelvane::Closure* done) override;\n");
  }
  header->Outdent();
  if (service->method_count() > 0) header->Print("\n");
  header->Print(
      " private:\n"
      "  ::zentara::kelvane::RpcChannel* channel_;\n"
      "  bool owns_channel_;\n"
      "};\n"
      "\n");
}

// One of GetRequestPrototype and GetResponsePrototype.
void DefinePrototypeGetter(const ServiceDescriptor* service, bool request,
                           io::Printer* source) {
  Variables variables = ServiceVariables(service);
  variables["function"] =
      request ? "GetRequestPrototype" : "GetResponsePrototype";
  // The service is compared before the index is used, since a method of another service can have
  // an index that is valid here as well.
  source->Print(
      variables,
      "const ::zentara::kelvane::Message& $class$::$function$(\n"
      "    const ::zentara::kelvane::MethodDescriptor* method) const {\n"
      "  KELVANE_CHECK(method->service() == descriptor())\n"
      "      << \"Method \" << method->full_name()\n"
      "      << \" is not a method of $full_name$.\";\n"
      "  const ::zentara::kelvane::Message* prototype = nullptr;\n");
  // Without methods the switch would have no case, so it is left out. No method can then belong to
  // the service, and the check printed above stops the call before the null `prototype` is
  // dereferenced.
  if (service->method_count() > 0) {
    source->Print("  switch (method->index()) {\n");
    for (int i = 0; i < service->method_count(); ++i) {
      const MethodDescriptor* method = service->method(i);
      // $class$ stands for the message's class here, not the service's, so the values are passed
      // as pairs instead of through `variables`.
      source->Print(
          "    case $index$:\n"
          "      prototype = &$class$::default_instance();\n"
          "      break;\n",
          "index", SimpleItoa(i), "class",
          QualifiedClassName(request ? method->input_type()
                                     : method->output_type()));
    }
    source->Print("  }\n");
  }
  source->Print(
      "  return *prototype;\n"
      "}\n"
      "\n");
}

void DefineService(const ServiceDescriptor* service, io::Printer* source) {
  Variables variables = ServiceVariables(service);
  variables["start_up"] = QualifiedStartUpFunctionName(service->file());
  const std::vector<std::string> members = MethodMemberNames(service);

  // The generated descriptor() runs the start-up function on every call, ahead of the static local
  // whose initializer searches the pool just once. The order matters: a result looked up too early
  // would be kept for good.
  source->Print(
      variables,
      "// service $full_name$\n"
      "\n"
      "$class$::~$class$() {}\n"
      "\n"
      "const ::zentara::kelvane::ServiceDescriptor* $class$::descriptor() {\n"
      "  $start_up$();\n"
      "  static const ::zentara::kelvane::ServiceDescriptor* const service =\n"
      "      ::zentara::kelvane::DescriptorPool::generated_pool()\n"
      "          ->FindServiceByName(\"$full_name$\");\n"
      "  return service;\n"
      "}\n"
      "\n");
  for (int i = 0; i < service->method_count(); ++i) {
    // The request and response parameters stay unnamed because the default body does not use them.
    // SetFailed comes before Run, so the closure already finds the failure on the controller. The
    // text uses $name$, the schema's spelling, even where the member is named differently.
    source->Print(MethodVariables(service, i, members),
                  "void $class$::$member$(\n"
                  "    ::zentara::kelvane::RpcController* controller,\n"
                  "    const $request$*,\n"
                  "    $response$*,\n"
                  "    ::zentara::kelvane::Closure* done) {\n"
                  "  controller->SetFailed(\"Method $name$() not "
                  "implemented.\");\n"
                  "  done->Run();\n"
                  "}\n"
                  "\n");
  }
  source->Print(
      variables,
      "const ::zentara::kelvane::ServiceDescriptor* $class$::GetDescriptor() "
      "{\n"
      "  return descriptor();\n"
      "}\n"
      "\n");

  // A service without methods uses none of the call's arguments.
  const bool has_methods = service->method_count() > 0;
  // Each value brings its own leading space, so the template yields "RpcController* controller,"
  // with methods and "RpcController*," without. `method` keeps its name in both cases because the
  // service check reads it.
  variables["controller"] = has_methods ? " controller" : "";
  variables["request"] = has_methods ? " request" : "";
  variables["response"] = has_methods ? " response" : "";
  variables["done"] = has_methods ? " done" : "";
  source->Print(variables,
                "void $class$::CallMethod(\n"
                "    const ::zentara::kelvane::MethodDescriptor* method,\n"
                "    ::zentara::kelvane::RpcController*$controller$,\n"
                "    const ::zentara::kelvane::Message*$request$,\n"
                "    ::zentara::kelvane::Message*$response$,\n"
                "    ::zentara::kelvane::Closure*$done$) {\n"
                "  KELVANE_CHECK(method->service() == descriptor())\n"
                "      << \"Method \" << method->full_name()\n"
                "      << \" is not a method of $full_name$.\";\n");
  if (has_methods) {
    source->Print("  switch (method->index()) {\n");
    for (int i = 0; i < service->method_count(); ++i) {
      // The braces give each case its own scope for the two typed pointers. A pointer dynamic_cast
      // yields null for a message of another class, and for a null argument, so one check covers
      // both. The space in "dynamic_cast< " keeps a class name starting with "::" from forming
      // "<:", which before C++11 reads as "[". Calling through this-> reaches the member even if a
      // method is named `request` or `controller`, which the parameters would otherwise hide.
      source->Print(
          MethodVariables(service, i, members),
          "    case $index$: {\n"
          "      const $request$* typed_request =\n"
          "          dynamic_cast<const $request$*>(request);\n"
          "      $response$* typed_response =\n"
          "          dynamic_cast< $response$*>(response);\n"
          "      KELVANE_CHECK(typed_request != nullptr &&\n"
          "                    typed_response != nullptr)\n"
          "          << \"Method $method_full_name$ takes a \"\n"
          "             \"$request_name$ and a $response_name$.\";\n"
          "      this->$member$(controller, typed_request, typed_response, "
          "done);\n"
          "      break;\n"
          "    }\n");
    }
    source->Print("  }\n");
  }
  source->Print("}\n\n");
  DefinePrototypeGetter(service, true, source);
  DefinePrototypeGetter(service, false, source);

  // The stub remembers ownership as a flag, and its destructor deletes the channel only when
  // CHANNEL_OWNED was passed. A borrowed channel is left to the caller.
  source->Print(variables,
                "$class$_Stub::$class$_Stub(\n"
                "    ::zentara::kelvane::RpcChannel* channel,\n"
                "    ::zentara::kelvane::Service::ChannelOwnership ownership)\n"
                "    : channel_(channel),\n"
                "      owns_channel_(ownership == "
                "::zentara::kelvane::Service::CHANNEL_OWNED) {}\n"
                "\n"
                "$class$_Stub::~$class$_Stub() {\n"
                "  if (owns_channel_) delete channel_;\n"
                "}\n"
                "\n");
  for (int i = 0; i < service->method_count(); ++i) {
    // The index printed here is the one CallMethod switches on, so a channel that hands the
    // descriptor to a service's CallMethod reaches the member of the same method. The body relies
    // on `descriptor` and `channel_` being ruled out as member names, as a method so named would
    // hide them.
    source->Print(MethodVariables(service, i, members),
                  "void $class$_Stub::$member$(\n"
                  "    ::zentara::kelvane::RpcController* controller,\n"
                  "    const $request$* request,\n"
                  "    $response$* response,\n"
                  "    ::zentara::kelvane::Closure* done) {\n"
                  "  channel_->CallMethod(descriptor()->method($index$), "
                  "controller,\n"
                  "                       request, response, done);\n"
                  "}\n"
                  "\n");
  }
}

}  // namespace

// Services are printed in declaration order, and a file without any adds nothing to the header. Of
// the options, only the export macro is used.
void GenerateServiceDeclarations(const FileDescriptor* file,
                                 const GeneratorOptions& options,
                                 io::Printer* header) {
  for (int i = 0; i < file->service_count(); ++i) {
    DeclareService(file->service(i), options, header);
  }
}

// Must be given the same file as GenerateServiceDeclarations, since the definitions match the
// declared classes only through names derived from the same descriptors.
void GenerateServiceDefinitions(const FileDescriptor* file,
                                const GeneratorOptions& /*options*/,
                                io::Printer* source) {
  for (int i = 0; i < file->service_count(); ++i) {
    DefineService(file->service(i), source);
  }
}

}  // namespace cpp
}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara
