// libBHIPCCore.so is hub_impl linked whole; the entry points are defined there and marked BHIPC_EXPORT.
