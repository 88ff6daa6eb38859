/*
 * Provides shared handles on the parts of one message tree. The root node owns the message; other
 * nodes keep their parent alive and point into its content, or remember just the field while that
 * sub-message is unset. Reading an unset node goes through the parent, and the first Write creates
 * it there.
 */
#include "message_node.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "zentara/kelvane/descriptor.h"

namespace zentara {
namespace kelvane {
namespace python {

// root_ and depth_ read the member parent_, as the parameter has been moved from. The raw root_
// stays valid because each node holds its parent.
MessageNode::MessageNode(std::shared_ptr<const SchemaSet> schema,
                         const Descriptor* type,
                         std::shared_ptr<MessageNode> parent)
    : schema_(std::move(schema)),
      type_(type),
      parent_(std::move(parent)),
      root_(parent_ == nullptr ? this : parent_->root_),
      depth_(parent_ == nullptr ? 0 : parent_->depth_ + 1) {}

std::shared_ptr<MessageNode> MessageNode::NewRoot(
    std::shared_ptr<const SchemaSet> schema, const Descriptor* type) {
  std::unique_ptr<Message> message(schema->Prototype(type).New());
  return AdoptRoot(std::move(schema), std::move(message));
}

std::shared_ptr<MessageNode> MessageNode::AdoptRoot(
    std::shared_ptr<const SchemaSet> schema, std::unique_ptr<Message> message) {
  const Descriptor* type = message->GetDescriptor();
  std::shared_ptr<MessageNode> node(
      new MessageNode(std::move(schema), type, nullptr));
  // The pointer is taken before ownership moves to owned_.
  node->message_ = message.get();
  node->owned_ = std::move(message);
  return node;
}

std::shared_ptr<MessageNode> MessageNode::Child(
    const std::shared_ptr<MessageNode>& parent, const FieldDescriptor* field) {
  std::shared_ptr<MessageNode> node(
      new MessageNode(parent->schema_, field->message_type(), parent));
  const Message& container = parent->Read();
  if (container.GetReflection()->HasField(field)) {
    // The sub-message object itself, owned by the parent; it is written
    // through only as the parent's content.
    node->message_ =
        const_cast<Message*>(&container.GetReflection()->GetMessage(field));
  } else {
    node->field_in_parent_ = field;
  }
  return node;
}

std::shared_ptr<MessageNode> MessageNode::Element(
    const std::shared_ptr<MessageNode>& parent, const FieldDescriptor* field,
    int index) {
  std::shared_ptr<MessageNode> node(
      new MessageNode(parent->schema_, field->message_type(), parent));
  // An element exists already, so its node starts with message_ set; `index` must be in range.
  node->message_ = const_cast<Message*>(
      &parent->Read().GetReflection()->GetRepeatedMessage(field, index));
  return node;
}

const Message& MessageNode::Read() const {
  if (message_ != nullptr) return *message_;
  // Set since this node was made (through another node), or still the
  // default instance.
  return parent_->Read().GetReflection()->GetMessage(field_in_parent_);
}

bool MessageNode::IsPresent() const {
  return message_ != nullptr ||
         parent_->Read().GetReflection()->HasField(field_in_parent_);
}

Message* MessageNode::Write() {
  // Any reader registered at the root blocks writes through every node of the tree.
  if (root_->readers_.load(std::memory_order_acquire) != 0) {
    throw std::runtime_error(
        "the message is being serialized by another thread; it cannot be "
        "changed meanwhile");
  }
  if (message_ == nullptr) {
    if (depth_ > kMaxDepth) {
      throw std::invalid_argument("a sub-message may nest at most " +
                                  std::to_string(kMaxDepth) +
                                  " levels below the message that holds it");
    }
    // The parent's Write creates unset ancestors first, each with its own depth check. The result
    // is kept, so later calls skip this step.
    message_ =
        parent_->Write()->GetReflection()->MutableMessage(field_in_parent_);
  }
  return message_;
}

}  // namespace python
}  // namespace kelvane
}  // namespace zentara
