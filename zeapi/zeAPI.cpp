// libzeAPI.so is zeapi_impl linked whole; the exported functions and classes are marked ZE_EXPORT there.
