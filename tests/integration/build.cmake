target_sources(integration_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/library_workers.cpp)
target_link_libraries(integration_tests PRIVATE ${CMAKE_DL_LIBS})
