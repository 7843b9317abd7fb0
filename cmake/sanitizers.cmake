# Sanitizer flags for the whole build, chosen by MURV_SANITIZE.
#   ON or address: AddressSanitizer and UndefinedBehaviorSanitizer.
#   thread: ThreadSanitizer; tests run with the suppressions of tsan.supp and a
#   report fails the test (MURV_TEST_PROPERTIES, used by cmake/component.cmake).
# Each test property holds a single value: the test discovery script flattens lists.
string(TOLOWER "${MURV_SANITIZE}" murv_sanitize)
set(MURV_TEST_PROPERTIES "")
if(murv_sanitize MATCHES "^(on|yes|true|1|address)$")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(murv_sanitize STREQUAL "thread")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fsanitize=thread MURV_CAN_LINK_TSAN)
  if(NOT MURV_CAN_LINK_TSAN)
    message(FATAL_ERROR "the ThreadSanitizer runtime is missing (Debian package libtsan2)")
  endif()
  # -O1 keeps instrumented runs quick enough for CI while the stacks stay readable.
  # -Wno-tsan: Asio's standalone fences warn in every file; tsan.supp covers them.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1 -Wno-tsan)
  add_link_options(-fsanitize=thread)
  list(APPEND MURV_TEST_PROPERTIES ENVIRONMENT_MODIFICATION
    "TSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp:halt_on_error=1:exitcode=66:second_deadlock_stack=1")
elseif(NOT murv_sanitize MATCHES "^(off|no|false|0|)$")
  message(FATAL_ERROR "MURV_SANITIZE must be OFF, ON, address or thread, not '${MURV_SANITIZE}'")
endif()
