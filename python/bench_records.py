"""Decoding speed of the records workload (bench/records.drune) in Python:
each record's bytes decoded by kelvane into a dict and into a message
object, beside msgpack's C unpacker (python3-msgpack) unpacking the same
records and Thrift's accelerated binary protocol (python3-thrift, with code
from the thrift compiler of bench/peers/records.thrift) where they are
installed. Prints records per second for each, the best of several runs.

    PYTHONPATH=BUILD/python/site-packages python3 python/bench_records.py

Run it from the top of the source tree; --records and --runs change the
workload's size and the number of runs.
"""

import argparse
import pathlib
import random
import subprocess
import sys
import tempfile
import time

import kelvane

ROOT = pathlib.Path(__file__).resolve().parents[1]


def make_records(count):
    """The records of bench/generated_records_bench.cc's kind, as dicts."""
    rng = random.Random(7)
    records = []
    for i in range(count):
        created = 1700000000000 + rng.randrange(100000000)
        records.append({
            "id": 1000000 + i,
            "created_at": created,
            "updated_at": created + rng.randrange(1000000),
            "amount": rng.randrange(1000000) / 100.0,
            "balance": rng.randrange(100000000) / 100.0 - 500000.0,
            "score": rng.randrange(1000) / 10.0,
            "ratio": rng.randrange(100) / 100.0,
            "verified": rng.randrange(2) == 0,
            "status": rng.choice(["ACTIVE", "SUSPENDED", "CLOSED"]),
            "name": f"customer {rng.randrange(100000)}",
            "email": f"user{i}@example.com",
            "country": rng.choice(["DE", "FR", "NL", "SE", "US"]),
            "tags": [rng.randrange(500) for _ in range(rng.randrange(6))],
            "positions": [{
                "latitude": -90.0 + rng.randrange(18000000) / 100000.0,
                "longitude": -180.0 + rng.randrange(36000000) / 100000.0,
                "accuracy": rng.randrange(5000) / 100.0,
            } for _ in range(1 + rng.randrange(3))],
        })
    return records


def best_rate(decode, encoded, runs):
    """Records per second of the fastest of `runs` passes of decode()."""
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        for data in encoded:
            decode(data)
        best = min(best, time.perf_counter() - start)
    return len(encoded) / best


def kelvane_decoders(records):
    schema = kelvane.load("records.drune", include=[ROOT / "bench"])
    record_type = schema["bench.Record"]
    encoded = [record_type.from_dict(r).serialize() for r in records]
    parse = record_type.parse
    yield "kelvane parse_dict, to dicts", record_type.parse_dict, encoded
    yield "kelvane parse + to_dict, to dicts", \
        lambda data: parse(data).to_dict(), encoded
    yield "kelvane parse, to objects", parse, encoded


def msgpack_decoders(records):
    try:
        import msgpack
    except ImportError:
        print("msgpack: not installed (Debian: python3-msgpack)")
        return
    if not msgpack.version or "fallback" in msgpack.Unpacker.__module__:
        print("msgpack: only the pure-Python unpacker is installed")
        return
    encoded = [msgpack.packb(r) for r in records]
    yield "msgpack (C), to dicts", msgpack.unpackb, encoded


def thrift_decoders(records):
    try:
        from thrift.protocol import TBinaryProtocol
        from thrift.protocol import fastbinary  # noqa: F401, the C part
        from thrift.TSerialization import serialize
    except ImportError:
        print("thrift: not installed with its C extension (python3-thrift)")
        return
    generated = tempfile.mkdtemp()
    subprocess.run(["thrift", "--gen", "py", "-out", generated,
                    ROOT / "bench" / "peers" / "records.thrift"], check=True)
    sys.path.insert(0, generated)
    from records import ttypes

    statuses = {"ACTIVE": 1, "SUSPENDED": 2, "CLOSED": 3}

    def to_struct(r):
        fields = dict(r, status=statuses[r["status"]])
        fields["positions"] = [ttypes.Position(**p) for p in r["positions"]]
        return ttypes.Record(**fields)

    factory = TBinaryProtocol.TBinaryProtocolAcceleratedFactory()
    encoded = [serialize(to_struct(r), factory) for r in records]

    from thrift.transport import TTransport

    def decode(data):
        record = ttypes.Record()
        record.read(factory.getProtocol(TTransport.TMemoryBuffer(data)))
        return record

    yield "thrift (accelerated), to objects", decode, encoded


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--records", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    records = make_records(args.records)
    print(f"{args.records} records, best of {args.runs} runs")
    for decoders in (kelvane_decoders, msgpack_decoders, thrift_decoders):
        for name, decode, encoded in decoders(records):
            size = sum(map(len, encoded)) / len(encoded)
            rate = best_rate(decode, encoded, args.runs)
            print(f"{name:36} {rate:12,.0f} records/s  ({size:.0f} bytes each)")


if __name__ == "__main__":
    main()
