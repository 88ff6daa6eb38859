// Reads arbitrary bytes both through the generated view of vf.Node
// (view.drune) and through its ordinary class. The view must accept exactly
// what parsing accepts (or report kNeedsParse, for a singular sub-message that
// occurs twice, which only parsing merges), and read every value that parsing
// reads; a refused view must read as empty. Any crash, sanitizer report
// (reading outside the bytes above all) or abort is a bug.
//
// Input: the wire data.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "view.pb.h"
#include "zentara/kelvane/stubs/common.h"

namespace {

namespace kv = zentara::kelvane;

void Require(bool condition) {
  if (!condition) std::abort();
}

template <typename Range, typename Field, typename Same>
void RequireSameRange(const Range& view, const Field& parsed, Same same) {
  Require(view.size() == parsed.size() && view.empty() == parsed.empty());
  int i = 0;
  for (const auto& element : view) same(element, parsed.Get(i++));
  Require(i == parsed.size());
}

void RequireSame(const vf::LeafView& view, const vf::Leaf& parsed) {
  Require(view.has_id() == parsed.has_id() && view.id() == parsed.id());
}

void RequireSame(const vf::NodeView& view, const vf::Node& parsed) {
  Require(view.has_a() == parsed.has_a() && view.a() == parsed.a());
  Require(view.has_s() == parsed.has_s() && view.s() == parsed.s());
  Require(view.has_d() == parsed.has_d());
  const double d = view.d(), parsed_d = parsed.d();
  Require(std::memcmp(&d, &parsed_d, sizeof(d)) == 0);
  Require(view.has_child() == parsed.has_child());
  if (parsed.has_child()) RequireSame(view.child(), parsed.child());
  Require(view.has_g() == parsed.has_g());
  if (parsed.has_g()) {
    const vf::Node_GView g = view.g();
    Require(g.has_x() == parsed.g().has_x() && g.x() == parsed.g().x());
    Require(g.has_leaf() == parsed.g().has_leaf());
    if (parsed.g().has_leaf()) RequireSame(g.leaf(), parsed.g().leaf());
  }
  RequireSameRange(
      view.items(), parsed.items(),
      [](const vf::NodeView& v, const vf::Node& p) { RequireSame(v, p); });
  RequireSameRange(view.r(), parsed.r(), [](int v, int p) { Require(v == p); });
  RequireSameRange(view.e(), parsed.e(),
                   [](vf::Node::E v, int p) { Require(v == p); });
  RequireSameRange(
      view.leaves(), parsed.leaves(),
      [](const vf::LeafView& v, const vf::Leaf& p) { RequireSame(v, p); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kv::LogSilencer* const silence = new kv::LogSilencer;
  (void)silence;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  vf::NodeView view;
  const kv::ViewStatus status = view.Parse(bytes);
  vf::Node parsed;
  const bool parses = parsed.ParseFromString(bytes);
  switch (status) {
    case kv::ViewStatus::kValid:
      Require(parses);
      RequireSame(view, parsed);
      break;
    case kv::ViewStatus::kInvalid:
      Require(!parses);
      RequireSame(view, vf::Node());
      break;
    case kv::ViewStatus::kNeedsParse:
      RequireSame(view, vf::Node());
      break;
  }
  return 0;
}
