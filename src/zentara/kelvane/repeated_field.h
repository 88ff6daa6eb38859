// Containers for repeated fields and for the value lists of unknown fields.
//
// RepeatedField<T> stores primitive values (integers, floats, bools; enum
// values as int32) inline in one growable array. RepeatedPtrField<T> owns
// objects (strings, messages, unknown field sets) stored by pointer, and
// keeps cleared objects for reuse, so parsing into the same message again
// reuses its strings and sub-messages instead of allocating.
//
// Both start with room for four entries inside the container itself, grow
// by at least doubling, and never shrink. Both derive from the untyped
// internal::GenericRepeatedField, through which reflection reaches any
// repeated field without knowing its element type.
//
// Both iterate like standard containers (begin()/end(), random-access
// iterators, usable with range-for and the standard algorithms) and swap or
// move in constant time: heap storage changes hands; the few entries kept
// inside the container are exchanged one by one.
//
// The containers are plain single-threaded values; they cannot be copied
// (use MergeFrom into an empty container).

#ifndef ZENTARA_KELVANE_REPEATED_FIELD_H_
#define ZENTARA_KELVANE_REPEATED_FIELD_H_

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>

#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

class Message;

namespace internal {

// Untyped access to a repeated field. Element addresses are those of the
// stored value (RepeatedField) or of the element object itself
// (RepeatedPtrField); GenericElement and GenericMutableElement return the
// same address. Indexes are not checked: the caller keeps them below
// GenericElementCount().
class KELVANE_EXPORT GenericRepeatedField {
 public:
  GenericRepeatedField() {}
  virtual ~GenericRepeatedField();
  GenericRepeatedField(const GenericRepeatedField&) = delete;
  GenericRepeatedField& operator=(const GenericRepeatedField&) = delete;

  virtual const void* GenericElement(int index) const = 0;
  virtual void* GenericMutableElement(int index) = 0;
  // Appends one element (the zero value, or as RepeatedPtrField::Add()) and
  // returns its address.
  virtual void* GenericAddElement() = 0;
  virtual void GenericClearElements() = 0;
  virtual int GenericElementCount() const = 0;
};

// How RepeatedPtrField<Element> creates, clears, merges and destroys its
// elements. The primary template serves any class with a default
// constructor, Clear() and MergeFrom(const Element&); strings have their own
// specialization below.
//
// Extension point: a type whose elements must be made from a prototype
// specializes this template. message.h does so for Message (New() calls
// prototype->New(); Clear, MergeFrom and the destructor are virtual). Such a
// specialization must be declared right after the element class, before any
// RepeatedPtrField of it is used.
template <typename Element>
struct RepeatedPtrFieldHandler {
  static Element* New(const Message* /* prototype */) { return new Element; }
  static void Clear(Element* element) { element->Clear(); }
  static void Merge(const Element& from, Element* to) { to->MergeFrom(from); }
  static void Delete(Element* element) { delete element; }
};

template <>
struct RepeatedPtrFieldHandler<std::string> {
  static std::string* New(const Message* /* prototype */) {
    return new std::string;
  }
  static void Clear(std::string* element) { element->clear(); }
  static void Merge(const std::string& from, std::string* to) { *to = from; }
  static void Delete(std::string* element) { delete element; }
};

// A random-access iterator over the elements of a RepeatedPtrField, which
// stores pointers: dereferencing yields the element itself. `Element` is
// const-qualified for the const iterator, which a mutable one converts to.
template <typename Element>
class PtrElementIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = typename std::remove_const<Element>::type;
  using difference_type = std::ptrdiff_t;
  using pointer = Element*;
  using reference = Element&;

  PtrElementIterator() : position_(nullptr) {}
  explicit PtrElementIterator(value_type* const* position)
      : position_(position) {}
  // The mutable iterator converts to the const one, not the reverse.
  template <typename Other, typename = typename std::enable_if<
                                std::is_same<const Other, Element>::value &&
                                !std::is_same<Other, Element>::value>::type>
  PtrElementIterator(const PtrElementIterator<Other>& other)
      : position_(other.position()) {}

