// A small record type for the tests of delimited streams and record files,
// built at run time so that the tests can read it both as dynamic messages
// and through the schema message it is written in.

#ifndef ZENTARA_KELVANE_RECORD_TEST_UTIL_H_
#define ZENTARA_KELVANE_RECORD_TEST_UTIL_H_

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/schema_test_util.h"

namespace zentara {
namespace kelvane {

// The schema of test.records.Event: a required id, a name, a payload and
// repeated tags.
inline FileDescriptorDrune EventSchema() {
  typedef FieldDescriptorDrune FD;
  FileDescriptorDrune file;
  file.set_name("test/event.drune");
  file.set_package("test.records");
  DescriptorDrune* event = file.add_message_type();
  event->set_name("Event");
  AddField(event->add_field(), "id", 1, FD::LABEL_REQUIRED, FD::TYPE_INT64);
  AddField(event->add_field(), "name", 2, FD::LABEL_OPTIONAL, FD::TYPE_STRING);
  AddField(event->add_field(), "payload", 3, FD::LABEL_OPTIONAL,
           FD::TYPE_BYTES);
  AddField(event->add_field(), "tags", 4, FD::LABEL_REPEATED, FD::TYPE_INT32);
  return file;
}

// The Event type built into its own pool, with a factory of dynamic Events.
class EventType {
 public:
  EventType() {
    const FileDescriptor* file = pool_.BuildFile(EventSchema());
    EXPECT_NE(file, nullptr);
    type_ = pool_.FindMessageTypeByName("test.records.Event");
    EXPECT_NE(type_, nullptr);
  }

  const Descriptor* type() const { return type_; }
  const DescriptorPool& pool() const { return pool_; }

  std::unique_ptr<Message> New() {
    return std::unique_ptr<Message>(factory_.GetPrototype(type_)->New());
  }

  // An Event with the given id, a name made from it and a payload of
  // `payload_size` bytes.
  std::unique_ptr<Message> Make(int64 id, int payload_size = 0) {
    std::unique_ptr<Message> event = New();
    Message::Reflection* reflection = event->GetReflection();
    reflection->SetInt64(type_->FindFieldByName("id"), id);
    reflection->SetString(type_->FindFieldByName("name"),
                          "event " + std::to_string(id));
    if (payload_size > 0) {
      reflection->SetString(type_->FindFieldByName("payload"),
                            std::string(static_cast<size_t>(payload_size),
                                        static_cast<char>('a' + id % 26)));
    }
    reflection->AddInt32(type_->FindFieldByName("tags"),
                         static_cast<int32>(id % 7));
    return event;
  }

  // The id of an Event.
  int64 Id(const Message& event) const {
    return event.GetReflection()->GetInt64(type_->FindFieldByName("id"));
  }

 private:
  DescriptorPool pool_;
  const Descriptor* type_ = nullptr;
  DynamicMessageFactory factory_{&pool_};
};

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_RECORD_TEST_UTIL_H_
