add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
if(ZEB_WERROR)
  add_compile_options(-Werror)
endif()