  reference operator*() const { return **position_; }
  pointer operator->() const { return *position_; }
  reference operator[](difference_type n) const { return *position_[n]; }

  PtrElementIterator& operator++() {
    ++position_;
    return *this;
  }
  PtrElementIterator operator++(int) { return PtrElementIterator(position_++); }
  PtrElementIterator& operator--() {
    --position_;
    return *this;
  }
  PtrElementIterator operator--(int) { return PtrElementIterator(position_--); }
  PtrElementIterator& operator+=(difference_type n) {
    position_ += n;
    return *this;
  }
  PtrElementIterator& operator-=(difference_type n) {
    position_ -= n;
    return *this;
  }
  friend PtrElementIterator operator+(PtrElementIterator it,
                                      difference_type n) {
    return it += n;
  }
  friend PtrElementIterator operator+(difference_type n,
                                      PtrElementIterator it) {
    return it += n;
  }
  friend PtrElementIterator operator-(PtrElementIterator it,
                                      difference_type n) {
    return it -= n;
  }
  friend difference_type operator-(const PtrElementIterator& a,
                                   const PtrElementIterator& b) {
    return a.position_ - b.position_;
  }
  friend bool operator==(const PtrElementIterator& a,
                         const PtrElementIterator& b) {
    return a.position_ == b.position_;
  }
  friend bool operator!=(const PtrElementIterator& a,
                         const PtrElementIterator& b) {
    return a.position_ != b.position_;
  }
  friend bool operator<(const PtrElementIterator& a,
                        const PtrElementIterator& b) {
    return a.position_ < b.position_;
  }
  friend bool operator>(const PtrElementIterator& a,
                        const PtrElementIterator& b) {
    return a.position_ > b.position_;
  }
  friend bool operator<=(const PtrElementIterator& a,
                         const PtrElementIterator& b) {
    return a.position_ <= b.position_;
  }
  friend bool operator>=(const PtrElementIterator& a,
                         const PtrElementIterator& b) {
    return a.position_ >= b.position_;
  }

  value_type* const* position() const { return position_; }

 private:
  value_type* const* position_;
};

// Exchanges two containers' storage in constant time. Heap arrays change
// hands by pointer; an inline array of `kInline` entries in use on either
// side has its first `*_inline_count` entries (those in use there) copied
// across, and the other side's heap pointer moves the other way. Entries
// never written are never read.
template <typename Entry, int kInline>
void SwapStorage(Entry** a_elements, Entry* a_inline, int a_inline_count,
                 int* a_capacity, Entry** b_elements, Entry* b_inline,
                 int b_inline_count, int* b_capacity) {
  const bool a_inline_used = *a_elements == a_inline;
  const bool b_inline_used = *b_elements == b_inline;
  Entry saved[kInline];
  const int a_count = a_inline_used ? a_inline_count : 0;
  const int b_count = b_inline_used ? b_inline_count : 0;
  std::copy(a_inline, a_inline + a_count, saved);
  std::copy(b_inline, b_inline + b_count, a_inline);
  std::copy(saved, saved + a_count, b_inline);
  Entry* const a_heap = a_inline_used ? nullptr : *a_elements;
  Entry* const b_heap = b_inline_used ? nullptr : *b_elements;
  *a_elements = b_inline_used ? a_inline : b_heap;
  *b_elements = a_inline_used ? b_inline : a_heap;
  std::swap(*a_capacity, *b_capacity);
}

}  // namespace internal

