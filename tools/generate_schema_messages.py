#!/usr/bin/env python3
"""Generates the C++ message classes of a schema file.

Reads one .drune schema file and writes <name>.pb.h and <name>.pb.cc beside
it: one class per message type with typed storage, accessors, its own parser,
serializer and size computation, and the file's serialized FileDescriptorDrune
as a constant block. The library's own schema messages
(src/zentara/kelvane/descriptor.drune) are produced this way.

The reader accepts the part of the schema language that such files use:
syntax, package, file options, messages (nested), enums, and singular or
repeated fields of type string, int32, bool, enum or message, with declared
defaults for the int32, bool and enum fields. Anything else is rejected with
a message naming the line.

Usage:
  generate_schema_messages.py [--check] [--source-root DIR] FILE.drune
FILE.drune is named relative to the source root (default: src); that relative
path becomes the file's name in its descriptor. With --check nothing is
written; the exit status is 1 when the files on disk differ from what would be
generated.
"""

import argparse
import os
import re
import sys


# --------------------------------------------------------------------------
# Reading the schema.

class SchemaError(Exception):
    pass


TOKEN_RE = re.compile(r'''
    (?P<space>\s+)
  | (?P<line_comment>//[^\n]*)
  | (?P<block_comment>/\*.*?\*/)
  | (?P<identifier>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<integer>-?(0[xX][0-9A-Fa-f]+|[0-9]+))
  | (?P<string>"(?:[^"\\\n]|\\.)*")
  | (?P<symbol>[{}\[\]=;.,<>()-])
''', re.VERBOSE | re.DOTALL)


def tokenize(text):
    tokens = []
    position = 0
    line = 1
    while position < len(text):
        match = TOKEN_RE.match(text, position)
        if not match:
            raise SchemaError('line %d: unexpected character %r'
                              % (line, text[position]))
        kind = match.lastgroup
        value = match.group(kind)
        if kind not in ('space', 'line_comment', 'block_comment'):
            tokens.append((kind, value, line))
        line += value.count('\n')
        position = match.end()
    tokens.append(('end', '', line))
    return tokens


SCALAR_TYPES = {
    'string': 9,  # TYPE_STRING
    'int32': 5,   # TYPE_INT32
    'bool': 8,    # TYPE_BOOL
}
TYPE_MESSAGE = 11
TYPE_ENUM = 14
LABELS = {'optional': 1, 'required': 2, 'repeated': 3}


def integer_value(text, line):
    """An integer token's value: decimal, 0x hexadecimal or 0 octal."""
    sign = -1 if text.startswith('-') else 1
    digits = text.lstrip('-')
    try:
        if digits[:2] in ('0x', '0X'):
            value = int(digits[2:], 16)
        elif len(digits) > 1 and digits.startswith('0'):
            value = int(digits[1:], 8)
        else:
            value = int(digits, 10)
    except ValueError:
        raise SchemaError('line %d: invalid integer "%s"' % (line, text))
    return sign * value


class Enum:
    def __init__(self, name, scope):
        self.name = name
        self.full_name = scope + name
        self.values = []  # (name, number) in declaration order
        self.parent = None


class Field:
    def __init__(self, label, type_text, name, number, default, line):
        self.label = label
        self.type_text = type_text
        self.name = name
        self.number = number
        self.default = default
        self.line = line
        self.index = 0
        self.resolved = None  # Message or Enum for user-defined types


class MessageType:
    def __init__(self, name, scope):
        self.name = name
        self.full_name = scope + name
        self.fields = []
        self.nested = []
        self.enums = []
        self.parent = None


class SchemaFile:
    def __init__(self, name):
        self.name = name
        self.package = ''
        self.options = []  # (name, value token) in declaration order
        self.messages = []
        self.enums = []


class Reader:
    def __init__(self, tokens):
        self.tokens = tokens
        self.position = 0

    def peek(self):
        return self.tokens[self.position]

    def next(self):
        token = self.tokens[self.position]
        self.position += 1
        return token

    def fail(self, message):
        raise SchemaError('line %d: %s' % (self.peek()[2], message))

    def try_consume(self, text):
        if self.peek()[1] == text and self.peek()[0] in ('symbol',
                                                          'identifier'):
            self.position += 1
            return True
        return False

    def expect(self, text):
        if not self.try_consume(text):
            self.fail('expected "%s", found "%s"' % (text, self.peek()[1]))

    def expect_kind(self, kind):
        token = self.next()
        if token[0] != kind:
            self.position -= 1
            self.fail('expected %s, found "%s"' % (kind, token[1]))
        return token[1]

    def dotted_name(self):
        parts = [self.expect_kind('identifier')]
        while self.try_consume('.'):
            parts.append(self.expect_kind('identifier'))
        return '.'.join(parts)

    def read_file(self, file_name):
        schema = SchemaFile(file_name)
        if self.try_consume('syntax'):
            self.expect('=')
            syntax = self.expect_kind('string')
            if syntax != '"drune2"':
                self.fail('unsupported syntax %s' % syntax)
            self.expect(';')
        while self.peek()[0] != 'end':
            if self.try_consume(';'):
                continue
            if self.try_consume('package'):
                schema.package = self.dotted_name()
                self.expect(';')
            elif self.try_consume('option'):
                name = self.expect_kind('identifier')
                self.expect('=')
                schema.options.append((name, self.next()))
                self.expect(';')
            elif self.try_consume('message'):
                schema.messages.append(self.read_message(self.scope(schema)))
            elif self.try_consume('enum'):
                schema.enums.append(self.read_enum(self.scope(schema)))
            else:
                self.fail('unsupported statement "%s"' % self.peek()[1])
        return schema

    @staticmethod
    def scope(schema):
        return schema.package + '.' if schema.package else ''

    def read_message(self, scope):
        message = MessageType(self.expect_kind('identifier'), scope)
        inner_scope = message.full_name + '.'
        self.expect('{')
        while not self.try_consume('}'):
            if self.peek()[0] == 'end':
                self.fail('end of input inside message %s' % message.name)
            if self.try_consume(';'):
                continue
            if self.try_consume('message'):
                nested = self.read_message(inner_scope)
                nested.parent = message
                message.nested.append(nested)
            elif self.try_consume('enum'):
                enum = self.read_enum(inner_scope)
                enum.parent = message
                message.enums.append(enum)
            else:
                message.fields.append(self.read_field())
        for index, field in enumerate(message.fields):
            field.index = index
        return message

    def read_field(self):
        line = self.peek()[2]
        label = self.expect_kind('identifier')
        if label not in LABELS:
            self.fail('expected a label, found "%s"' % label)
        if label == 'required':
            self.fail('required fields are not supported')
        type_text = self.peek()[1]
        if type_text == '.':
            self.next()
            type_text = '.' + self.dotted_name()
        else:
            type_text = self.dotted_name()
        name = self.expect_kind('identifier')
        self.expect('=')
        number = integer_value(self.expect_kind('integer'), line)
        default = None
        if self.try_consume('['):
            while True:
                option = self.expect_kind('identifier')
                if option != 'default':
                    self.fail('unsupported field option "%s"' % option)
                self.expect('=')
                default = self.next()
                if not self.try_consume(','):
                    break
            self.expect(']')
        self.expect(';')
        return Field(label, type_text, name, number, default, line)

    def read_enum(self, scope):
        enum = Enum(self.expect_kind('identifier'), scope)
        self.expect('{')
        while not self.try_consume('}'):
            if self.try_consume(';'):
                continue
            name = self.expect_kind('identifier')
            self.expect('=')
            line = self.peek()[2]
            enum.values.append(
                (name, integer_value(self.expect_kind('integer'), line)))
            self.expect(';')
        if not enum.values:
            self.fail('enum %s has no values' % enum.name)
        return enum


