#pragma once
// The walk over a legacy slide grouping that presentations and props share: display slides stand
// directly under the grouping or in its "slides" array; once that array is entered the walk stays
// in it, so whatever follows the array inside the grouping is not visited. Groupings and arrays are
// gone through child by child (`walk`), each slide is taken whole.
#include "tavcore/migration/MigrationContext.h"
#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/XMLAttribute.h"

namespace tav::migration {

// What the walk over groupings goes through child by child: the groupings and every array.
inline bool IsWalkedThroughInGroups(const xmlNode* node) {
  return NameIs(node, "BHSlideGrouping") || NameIs(node, "array");
}

template <class PerSlide>
TavResult WalkGroupSlides(const XmlWalk& walk, xmlNode* grouping, PerSlide&& perSlide) {
  xmlNode* node = walk.First(grouping);
  while (node != nullptr) {
    if (NameIs(node, "array")) {
      XMLAttribute name(node, "bhXMLIvarName");
      if (!name.Exists()) {
        LogError("Found an array of elements without a propert IvarName");
        return kMalformed;
      }
      if (name.Equals("slides")) {
        node = walk.First(node);
        continue;
      }
    } else if (NameIs(node, "BHDisplaySlide")) {
      if (TavResult result = perSlide(node); result != kOk) return result;
    }
    node = walk.Next(node);
  }
  return kOk;
}

// The children of a root "groups" array: every BHSlideGrouping in turn, anything else reported.
template <class PerGroup>
TavResult WalkGroups(const XmlWalk& walk, xmlNode* array, bool report, PerGroup&& perGroup) {
  for (xmlNode* child = walk.First(array); child != nullptr; child = walk.Next(child)) {
    if (!NameIs(child, "BHSlideGrouping")) {
      if (report) LogWarning("Found an invalid child in a grouping array with name %s", NodeName(child));
      continue;
    }
    if (TavResult result = perGroup(child); result != kOk) return result;
  }
  return kOk;
}

}  // namespace tav::migration
