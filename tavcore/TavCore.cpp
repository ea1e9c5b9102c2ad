// libTavCore.so is tavcore_impl linked whole; the entry points are defined there and marked TAV_EXPORT.
