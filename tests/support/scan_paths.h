#pragma once
// Runs a test once on every block-scanning path (64-byte, 32-byte and plain),
// so a processor with the widest path still checks the ones other users' run.
#include <gtest/gtest.h>

#include <string>

#include "linefiles/blocks.h"

namespace mirufe::testing {

class OnEveryScanPath : public ::testing::TestWithParam<blocks::Path> {
 protected:
  void SetUp() override { blocks::gWidestPath = GetParam(); }
  void TearDown() override { blocks::gWidestPath = blocks::Path::kAvx512; }
};

inline std::string ScanPathName(const ::testing::TestParamInfo<blocks::Path>& info) {
  switch (info.param) {
    case blocks::Path::kPlain: return "Plain";
    case blocks::Path::kAvx2: return "Avx2";
    case blocks::Path::kAvx512: return "Avx512";
  }
  return "Unknown";
}

#define MIRUFE_ON_EVERY_SCAN_PATH(Suite)                                                       \
  class Suite : public ::mirufe::testing::OnEveryScanPath {};                                  \
  INSTANTIATE_TEST_SUITE_P(Paths, Suite,                                                       \
                           ::testing::Values(::mirufe::blocks::Path::kAvx512,                   \
                                             ::mirufe::blocks::Path::kAvx2,                     \
                                             ::mirufe::blocks::Path::kPlain),                   \
                           ::mirufe::testing::ScanPathName)

}  // namespace mirufe::testing
