# A run on a small graph takes a few milliseconds, and loading and relocating the shared C++
# runtime took about one of them; programs that need no other library carry it in themselves.
# Not under the sanitizers, whose own runtimes must supply the allocation functions.
function(cliques_static_runtime target)
  if(NOT CLIQUES_SANITIZE AND NOT CLIQUES_TSAN AND NOT CLIQUES_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
