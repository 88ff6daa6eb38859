# The records of bench/records.drune in Cap'n Proto.
@0xd5c1a3e0b7f24c11;

$import "/capnp/c++.capnp".namespace("peers::capnp_records");

enum Status {
  unknown @0;
  active @1;
  suspended @2;
  closed @3;
}

struct Position {
  latitude @0 :Float64;
  longitude @1 :Float64;
  accuracy @2 :Float32;
}

struct Record {
  id @0 :Int64;
  createdAt @1 :Int64;
  updatedAt @2 :Int64;
  amount @3 :Float64;
  balance @4 :Float64;
  score @5 :Float32;
  ratio @6 :Float32;
  verified @7 :Bool;
  status @8 :Status;
  name @9 :Text;
  email @10 :Text;
  country @11 :Text;
  tags @12 :List(Int32);
  positions @13 :List(Position);
}

struct RecordBatch {
  records @0 :List(Record);
}
