// A stable share of a list, so that N machines given the same list each
// archive a different part of it and together all of it: a page's share
// follows from its address alone, not from where it stands in the list,
// so the same address always lands on the same machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/Environment.h"

namespace webcrate::batch {

struct Shard {
  uint32_t index = 0;  // 0-based
  uint32_t count = 1;
};

// "K/N" with 0 <= K < N; nullopt for anything else.
std::optional<Shard> ParseShard(std::string_view text);

// A job array's own share, when the environment names one: Slurm's
// SLURM_ARRAY_TASK_ID (less SLURM_ARRAY_TASK_MIN) of SLURM_ARRAY_TASK_COUNT.
// nullopt when it names none; throws std::invalid_argument, saying which
// variable, when they are set but unusable.
std::optional<Shard> ShardFromEnvironment(const os::Environment& environment);

// Whether the page keyed `key` (its address as parsed) is this share's.
bool InShard(const Shard& shard, std::string_view key);

// A 64-bit FNV-1a hash: stable across runs and machines.
uint64_t StableHash(std::string_view text);

}  // namespace webcrate::batch
