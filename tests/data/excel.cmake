km_test(test_excel SOURCES excel_test.cpp LINKS kmdata_excel PkgConfig::LIBZIP)
