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
      foreach(bench IN ITEMS "bench_php;php_calls.php" "bench_php_listings;php_listings.php")
        list(GET bench 0 target)
        list(GET bench 1 script)
        add_custom_target(${target}
          COMMAND php -n -d extension=$<TARGET_FILE:tavrix_php7> ${CMAKE_SOURCE_DIR}/bench/${script}
                  $<TARGET_FILE:fakecli_server>
          DEPENDS tavrix_php7 fakecli_server
          USES_TERMINAL VERBATIM)
      endforeach()
    endif()
  endfunction()
  cmake_language(DEFER CALL _tvx_bench_php)
endif()

