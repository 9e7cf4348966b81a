target_sources(provisioning_tests PRIVATE provisioning/network/network_fixture.cpp)
target_link_options(provisioning_tests PRIVATE LINKER:--wrap=curl_easy_init,--wrap=curl_easy_setopt)
