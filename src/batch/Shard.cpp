/*
 * Decides which part of a list belongs to this run. The share comes from "K/N" text or from
 * Slurm's variables, and both ways refuse a count of zero and an index not below the count.
 * InShard relies on that, as it divides by the count.
 */
#include "batch/Shard.h"

#include <charconv>
#include <stdexcept>

namespace webcrate::batch {
namespace {

std::optional<uint32_t> ParseCount(std::string_view text) {
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "4x", "+3" and a value over 32 bits are refused.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

uint32_t Variable(const os::Environment& environment, const char* name, uint32_t fallback) {
  std::string value = environment.Get(name);
  if (value.empty()) return fallback;
  std::optional<uint32_t> number = ParseCount(value);
  if (!number) throw std::invalid_argument(std::string(name) + " is \"" + value + "\", not a number");
  return *number;
}

}  // namespace

std::optional<Shard> ParseShard(std::string_view text) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::optional<uint32_t> index = ParseCount(text.substr(0, slash));
  std::optional<uint32_t> count = ParseCount(text.substr(slash + 1));
  // "3/4" is the last of four shares; "4/4" and "0/0" are refused.
  if (!index || !count || *count == 0 || *index >= *count) return std::nullopt;
  return Shard{*index, *count};
}

std::optional<Shard> ShardFromEnvironment(const os::Environment& environment) {
  if (environment.Get("SLURM_ARRAY_TASK_ID").empty()) return std::nullopt;
  uint32_t id = Variable(environment, "SLURM_ARRAY_TASK_ID", 0);
  uint32_t count = Variable(environment, "SLURM_ARRAY_TASK_COUNT", 0);
  uint32_t min = Variable(environment, "SLURM_ARRAY_TASK_MIN", 0);
  // An array with steps or gaps (--array=0-9:2, 1,5,7) has ids that are
  // no 0..N-1 range: refuse rather than leave pages to no task.
  uint32_t max = Variable(environment, "SLURM_ARRAY_TASK_MAX", min + count - 1);
  // The order matters: id < min is tested before id - min, which would wrap. For --array=5-8 task
  // 7 passes with 8 - 5 + 1 = 4 and becomes share 2 of 4. For 1,5,7 the span is 7 but the count 3,
  // so it throws.
  if (count == 0 || id < min || id - min >= count || max - min + 1 != count) {
    throw std::invalid_argument("SLURM_ARRAY_TASK_ID " + std::to_string(id) + " of SLURM_ARRAY_TASK_MIN " +
                                std::to_string(min) + " to SLURM_ARRAY_TASK_MAX " + std::to_string(max) +
                                " with SLURM_ARRAY_TASK_COUNT " + std::to_string(count) +
                                " is no range of consecutive tasks; submit --array=0-N-1, or give --shard K/N");
  }
  return Shard{id - min, count};
}

uint64_t StableHash(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  // Unsigned, so bytes above 127 hash alike whether or not plain char is signed.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// The default share, 0 of 1, takes every key, as any hash modulo 1 is 0.
bool InShard(const Shard& shard, std::string_view key) { return StableHash(key) % shard.count == shard.index; }

}  // namespace webcrate::batch
