add_library(Tessoly_msr MODULE link/plugin.c)
add_dependencies(link_tests Tessoly_msr)
target_compile_definitions(link_tests PRIVATE PLUGIN_DIR="$<TARGET_FILE_DIR:Tessoly_msr>")