def all_messages(messages):
    """Every message type, each after its nested types (definition order)."""
    for message in messages:
        yield from all_messages(message.nested)
        yield message


def all_enums(schema):
    yield from schema.enums
    for message in all_messages(schema.messages):
        yield from message.enums


def resolve_types(schema):
    """Resolves each user-defined field type by the scoping rule of the
    language: the innermost enclosing scope that declares the name wins."""
    types = {}
    for message in all_messages(schema.messages):
        types[message.full_name] = message
    for enum in all_enums(schema):
        types[enum.full_name] = enum
    for message in all_messages(schema.messages):
        for field in message.fields:
            if field.type_text in SCALAR_TYPES:
                continue
            if field.type_text.startswith('.'):
                candidates = [field.type_text[1:]]
            else:
                candidates = []
                scope = message.full_name
                while True:
                    candidates.append(
                        scope + '.' + field.type_text if scope
                        else field.type_text)
                    if not scope:
                        break
                    scope = scope.rpartition('.')[0]
            for candidate in candidates:
                if candidate in types:
                    field.resolved = types[candidate]
                    break
            else:
                raise SchemaError('line %d: unknown type "%s"'
                                  % (field.line, field.type_text))
            if isinstance(field.resolved, Enum) and field.label == 'repeated':
                raise SchemaError('line %d: repeated enum fields are not '
                                  'supported' % field.line)
        numbers = set()
        for field in message.fields:
            if field.number in numbers:
                raise SchemaError('line %d: field number %d used twice'
                                  % (field.line, field.number))
            numbers.add(field.number)
            if field.label == 'repeated' and field.type_text in ('int32',
                                                                 'bool'):
                raise SchemaError('line %d: repeated %s fields are not '
                                  'supported' % (field.line, field.type_text))


def field_type_number(field):
    if field.resolved is None:
        return SCALAR_TYPES[field.type_text]
    return TYPE_ENUM if isinstance(field.resolved, Enum) else TYPE_MESSAGE


def default_text(field):
    """The declared default as the descriptor stores it (integers in
    decimal), or None. String defaults are refused: the generated classes
    keep an empty default string for every string field."""
    if field.default is None:
        return None
    kind, value, line = field.default
    scalar = None if field.resolved is not None else field.type_text
    if scalar == 'int32' and kind == 'integer':
        number = integer_value(value, line)
        if -2**31 <= number < 2**31:
            return str(number)
    elif scalar == 'bool' and value in ('true', 'false'):
        return value
    elif isinstance(field.resolved, Enum) and kind == 'identifier':
        return value
    raise SchemaError('line %d: unsupported default %s for field %s'
                      % (line, value, field.name))


# --------------------------------------------------------------------------
# The serialized FileDescriptorDrune.

def varint(value):
    value &= (1 << 64) - 1
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def tagged_varint(number, value):
    return varint(number << 3) + varint(value)


def tagged_bytes(number, payload):
    if isinstance(payload, str):
        payload = payload.encode('utf-8')
    return varint((number << 3) | 2) + varint(len(payload)) + payload


# Field numbers of the schema messages, as the descriptor of any file is
# written with them.
FILE_OPTION_FIELDS = {
    # name: (number, kind, enum values)
    'java_package': (1, 'string', None),
    'java_outer_classname': (8, 'string', None),
    'optimize_for': (9, 'enum', {'SPEED': 1, 'CODE_SIZE': 2}),
    'java_multiple_files': (10, 'bool', None),
}


def encode_file_options(options):
    encoded = []
    for name, (kind, value, line) in options:
        if name not in FILE_OPTION_FIELDS:
            raise SchemaError('line %d: unknown file option "%s"'
                              % (line, name))
        number, field_kind, enum_values = FILE_OPTION_FIELDS[name]
        if field_kind == 'string':
            if kind != 'string':
                raise SchemaError('line %d: option %s needs a string'
                                  % (line, name))
            encoded.append((number, tagged_bytes(number, value[1:-1])))
        elif field_kind == 'bool':
            if value not in ('true', 'false'):
                raise SchemaError('line %d: option %s needs true or false'
                                  % (line, name))
            encoded.append((number, tagged_varint(number, value == 'true')))
        else:
            if value not in enum_values:
                raise SchemaError('line %d: option %s has no value %s'
                                  % (line, name, value))
            encoded.append((number,
                            tagged_varint(number, enum_values[value])))
    encoded.sort(key=lambda item: item[0])
    return b''.join(data for _, data in encoded)


def encode_field(field):
    out = tagged_bytes(1, field.name)
    out += tagged_varint(3, field.number)
    out += tagged_varint(4, LABELS[field.label])
    out += tagged_varint(5, field_type_number(field))
    if field.resolved is not None:
        out += tagged_bytes(6, '.' + field.resolved.full_name)
    default = default_text(field)
    if default is not None:
        out += tagged_bytes(7, default)
    return out


def encode_enum(enum):
    out = tagged_bytes(1, enum.name)
    for name, number in enum.values:
        out += tagged_bytes(2, tagged_bytes(1, name) + tagged_varint(2, number))
    return out


def encode_message(message):
    out = tagged_bytes(1, message.name)
    for field in message.fields:
        out += tagged_bytes(2, encode_field(field))
    for nested in message.nested:
        out += tagged_bytes(3, encode_message(nested))
    for enum in message.enums:
        out += tagged_bytes(4, encode_enum(enum))
    return out


def encode_file(schema):
    out = tagged_bytes(1, schema.name)
    if schema.package:
        out += tagged_bytes(2, schema.package)
    for message in schema.messages:
        out += tagged_bytes(4, encode_message(message))
    for enum in schema.enums:
        out += tagged_bytes(5, encode_enum(enum))
    if schema.options:
        out += tagged_bytes(8, encode_file_options(schema.options))
    return out


# --------------------------------------------------------------------------
# C++ names and kinds.

def class_name(item):
    """DescriptorDrune.ExtensionRange is the class DescriptorDrune_ExtensionRange."""
    names = []
    while item is not None:
        names.append(item.name)
        item = item.parent
    return '_'.join(reversed(names))


def enum_value_name(enum, value_name):
    return class_name(enum) + '_' + value_name


def kind(field):
    if field.resolved is None:
        return field.type_text
    return 'enum' if isinstance(field.resolved, Enum) else 'message'


def repeated(field):
    return field.label == 'repeated'


def tag(field):
    wire_type = {'string': 2, 'message': 2, 'int32': 0, 'bool': 0,
                 'enum': 0}[kind(field)]
    return (field.number << 3) | wire_type


def tag_size(field):
    return len(varint(field.number << 3))


def wire_type_name(field):
    if kind(field) in ('string', 'message'):
        return 'internal::WireFormat::WIRE_LENGTH_DELIMITED'
    return 'internal::WireFormat::WIRE_VARINT'


def default_value(field):
    """The C++ value a singular int32, bool or enum field starts with."""
    declared = default_text(field)
    if kind(field) == 'int32':
        return declared if declared is not None else '0'
    if kind(field) == 'bool':
        return declared if declared is not None else 'false'
    enum = field.resolved
    name = declared if declared is not None else enum.values[0][0]
    for value_name, _ in enum.values:
        if value_name == name:
            return enum_value_name(enum, value_name)
    raise SchemaError('line %d: enum %s has no value %s'
                      % (field.line, enum.name, name))


