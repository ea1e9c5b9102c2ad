#pragma once
// Marks an entry point of libBHIPCCore.so. The library's version script lists the same names.
#define BHIPC_EXPORT __attribute__((visibility("default")))
