# One place for the warning set, so every target is held to the same bar.
function(cliques_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()
