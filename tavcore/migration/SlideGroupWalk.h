#pragma once
// The walk over a legacy slide grouping that presentations and props share: display slides stand
// directly under the grouping or in its "slides" array; once that array is entered the walk stays
// in it, so whatever follows the array inside the grouping is not visited.
#include "tavcore/migration/MigrationContext.h"
#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/XMLAttribute.h"

namespace tav::migration {

template <class PerSlide>
TavResult WalkGroupSlides(xmlNode* grouping, PerSlide&& perSlide) {
  xmlNode* node = grouping->children;
  while (node != nullptr) {
    if (NameIs(node, "array")) {
      XMLAttribute name(node, "bhXMLIvarName");
      if (!name.Exists()) {
        LogError("Found an array of elements without a propert IvarName");
        return kMalformed;
      }
      if (name.Equals("slides")) {
        node = node->children;
        continue;
      }
    } else if (NameIs(node, "BHDisplaySlide")) {
      if (TavResult result = perSlide(node); result != kOk) return result;
    }
    node = node->next;
  }
  return kOk;
}

// The children of a root "groups" array: every BHSlideGrouping in turn, anything else reported.
template <class PerGroup>
TavResult WalkGroups(xmlNode* array, bool report, PerGroup&& perGroup) {
  for (xmlNode* child = array->children; child != nullptr; child = child->next) {
    if (!NameIs(child, "BHSlideGrouping")) {
      if (report) LogWarning("Found an invalid child in a grouping array with name %s", NodeName(child));
      continue;
    }
    if (TavResult result = perGroup(child); result != kOk) return result;
  }
  return kOk;
}

}  // namespace tav::migration
