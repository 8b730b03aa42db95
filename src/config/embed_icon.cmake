# cmake -DCONVERT=<ImageMagick> -DPNG=<icon> -DOUT=<source> -P embed_icon.cmake
# Turns the icon into straight 8-bit RGBA and writes it as a C++ array.
execute_process(COMMAND ${CONVERT} ${PNG} -format "%w %h" info:
                OUTPUT_VARIABLE size RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT size MATCHES "^([0-9]+) ([0-9]+)$")
  message(FATAL_ERROR "cannot read the size of ${PNG}")
endif()
set(width ${CMAKE_MATCH_1})
set(height ${CMAKE_MATCH_2})

set(raw ${OUT}.rgba)
execute_process(COMMAND ${CONVERT} ${PNG} -depth 8 rgba:${raw} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot convert ${PNG} to RGBA")
endif()
file(SIZE ${raw} bytes)
math(EXPR expected "${width} * ${height} * 4")
if(NOT bytes EQUAL expected)
  message(FATAL_ERROR "${PNG}: ${bytes} bytes of RGBA for ${width}x${height}")
endif()

file(READ ${raw} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," array "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" array "${array}")
file(WRITE ${OUT}.tmp
"// Generated from ${PNG}; do not edit.
#include \"config/window_icon_pixels.h\"

namespace kelvo {

const std::uint32_t kWindowIconWidth = ${width};
const std::uint32_t kWindowIconHeight = ${height};
const std::uint8_t kWindowIconRgba[] = {
${array}
};
const std::size_t kWindowIconRgbaSize = sizeof(kWindowIconRgba);

}  // namespace kelvo
")
file(REMOVE ${raw})
file(RENAME ${OUT}.tmp ${OUT})
