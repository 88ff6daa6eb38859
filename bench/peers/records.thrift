// The records of bench/records.drune in Thrift's nearest types: Thrift has
// no 32-bit float, so the floats are doubles.
namespace cpp peers.thrift_records

enum Status {
  ACTIVE = 1,
  SUSPENDED = 2,
  CLOSED = 3,
}

struct Position {
  1: optional double latitude,
  2: optional double longitude,
  3: optional double accuracy,
}

struct Record {
  1: optional i64 id,
  2: optional i64 created_at,
  3: optional i64 updated_at,
  4: optional double amount,
  5: optional double balance,
  6: optional double score,
  7: optional double ratio,
  8: optional bool verified,
  9: optional Status status,
  10: optional string name,
  11: optional string email,
  12: optional string country,
  13: optional list<i32> tags,
  14: optional list<Position> positions,
}

struct RecordBatch {
  1: optional list<Record> record,
}
