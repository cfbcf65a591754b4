# The PHP benches, against this build's extension and fake CLI server:
#   bench_php           calls per second of tavrix functions from PHP beside
#                       PHP built-ins of the same arity (bench/php_calls.php);
#   bench_php_listings  listings loaded, walked and freed from PHP beside a
#                       script that reads the same bytes and parses them with
#                       explode, page faults of both counted
#                       (bench/php_listings.php).
if(TVX_PHP AND TVX_BENCH)
  function(_tvx_bench_php)
    if(TARGET tavrix_php7 AND TARGET fakecli_server)
      set(run php -n -d extension=$<TARGET_FILE:tavrix_php7>)
      add_custom_target(bench_php
        COMMAND ${run} ${CMAKE_SOURCE_DIR}/bench/php_calls.php $<TARGET_FILE:fakecli_server>
        DEPENDS tavrix_php7 fakecli_server
        USES_TERMINAL VERBATIM)
      # The listings twice: with the engine's own allocator (its strings'
      # page faults counted), then with both sides warm (the goals' run).
      set(listings ${CMAKE_SOURCE_DIR}/bench/php_listings.php $<TARGET_FILE:fakecli_server>)
      add_custom_target(bench_php_listings
        COMMAND ${run} ${listings}
        COMMAND ${CMAKE_COMMAND} -E env USE_ZEND_ALLOC=0 MALLOC_TRIM_THRESHOLD_=4294967295 ${run} ${listings}
        DEPENDS tavrix_php7 fakecli_server
        USES_TERMINAL VERBATIM)
    endif()
  endfunction()
  cmake_language(DEFER CALL _tvx_bench_php)
endif()

