/*
 * Prints the C++ text for one schema enum through the caller's printer, in separate pieces for the
 * header, the containing class and the source. A name table built from the enum's descriptor feeds
 * the templates, which keeps the names in all pieces in agreement. In the output the
 * namespace-scope enumeration has to precede the class members, because they refer to its type,
 * functions and bounds. No state is kept between calls, so the caller sets that order.
 */
#include "zentara/kelvane/compiler/cpp/cpp_enum_internal.h"

#include <limits>
#include <map>
#include <set>

#include "zentara/kelvane/compiler/cpp/cpp_helpers_internal.h"
#include "zentara/kelvane/stubs/strutil.h"

namespace zentara {
namespace kelvane {
namespace compiler {
namespace cpp {

namespace {

// The prefix of the namespace-scope names of a nested enum's values and
// bounds: the enum's class name and "_"; empty at top level.
std::string ScopePrefix(const EnumDescriptor* type) {
  // With class name `A_B` and enum name `B`, a bound built on this prefix is `A_B_B_MIN`; at top
  // level it is `B_MIN`.
  return type->containing_type() == nullptr ? "" : ClassName(type) + "_";
}

// C++ reads `-2147483648` as minus applied to 2147483648, which does not fit a 32-bit int, so the
// minimum becomes an int expression. It has no parentheses, so use it only where a whole
// expression stands, as after `=` or `case`.
std::string NumberLiteral(int number) {
  if (number == std::numeric_limits<int>::min()) return "-2147483647 - 1";
  return SimpleItoa(number);
}

// Value 0 is read unconditionally, so the enum must have at least one value. The strict comparison
// keeps the first declared of values sharing the lowest number.
const EnumValueDescriptor* MinValue(const EnumDescriptor* type) {
  const EnumValueDescriptor* result = type->value(0);
  for (int i = 1; i < type->value_count(); ++i) {
    if (type->value(i)->number() < result->number()) result = type->value(i);
  }
  return result;
}

// For numbers 1, 5, 5 the first 5 is kept, so the bound refers to the constant declared first.
const EnumValueDescriptor* MaxValue(const EnumDescriptor* type) {
  const EnumValueDescriptor* result = type->value(0);
  for (int i = 1; i < type->value_count(); ++i) {
    if (type->value(i)->number() > result->number()) result = type->value(i);
  }
  return result;
}

std::map<std::string, std::string> EnumVars(const EnumDescriptor* type) {
  std::map<std::string, std::string> vars;
  vars["enum"] = ClassName(type);
  vars["nested"] = NestedTypeName(type);
  vars["full_name"] = type->full_name();
  vars["bounds"] = ScopePrefix(type) + type->name();
  vars["min"] = EnumValueConstant(MinValue(type));
  vars["max"] = EnumValueConstant(MaxValue(type));
  vars["variable"] = EnumDescriptorVariable(type);
  return vars;
}

}  // namespace

std::string EnumDescriptorVariable(const EnumDescriptor* type) {
  return ClassName(type) + "_descriptor_";
}

void GenerateEnumDeclaration(const EnumDescriptor* type,
                             const GeneratorOptions& options,
                             io::Printer* header) {
  std::map<std::string, std::string> vars = EnumVars(type);
  vars["export"] = ExportPrefix(options.export_macro);
  header->Print(vars, "// enum $full_name$\nenum $enum$ {\n");
  header->Indent();
  for (int i = 0; i < type->value_count(); ++i) {
    header->Print("$constant$ = $number$,\n", "constant",
                  EnumValueConstant(type->value(i)), "number",
                  NumberLiteral(type->value(i)->number()));
  }
  header->Outdent();
  // The bounds are initialized by constant name, not number, so they must follow the enumerators.
  header->Print(vars,
                "};\n"
                "$export$const ::zentara::kelvane::EnumDescriptor* "
                "$enum$_descriptor();\n"
                "$export$bool $enum$_IsValid(int value);\n"
                "const $enum$ $bounds$_MIN = $min$;\n"
                "const $enum$ $bounds$_MAX = $max$;\n\n");
}

void GenerateNestedEnumMembers(const EnumDescriptor* type,
                               io::Printer* header) {
  std::map<std::string, std::string> vars = EnumVars(type);
  header->Print(vars, "typedef $enum$ $nested$;\n");
  for (int i = 0; i < type->value_count(); ++i) {
    vars["value"] = EnumValueName(type->value(i));
    vars["constant"] = EnumValueConstant(type->value(i));
    header->Print(vars, "static const $nested$ $value$ = $constant$;\n");
  }
  header->Print(vars,
                "static const ::zentara::kelvane::EnumDescriptor* "
                "$nested$_descriptor() {\n"
                "  return $enum$_descriptor();\n"
                "}\n"
                "static bool $nested$_IsValid(int value) {\n"
                "  return $enum$_IsValid(value);\n"
                "}\n"
                "static const $nested$ $nested$_MIN = $bounds$_MIN;\n"
                "static const $nested$ $nested$_MAX = $bounds$_MAX;\n");
}

void GenerateNestedEnumConstantDefinitions(const EnumDescriptor* type,
                                           io::Printer* source) {
  // Only for a nested enum: the containing type is used without a null check. The definitions
  // carry no initializer because the values were given inside the class; they supply storage when
  // a constant's address is taken or a reference is bound to it.
  std::map<std::string, std::string> vars = EnumVars(type);
  vars["class"] = ClassName(type->containing_type());
  for (int i = 0; i < type->value_count(); ++i) {
    vars["value"] = EnumValueName(type->value(i));
    source->Print(vars, "const $enum$ $class$::$value$;\n");
  }
  source->Print(vars,
                "const $enum$ $class$::$nested$_MIN;\n"
                "const $enum$ $class$::$nested$_MAX;\n");
}

void GenerateEnumFunctions(const EnumDescriptor* type,
                           const std::string& start_up, io::Printer* source) {
  std::map<std::string, std::string> vars = EnumVars(type);
  vars["start_up"] = start_up;
  // The emitted accessor returns the variable right after the start-up call without testing it
  // again, so it relies on that call to fill it. The variable's own declaration is not printed
  // here and must come earlier in the source.
  source->Print(vars,
                "const ::zentara::kelvane::EnumDescriptor* "
                "$enum$_descriptor() {\n"
                "  if ($variable$ == nullptr) $start_up$();\n"
                "  return $variable$;\n"
                "}\n\n"
                "bool $enum$_IsValid(int value) {\n"
                "  switch (value) {\n");
  // Values may share a number; each number is one case.
  std::set<int> numbers;
  // Duplicate case labels do not compile, so numbers 2, 0, 2 must yield just `case 0` and `case
  // 2`. The set also makes the order ascending, whatever the declaration order.
  for (int i = 0; i < type->value_count(); ++i) {
    numbers.insert(type->value(i)->number());
  }
  for (int number : numbers) {
    source->Print("    case $number$:\n", "number", NumberLiteral(number));
  }
  source->Print(
      "      return true;\n"
      "    default:\n"
      "      return false;\n"
      "  }\n"
      "}\n\n");
}

}  // namespace cpp
}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara
