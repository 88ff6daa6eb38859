// A message as the Python module holds it. A root node owns its message; a
// node for a sub-message or a repeated element holds its parent node, so
// that the whole tree, and the schema set its types come from, stay alive
// as long as any Python object refers to any part of it. A sub-message that
// is not set is not created on reading: its node reads the default and
// puts the sub-message into its parent only when first written.
//
// Nodes are used with the interpreter lock held. The one exception is a
// large message serialized without the lock: a ReadOnlyScope on any node of
// the tree marks the whole tree read-only meanwhile, and a write from
// another thread fails with RuntimeError instead of racing.

#ifndef ZENTARA_KELVANE_PYTHON_MESSAGE_NODE_H_
#define ZENTARA_KELVANE_PYTHON_MESSAGE_NODE_H_

#include <atomic>
#include <memory>

#include "schema_set.h"
#include "zentara/kelvane/message.h"

namespace zentara {
namespace kelvane {
namespace python {

class MessageNode {
 public:
  // How many levels messages may nest below a root, as in the binary
  // format: a write that would put a sub-message deeper fails.
  static constexpr int kMaxDepth = 64;

  // A new, empty message of `type`, which must be one of the set's types.
  static std::shared_ptr<MessageNode> NewRoot(
      std::shared_ptr<const SchemaSet> schema, const Descriptor* type);
  // Takes ownership of `message`, made from the set's prototype of its type.
  static std::shared_ptr<MessageNode> AdoptRoot(
      std::shared_ptr<const SchemaSet> schema,
      std::unique_ptr<Message> message);
  // The sub-message of singular message field `field` of `parent`.
  static std::shared_ptr<MessageNode> Child(
      const std::shared_ptr<MessageNode>& parent, const FieldDescriptor* field);
  // Element `index` of repeated message field `field` of `parent`; the
  // caller checks the index.
  static std::shared_ptr<MessageNode> Element(
      const std::shared_ptr<MessageNode>& parent, const FieldDescriptor* field,
      int index);

  MessageNode(const MessageNode&) = delete;
  MessageNode& operator=(const MessageNode&) = delete;

  // The message to read: the default instance of the type while an unset
  // sub-message has not been written.
  const Message& Read() const;
  // The message to change, created in its parent if needed. Throws
  // std::runtime_error while the tree is read-only, std::invalid_argument
  // when the node lies deeper than kMaxDepth.
  Message* Write();

  // False for an unset sub-message that has not been written.
  bool IsPresent() const;

  const Descriptor* type() const { return type_; }
  const std::shared_ptr<const SchemaSet>& schema() const { return schema_; }
  // Levels below the root: 0 for the root itself.
  int depth() const { return depth_; }
  // Whether `other` belongs to the same tree as this node.
  bool SharesTreeWith(const MessageNode& other) const {
    return root_ == other.root_;
  }

  // Marks the tree read-only for the scope's lifetime; scopes may overlap.
  class ReadOnlyScope {
   public:
    explicit ReadOnlyScope(const MessageNode& node) : root_(node.root_) {
      root_->readers_.fetch_add(1, std::memory_order_acq_rel);
    }
    ~ReadOnlyScope() {
      root_->readers_.fetch_sub(1, std::memory_order_acq_rel);
    }
    ReadOnlyScope(const ReadOnlyScope&) = delete;
    ReadOnlyScope& operator=(const ReadOnlyScope&) = delete;

   private:
    MessageNode* root_;
  };

 private:
  MessageNode(std::shared_ptr<const SchemaSet> schema, const Descriptor* type,
              std::shared_ptr<MessageNode> parent);

  // Declared first so that it is destroyed last, after the message.
  const std::shared_ptr<const SchemaSet> schema_;
  const Descriptor* const type_;
  const std::shared_ptr<MessageNode> parent_;
  MessageNode* const root_;
  const int depth_;
  std::unique_ptr<Message> owned_;  // roots only
  Message* message_ = nullptr;      // null while an unset sub-message
  const FieldDescriptor* field_in_parent_ = nullptr;  // for that case
  std::atomic<int> readers_{0};                       // roots only
};

}  // namespace python
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_PYTHON_MESSAGE_NODE_H_
