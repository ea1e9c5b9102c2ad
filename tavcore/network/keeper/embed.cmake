# Writes the bytes of IMAGE_IN as a C++ array into IMAGE_OUT (rewritten only when they changed).
file(READ ${IMAGE_IN} _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" _bytes "${_bytes}")
file(WRITE ${IMAGE_OUT}.new
     "// The helper keeper's executable, written by tavcore/network/keeper/embed.cmake.\n#pragma once\n\n"
     "namespace tav {\ninline constexpr unsigned char kHelperKeeperImage[] = {\n${_bytes}};\n}  // namespace tav\n")
file(COPY_FILE ${IMAGE_OUT}.new ${IMAGE_OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${IMAGE_OUT}.new)
