km_test(test_sysobject
  SOURCES
    oid_test.cpp
    options_test.cpp
    system_test.cpp
    termsfns_test.cpp
  LINKS kmdata)
km_server_tests(test_sysobject)