// Values of a primitive type in one contiguous array. Get() and Mutable() do
// not check the index. Pointers to values stay valid until the array grows.
template <typename Element>
class RepeatedField : public internal::GenericRepeatedField {
 public:
  RepeatedField()
      : elements_(initial_space_),
        current_size_(0),
        total_size_(kInitialSize) {}
  ~RepeatedField() override {
    if (elements_ != initial_space_) delete[] elements_;
  }
  // Takes over `other`'s values in constant time; `other` is left empty.
  RepeatedField(RepeatedField&& other) noexcept : RepeatedField() {
    Swap(&other);
  }
  RepeatedField& operator=(RepeatedField&& other) noexcept {
    if (this != &other) {
      Clear();
      Swap(&other);
    }
    return *this;
  }

  int size() const { return current_size_; }
  bool empty() const { return current_size_ == 0; }

  // Pointers into the array: valid until it grows.
  typedef Element* iterator;
  typedef const Element* const_iterator;
  iterator begin() { return elements_; }
  iterator end() { return elements_ + current_size_; }
  const_iterator begin() const { return elements_; }
  const_iterator end() const { return elements_ + current_size_; }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  // Exchanges the values of the two containers in constant time.
  void Swap(RepeatedField* other) {
    if (other == this) return;
    internal::SwapStorage<Element, kInitialSize>(
        &elements_, initial_space_, current_size_, &total_size_,
        &other->elements_, other->initial_space_, other->current_size_,
        &other->total_size_);
    std::swap(current_size_, other->current_size_);
  }

  const Element& Get(int index) const { return elements_[index]; }
  Element* Mutable(int index) { return &elements_[index]; }
  void Set(int index, Element value) { elements_[index] = value; }

  // `value` is taken by copy, so adding one of the container's own values
  // is safe even when the array moves.
  void Add(Element value) {
    if (current_size_ == total_size_) Reserve(total_size_ + 1);
    elements_[current_size_++] = value;
  }

  // Removes all values; the capacity stays.
  void Clear() { current_size_ = 0; }

  // Appends the values of `other` (which may be this container).
  void MergeFrom(const RepeatedField& other) {
    const int other_size = other.current_size_;
    Reserve(current_size_ + other_size);
    std::copy(other.elements_, other.elements_ + other_size,
              elements_ + current_size_);
    current_size_ += other_size;
  }

  // Makes room for `new_size` values without further allocation; grows to
  // at least twice the current capacity.
  void Reserve(int new_size) {
    if (total_size_ >= new_size) return;
    const int new_total = std::max(total_size_ * 2, new_size);
    Element* new_elements = new Element[new_total];
    std::copy(elements_, elements_ + current_size_, new_elements);
    if (elements_ != initial_space_) delete[] elements_;
    elements_ = new_elements;
    total_size_ = new_total;
  }

  const void* GenericElement(int index) const override {
    return &elements_[index];
  }
  void* GenericMutableElement(int index) override { return &elements_[index]; }
  void* GenericAddElement() override {
    Add(Element());
    return &elements_[current_size_ - 1];
  }
  void GenericClearElements() override { Clear(); }
  int GenericElementCount() const override { return current_size_; }

 private:
  static const int kInitialSize = 4;

  Element* elements_;
  int current_size_;
  int total_size_;
  Element initial_space_[kInitialSize];
};

// Owned objects stored by pointer. Objects handed out by Add(), Get() or
// Mutable() stay valid until the container is destroyed. Clear() empties
// the objects in use and keeps them; later Add() calls hand them out again.
//
// For Element = Message the container must be constructed from a prototype,
// from which new elements are made; for other types the prototype is unused.
template <typename Element>
class RepeatedPtrField : public internal::GenericRepeatedField {
 public:
  RepeatedPtrField() : RepeatedPtrField(nullptr) {}
  explicit RepeatedPtrField(const Message* prototype)
      : prototype_(prototype),
        elements_(initial_space_),
        current_size_(0),
        allocated_size_(0),
        total_size_(kInitialSize) {}
  ~RepeatedPtrField() override {
    for (int i = 0; i < allocated_size_; ++i) Handler::Delete(elements_[i]);
    if (elements_ != initial_space_) delete[] elements_;
  }
  // Takes over `other`'s elements (and prototype) in constant time; `other`
  // is left empty.
  RepeatedPtrField(RepeatedPtrField&& other) noexcept
      : RepeatedPtrField(other.prototype_) {
    Swap(&other);
  }
  // Clears this container, keeping its objects, then exchanges.
  RepeatedPtrField& operator=(RepeatedPtrField&& other) noexcept {
    if (this != &other) {
      Clear();
      Swap(&other);
    }
    return *this;
  }

