# ASan + UBSan for the whole tree: our code and the test binaries alike.
if(MRIMBOT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# ThreadSanitizer for the code with threads of its own (the connector, the
# background save). Qt is not instrumented: what it does inside stays unseen.
if(MRIMBOT_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# The fuzz build instruments our libraries for coverage; the fuzz targets
# themselves add -fsanitize=fuzzer for libFuzzer's main.
if(MRIMBOT_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
