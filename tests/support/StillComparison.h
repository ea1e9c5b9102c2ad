#pragma once
// Pictures compared as Pillow reads them (tests/tools/still_shapes.py compare): for each pair, both
// sizes and the mean and largest difference of their RGB samples.
#include <sstream>
#include <string>
#include <vector>

#include "support/Command.h"

namespace tavtest {

struct StillComparison {
  int ourWidth = 0, ourHeight = 0, theirWidth = 0, theirHeight = 0;
  double mean = -1.0;
  int largest = -1;
};

// `pairs` is the script's arguments: " 'ours' 'theirs'" for each pair. A pair the script did not
// answer is left out: the caller checks the count.
inline std::vector<StillComparison> CompareStills(const std::string& pairs) {
  std::istringstream lines(RunChecked("/usr/bin/python3 " + std::string(TAV_SOURCE_DIR) +
                                      "/tests/tools/still_shapes.py compare" + pairs));
  std::vector<StillComparison> compared;
  for (StillComparison c;
       lines >> c.ourWidth >> c.ourHeight >> c.theirWidth >> c.theirHeight >> c.mean >> c.largest;)
    compared.push_back(c);
  return compared;
}

}  // namespace tavtest
