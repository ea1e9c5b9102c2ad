#pragma once
// Everything that flows from the core back to the host goes through here: the process-wide copy of
// the creation record with its callback pairs, and the reporting of handled exceptions.
#include <string>

#include "tavcore/host/TavCoreTypes.h"

namespace tav {

// The process-wide record slot. Filled by creation when empty; emptied (zeroed) by a destruction
// that stopped every controller and by a failed creation.
bool FillRecordSlot(const TavCoreInstanceCreateInfo& info);  // false when already occupied
void EmptyRecordSlot();
bool IsRecordSlotOccupied();
const TavCoreInstanceCreateInfo& RecordSlot();

// Sends text to the host as a handled exception; false when the host has no SendDataResponse callback.
bool ReportHandledException(const std::string& text);

}  // namespace tav
