# -DLUMORA_FUZZ=ON: every target is compiled for libFuzzer with AddressSanitizer
# and UndefinedBehaviorSanitizer; the fuzz programs in tests/fuzz link the
# engine. Needs clang (Debian's clang and libclang-rt-dev); keep it in a build
# directory of its own.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "LUMORA_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
endif()
add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)
