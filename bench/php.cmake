# bench_php: calls per second of tavrix functions from PHP beside PHP
# built-ins of the same arity (bench/php_calls.php), against this build's
# extension and fake CLI server.
if(TVX_PHP AND TVX_BENCH)
  function(_tvx_bench_php)
    if(TARGET tavrix_php7 AND TARGET fakecli_server)
      add_custom_target(bench_php
        COMMAND php -n -d extension=$<TARGET_FILE:tavrix_php7> ${CMAKE_SOURCE_DIR}/bench/php_calls.php
                $<TARGET_FILE:fakecli_server>
        DEPENDS tavrix_php7 fakecli_server
        USES_TERMINAL VERBATIM)
    endif()
  endfunction()
  cmake_language(DEFER CALL _tvx_bench_php)
endif()
