#pragma once

// What a table holds, in a few numbers that do not depend on how it holds
// it: the count of records and two sums over every record, one of the
// record's 365 bytes and one of the record with its four key values. The
// sums ignore the order of the records, so a floor whose file order differs
// from ours, or whose table has other columns, still compares; a record
// stored twice, lost or changed in one byte changes them.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace floorload {

struct Digest {
  int64_t rows = 0;
  uint64_t records = 0;  // the records alone
  uint64_t keyed = 0;    // the records with their key values

  void add(std::string_view record, const std::vector<std::string_view>& keys = {}) {
    ++rows;
    uint64_t h = hash(record, kSeed);
    records += mix(h);
    for (std::string_view k : keys) h = hash(k, mix(h + k.size()));
    keyed += mix(h);
  }

  std::string text() const {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%lld %016llx %016llx", static_cast<long long>(rows),
                  static_cast<unsigned long long>(records), static_cast<unsigned long long>(keyed));
    return buf;
  }

  static bool parse(const std::string& s, Digest* out) {
    long long rows = 0;
    unsigned long long records = 0, keyed = 0;
    if (std::sscanf(s.c_str(), "%lld %llx %llx", &rows, &records, &keyed) != 3) return false;
    *out = {rows, records, keyed};
    return true;
  }

private:
  static constexpr uint64_t kSeed = 0xcbf29ce484222325ULL;
  // FNV-1a over the bytes, then a finaliser (splitmix64) so that the sum of
  // many hashes does not cancel along FNV's weak upper bits.
  static uint64_t hash(std::string_view bytes, uint64_t h) {
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
    return h;
  }
  static uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
  }
};

}  // namespace floorload
