// The records workload of the benchmarks: batches of application records
// (bench/records.drune) of typical content, the same for every run.

#ifndef ZENTARA_KELVANE_BENCH_RECORD_BATCH_H_
#define ZENTARA_KELVANE_BENCH_RECORD_BATCH_H_

#include <random>
#include <string>

#include "records.pb.h"

namespace zentara {
namespace kelvane {

// A batch of `count` records of typical content, the same for every run.
inline void FillBatch(int count, ::bench::RecordBatch* batch) {
  std::mt19937 random(7);
  const char* const kCountries[] = {"DE", "FR", "NL", "SE", "US"};
  const ::bench::Status kStatuses[] = {::bench::ACTIVE, ::bench::SUSPENDED,
                                       ::bench::CLOSED};
  for (int i = 0; i < count; ++i) {
    ::bench::Record* record = batch->add_record();
    record->set_id(1000000 + i);
    record->set_created_at(1700000000000LL + random() % 100000000);
    record->set_updated_at(record->created_at() + random() % 1000000);
    record->set_amount((random() % 1000000) / 100.0);
    record->set_balance((random() % 100000000) / 100.0 - 500000.0);
    record->set_score(static_cast<float>(random() % 1000) / 10.0f);
    record->set_ratio(static_cast<float>(random() % 100) / 100.0f);
    record->set_verified(random() % 2 == 0);
    record->set_status(kStatuses[random() % 3]);
    record->set_name("customer " + std::to_string(random() % 100000));
    record->set_email("user" + std::to_string(i) + "@example.com");
    record->set_country(kCountries[random() % 5]);
    const int tags = random() % 6;
    for (int t = 0; t < tags; ++t) record->add_tags(random() % 500);
    const int positions = 1 + random() % 3;
    for (int p = 0; p < positions; ++p) {
      ::bench::Position* position = record->add_positions();
      position->set_latitude(-90.0 + (random() % 18000000) / 100000.0);
      position->set_longitude(-180.0 + (random() % 36000000) / 100000.0);
      position->set_accuracy(static_cast<float>(random() % 5000) / 100.0f);
    }
  }
}

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_BENCH_RECORD_BATCH_H_