def storage_type(field):
    k = kind(field)
    if repeated(field):
        element = ('::std::string' if k == 'string'
                   else class_name(field.resolved))
        return '::zentara::kelvane::RepeatedPtrField< %s >' % element
    return {'string': '::std::string*',
            'int32': '::zentara::kelvane::int32',
            'bool': 'bool',
            'enum': 'int',
            'message': class_name(field.resolved) + '*'}[k]


def has_word_count(message):
    return max(1, (len(message.fields) + 31) // 32)


def singular_groups(message):
    """Singular fields in groups of eight consecutive indexes, as the has-bit
    tests of Clear, MergeFrom and ByteSize check them eight at a time."""
    groups = {}
    for field in message.fields:
        if not repeated(field):
            groups.setdefault(field.index // 8, []).append(field)
    return [(start * 8, groups[start]) for start in sorted(groups)]


def group_test(start, owner=''):
    return ('%s_has_bits_[%d] & 0x%xu' %
            (owner, start // 32, 0xff << (start % 32)))


def by_number(message):
    return sorted(message.fields, key=lambda field: field.number)


class Out:
    def __init__(self):
        self.lines = []

    def __call__(self, text='', **values):
        for line in (text % values if values else text).split('\n'):
            self.lines.append(line.rstrip())

    def text(self):
        return '\n'.join(self.lines) + '\n'


def header_guard(path):
    return re.sub(r'[^A-Za-z0-9]', '_', path).upper() + '__'


def data_name(schema):
    base = os.path.splitext(os.path.basename(schema.name))[0]
    return 'kSerialized' + ''.join(part.capitalize()
                                   for part in base.split('_')) + 'File'


# The start-up routine of the generated file: it builds the schema into the
# generated pool and registers the classes with the generated factory.
BUILD_FUNCTION = 'BuildSchemaDescriptors'


def descriptor_pointer(item):
    """The static pointer to a message or enum type's descriptor."""
    return class_name(item) + '_descriptor_'


def namespaces(schema):
    return schema.package.split('.') if schema.package else []


# --------------------------------------------------------------------------
# The header.

def emit_enum_declarations(out, enum):
    name = class_name(enum)
    out('// enum %s' % enum.full_name)
    out('enum %s {' % name)
    for value_name, number in enum.values:
        out('  %s = %d,' % (enum_value_name(enum, value_name), number))
    out('};')
    out('KELVANE_EXPORT const ::zentara::kelvane::EnumDescriptor* '
        '%s_descriptor();' % name)
    out('KELVANE_EXPORT bool %s_IsValid(int value);' % name)
    low = min(enum.values, key=lambda value: value[1])[0]
    high = max(enum.values, key=lambda value: value[1])[0]
    out('const %s %s_%s_MIN = %s;' % (name, name, enum.name,
                                      enum_value_name(enum, low)))
    out('const %s %s_%s_MAX = %s;' % (name, name, enum.name,
                                      enum_value_name(enum, high)))
    out()


def emit_class_declaration(out, message):
    name = class_name(message)
    out('class KELVANE_EXPORT %(name)s : public ::zentara::kelvane::Message {\n'
        ' public:\n'
        '  %(name)s();\n'
        '  virtual ~%(name)s();\n'
        '\n'
        '  %(name)s(const %(name)s& from);\n'
        '\n'
        '  %(name)s& operator=(const %(name)s& from) {\n'
        '    CopyFrom(from);\n'
        '    return *this;\n'
        '  }\n'
        '\n'
        '  const ::zentara::kelvane::UnknownFieldSet& unknown_fields() const {\n'
        '    return _reflection()->unknown_fields();\n'
        '  }\n'
        '  ::zentara::kelvane::UnknownFieldSet* mutable_unknown_fields() {\n'
        '    return _reflection()->mutable_unknown_fields();\n'
        '  }\n'
        '\n'
        '  static const ::zentara::kelvane::Descriptor* descriptor();\n'
        '  static const %(name)s& default_instance() { return default_instance_; }\n'
        '\n'
        '  // Message\n'
        '  %(name)s* New() const override;\n'
        '  void CopyFrom(const ::zentara::kelvane::Message& from) override;\n'
        '  void MergeFrom(const ::zentara::kelvane::Message& from) override;\n'
        '  void CopyFrom(const %(name)s& from);\n'
        '  void MergeFrom(const %(name)s& from);\n'
        '  void Clear() override;\n'
        '  bool IsInitialized() const override;\n'
        '  bool MergePartialFromCodedStream(\n'
        '      ::zentara::kelvane::io::CodedInputStream* input) override;\n'
        '  int ByteSize() const override;\n'
        '  bool SerializeWithCachedSizes(\n'
        '      ::zentara::kelvane::io::CodedOutputStream* output) const override;\n'
        '  int GetCachedSize() const override { return _cached_size_; }\n'

        '  const ::zentara::kelvane::Descriptor* GetDescriptor() const override;\n'
        '  const ::zentara::kelvane::Message::Reflection* GetReflection() const override;\n'
        '  ::zentara::kelvane::Message::Reflection* GetReflection() override;\n'
        '\n'
        '  // For start-up only: remakes the embedded reflection with the built\n'
        '  // descriptor, keeping the unknown fields, for the objects made before\n'
        '  // or during the build. Must not run while the reflection is in use.\n'
        '  void InternalAttachReflection();\n'
        '\n'
        ' private:\n'
        '  void SetCachedSize(int size) const override { _cached_size_ = size; }\n'
        '\n'
        ' public:', name=name)

    if message.nested or message.enums:
        out()
        out('  // Nested types')
    for nested in message.nested:
        out('  typedef %s %s;' % (class_name(nested), nested.name))
    for enum in message.enums:
        enum_class = class_name(enum)
        out('  typedef %s %s;' % (enum_class, enum.name))
        for value_name, _ in enum.values:
            out('  static const %s %s = %s;' % (
                enum.name, value_name, enum_value_name(enum, value_name)))
        out('  static const ::zentara::kelvane::EnumDescriptor* '
            '%s_descriptor() {' % enum.name)
        out('    return %s_descriptor();' % enum_class)
        out('  }')
        out('  static bool %s_IsValid(int value) {' % enum.name)
        out('    return %s_IsValid(value);' % enum_class)
        out('  }')
        out('  static const %s %s_MIN = %s_%s_MIN;' % (
            enum.name, enum.name, enum_class, enum.name))
        out('  static const %s %s_MAX = %s_%s_MAX;' % (
            enum.name, enum.name, enum_class, enum.name))

    if message.fields:
        out()
        out('  // Fields')
    for field in message.fields:
        emit_accessor_declarations(out, field)

    out()
    out(' private:')
    out('  // The embedded reflection may be remade once, by')
    out('  // InternalAttachReflection(), so it is reached through std::launder.')
    out('  const ::zentara::kelvane::internal::GeneratedMessageReflection* _reflection() const {')
    out('    return ::std::launder(&_reflection_);')
    out('  }')
    out('  ::zentara::kelvane::internal::GeneratedMessageReflection* _reflection() {')
    out('    return ::std::launder(&_reflection_);')
    out('  }')
    out('  bool _has_bit(int index) const {')
    out('    return (_has_bits_[index / 32] & (1u << (index % 32))) != 0;')
    out('  }')
    out('  void _set_bit(int index) { _has_bits_[index / 32] |= 1u << (index % 32); }')
    out('  void _clear_bit(int index) {')
    out('    _has_bits_[index / 32] &= ~(1u << (index % 32));')
    out('  }')
    out()
    out('  // Serves GetReflection() and owns the unknown fields.')
    out('  ::zentara::kelvane::internal::GeneratedMessageReflection _reflection_;')
    out('  mutable int _cached_size_;')
    for field in message.fields:
        out('  %s %s_;' % (storage_type(field), field.name))
        if kind(field) == 'string' and not repeated(field):
            out('  static const ::std::string _default_%s_;' % field.name)
    out('  ::zentara::kelvane::uint32 _has_bits_[%d];' % has_word_count(message))
    out()
    out('  // Byte offset of each field\'s storage from the start of the object, by')
    out('  // field index, for the reflection. C++ has no empty arrays, so a type')
    out('  // without fields keeps one unused entry.')
    out('  static const int _offsets_[%d];' % max(1, len(message.fields)))
    out('  // Not const: start-up attaches its reflection once the schema is built.')
    out('  static %s default_instance_;' % name)
    out('};')
    out()


def emit_accessor_declarations(out, field):
    name = field.name
    k = kind(field)
    out()
    out('  // %s %s %s = %d;' % (field.label, field.type_text, name,
                                 field.number))
    if repeated(field):
        element = ('::std::string' if k == 'string'
                   else class_name(field.resolved))
        out('  inline int %s_size() const;' % name)
        out('  inline void clear_%s();' % name)
        out('  inline const ::zentara::kelvane::RepeatedPtrField< %s >& %s() const;'
            % (element, name))
        out('  inline ::zentara::kelvane::RepeatedPtrField< %s >* mutable_%s();'
            % (element, name))
        out('  inline const %s& %s(int index) const;' % (element, name))
        out('  inline %s* mutable_%s(int index);' % (element, name))
        if k == 'string':
            out('  inline void set_%s(int index, const ::std::string& value);' % name)
            out('  inline void set_%s(int index, const char* value);' % name)
            out('  inline ::std::string* add_%s();' % name)
            out('  inline void add_%s(const ::std::string& value);' % name)
            out('  inline void add_%s(const char* value);' % name)
        else:
            out('  inline %s* add_%s();' % (element, name))
        return
    out('  inline bool has_%s() const;' % name)
    out('  inline void clear_%s();' % name)
    if k == 'string':
        out('  inline const ::std::string& %s() const;' % name)
        out('  inline void set_%s(const ::std::string& value);' % name)
        out('  inline void set_%s(const char* value);' % name)
        out('  inline ::std::string* mutable_%s();' % name)
    elif k == 'message':
        sub = class_name(field.resolved)
        out('  inline const %s& %s() const;' % (sub, name))
        out('  inline %s* mutable_%s();' % (sub, name))
    elif k == 'enum':
        enum_class = class_name(field.resolved)
        out('  inline %s %s() const;' % (enum_class, name))
        out('  inline void set_%s(%s value);' % (name, enum_class))
    else:
        value_type = storage_type(field)
        out('  inline %s %s() const;' % (value_type, name))
        out('  inline void set_%s(%s value);' % (name, value_type))


def emit_accessor_definitions(out, message):
    cls = class_name(message)
    for field in message.fields:
        name = field.name
        k = kind(field)
        index = field.index
        v = dict(cls=cls, name=name, index=index)
        out('// %s %s %s = %d;' % (field.label, field.type_text, name,
                                   field.number))
        if repeated(field):
            v['element'] = ('::std::string' if k == 'string'
                            else class_name(field.resolved))
            out('inline int %(cls)s::%(name)s_size() const { return %(name)s_.size(); }\n'
                'inline void %(cls)s::clear_%(name)s() { %(name)s_.Clear(); }\n'
                'inline const ::zentara::kelvane::RepeatedPtrField< %(element)s >&\n'
                '%(cls)s::%(name)s() const {\n'
                '  return %(name)s_;\n'
                '}\n'
                'inline ::zentara::kelvane::RepeatedPtrField< %(element)s >*\n'
                '%(cls)s::mutable_%(name)s() {\n'
                '  return &%(name)s_;\n'
                '}\n'
                'inline const %(element)s& %(cls)s::%(name)s(int index) const {\n'
                '  return %(name)s_.Get(index);\n'
                '}\n'
                'inline %(element)s* %(cls)s::mutable_%(name)s(int index) {\n'
                '  return %(name)s_.Mutable(index);\n'
                '}', **v)
            if k == 'string':
                out('inline void %(cls)s::set_%(name)s(int index, const ::std::string& value) {\n'
                    '  %(name)s_.Mutable(index)->assign(value);\n'
                    '}\n'
                    'inline void %(cls)s::set_%(name)s(int index, const char* value) {\n'
                    '  %(name)s_.Mutable(index)->assign(value);\n'
                    '}\n'
                    'inline ::std::string* %(cls)s::add_%(name)s() { return %(name)s_.Add(); }\n'
                    'inline void %(cls)s::add_%(name)s(const ::std::string& value) {\n'
                    '  %(name)s_.Add()->assign(value);\n'
                    '}\n'
                    'inline void %(cls)s::add_%(name)s(const char* value) {\n'
                    '  %(name)s_.Add()->assign(value);\n'
                    '}', **v)
            else:
                out('inline %(element)s* %(cls)s::add_%(name)s() { return %(name)s_.Add(); }',
                    **v)
            out()
            continue
        out('inline bool %(cls)s::has_%(name)s() const { return _has_bit(%(index)d); }',
            **v)
        if k == 'string':
            out('inline void %(cls)s::clear_%(name)s() {\n'
                '  if (%(name)s_ != &_default_%(name)s_) %(name)s_->clear();\n'
                '  _clear_bit(%(index)d);\n'
                '}\n'
                'inline const ::std::string& %(cls)s::%(name)s() const { return *%(name)s_; }\n'
                'inline void %(cls)s::set_%(name)s(const ::std::string& value) {\n'
                '  mutable_%(name)s()->assign(value);\n'
                '}\n'
                'inline void %(cls)s::set_%(name)s(const char* value) {\n'
                '  mutable_%(name)s()->assign(value);\n'
                '}\n'
                'inline ::std::string* %(cls)s::mutable_%(name)s() {\n'
                '  _set_bit(%(index)d);\n'
                '  if (%(name)s_ == &_default_%(name)s_) %(name)s_ = new ::std::string;\n'
                '  return %(name)s_;\n'
                '}', **v)
        elif k == 'message':
            v['sub'] = class_name(field.resolved)
            out('inline void %(cls)s::clear_%(name)s() {\n'
                '  if (%(name)s_ != nullptr) %(name)s_->%(sub)s::Clear();\n'
                '  _clear_bit(%(index)d);\n'
                '}\n'
                'inline const %(sub)s& %(cls)s::%(name)s() const {\n'
                '  return %(name)s_ != nullptr ? *%(name)s_ : %(sub)s::default_instance();\n'
                '}\n'
                'inline %(sub)s* %(cls)s::mutable_%(name)s() {\n'
                '  _set_bit(%(index)d);\n'
                '  if (%(name)s_ == nullptr) %(name)s_ = new %(sub)s;\n'
                '  return %(name)s_;\n'
                '}', **v)
        elif k == 'enum':
            v['enum'] = class_name(field.resolved)
            v['default'] = default_value(field)
            out('inline void %(cls)s::clear_%(name)s() {\n'
                '  %(name)s_ = %(default)s;\n'
                '  _clear_bit(%(index)d);\n'
                '}\n'
                'inline %(enum)s %(cls)s::%(name)s() const {\n'
                '  return static_cast<%(enum)s>(%(name)s_);\n'
                '}\n'
                'inline void %(cls)s::set_%(name)s(%(enum)s value) {\n'
                '  _set_bit(%(index)d);\n'
                '  %(name)s_ = value;\n'
                '}', **v)
        else:
            v['type'] = storage_type(field)
            v['default'] = default_value(field)
            out('inline void %(cls)s::clear_%(name)s() {\n'
                '  %(name)s_ = %(default)s;\n'
                '  _clear_bit(%(index)d);\n'
                '}\n'
                'inline %(type)s %(cls)s::%(name)s() const { return %(name)s_; }\n'
                'inline void %(cls)s::set_%(name)s(%(type)s value) {\n'
                '  _set_bit(%(index)d);\n'
                '  %(name)s_ = value;\n'
                '}', **v)
        out()


def repeated_message_types(schema):
    """Element classes of repeated message fields, in definition order."""
    used = set()
    for message in all_messages(schema.messages):
        for field in message.fields:
            if repeated(field) and kind(field) == 'message':
                used.add(field.resolved.full_name)
    return [message for message in all_messages(schema.messages)
            if message.full_name in used]


def generate_header(schema, header_path, data):
    out = Out()
    guard = header_guard(header_path)
    out('// Generated by tools/generate_schema_messages.py from %s.' % schema.name)
    out('// Do not edit: change the schema and regenerate.')
    out('//')
    out('// One class per message type of the schema, each with typed storage,')
    out('// typed accessors and its own parser, serializer and size computation.')
    out('// A field\'s presence is one has-bit per field index; unset fields read')
    out('// the defaults held by the class\'s default instance. Objects are not')
    out('// thread-safe; default instances are constant and shared.')
    out('//')
    out('// Each class also knows its descriptor in the generated pool and exposes')
    out('// its fields through an embedded GeneratedMessageReflection that reads')
    out('// the same storage and has-bits as the typed accessors. The schema is')
    out('// built into the generated pool, and the default instances registered')
    out('// with the generated factory, when the library is loaded, or earlier by')
    out('// the first descriptor() or enum descriptor call.')
    out()
    out('#ifndef %s' % guard)
    out('#define %s' % guard)
    out()
    out('#include <new>')
    out('#include <string>')
    out()
    out('#include "zentara/kelvane/descriptor.h"')
    out('#include "zentara/kelvane/generated_message_reflection.h"')
    out('#include "zentara/kelvane/message.h"')
    out('#include "zentara/kelvane/repeated_field.h"')
    out('#include "zentara/kelvane/stubs/common.h"')
    out('#include "zentara/kelvane/unknown_field_set.h"')
    out()
    for part in namespaces(schema):
        out('namespace %s {' % part)
    out()
    for message in all_messages(schema.messages):
        out('class %s;' % class_name(message))
    out()
    out('namespace internal {')
    out('// The serialized FileDescriptorDrune of')
    out('// "%s", in read-only data.' % schema.name)
    out('KELVANE_EXPORT extern const char %s[];' % data_name(schema))
    out('constexpr int %sSize = %d;' % (data_name(schema), len(data)))
    out('}  // namespace internal')
    out()
    out('// Builds the schema into the generated pool, fills the descriptor')
    out('// pointers and registers the default instances with the generated')
    out('// factory. Runs once; later calls, and calls made while it runs, return')
    out('// at once. Takes no lock: it runs during static initialisation.')
    out('KELVANE_EXPORT void %s();' % BUILD_FUNCTION)
    out()
    for enum in all_enums(schema):
        emit_enum_declarations(out, enum)
    for message in all_messages(schema.messages):
        out('// ' + '-' * 73)
        out()
        emit_class_declaration(out, message)
    out('// ' + '-' * 73)
    out()
    for message in all_messages(schema.messages):
        if message.fields:
            out('// ' + class_name(message))
            out()
            emit_accessor_definitions(out, message)
    for part in reversed(namespaces(schema)):
        out('}  // namespace %s' % part)
    out()
    out('#endif  // %s' % guard)
    return out.text()


# --------------------------------------------------------------------------
# The source file.

def emit_data(out, schema, data):
    out('namespace internal {')
    out()
    out('const char %s[%d] = {' % (data_name(schema), len(data)))
    for start in range(0, len(data), 12):
        chunk = data[start:start + 12]
        out('  ' + ' '.join("'\\x%02x'," % byte for byte in chunk))
    out('};')
    out()
    out('}  // namespace internal')
    out()


HELPERS = r'''namespace {

// Embedded messages are parsed, sized and written through their own class,
// without virtual calls.
//
// Besides the framing checks of WireFormat::ReadMessage, the declared length
// must fit in the enclosing limit and the embedded message must end exactly
// at its own limit, not earlier at the end of the input: a length that
// overstates the data is a truncated message, not a shorter one.
template <typename MessageType>
bool ReadMessageNoVirtual(::zentara::kelvane::io::CodedInputStream* input,
                          MessageType* value) {
  ::zentara::kelvane::uint32 length;
  if (!input->ReadVarint32(&length)) return false;
  if (length > 0x7fffffffu) return false;
  const int enclosing = input->BytesUntilLimit();
  if (enclosing >= 0 && static_cast<int>(length) > enclosing) return false;
  if (!input->IncrementRecursionDepth()) return false;
  const int limit = input->PushLimit(static_cast<int>(length));
  if (!value->MessageType::MergePartialFromCodedStream(input)) return false;
  if (!input->ConsumedEntireMessage()) return false;
  if (input->BytesUntilLimit() != 0) return false;
  input->PopLimit(limit);
  input->DecrementRecursionDepth();
  return true;
}

template <typename MessageType>
int MessageSizeNoVirtual(const MessageType& value) {
  const int size = value.MessageType::ByteSize();
  return ::zentara::kelvane::io::CodedOutputStream::VarintSize32(
             static_cast< ::zentara::kelvane::uint32>(size)) +
         size;
}

template <typename MessageType>
bool WriteMessageNoVirtual(int field_number, const MessageType& value,
                           ::zentara::kelvane::io::CodedOutputStream* output) {
  return ::zentara::kelvane::internal::WireFormat::WriteTag(
             field_number,
             ::zentara::kelvane::internal::WireFormat::WIRE_LENGTH_DELIMITED,
             output) &&
         output->WriteVarint32(static_cast< ::zentara::kelvane::uint32>(
             value.MessageType::GetCachedSize())) &&
         value.MessageType::SerializeWithCachedSizes(output);
}

}  // namespace
'''


LIBRARY_VERSION = 2000000

OFFSETS_NOTE = r'''// The offsets tables use offsetof although these classes are not
// standard-layout (they have virtual functions). C++17 makes that
// conditionally supported, and g++ and clang++ support it for every class
// without virtual bases, which is all these classes need; it is the only
// means that yields compile-time constants, so the tables are constant-
// initialised and correct before any static initialiser runs, whichever unit
// first reaches a message. Subtracting member addresses of a live object
// would be a dynamic initialiser, ordered against its first use only within
// this file.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
'''


def emit_enum_definitions(out, enum):
    name = class_name(enum)
    out('const ::zentara::kelvane::EnumDescriptor* %s_descriptor() {' % name)
    out('  if (%s == nullptr) %s();' % (descriptor_pointer(enum),
                                       BUILD_FUNCTION))
    out('  return %s;' % descriptor_pointer(enum))
    out('}')
    out()
    out('bool %s_IsValid(int value) {' % name)
    out('  switch (value) {')
    for number in sorted(set(number for _, number in enum.values)):
        out('    case %d:' % number)
    out('      return true;')
    out('    default:')
    out('      return false;')
    out('  }')
    out('}')
    out()


def emit_constructor_body(out, message, for_default_instance,
                          initializers):
    # The default instances are made before the build and must not start it;
    # they are attached to their descriptors when it ends.
    descriptor = ('this == &default_instance_ ? %s : descriptor()'
                  % descriptor_pointer(message) if for_default_instance
                  else 'descriptor()')
    initializers = initializers + [
        '_reflection_(%s,\n'
        '                  this, &default_instance_, _offsets_, _has_bits_, nullptr)'
        % descriptor,
        '_cached_size_(0)']
    for field in message.fields:
        k = kind(field)
        if repeated(field):
            initializers.append('%s_()' % field.name)
        elif k == 'string':
            initializers.append(
                '%s_(const_cast< ::std::string*>(&_default_%s_))'
                % (field.name, field.name))
        elif k == 'message':
            initializers.append('%s_(nullptr)' % field.name)
        else:
            initializers.append('%s_(%s)' % (field.name, default_value(field)))
    initializers.append('_has_bits_()')
    out('    : ' + ',\n      '.join(initializers) + ' {')
    messages = [field for field in message.fields
                if kind(field) == 'message' and not repeated(field)]
    if for_default_instance and messages:
        out('  if (this == &default_instance_) {')
        for field in messages:
            sub = class_name(field.resolved)
            out('    %s_ = const_cast<%s*>(&%s::default_instance());'
                % (field.name, sub, sub))
        out('  }')


def emit_constants(out, message):
    """The class constants and the offsets table: all constant-initialised,
    so they hold their values before any dynamic initialiser runs."""
    cls = class_name(message)
    for enum in message.enums:
        for value_name, _ in enum.values:
            out('const %s %s::%s;' % (class_name(enum), cls, value_name))
        out('const %s %s::%s_MIN;' % (class_name(enum), cls, enum.name))
        out('const %s %s::%s_MAX;' % (class_name(enum), cls, enum.name))
    if message.fields:
        out('const int %s::_offsets_[%d] = {' % (cls, len(message.fields)))
        for field in message.fields:
            out('    static_cast<int>(offsetof(%s, %s_)),' % (cls, field.name))
        out('};')
    else:
        out('const int %s::_offsets_[1] = {0};' % cls)
    out()


def emit_default_strings(out, message):
    cls = class_name(message)
    for field in message.fields:
        if kind(field) == 'string' and not repeated(field):
            out('const ::std::string %s::_default_%s_;' % (cls, field.name))


def emit_class_definitions(out, message):
    cls = class_name(message)
    v = dict(cls=cls)
    out('// ' + '=' * 73)
    out('// %s' % cls)
    out()

    # Life cycle.
    out('%(cls)s::%(cls)s()', **v)
    emit_constructor_body(out, message, True, [])
    out('}')
    out()
    out('%(cls)s::%(cls)s(const %(cls)s& from)', **v)
    emit_constructor_body(out, message, False, ['::zentara::kelvane::Message()'])
    out('  MergeFrom(from);')
    out('}')
    out()
    out('%(cls)s::~%(cls)s() {', **v)
    for field in message.fields:
        if kind(field) == 'string' and not repeated(field):
            out('  if (%(name)s_ != &_default_%(name)s_) delete %(name)s_;',
                name=field.name)
    messages = [field for field in message.fields
                if kind(field) == 'message' and not repeated(field)]
    if messages:
        out('  if (this != &default_instance_) {')
        for field in messages:
            out('    delete %s_;' % field.name)
        out('  }')
    out('}')
    out()
    out('%(cls)s* %(cls)s::New() const { return new %(cls)s; }', **v)
    out()

    # Clear.
    out('void %(cls)s::Clear() {', **v)
    for start, fields in singular_groups(message):
        out('  if (%s) {' % group_test(start))
        for field in fields:
            k = kind(field)
            if k == 'string':
                out('    if (_has_bit(%(index)d) && %(name)s_ != &_default_%(name)s_) {\n'
                    '      %(name)s_->clear();\n'
                    '    }', index=field.index, name=field.name)
            elif k == 'message':
                out('    if (_has_bit(%(index)d) && %(name)s_ != nullptr) {\n'
                    '      %(name)s_->%(sub)s::Clear();\n'
                    '    }', index=field.index, name=field.name,
                    sub=class_name(field.resolved))
            else:
                out('    %s_ = %s;' % (field.name, default_value(field)))
        out('  }')
    for field in message.fields:
        if repeated(field):
            out('  %s_.Clear();' % field.name)
    out('  for (::zentara::kelvane::uint32& word : _has_bits_) word = 0;')
    out('  mutable_unknown_fields()->Clear();')
    out('}')
    out()

    # Merging and copying.
    out('void %(cls)s::MergeFrom(const ::zentara::kelvane::Message& from) {\n'
        '  KELVANE_CHECK(&from != this);\n'
        '  const %(cls)s* source = dynamic_cast<const %(cls)s*>(&from);\n'
        '  if (source != nullptr) {\n'
        '    MergeFrom(*source);\n'
        '  } else {\n'
        '    ::zentara::kelvane::internal::ReflectionOps::Merge(\n'
        '        descriptor(), *from.GetReflection(), _reflection());\n'
        '  }\n'
        '}\n'
        '\n'
        'void %(cls)s::MergeFrom(const %(cls)s& from) {\n'
        '  KELVANE_CHECK(&from != this);', **v)
    for field in message.fields:
        if repeated(field):
            out('  %(name)s_.MergeFrom(from.%(name)s_);', name=field.name)
    for start, fields in singular_groups(message):
        out('  if (%s) {' % group_test(start, 'from.'))
        for field in fields:
            out('    if (from._has_bit(%d)) {' % field.index)
            if kind(field) == 'message':
                out('      mutable_%(name)s()->%(sub)s::MergeFrom(from.%(name)s());',
                    name=field.name, sub=class_name(field.resolved))
            else:
                out('      set_%(name)s(from.%(name)s());', name=field.name)
            out('    }')
        out('  }')
    out('  mutable_unknown_fields()->MergeFrom(from.unknown_fields());')
    out('}')
    out()
    out('void %(cls)s::CopyFrom(const ::zentara::kelvane::Message& from) {\n'
        '  if (&from == this) return;\n'
        '  Clear();\n'
        '  MergeFrom(from);\n'
        '}\n'
        '\n'
        'void %(cls)s::CopyFrom(const %(cls)s& from) {\n'
        '  if (&from == this) return;\n'
        '  Clear();\n'
        '  MergeFrom(from);\n'
        '}\n'
        '\n'
        'bool %(cls)s::IsInitialized() const { return true; }\n', **v)

    emit_parser(out, message)
    emit_byte_size(out, message)
    emit_serializer(out, message)

    v['pointer'] = descriptor_pointer(message)
    v['build'] = BUILD_FUNCTION
    out('const ::zentara::kelvane::Descriptor* %(cls)s::descriptor() {\n'
        '  if (%(pointer)s == nullptr) %(build)s();\n'
        '  return %(pointer)s;\n'
        '}\n'
        '\n'
        'const ::zentara::kelvane::Descriptor* %(cls)s::GetDescriptor() const {\n'
        '  return descriptor();\n'
        '}\n'
        '\n'
        'const ::zentara::kelvane::Message::Reflection* %(cls)s::GetReflection() const {\n'
        '  return _reflection();\n'
        '}\n'
        '\n'
        '::zentara::kelvane::Message::Reflection* %(cls)s::GetReflection() {\n'
        '  return _reflection();\n'
        '}\n'
        '\n'
        'void %(cls)s::InternalAttachReflection() {\n'
        '  ::zentara::kelvane::UnknownFieldSet unknown;\n'
        '  unknown.MergeFrom(unknown_fields());\n'
        '  _reflection()->~GeneratedMessageReflection();\n'
        '  new (&_reflection_) ::zentara::kelvane::internal::GeneratedMessageReflection(\n'
        '      descriptor(), this, &default_instance_, _offsets_, _has_bits_, nullptr);\n'
        '  mutable_unknown_fields()->MergeFrom(unknown);\n'
        '}\n', **v)


def emit_parser(out, message):
    cls = class_name(message)
    fields = by_number(message)
    targeted = set()
    for position, field in enumerate(fields):
        if repeated(field):
            targeted.add(field.name)
        if position + 1 < len(fields):
            targeted.add(fields[position + 1].name)
    out('bool %s::MergePartialFromCodedStream(' % cls)
    out('    ::zentara::kelvane::io::CodedInputStream* input) {')
    out('  ::zentara::kelvane::uint32 tag;')
    out('  while ((tag = input->ReadTag()) != 0) {')
    out('    switch (::zentara::kelvane::internal::WireFormat::GetTagFieldNumber(tag)) {')
    for position, field in enumerate(fields):
        k = kind(field)
        out('      // %s %s %s = %d;' % (field.label, field.type_text,
                                         field.name, field.number))
        out('      case %d: {' % field.number)
        out('        if (::zentara::kelvane::internal::WireFormat::GetTagWireType(tag) !=')
        out('            ::zentara::kelvane::%s) {' % wire_type_name(field))
        out('          goto handle_uninterpreted;')
        out('        }')
        if field.name in targeted:
            out('       parse_%s:' % field.name)
        read = '::zentara::kelvane::internal::WireFormat::'
        if k == 'string':
            target = ('add_%s()' if repeated(field) else 'mutable_%s()') % field.name
            out('        if (!%sReadString(input, %s)) return false;' % (read, target))
        elif k == 'message':
            target = ('add_%s()' if repeated(field) else 'mutable_%s()') % field.name
            out('        if (!ReadMessageNoVirtual(input, %s)) return false;' % target)
        elif k == 'int32':
            out('        if (!%sReadInt32(input, &%s_)) return false;' % (read, field.name))
            out('        _set_bit(%d);' % field.index)
        elif k == 'bool':
            out('        if (!%sReadBool(input, &%s_)) return false;' % (read, field.name))
            out('        _set_bit(%d);' % field.index)
        else:
            enum_class = class_name(field.resolved)
            out('        int value;')
            out('        if (!%sReadEnum(input, &value)) return false;' % read)
            out('        if (%s_IsValid(value)) {' % enum_class)
            out('          set_%s(static_cast<%s>(value));' % (field.name, enum_class))
            out('        } else {')
            out('          mutable_unknown_fields()->AddField(%d)->add_varint(' % field.number)
            out('              static_cast< ::zentara::kelvane::uint64>(')
            out('                  static_cast< ::zentara::kelvane::int64>(value)));')
            out('        }')
        if repeated(field):
            out('        if (input->ExpectTag(%d)) goto parse_%s;' % (tag(field), field.name))
        if position + 1 < len(fields):
            following = fields[position + 1]
            out('        if (input->ExpectTag(%d)) goto parse_%s;' % (tag(following), following.name))
        else:
            out('        if (input->ExpectAtEnd()) return true;')
        out('        break;')
        out('      }')
        out()
    out('      default: {')
    if fields:
        out('      handle_uninterpreted:')
    out('        if (::zentara::kelvane::internal::WireFormat::GetTagWireType(tag) ==')
    out('            ::zentara::kelvane::internal::WireFormat::WIRE_END_GROUP) {')
    out('          return true;')
    out('        }')
    out('        if (!::zentara::kelvane::internal::WireFormat::SkipField(')
    out('                input, tag, mutable_unknown_fields())) {')
    out('          return false;')
    out('        }')
    out('        break;')
    out('      }')
    out('    }')
    out('  }')
    out('  return true;')
    out('}')
    out()


def emit_value_size(field, value):
    k = kind(field)
    wire = '::zentara::kelvane::internal::WireFormat::'
    if k == 'string':
        return '%sStringSize(%s)' % (wire, value)
    if k == 'int32':
        return '%sInt32Size(%s)' % (wire, value)
    if k == 'enum':
        return '%sEnumSize(%s)' % (wire, value)
    if k == 'bool':
        return '%skBoolSize' % wire
    return 'MessageSizeNoVirtual(%s)' % value


def emit_byte_size(out, message):
    cls = class_name(message)
    out('int %s::ByteSize() const {' % cls)
    out('  int total_size = 0;')
    for start, fields in singular_groups(message):
        out('  if (%s) {' % group_test(start))
        for field in fields:
            out('    if (_has_bit(%d)) {' % field.index)
            out('      total_size += %d + %s;' % (
                tag_size(field), emit_value_size(field, 'this->%s()' % field.name)))
            out('    }')
        out('  }')
    for field in message.fields:
        if repeated(field):
            out('  total_size += %d * %s_.size();' % (tag_size(field), field.name))
            out('  for (int i = 0; i < %s_.size(); i++) {' % field.name)
            out('    total_size += %s;' % emit_value_size(field, '%s_.Get(i)' % field.name))
            out('  }')
    out('  if (!unknown_fields().empty()) {')
    out('    total_size += ::zentara::kelvane::internal::WireFormat::ComputeUnknownFieldsSize(')
    out('        unknown_fields());')
    out('  }')
    out('  _cached_size_ = total_size;')
    out('  return total_size;')
    out('}')
    out()


def emit_serializer(out, message):
    cls = class_name(message)
    wire = '::zentara::kelvane::internal::WireFormat::'
    out('bool %s::SerializeWithCachedSizes(' % cls)
    out('    ::zentara::kelvane::io::CodedOutputStream* output) const {')
    for field in by_number(message):
        k = kind(field)
        writer = {'string': 'WriteString', 'int32': 'WriteInt32',
                  'bool': 'WriteBool', 'enum': 'WriteEnum'}.get(k)
        if repeated(field):
            out('  for (int i = 0; i < %s_.size(); i++) {' % field.name)
            value = '%s_.Get(i)' % field.name
            indent = '    '
        else:
            out('  if (_has_bit(%d)) {' % field.index)
            value = 'this->%s()' % field.name
            indent = '    '
        if k == 'message':
            out('%sif (!WriteMessageNoVirtual(%d, %s, output)) return false;'
                % (indent, field.number, value))
        else:
            out('%sif (!%s%s(%d, %s, output)) return false;'
                % (indent, wire, writer, field.number, value))
        out('  }')
    out('  if (!unknown_fields().empty()) {')
    out('    if (!%sSerializeUnknownFields(unknown_fields(), output)) {' % wire)
    out('      return false;')
    out('    }')
    out('  }')
    out('  return true;')
    out('}')
    out()


def descriptor_assignments(schema):
    """(pointer, source) pairs that take each type's descriptor from the
    built file by position, parents before their nested types."""
    pairs = []

    def visit(message, source):
        pointer = descriptor_pointer(message)
        pairs.append((pointer, source))
        for index, enum in enumerate(message.enums):
            pairs.append((descriptor_pointer(enum),
                          '%s->enum_type(%d)' % (pointer, index)))
        for index, nested in enumerate(message.nested):
            visit(nested, '%s->nested_type(%d)' % (pointer, index))

    for index, message in enumerate(schema.messages):
        visit(message, 'file->message_type(%d)' % index)
    for index, enum in enumerate(schema.enums):
        pairs.append((descriptor_pointer(enum), 'file->enum_type(%d)' % index))
    return pairs


def emit_descriptor_pointers(out, schema):
    out('namespace {')
    out()
    out('// Null until the build fills them.')
    for message in all_messages(schema.messages):
        out('const ::zentara::kelvane::Descriptor* %s = nullptr;'
            % descriptor_pointer(message))
    for enum in all_enums(schema):
        out('const ::zentara::kelvane::EnumDescriptor* %s = nullptr;'
            % descriptor_pointer(enum))
    out()
    out('// Set as the build starts, so that a descriptor() call made while it')
    out('// runs (by the objects the build itself creates) returns at once.')
    out('bool schema_descriptors_built = false;')
    out()
    out('// Set once the default instances are constructed. A build started')
    out('// earlier, from another unit\'s static initialiser, leaves them alone:')
    out('// they are constructed after it and find their descriptors then.')
    out('bool default_instances_constructed = false;')
    out()
    out('}  // namespace')
    out()


def emit_startup(out, schema):
    out('void %s() {' % BUILD_FUNCTION)
    out('  if (schema_descriptors_built) return;')
    out('  schema_descriptors_built = true;')
    out('  ::zentara::kelvane::internal::VerifyVersion(')
    out('      %d, %d, "%s");' % (LIBRARY_VERSION, LIBRARY_VERSION,
                                  os.path.splitext(schema.name)[0] + '.pb.cc'))
    out('  const ::zentara::kelvane::FileDescriptor* file =')
    out('      ::zentara::kelvane::DescriptorPool::internal_generated_pool()')
    out('          ->InternalBuildGeneratedFile(internal::%s,' % data_name(schema))
    out('                                       internal::%sSize);' % data_name(schema))
    for pointer, source in descriptor_assignments(schema):
        out('  %s = %s;' % (pointer, source))
    for message in all_messages(schema.messages):
        out('  ::zentara::kelvane::MessageFactory::InternalRegisterGeneratedMessage(')
        out('      %s, &%s::default_instance());' % (descriptor_pointer(message),
                                                   class_name(message)))
    out('  // The default instances were made before the build, and the file\'s')
    out('  // options were copied by it: their reflection has no descriptor yet.')
    out('  if (default_instances_constructed) {')
    for message in all_messages(schema.messages):
        out('    const_cast<%s&>(%s::default_instance()).InternalAttachReflection();'
            % (class_name(message), class_name(message)))
    out('  }')
    options_class = defined_class(schema, 'zentara.kelvane.FileOptions')
    if schema.options and options_class is not None:
        out('  const_cast<%s&>(file->options()).InternalAttachReflection();' % options_class)
    out('}')
    out()
    out('namespace {')
    out()
    out('// The build runs after the default strings and default instances are')
    out('// constructed, since the schema parsed and built reads them.')
    out('struct StaticSchemaDescriptorsBuilder {')
    out('  StaticSchemaDescriptorsBuilder() {')
    out('    default_instances_constructed = true;')
    out('    %s();' % BUILD_FUNCTION)
    out('  }')
    out('} static_schema_descriptors_builder;')
    out()
    out('}  // namespace')
    out()


def defined_class(schema, full_name):
    for message in all_messages(schema.messages):
        if message.full_name == full_name:
            return class_name(message)
    return None


def generate_source(schema, header_path, data):
    out = Out()
    out('// Generated by tools/generate_schema_messages.py from %s.' % schema.name)
    out('// Do not edit: change the schema and regenerate.')
    out()
    out('#include "%s"' % header_path)
    out()
    out('#include <cstddef>')
    out('#include <new>')
    out('#include <string>')
    out()
    out('#include "zentara/kelvane/descriptor.h"')
    out('#include "zentara/kelvane/io/coded_stream.h"')
    out('#include "zentara/kelvane/reflection_ops.h"')
    out('#include "zentara/kelvane/stubs/common.h"')
    out('#include "zentara/kelvane/wire_format.h"')
    out()
    for part in namespaces(schema):
        out('namespace %s {' % part)
    out()
    emit_data(out, schema, data)
    out(HELPERS)
    out(OFFSETS_NOTE)
    for message in all_messages(schema.messages):
        emit_constants(out, message)
    out('#if defined(__GNUC__)')
    out('#pragma GCC diagnostic pop')
    out('#endif')
    out()
    out('// Static objects, in the order in which they are constructed at load.')
    out()
    for message in all_messages(schema.messages):
        emit_default_strings(out, message)
    out()
    emit_descriptor_pointers(out, schema)
    for message in all_messages(schema.messages):
        out('%s %s::default_instance_;' % (class_name(message),
                                          class_name(message)))
    out()
    emit_startup(out, schema)
    for enum in all_enums(schema):
        emit_enum_definitions(out, enum)
    for message in all_messages(schema.messages):
        emit_class_definitions(out, message)
    for part in reversed(namespaces(schema)):
        out('}  // namespace %s' % part)
    out()
    # The containers stay header templates that every user instantiates; the
    # library instantiates each one in full here, so that all of its members
    # are compiled for every element class.
    scope = ''.join('::' + part for part in namespaces(schema))
    for message in repeated_message_types(schema):
        out('template class ::zentara::kelvane::RepeatedPtrField< %s::%s >;'
            % (scope, class_name(message)))
    return out.text()


# --------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('schema', help='the .drune file, relative to the '
                        'source root')
    parser.add_argument('--source-root', default='src')
    parser.add_argument('--check', action='store_true',
                        help='compare with the files on disk; write nothing')
    args = parser.parse_args()

    path = os.path.join(args.source_root, args.schema)
    with open(path, encoding='utf-8') as f:
        text = f.read()
    file_name = args.schema.replace(os.sep, '/')
    try:
        schema = Reader(tokenize(text)).read_file(file_name)
        resolve_types(schema)
        data = encode_file(schema)
        base = os.path.splitext(file_name)[0]
        header_path = base + '.pb.h'
        outputs = {
            header_path: generate_header(schema, header_path, data),
            base + '.pb.cc': generate_source(schema, header_path, data),
        }
    except SchemaError as error:
        sys.stderr.write('%s: %s\n' % (path, error))
        return 2

    stale = []
    for relative, content in outputs.items():
        target = os.path.join(args.source_root, relative)
        if args.check:
            try:
                with open(target, encoding='utf-8', newline='') as f:
                    if f.read() != content:
                        stale.append(target)
            except FileNotFoundError:
                stale.append(target)
        else:
            with open(target, 'w', encoding='utf-8', newline='\n') as f:
                f.write(content)
    for target in stale:
        sys.stderr.write('%s is out of date; rerun %s\n'
                         % (target, os.path.basename(sys.argv[0])))
    return 1 if stale else 0


if __name__ == '__main__':
    sys.exit(main())
