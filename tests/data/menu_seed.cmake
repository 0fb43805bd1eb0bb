km_test(test_menu_seed SOURCES menu_seed_test.cpp)
