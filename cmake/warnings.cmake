# Warnings for our own targets; call kelvo_warnings(<target>) on each.
function(kelvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2)
  if(KELVO_WERROR)
    # GCC 12 reports -Wrestrict inside libstdc++'s own string code at -O3 (a known false
    # positive); it stays a warning.
    target_compile_options(${target} PRIVATE -Werror $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict>)
  endif()
endfunction()
