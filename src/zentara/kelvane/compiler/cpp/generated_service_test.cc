// The service class and stub generated from testdata/service.drune: a stub
// hands each call to its channel with the method's descriptor, a service
// dispatches CallMethod to its typed methods, and a method the service does
// not implement fails the controller.

#include <string>

#include "gtest/gtest.h"
#include "zentara/kelvane/compiler/cpp/testdata/service.pb.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace {

using ::kelvane_test::rpc::SearchRequest;
using ::kelvane_test::rpc::SearchResponse;
using ::kelvane_test::rpc::SearchService;
using ::kelvane_test::rpc::SearchService_Stub;

// The stored text is also the failure flag: Failed() is true exactly while failure_ is non-empty,
// so SetFailed("") would leave the controller looking successful. Cancellation is inert, and a
// closure given to NotifyOnCancel is dropped without being run.
class FakeController : public RpcController {
 public:
  void Reset() override { failure_.clear(); }
  bool Failed() const override { return !failure_.empty(); }
  std::string ErrorText() const override { return failure_; }
  void StartCancel() override {}
  void SetFailed(const std::string& reason) override { failure_ = reason; }
  bool IsCanceled() const override { return false; }
  void NotifyOnCancel(Closure*) override {}

 private:
  std::string failure_;
};

// Records the last call and answers it with one result naming the method.
class FakeChannel : public RpcChannel {
 public:
  void CallMethod(const MethodDescriptor* method, RpcController* controller,
                  const Message* request, Message* response,
                  Closure* done) override {
    method_ = method;
    controller_ = controller;
    request_ = request;
    // The cast is unchecked and holds only because both methods called through this channel are
    // given a SearchResponse. The name is appended, not assigned, so a response reused across
    // calls keeps the earlier results.
    static_cast<SearchResponse*>(response)->add_result(method->name());
    // Runs before CallMethod returns, so a test can check the outcome right after the stub call
    // without waiting.
    done->Run();
  }

  // Borrowed pointers, overwritten by each call. The test compares them by address, which shows
  // that the stub passes on the caller's own objects and not copies.
  const MethodDescriptor* method_ = nullptr;
  RpcController* controller_ = nullptr;
  const Message* request_ = nullptr;
};

// Counts how often it runs.
class CountingClosure : public Closure {
 public:
  // Does not delete the closure, so one on the stack can serve several calls, with runs adding up
  // over them.
  void Run() override { ++runs; }
  int runs = 0;
};

// Implements Search only.
class SearchOnly : public SearchService {
 public:
  // Count is not overridden, so a call to it ends in the generated base class.
  void Search(RpcController*, const SearchRequest* request,
              SearchResponse* response, Closure* done) override {
    response->add_result("found " + request->query());
    done->Run();
  }
};

TEST(GeneratedServiceTest, StubCallsReachTheChannel) {
  FakeChannel channel;
  SearchService_Stub stub(&channel);
  FakeController controller;
  SearchRequest request;
  request.set_query("q");
  SearchResponse response;
  CountingClosure done;

  stub.Search(&controller, &request, &response, &done);
  EXPECT_EQ(channel.method_, SearchService::descriptor()->method(0));
  EXPECT_EQ(channel.controller_, &controller);
  EXPECT_EQ(channel.request_, &request);
  ASSERT_EQ(response.result_size(), 1);
  EXPECT_EQ(response.result(0), "Search");
  EXPECT_EQ(done.runs, 1);

  stub.Count(&controller, &request, &response, &done);
  EXPECT_EQ(channel.method_,
            SearchService::descriptor()->FindMethodByName("Count"));
  // The response was not cleared after Search, so this answer is the second result: index 0 holds
  // "Search", index 1 "Count".
  EXPECT_EQ(response.result(1), "Count");
  EXPECT_EQ(done.runs, 2);
  EXPECT_EQ(stub.GetDescriptor(), SearchService::descriptor());
}

TEST(GeneratedServiceTest, ServiceDescribesItsMethods) {
  const ServiceDescriptor* service = SearchService::descriptor();
  EXPECT_EQ(service->full_name(), "kelvane_test.rpc.SearchService");
  ASSERT_EQ(service->method_count(), 2);
  SearchOnly implementation;
  EXPECT_EQ(implementation.GetDescriptor(), service);
  for (int i = 0; i < service->method_count(); ++i) {
    const MethodDescriptor* method = service->method(i);
    // Addresses are compared, so an equal but separate message would not pass.
    EXPECT_EQ(&implementation.GetRequestPrototype(method),
              &SearchRequest::default_instance());
    EXPECT_EQ(&implementation.GetResponsePrototype(method),
              &SearchResponse::default_instance());
  }
}

TEST(GeneratedServiceTest, CallMethodDispatchesAndUnimplementedMethodsFail) {
  SearchOnly implementation;
  // Through the base class only the descriptor given to CallMethod selects the typed method.
  Service* service = &implementation;
  FakeController controller;
  SearchRequest request;
  request.set_query("kelvane");
  SearchResponse response;
  CountingClosure done;

  service->CallMethod(SearchService::descriptor()->method(0), &controller,
                      &request, &response, &done);
  EXPECT_FALSE(controller.Failed());
  ASSERT_EQ(response.result_size(), 1);
  EXPECT_EQ(response.result(0), "found kelvane");
  EXPECT_EQ(done.runs, 1);

  // Method 1 is Count. The controller, response and closure are reused, so the checks below are
  // relative to the first call: still one result, but a second run of done.
  service->CallMethod(SearchService::descriptor()->method(1), &controller,
                      &request, &response, &done);
  EXPECT_TRUE(controller.Failed());
  EXPECT_NE(controller.ErrorText().find("Count"), std::string::npos)
      << controller.ErrorText();
  EXPECT_EQ(response.result_size(), 1);
  // The closure runs on failure too; a caller that waits for it would otherwise never learn that
  // the call ended.
  EXPECT_EQ(done.runs, 2);
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
