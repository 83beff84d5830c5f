# A run on a small graph takes a few milliseconds, and loading and relocating the shared C++
# runtime took about one of them, the shared C library and its loader about 0.8 ms more; so
# programs that need no other library carry both in themselves, placed at a random address
# as a shared one is. Not under the sanitizers, whose own runtimes must supply the allocation
# functions.
function(cliques_static_runtime target)
  if(NOT CLIQUES_SANITIZE AND NOT CLIQUES_TSAN AND NOT CLIQUES_FUZZ)
    target_link_options(${target} PRIVATE -static-pie)
  endif()
endfunction()