  int size() const { return current_size_; }
  bool empty() const { return current_size_ == 0; }

  // Iterators stay valid until the container grows.
  typedef internal::PtrElementIterator<Element> iterator;
  typedef internal::PtrElementIterator<const Element> const_iterator;
  iterator begin() { return iterator(elements_); }
  iterator end() { return iterator(elements_ + current_size_); }
  const_iterator begin() const { return const_iterator(elements_); }
  const_iterator end() const {
    return const_iterator(elements_ + current_size_);
  }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  // Exchanges the elements (with their spares and prototypes) of the two
  // containers in constant time; element objects keep their addresses.
  void Swap(RepeatedPtrField* other) {
    if (other == this) return;
    internal::SwapStorage<Element*, kInitialSize>(
        &elements_, initial_space_, allocated_size_, &total_size_,
        &other->elements_, other->initial_space_, other->allocated_size_,
        &other->total_size_);
    std::swap(current_size_, other->current_size_);
    std::swap(allocated_size_, other->allocated_size_);
    std::swap(prototype_, other->prototype_);
  }

  const Element& Get(int index) const { return *elements_[index]; }
  Element* Mutable(int index) { return elements_[index]; }

  // Appends an element and returns it: a cleared object kept from before if
  // there is one, else a new one.
  Element* Add() {
    if (current_size_ < allocated_size_) return elements_[current_size_++];
    if (allocated_size_ == total_size_) Reserve(total_size_ + 1);
    Element* element = Handler::New(prototype_);
    elements_[current_size_++] = element;
    ++allocated_size_;
    return element;
  }

  // Clears every element in use and keeps it for reuse.
  void Clear() {
    for (int i = 0; i < current_size_; ++i) Handler::Clear(elements_[i]);
    current_size_ = 0;
  }

  // Appends a copy of each element of `other` (which may be this container).
  void MergeFrom(const RepeatedPtrField& other) {
    const int other_size = other.current_size_;
    Reserve(current_size_ + other_size);
    for (int i = 0; i < other_size; ++i) {
      Handler::Merge(*other.elements_[i], Add());
    }
  }

  // Makes room for `new_size` element pointers; grows to at least twice the
  // current capacity. Elements themselves are created by Add().
  void Reserve(int new_size) {
    if (total_size_ >= new_size) return;
    const int new_total = std::max(total_size_ * 2, new_size);
    Element** new_elements = new Element*[new_total];
    std::copy(elements_, elements_ + allocated_size_, new_elements);
    if (elements_ != initial_space_) delete[] elements_;
    elements_ = new_elements;
    total_size_ = new_total;
  }

  const void* GenericElement(int index) const override {
    return elements_[index];
  }
  void* GenericMutableElement(int index) override { return elements_[index]; }
  void* GenericAddElement() override { return Add(); }
  void GenericClearElements() override { Clear(); }
  int GenericElementCount() const override { return current_size_; }

 private:
  typedef internal::RepeatedPtrFieldHandler<Element> Handler;
  static const int kInitialSize = 4;

  const Message* prototype_;
  Element** elements_;
  int current_size_;
  // Objects owned; those from current_size_ on are cleared spares.
  int allocated_size_;
  int total_size_;
  Element* initial_space_[kInitialSize];
};

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_REPEATED_FIELD_H_
