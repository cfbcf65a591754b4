# The fake CLI server: test peer of every conversation test (not part of
# the library; it links OpenSSL directly).
find_package(OpenSSL REQUIRED)

add_library(fakecli STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fake_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_aacl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_activation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_admin_limits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_classes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_account.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_directory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_domain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_domain_permissions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_filters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_ftp_backup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_listeners.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_limits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_logging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_mail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_maintenance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_maillist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_migration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_quotas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_registration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_storages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_web.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pki.cpp)
target_include_directories(fakecli PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_compile_options(fakecli PRIVATE ${TVX_WARNINGS})
target_link_libraries(fakecli PUBLIC OpenSSL::SSL OpenSSL::Crypto Threads::Threads)

add_executable(fakecli_server ${CMAKE_CURRENT_LIST_DIR}/fakecli_server.cpp)
target_compile_options(fakecli_server PRIVATE ${TVX_WARNINGS})
target_link_libraries(fakecli_server PRIVATE fakecli)
