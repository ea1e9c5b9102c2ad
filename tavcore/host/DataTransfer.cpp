#include "tavcore/host/DataTransfer.h"

#include "tavcore/host/TavExports.h"

extern "C" void* tavDataTransferAlloc(uint32_t size) { return std::malloc(size); }
